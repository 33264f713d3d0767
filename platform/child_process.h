#pragma once
// A program run beside this one with its standard streams connected to us: input fed from a
// socket we write to (or from an open file), output read from a pipe or kept, error kept. As
// with process.h, the program is started from an argument vector and never through a shell.
//
// The input is a socket, not a pipe: a write after the program ended fails with EPIPE instead
// of raising SIGPIPE in this process.
#include <string>
#include <vector>

namespace ok {

class ChildProcess {
public:
    enum class Input { Null, Fed, File };
    enum class Output { Kept, Piped };

    ChildProcess() = default;
    ~ChildProcess();  // kills a program still running and waits for it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on $PATH). Input::File gives the program inputFile (a descriptor
    // of ours, read from its current position) as its standard input. False when it could not be
    // started (why says so).
    bool Start(const std::vector<std::string>& argv, Input input, Output output, std::string& why, int inputFile = -1);

    // Input::Fed: writes every byte (false when the program no longer reads: it ended or closed
    // its input); CloseInput ends the input.
    bool Feed(const void* data, size_t count);
    void CloseInput();
    // Output::Piped: reads what the program wrote, up to count bytes; 0 at its end, -1 on error.
    long ReadOutput(void* data, size_t count);

    // Waits for the program to end: its exit status, or -1 when a signal ended it.
    int Wait();
    // Ends the program now (SIGKILL) and waits for it.
    void Kill();
    // Sends SIGKILL and returns (another thread may be reading its output; that read then ends).
    void Signal();
    bool Running() const { return pid_ > 0; }

    // Output::Kept: what the program wrote to standard output; and, always, to standard error
    // (each after Wait).
    std::string KeptOutput() const;
    std::string KeptError() const;

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int keptOutput_ = -1;
    int keptError_ = -1;
    int status_ = -1;
    void CloseAll();
};

}  // namespace ok
