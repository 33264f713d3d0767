#include "platform/std_streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/errors.h"

namespace ok {

size_t FdStream::Read(void* buffer, size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw EReadError(std::string("Read error: ") + std::strerror(errno));
    }
}

void FdStream::Write(const void* buffer, size_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError(std::string("Write error: ") + std::strerror(errno));
        p += n;
        count -= static_cast<size_t>(n);
    }
}

int64_t FdStream::Seek(int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(fd_, offset, whence);
    if (r < 0) throw EInOutError(std::string("Seek error: ") + std::strerror(errno));
    return r;
}

int64_t FdStream::RegularFileSize() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

void FdStream::Sync() {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError(std::string("Write error: ") + std::strerror(errno));
}

FdStream& StandardInput() {
    static FdStream s(0);
    return s;
}

FdStream& StandardOutput() {
    static FdStream s(1);
    return s;
}

bool IsControllableTerminal(int fd) {
    if (::isatty(fd) != 1) return false;
    const char* term = std::getenv("TERM");
    return !(term && std::strcmp(term, "dumb") == 0);
}

int TerminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::string ReadLineFrom(int fd, size_t maxBytes) {
    FdStream in(fd);
    std::string line;
    char c;
    while (line.size() < maxBytes) {
        if (in.Read(&c, 1) == 0 || c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool ReadLineFromTerminalWithoutEcho(const std::string& prompt, size_t maxBytes, std::string& line) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{};
    const bool haveTerminal = ::tcgetattr(fd, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    auto restore = [&] {
        if (haveTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
    };
    [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());
    try {
        line = ReadLineFrom(fd, maxBytes);
    } catch (...) {
        restore();
        ::close(fd);
        throw;
    }
    restore();
    w = ::write(fd, "\n", 1);
    ::close(fd);
    return true;
}

namespace {
std::atomic<std::atomic<bool>*> gInterruptStop{nullptr};
std::atomic<int> gInterruptSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::atomic<bool>*>::is_always_lock_free,
              "used from a signal handler");

void OnInterrupt(int signal) {
    int none = 0;
    if (!gInterruptSignal.compare_exchange_strong(none, signal)) {
        ::signal(signal, SIG_DFL);  // the second one: as if nothing had caught it
        ::raise(signal);
        return;
    }
    if (std::atomic<bool>* stop = gInterruptStop.load()) stop->store(true);
}
}  // namespace

void StopOnInterrupt(std::atomic<bool>* stop) {
    gInterruptStop.store(stop);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int InterruptSignal() { return gInterruptSignal.load(); }

std::string SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace ok
