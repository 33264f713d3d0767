#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each for SECONDS (default 60). Fails on any finding.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
scripts/deps.sh clang libclang-rt-14-dev
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMNIKEEP_FUZZ=ON \
  -DOMNIKEEP_TESTS=OFF -DOMNIKEEP_BENCH=OFF -DOMNIKEEP_UI=OFF > /dev/null
cmake --build "$build" -j"$(nproc)"
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  # Seeds kept with the sources (small sound inputs the fuzzer starts from), read only.
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name for ${secs}s"
  if ! "$target" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=20 -print_final_stats=0 \
        -artifact_prefix="$build/fuzz-$name-" "$corpus" "${seeds[@]}" > "$build/fuzz-$name.log" 2>&1; then
    echo "FINDING in $name:"; tail -n 40 "$build/fuzz-$name.log"; status=1
  else
    grep -E '^#[0-9]+.*(DONE|pulse)' "$build/fuzz-$name.log" | tail -n 1 || true
  fi
done
exit $status
