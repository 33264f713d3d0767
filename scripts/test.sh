#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test. Installs what is missing first.
#   scripts/test.sh            (build folder: build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${OMNIKEEP_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMNIKEEP_WERROR=ON > /dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
