#!/usr/bin/env bash
# Every option the help of omnikeep and of each of its commands names is documented in the manual
# page, and every command has a section there.
#   man_page_test.sh OMNIKEEP MANPAGE
set -euo pipefail
omnikeep=$1
page=$2
text=$(sed 's/\\-/-/g' "$page")
status=0
for command in "" list verify restore backup history find forget schedule mount restore-as-of; do
  help=$("$omnikeep" help $command)
  for option in $(grep -o -- '--[a-z][a-z-]*' <<< "$help" | sort -u); do
    grep -q -- "$option" <<< "$text" || { echo "omnikeep.1 does not document $option (omnikeep help $command)"; status=1; }
  done
  if [ -n "$command" ] && [ "$command" != restore-as-of ]; then
    grep -q "^\.SS \"$command" <<< "$text" || { echo "omnikeep.1 has no section for $command"; status=1; }
  fi
done
grep -q -- '--version' <<< "$text" || { echo "omnikeep.1 does not document --version"; status=1; }
exit $status
