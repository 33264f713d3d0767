#!/usr/bin/env bash
# The shell completions of omnikeep: bash completes the commands and every option each command's
# help names (and the values of --method and --weekly); the zsh and fish files parse (checked
# when those shells are installed).
#   completion_test.sh OMNIKEEP COMPLETIONS_FOLDER
set -euo pipefail
omnikeep=$1
dir=$2
status=0
# shellcheck disable=SC1091
source "$dir/omnikeep.bash"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _omnikeep
  printf '%s\n' "${COMPREPLY[@]}"
}
[ "$(complete_words omnikeep hi)" = history ] || { echo "bash: 'omnikeep hi' does not complete to history"; status=1; }
[ "$(complete_words omnikeep forget --keep-m)" = --keep-monthly ] || { echo "bash: --keep-m"; status=1; }
[ "$(complete_words omnikeep backup --method lz | tr '\n' ' ')" = "lzh lzh5 " ] || { echo "bash: --method values"; status=1; }
[ "$(complete_words omnikeep schedule --weekly S | tr '\n' ' ')" = "Sat Sun " ] || { echo "bash: --weekly days"; status=1; }
for command in list verify restore backup history find forget schedule mount; do
  offered=$(complete_words omnikeep "$command" --)
  [ "$command" = restore ] && offered+=$'\n'$(complete_words omnikeep restore --)
  help=$("$omnikeep" help "$command")
  [ "$command" = restore ] && help+=$("$omnikeep" help restore-as-of)
  # The options of the usage lines and of the option list (not those the prose names of other
  # commands and programs).
  for option in $(grep -E -- '^(usage:| +(omnikeep|\[|--|-[a-z],))' <<< "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qx -- "$option" <<< "$offered" || { echo "bash: omnikeep $command does not offer $option"; status=1; }
  done
  grep -qx "$command" <<< "$(complete_words omnikeep "${command:0:3}")" || { echo "bash: $command"; status=1; }
done
if command -v zsh >/dev/null; then zsh -n "$dir/_omnikeep" || status=1; else echo "zsh is not installed: _omnikeep not parsed"; fi
if command -v fish >/dev/null; then fish -n "$dir/omnikeep.fish" || status=1; else echo "fish is not installed: omnikeep.fish not parsed"; fi
exit $status
