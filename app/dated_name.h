#pragma once
// The base name of a changed-files run's new set beside an existing one: a new dated set never
// takes the name of one already at the destination.
#include <string>

#include "platform/datetime.h"

namespace ok {

// `SETNAME-M-D H.MIN` (DatedBaseName) when no set of that name is in segDir; else with `.SS`, the
// seconds without a leading zero, appended (`home-6-3 9.5.7`); and when that too is taken, `-2`,
// `-3`, ... after it (`home-6-3 9.5.7-2`). A name is taken when its first segment or its commit
// journal is there, in any letter case.
std::string FreeDatedBaseName(const std::string& segDir, const std::string& setName, TDateTime t);

}  // namespace ok
