#!/usr/bin/env bash
# Every layer includes only itself and the layers below it:
#   platform -> codecs -> engine -> segment -> app -> restore | search | desktop -> ui
# restore, search and desktop stand side by side on app and do not include one another. tools/
# and packaging/ may include every layer but ui/; tests/, bench/ and fuzz/ include anything. No
# library includes tests/, tools/, bench/, fuzz/ or packaging/, and only ui/ includes Qt.
# Prints each include that breaks a rule and fails when there is one.
#   check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A rank=([platform]=0 [codecs]=1 [engine]=2 [segment]=3 [app]=4
                 [restore]=5 [search]=5 [desktop]=5 [ui]=6)
# The folders that hold no library: what they may include is checked against this rank.
declare -A program_rank=([tools]=6 [packaging]=6)
others="tests tools bench fuzz packaging"

status=0
complain() {
  echo "$1"
  status=1
}

check_folder() {
  local folder=$1 own=$2 library=$3
  local file line text target
  while IFS= read -r hit; do
    file=${hit%%:*}
    hit=${hit#*:}
    line=${hit%%:*}
    text=${hit#*:}
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<Q ]]; then
      [ "$folder" = ui ] || complain "$file:$line: includes Qt; only ui/ uses Qt"
      continue
    fi
    [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]] || continue
    target=${BASH_REMATCH[1]}
    if [ -n "${rank[$target]+x}" ]; then
      [ "$target" = "$folder" ] && continue
      if [ "${rank[$target]}" -ge "$own" ]; then
        complain "$file:$line: includes $target/, which is not below $folder/"
      fi
    elif [ "$library" = yes ] && [[ " $others " == *" $target "* ]]; then
      complain "$file:$line: includes $target/, which no library may use"
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$folder" \
             --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' || true)
}

for folder in "${!rank[@]}"; do
  [ -d "$folder" ] && check_folder "$folder" "${rank[$folder]}" yes
done
for folder in "${!program_rank[@]}"; do
  [ -d "$folder" ] && check_folder "$folder" "${program_rank[$folder]}" no
done
exit $status
