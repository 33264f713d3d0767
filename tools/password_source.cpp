/*
 * Turns the password options into an archive key, and runs the command that can print a password.
 * PasswordKeyFrom leaves the choice of source to RunPassword and hashes nothing when no password
 * comes back. PasswordFromCommand overwrites its captured output on both ways out.
 */
#include "tools/password_source.h"

#include <algorithm>
#include <cstdlib>

#include "app/settings.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/std_streams.h"
#include "tools/cli/password.h"

namespace okcli {

namespace {

void Wipe(std::string& s) { std::fill(s.begin(), s.end(), '\0'); }

}  // namespace

std::string PasswordFromCommand(const std::string& command) {
    std::string output;
    const int status = ok::RunAndCapture({"/bin/sh", "-c", command}, 120000, &output);
    if (status != 0) {
        Wipe(output);
        throw ok::Exception(status < 0 ? "the password command could not be run, was killed or took too long"
                                       : "the password command failed (exit status " + std::to_string(status) + ")");
    }
    // Without a line end, find_first_of gives npos and substr takes the whole output; "abc\r\nxyz"
    // gives "abc".
    const size_t end = output.find_first_of("\r\n");
    std::string line = output.substr(0, end);
    Wipe(output);
    return line;
}

std::optional<int32_t> PasswordKeyFrom(const PasswordOptions& o) {
    // One reading of every source (tools/cli/password.h): OMNIKEEP_PASSWORD was taken out of the
    // environment as the program started.
    const ok::SharedSecret password = RunPassword(o);
    if (!password) return std::nullopt;
    return KeyOfPassword(*password);
}

}  // namespace okcli
