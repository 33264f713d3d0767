#pragma once
// Streams over the process's standard input and output, for command-line tools.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace ok {

class FdStream : public Stream {
public:
    explicit FdStream(int fd) : fd_(fd) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    // Size of the file behind the descriptor when it is a regular file, else -1.
    int64_t RegularFileSize() const;
    // Flushes to the device; throws EWriteError on failure.
    void Sync();

private:
    int fd_;
};

FdStream& StandardInput();
FdStream& StandardOutput();

// One line read from fd, without its line end (LF or CR LF), of at most maxBytes bytes (the rest
// of a longer line stays unread). Throws EReadError when the read fails.
std::string ReadLineFrom(int fd, size_t maxBytes);
// Shows prompt on the controlling terminal and reads one line there with echo off (the terminal's
// settings are put back however the read ends, also by SIGINT, SIGTERM, SIGHUP or SIGQUIT, whose
// action then follows). False when the process has no terminal; throws EReadError when the read
// fails or such a signal cut it short and did not end the program.
bool ReadLineFromTerminalWithoutEcho(const std::string& prompt, size_t maxBytes, std::string& line);

// From this call on, the first SIGINT, SIGTERM or SIGHUP no longer ends the process: it sets
// *stop (when given) and is remembered (InterruptSignal), so that a run can stop at its next check
// and clean up after itself, as its Abort does. A second one ends the process as the signal's
// default action would.
void StopOnInterrupt(std::atomic<bool>* stop);
// StopOnInterrupt(&flag) for as long as it lives; then a signal no longer touches the flag (which
// may be gone with its owner), though it is still remembered.
class InterruptStop {
public:
    explicit InterruptStop(std::atomic<bool>& stop) { StopOnInterrupt(&stop); }
    ~InterruptStop() { StopOnInterrupt(nullptr); }
    InterruptStop(const InterruptStop&) = delete;
    InterruptStop& operator=(const InterruptStop&) = delete;
};
// The number of the signal StopOnInterrupt caught; 0 when none came.
int InterruptSignal();
// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string SignalName(int signal);

// True when fd is a terminal that understands cursor control (not TERM=dumb).
bool IsControllableTerminal(int fd);
// The width of the terminal behind fd in columns; 0 when it is not known.
int TerminalColumns(int fd);

}  // namespace ok
