#pragma once
// Starting other programs. A program is always started from an argument vector and never
// through a shell, so no text of a path or label can become part of a command: every element
// reaches the program as one argument, blanks and quotes included. Standard input and output
// go to /dev/null unless the output is captured.
#include <string>
#include <vector>

namespace ok {

// The full path of the executable file name on $PATH (an empty PATH element means the current
// folder), or name itself when it holds a '/' and is an executable file; "" when none is found.
std::string FindProgramOnPath(const std::string& name);

// Starts argv[0] (looked up on $PATH) with the arguments in a session of its own, detached: the
// program outlives this one and never becomes its zombie. True when the program was started
// (its exec succeeded); false when argv is empty, it is not installed or cannot be executed.
bool SpawnDetached(const std::vector<std::string>& argv);

// Runs argv[0] (looked up on $PATH), waits at most timeoutMs for it to end and kills it (with
// its process group) when it does not. When output is given it receives what the program wrote
// to standard output; standard error is discarded. Returns the exit status, or -1 when the
// program could not be started, was killed by a signal or did not end in time.
int RunAndCapture(const std::vector<std::string>& argv, int timeoutMs, std::string* output = nullptr);

}  // namespace ok
