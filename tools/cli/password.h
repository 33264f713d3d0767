#pragma once
// The password of an omnikeep run, from the sources of tools/password_source.h: the terminal
// without echo, an open descriptor, a command's first line, or OMNIKEEP_PASSWORD, which is taken
// out of the environment as the program starts (no program it starts inherits it). Never from
// the command line. It is held in guarded memory (platform/secret.h) and gives both the format's
// key and, for strong protection, the passphrase.
#include <optional>
#include <string>

#include "platform/secret.h"
#include "segment/seg_archiver.h"
#include "tools/password_source.h"

namespace okcli {

// Takes OMNIKEEP_PASSWORD out of the environment; the first thing main does.
void TakePasswordFromEnvironment();
// Whether OMNIKEEP_PASSWORD was set when the program started.
bool PasswordFromEnvironment();
// The password the options ask for, or OMNIKEEP_PASSWORD when none do; null when there is none.
// Throws ok::Exception when it cannot be read, its command fails, or it is empty.
ok::SharedSecret RunPassword(const PasswordOptions& options);
// The format's key of a password.
int32_t KeyOfPassword(const ok::SecretBytes& password);
// The format's key and the passphrase of the archiver from the password; protect asks for strong
// protection of what it writes.
void UsePassword(ok::TSegArchiver& a, const ok::SharedSecret& password, bool protect);
// What stands in the way of reading a protected first segment at path without a password ("" when
// nothing does, or it is not protected).
std::string ProtectedWithoutPassword(const std::string& path, const ok::TSegArchiver& a);

// How a password is given to the command: "give its password with --password-prompt, ...".
std::string HowToGiveThePassword();

}  // namespace okcli
