#pragma once
// Strong protection chosen in the window: the password dialog's check box "Strong protection:
// encrypted, needs Omni-Keep 6.4 or later to read". The password accepted by the dialog becomes,
// besides the format's key, the passphrase of SegBuilder (held in guarded memory, never in a
// setting or the log), which opens protected archives and, with the box ticked, protects the
// archives the backup runs write.
#include <string>

namespace ok {

class AppCore;

// After AcceptPassword took password: the passphrase of the backups and restores, and whether
// the backups are protected with it.
void UseStrongProtection(AppCore& core, const std::string& password, bool protect);
// Whether the backups are protected (the state the dialog's box opens with).
bool StrongProtectionChosen(const AppCore& core);

}  // namespace ok
