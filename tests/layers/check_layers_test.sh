#!/usr/bin/env bash
# The layer check over a small tree: every wrong include is named, the right ones are not, and
# the check fails exactly when there is a wrong one.
#   check_layers_test.sh CHECK_LAYERS SCRATCH_DIR
set -uo pipefail
check=$1
tree=$2
rm -rf "$tree"
mkdir -p "$tree"/{platform,codecs,engine,segment,app,restore,search,desktop,ui,tools,tests/engine,bench,fuzz}
put() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "${@:2}" > "$tree/$1"; }

# Includes that keep to the rules.
put platform/stream.h '#include <cstdint>' '#include "platform/errors.h"'
put codecs/rle.cpp '#include "codecs/rle.h"' '#include "platform/stream.h"'
put engine/archiver.cpp '#include "codecs/coded_stream.h"' '#include "platform/paths.h"'
put segment/seg.cpp '#include "engine/archiver.h"'
put app/core.cpp '#include "segment/seg.h"' '#include <string>'
put restore/run.cpp '#include "app/core.h"' '#include "engine/archiver.h"'
put desktop/shortcuts.cpp '#include "app/core.h"'
put ui/window.cpp '#include "restore/run.h"' '#include "search/find.h"' '#include <QWidget>'
put tools/omnikeep.cpp '#include "restore/run.h"' '#include "desktop/shortcuts.h"'
put tests/engine/t.cpp '#include "ui/window.h"' '#include "tests/support/test_support.h"' '#include <QTest>'
put bench/b.cpp '#include "search/find.h"' '#include "bench/corpus.h"'
put fuzz/f.cpp '#include "tests/support/forwarding_file_system.h"'
if ! out=$(bash "$check" "$tree"); then
  echo "the check fails a tree without a wrong include:"
  echo "$out"
  exit 1
fi

# And the wrong ones, each of its own kind.
put codecs/up.cpp '#include "engine/archiver.h"'
put platform/far.h '  #  include "ui/window.h"'
put segment/back.cpp '#include "app/core.h"'
put app/side.cpp '#include "restore/run.h"'
put search/sibling.h '#include "desktop/shortcuts.h"'
put engine/qt.cpp '#include <QString>'
put tools/window.cpp '#include "ui/window.h"'
put app/test_only.cpp '#include "tests/support/test_support.h"'
want=(
  "codecs/up.cpp:1: includes engine/"
  "platform/far.h:1: includes ui/"
  "segment/back.cpp:1: includes app/"
  "app/side.cpp:1: includes restore/"
  "search/sibling.h:1: includes desktop/"
  "engine/qt.cpp:1: includes Qt"
  "tools/window.cpp:1: includes ui/"
  "app/test_only.cpp:1: includes tests/"
)
out=$(bash "$check" "$tree")
code=$?
status=0
[ $code -ne 0 ] || { echo "the check passes a tree with wrong includes"; status=1; }
for w in "${want[@]}"; do
  grep -qF "$w" <<< "$out" || { echo "not reported: $w"; status=1; }
done
lines=$(grep -c . <<< "$out")
[ "$lines" -eq ${#want[@]} ] || { echo "reported $lines problems, want ${#want[@]}:"; echo "$out"; status=1; }
rm -rf "$tree"
exit $status
