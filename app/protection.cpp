/*
 * Keeps the accepted password as the segment builder's passphrase; an empty password clears it and
 * turns protection off, whatever the box says.
 */
#include "app/protection.h"

#include <memory>

#include "app/app_core.h"
#include "platform/secret.h"

namespace ok {

void UseStrongProtection(AppCore& core, const std::string& password, bool protect) {
    TSegProtection& p = core.SegBuilder.Protection;
    p.Passphrase = password.empty() ? nullptr : std::make_shared<const SecretBytes>(SecretFromText(password));
    p.Protect = protect && p.Passphrase != nullptr;
}

bool StrongProtectionChosen(const AppCore& core) { return core.SegBuilder.Protection.Protect; }

}  // namespace ok
