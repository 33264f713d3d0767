/*
 * Runs another program through fork and execv and connects its three standard streams to this
 * process. Start sets up the channels and the child, Feed and ReadOutput then move data, and Wait
 * or Kill ends the run and yields the exit status. Error text, and output that isn't piped, goes
 * to memory files that stay readable after Wait, until the object is destroyed. Piped output has
 * to be read before Wait, which closes it without draining it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/process.h"

namespace ok {

namespace {

// Resetting to -1 makes a second close harmless, so cleanup paths may overlap.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child shares this descriptor's file offset, so pread with its own position leaves the place
// where the child writes next unmoved.
std::string ReadWhole(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
    CloseAll();
}

void ChildProcess::CloseAll() {
    CloseFd(input_);
    CloseFd(output_);
    CloseFd(keptOutput_);
    CloseFd(keptError_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Input input, Output output, std::string& why,
                         int inputFile) {
    why.clear();
    if (argv.empty()) {
        why = "nothing to run";
        return false;
    }
    // execv does no PATH search, and a missing program can still be reported through why here,
    // before the fork.
    const std::string file = FindProgramOnPath(argv[0]);
    if (file.empty()) {
        why = argv[0] + " is not installed (not found on PATH)";
        return false;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int in[2] = {-1, -1};   // [ours, the child's]
    int out[2] = {-1, -1};  // [ours, the child's]
    // The message is built first because closing descriptors may change errno.
    auto fail = [&](const char* what) {
        why = std::string(what) + ": " + std::strerror(errno);
        for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) CloseFd(*fd);
        CloseAll();
        return false;
    };
    if (input == Input::Fed) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return fail("socketpair");
        const int size = 1 << 20;
        ::setsockopt(in[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::shutdown(in[0], SHUT_RD);
    }
    if (output == Output::Piped) {
        if (::pipe2(out, O_CLOEXEC) != 0) return fail("pipe");
        ::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
    } else {
        // A memory file takes output without a reader, so the child can't block on a full pipe.
        keptOutput_ = ::memfd_create("child-output", MFD_CLOEXEC);
        if (keptOutput_ < 0) return fail("memfd_create");
    }
    keptError_ = ::memfd_create("child-error", MFD_CLOEXEC);
    if (keptError_ < 0) return fail("memfd_create");

    const int childIn = input == Input::Fed ? in[1] : input == Input::File ? inputFile : -1;
    const int childOut = output == Output::Piped ? out[1] : keptOutput_;
    const int childErr = keptError_;
    const pid_t pid = ::fork();
    if (pid < 0) return fail("fork");
    if (pid == 0) {
        // A group of its own: a Ctrl-C at the terminal stops this program, which ends its
        // children itself (an upload cut by the signal would look like a dropped connection).
        ::setpgid(0, 0);
        // Blocked and ignored signals survive execv, so the child must not inherit this process's
        // settings.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        const int null = ::open("/dev/null", O_RDWR);
        // Moved above the standard numbers first, so that no dup2 overwrites another's source.
        const int a = ::fcntl(childIn >= 0 ? childIn : null, F_DUPFD, 10);
        const int b = ::fcntl(childOut, F_DUPFD, 10);
        const int c = ::fcntl(childErr, F_DUPFD, 10);
        ::dup2(a, STDIN_FILENO);
        ::dup2(b, STDOUT_FILENO);
        ::dup2(c, STDERR_FILENO);
        ::close_range(3, UINT_MAX, 0);
        ::execv(file.c_str(), args.data());
        // Skips the exit handlers and stdio buffers copied from the parent; a failed execv shows
        // up only as status 127.
        _exit(127);
    }
    pid_ = pid;
    // While this process held the child's ends, ReadOutput would never see end of file.
    CloseFd(in[1]);
    CloseFd(out[1]);
    input_ = in[0];
    output_ = out[0];
    return true;
}

// Loops because send may take only part of the data; false means the input is closed or the send
// failed.
bool ChildProcess::Feed(const void* data, size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        if (input_ < 0) return false;
        const ssize_t n = ::send(input_, p, count, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::CloseInput() { CloseFd(input_); }

// Returns 0 at end of file, and -1 on an error or without an open pipe.
long ChildProcess::ReadOutput(void* data, size_t count) {
    if (output_ < 0) return -1;
    for (;;) {
        const ssize_t n = ::read(output_, data, count);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

// Closing the input first lets a child that reads to end of file finish. An exit code of 3 gives
// 3, death by a signal gives -1, and later calls repeat the stored status.
int ChildProcess::Wait() {
    CloseInput();
    if (pid_ <= 0) return status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    // Once reaped, the number may belong to another process, so Kill and Signal must not use it
    // again.
    pid_ = -1;
    CloseFd(output_);
    status_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

void ChildProcess::Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Wait();
}

// Unlike Kill, only sends the signal; reaping and closing are left to Wait.
void ChildProcess::Signal() {
    const int pid = pid_;
    if (pid > 0) ::kill(pid, SIGKILL);
}

std::string ChildProcess::KeptOutput() const { return ReadWhole(keptOutput_); }
std::string ChildProcess::KeptError() const { return ReadWhole(keptError_); }

}  // namespace ok
