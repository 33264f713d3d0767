#pragma once
// Streams over the process's standard input and output, for command-line tools.
#include <cstdint>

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

// True when fd is a terminal that understands cursor control (not TERM=dumb).
bool IsControllableTerminal(int fd);
// The width of the terminal behind fd in columns; 0 when it is not known.
int TerminalColumns(int fd);

}  // namespace ok
