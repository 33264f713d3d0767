#!/usr/bin/env bash
# Builds the Debian package of the build tree BUILD and runs lintian on it: nothing at its default
# level (errors and warnings); what --pedantic adds is printed. Exits 77 (skipped) without lintian.
#   lint_test.sh BUILD
set -euo pipefail
build=$1
if ! command -v lintian > /dev/null; then
  echo "lintian is not installed (scripts/deps.sh installs it): the package is not linted"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ok-lint.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAIL: cpack -G DEB failed" >&2; exit 1; }
deb=$(ls "$scratch"/out/omni-keep_*.deb)
# lintian says on standard error that it runs as root; its findings go to standard output.
lintian --fail-on error,warning "$deb" > "$scratch/default.txt" 2> "$scratch/lintian.err" || status=$?
echo "lintian $(basename "$deb"):"
sed 's/^/  /' "$scratch/default.txt"
if [ "${status:-0}" -ne 0 ] || grep -qE '^[EW]: ' "$scratch/default.txt"; then
  cat "$scratch/lintian.err" >&2
  echo "FAIL: lintian finds errors or warnings" >&2
  exit 1
fi
lintian --pedantic --display-info --show-overrides "$deb" > "$scratch/pedantic.txt" 2> /dev/null || true
echo "lintian --pedantic --display-info --show-overrides:"
sed 's/^/  /' "$scratch/pedantic.txt"
echo "ok"
