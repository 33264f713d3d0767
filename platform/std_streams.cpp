#include "platform/std_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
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

namespace {

// The signal that came during a prompt (0 when none).
volatile sig_atomic_t gPromptSignal = 0;
void OnPromptSignal(int signal) { gPromptSignal = signal; }

// One line from fd (see ReadLineFrom). With stopAt, a read cut short by a signal ends the line
// when *stopAt is set; else it is read again.
std::string ReadLine(int fd, size_t maxBytes, const volatile sig_atomic_t* stopAt) {
    std::string line;
    char c;
    while (line.size() < maxBytes && !(stopAt && *stopAt)) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError(std::string("Read error: ") + std::strerror(errno));
        }
        if (n == 0 || c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string ReadLineFrom(int fd, size_t maxBytes) { return ReadLine(fd, maxBytes, nullptr); }

bool ReadLineFromTerminalWithoutEcho(const std::string& prompt, size_t maxBytes, std::string& line) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // A signal that ends the program while echo is off would leave the terminal so (only some
    // shells put it back). During the prompt the signals that end a program from its terminal are
    // caught (those not ignored); once the terminal is put back, the one that came is raised again
    // with what was set for it before.
    constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[std::size(kEnding)];
    bool caught[std::size(kEnding)] = {};
    struct sigaction catching {};
    catching.sa_handler = OnPromptSignal;
    sigemptyset(&catching.sa_mask);
    catching.sa_flags = 0;  // no SA_RESTART: the read returns
    gPromptSignal = 0;
    for (size_t i = 0; i < std::size(kEnding); ++i) {
        if (::sigaction(kEnding[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) continue;
        caught[i] = ::sigaction(kEnding[i], &catching, nullptr) == 0;
    }
    termios saved{};
    const bool haveTerminal = ::tcgetattr(fd, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] ssize_t w = ::write(fd, prompt.data(), prompt.size());
    std::string typed;
    std::exception_ptr failed;
    try {
        typed = ReadLine(fd, maxBytes, &gPromptSignal);
    } catch (...) {
        failed = std::current_exception();
    }
    if (haveTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
    w = ::write(fd, "\n", 1);
    ::close(fd);
    for (size_t i = 0; i < std::size(kEnding); ++i)
        if (caught[i]) ::sigaction(kEnding[i], &previous[i], nullptr);
    if (const int signal = gPromptSignal) {
        std::fill(typed.begin(), typed.end(), '\0');
        ::raise(signal);  // by default this ends the program here
        throw EReadError("Read error: interrupted by " + SignalName(signal));
    }
    if (failed) std::rethrow_exception(failed);
    line = std::move(typed);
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
