#pragma once
// The password of an omnikeep run: typed on the terminal without echo (--password-prompt), one
// line from an open descriptor (--password-fd N), or the environment variable OMNIKEEP_PASSWORD,
// which is taken out of the environment as the program starts (no program it starts inherits
// it). Never from the command line. It is held in guarded memory (platform/secret.h) and gives
// both the format's key and, for strong protection, the passphrase.
#include <optional>
#include <string>

#include "platform/secret.h"
#include "segment/seg_archiver.h"

namespace okcli {

inline constexpr const char* kPasswordVariable = "OMNIKEEP_PASSWORD";

// Takes OMNIKEEP_PASSWORD out of the environment; the first thing main does.
void TakePasswordFromEnvironment();
// Whether OMNIKEEP_PASSWORD was set when the program started.
bool PasswordFromEnvironment();
// The password the options ask for, or OMNIKEEP_PASSWORD when none do; null when there is none.
// Throws ok::Exception when it cannot be read or is empty.
ok::SharedSecret RunPassword(bool prompt, const std::optional<int>& fd);
// The format's key and the passphrase of the archiver from the password; protect asks for strong
// protection of what it writes.
void UsePassword(ok::TSegArchiver& a, const ok::SharedSecret& password, bool protect);
// What stands in the way of reading a protected first segment at path without a password ("" when
// nothing does, or it is not protected).
std::string ProtectedWithoutPassword(const std::string& path, const ok::TSegArchiver& a);

}  // namespace okcli
