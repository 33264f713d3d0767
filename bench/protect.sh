#!/usr/bin/env bash
# What strong protection costs: omnikeep backup and restore with --protect against the same
# without it, on the corpora of bench/peers.sh, timed in one run, interleaved.
#
#   bench/protect.sh [-b BUILD_DIR] [-w WORK_DIR] [-n RUNS] [-c CORPORA] [-m METHODS]
#
#   BUILD_DIR  where omnikeep was built (default ./build)
#   WORK_DIR   peers.sh's work folder: its corpora are made there when missing (default
#              /tmp/omnikeep-peers)
#   RUNS       runs of each command, interleaved (default 3); the minimum counts
#   CORPORA    peers.sh corpora (default: small100k big)
#   METHODS    backup methods (default: lzh5 none)
#
# For each corpus and method it prints the minimum time of a plain and of a protected backup,
# and of the restore of each, and the overhead of protection ((protected - plain) / plain). The
# key is made with the cost a real backup uses (Argon2id, 3 passes, 64 MiB).
set -euo pipefail

build=build
work=/tmp/omnikeep-peers
runs=3
corpora="small100k big"
methods="lzh5 none"
while getopts "b:w:n:c:m:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    n) runs=$OPTARG ;;
    c) corpora=$OPTARG ;;
    m) methods=$OPTARG ;;
    *) sed -n '2,17p' "$0"; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
ok=$(cd "$build" && pwd)/tools/omnikeep
[ -x "$ok" ] || { echo "protect.sh: build omnikeep first ($ok not found)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "protect.sh: needs /usr/bin/time (Debian: time)" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
corpus=$work/corpus
pw=$work/protect-pw
printf 'protect bench password\n' > "$pw"
export OMNIKEEP_HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$OMNIKEEP_HOME" "$TMPDIR"

# peers.sh makes a corpus the first time it meets it (and keeps it); only a verify of one run.
for c in $corpora; do
  [ -f "$corpus/$c/.done" ] || "$here/peers.sh" -b "$build" -w "$work" -n 1 -c "$c" -s 1 -m none -o verify >/dev/null
done

measure() {  # KEY CMD...: appends the seconds of one run to KEY's record
  local key=$1; shift
  if ! /usr/bin/time -f "%e" -o "$work/pt" bash -c "$*" >"$work/pout.log" 2>&1; then
    echo "protect.sh: failed: $*" >&2; tail -5 "$work/pout.log" >&2; exit 1
  fi
  cat "$work/pt" >> "$work/prec.$key"
}
least() { sort -n "$work/prec.$1" | head -1; }
overhead() { awk -v p="$1" -v o="$2" 'BEGIN { if (o <= 0) o = 0.001; printf "%+.1f %%", (p - o) * 100 / o }'; }

printf 'Omni-Keep strong protection bench: %s runs each, interleaved, minimum; %s cores here\n' "$runs" "$(nproc)"
for c in $corpora; do
  case $c in big) line="$corpus/big/big.bin" ;; *) line="$corpus/$c/*" ;; esac
  echo "$line" > "$work/$c.set"
  n=$(find "$corpus/$c" -type f ! -name .done | wc -l)
  bytes=$(du -sb "$corpus/$c" | awk '{print $1}')
  printf '\n== %s: %d files, %.1f MB\n' "$c" "$n" "$(awk -v b="$bytes" 'BEGIN{print b/1e6}')"
  printf '%-7s %12s %12s %10s %12s %12s %10s\n' method "backup s" "protected s" overhead "restore s" "protected s" overhead
  for m in $methods; do
    rm -f "$work"/prec.*
    for ((r = 1; r <= runs; r++)); do
      for kind in plain protected; do
        extra=""; [ $kind = protected ] && extra="--protect --password-fd 5 5<$pw"
        rm -rf "$work/parch.$kind"; mkdir -p "$work/parch.$kind"
        measure "backup_$kind" "$ok backup $work/$c.set $work/parch.$kind --method $m -q $extra"
      done
      for kind in plain protected; do
        extra=""; [ $kind = protected ] && extra="--password-fd 5 5<$pw"
        rm -rf "$work/pout.$kind"; mkdir -p "$work/pout.$kind"
        measure "restore_$kind" "$ok restore $work/parch.$kind/$c.001 --to $work/pout.$kind -q $extra"
      done
    done
    bp=$(least backup_plain); bq=$(least backup_protected); rp=$(least restore_plain); rq=$(least restore_protected)
    printf '%-7s %12s %12s %10s %12s %12s %10s\n' "$m" "$bp" "$bq" "$(overhead "$bq" "$bp")" "$rp" "$rq" "$(overhead "$rq" "$rp")"
  done
  rm -rf "$work"/parch.* "$work"/pout.*
done
