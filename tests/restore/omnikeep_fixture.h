#pragma once
// The command's test helpers live in tests/tools/; this name stays for tests not moved there yet.
#include "tests/tools/omnikeep_fixture.h"
