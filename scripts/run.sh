#!/usr/bin/env bash
# Builds the program and starts it. Installs what is missing first. Arguments go to the program.
#   scripts/run.sh [tesmol arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMNIKEEP_TESTS=OFF -DOMNIKEEP_BENCH=OFF > /dev/null
cmake --build build -j"$(nproc)" --target tesmol
exec build/ui/tesmol "$@"
