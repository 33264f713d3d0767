#!/usr/bin/env bash
# Builds the three programs and starts the window. Installs what is missing first. Arguments go
# to the window program.
#   scripts/run.sh [tesmol arguments...]
# The programs are left in build/bin/: tesmol (the window), omnikeep (the command line for
# scripts) and okcode (the codec tool).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMNIKEEP_TESTS=OFF -DOMNIKEEP_BENCH=OFF > /dev/null
cmake --build build -j"$(nproc)" --target tesmol omnikeep okcode ok_install_files
bin=$PWD/build/bin
mkdir -p "$bin"
for program in ui/tesmol tools/omnikeep tools/okcode; do
  ln -sf "$PWD/build/$program" "$bin/$(basename "$program")"
done
cat <<MESSAGE
Built:
  $bin/tesmol     the window (starting now)
  $bin/omnikeep   backups, lists, checks and restores from the command line (omnikeep --help)
  $bin/okcode     the codec tool (okcode --help)
To install them system-wide as a Debian package: (cd build && cpack -G DEB) && sudo apt install ./build/omni-keep_*.deb
MESSAGE
exec "$bin/tesmol" "$@"
