#include "tools/password_source.h"

#include <algorithm>
#include <cstdlib>

#include "app/settings.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/std_streams.h"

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
    const size_t end = output.find_first_of("\r\n");
    std::string line = output.substr(0, end);
    Wipe(output);
    return line;
}

std::optional<int32_t> PasswordKeyFrom(const PasswordOptions& o) {
    std::string password;
    if (o.fd) {
        try {
            password = ok::ReadLineFrom(*o.fd, 4096);
        } catch (const ok::Exception& e) {
            throw ok::Exception("cannot read the password from file descriptor " + std::to_string(*o.fd) + ": " +
                                e.Message());
        }
    } else if (o.prompt) {
        if (!ok::ReadLineFromTerminalWithoutEcho("Password: ", 4096, password))
            throw ok::Exception("no terminal to read the password from: use --password-fd N");
    } else if (o.command) {
        password = PasswordFromCommand(*o.command);
    } else if (const char* env = std::getenv(kPasswordVariable)) {
        password = env;
        if (password.empty()) throw ok::Exception(std::string(kPasswordVariable) + " is set but empty");
    } else {
        return std::nullopt;
    }
    if (password.empty()) throw ok::Exception("the password is empty");
    const int32_t key = ok::PasswordKey(password);
    Wipe(password);
    return key;
}

}  // namespace okcli
