#pragma once
// Where omnikeep takes a password from, never from its own arguments: the terminal without echo
// (--password-prompt), one line from an open descriptor (--password-fd N), the first line a
// command prints (--password-command CMD, run by /bin/sh), or the environment variable
// OMNIKEEP_PASSWORD when no option asks for another source.
#include <cstdint>
#include <optional>
#include <string>

namespace okcli {

inline constexpr const char* kPasswordVariable = "OMNIKEEP_PASSWORD";

struct PasswordOptions {
    bool prompt = false;
    std::optional<int> fd;
    std::optional<std::string> command;
    // How many of the three were given: more than one is an error of the arguments.
    int Given() const { return (prompt ? 1 : 0) + (fd ? 1 : 0) + (command ? 1 : 0); }
};

// The password's key from the options, else from OMNIKEEP_PASSWORD; nullopt when none is given.
// Throws ok::Exception when the source cannot be read, the command fails or the password is empty.
std::optional<int32_t> PasswordKeyFrom(const PasswordOptions& options);

// The first line a command prints on standard output (run by /bin/sh -c, at most two minutes).
// Throws ok::Exception when it cannot be run, fails or prints nothing.
std::string PasswordFromCommand(const std::string& command);

}  // namespace okcli
