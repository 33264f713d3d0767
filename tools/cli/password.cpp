/*
 * Obtains the password of a run and hands it to the archiver. TakePasswordFromEnvironment has to
 * run first, since RunPassword falls back on what it stored in the two statics here. The resulting
 * secret, or null, then goes to UsePassword, which sets both the passphrase and the numeric key.
 * ProtectedWithoutPassword is for the case where no passphrase was set.
 */
#include "tools/cli/password.h"

#include <array>
#include <memory>

#include "app/settings.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "segment/seg_protect.h"

namespace okcli {

namespace {

ok::SecretBytes& EnvironmentPassword() {
    static ok::SecretBytes secret;
    return secret;
}
// Kept apart from the secret so that a variable set to nothing can be told from one that was not
// set; RunPassword refuses the first and returns null for the second.
bool gFromEnvironment = false;

}  // namespace

void TakePasswordFromEnvironment() { gFromEnvironment = ok::TakeSecretFromEnvironment(kPasswordVariable, EnvironmentPassword()); }

bool PasswordFromEnvironment() { return gFromEnvironment; }

// The first source present wins: descriptor, prompt, command, then the environment.
ok::SharedSecret RunPassword(const PasswordOptions& o) {
    ok::SecretBytes password;
    if (o.fd) {
        try {
            password = ok::ReadSecretLine(*o.fd);
        } catch (const ok::Exception& e) {
            throw ok::Exception("cannot read the password from file descriptor " + std::to_string(*o.fd) + ": " +
                                e.Message());
        }
    } else if (o.prompt) {
        if (!ok::ReadSecretFromTerminal("Password: ", password))
            throw ok::Exception("no terminal to read the password from: use --password-fd N");
    } else if (o.command) {
        std::string line = PasswordFromCommand(*o.command);
        password = ok::SecretFromText(line);
        // The plain string is wiped as soon as the secret has been made from it.
        ok::WipeText(line);
    } else if (gFromEnvironment) {
        if (EnvironmentPassword().empty()) throw ok::Exception(std::string(kPasswordVariable) + " is set but empty");
        // A copy is made, so the stored secret stays usable for a later call.
        password = ok::SecretBytes(EnvironmentPassword().data(), EnvironmentPassword().size());
    } else {
        return nullptr;
    }
    if (password.empty()) throw ok::Exception("the password is empty");
    return std::make_shared<const ok::SecretBytes>(std::move(password));
}

int32_t KeyOfPassword(const ok::SecretBytes& password) {
    // The format's key is a sum over the characters; the copy made for it is wiped at once.
    std::string text(reinterpret_cast<const char*>(password.data()), password.size());
    const int32_t key = ok::PasswordKey(text);
    ok::WipeText(text);
    return key;
}

void UsePassword(ok::TSegArchiver& a, const ok::SharedSecret& password, bool protect) {
    a.Protection.Protect = protect;
    a.Protection.Passphrase = password;
    // Without a password the archiver's key is left as it was.
    if (password) a.Key = KeyOfPassword(*password);
}

std::string HowToGiveThePassword() {
    return std::string("give its password with --password-prompt, --password-fd N, --password-command CMD or ") +
           kPasswordVariable;
}

std::string ProtectedWithoutPassword(const std::string& path, const ok::TSegArchiver& a) {
    if (a.Protection.Passphrase) return "";
    std::array<uint8_t, 12> bytes{};
    size_t got = 0;
    try {
        std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
        // A file shorter than 12 bytes gives a smaller got, and the check below is told that
        // count.
        got = f->ReadUpTo(bytes.data(), bytes.size());
        f->Close();
    } catch (const ok::Exception&) {
        return "";  // the reader reports it
    }
    if (!ok::IsProtectedFirstSegment(bytes.data(), got)) return "";
    return "it is a protected Omni-Keep archive (strong protection): " + HowToGiveThePassword();
}

}  // namespace okcli
