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
#   CORPORA    peers.sh corpora (default: small100k big); bigN (big4, big8): one file of N times
#              big's bytes, made here, for runs long enough that the key's fixed cost (Argon2id,
#              about 0.08 s) weighs as it does in a real backup
#   METHODS    backup methods (default: lzh5 none)
#
# For each corpus and method it prints the minimum time of a plain and of a protected backup,
# and of the restore of each, and the overhead of protection ((protected - plain) / plain); then
# the same for the CPU time (user + system, all threads): on a machine whose cores are all busy
# the helpers that seal and open chunks get none, and the wall time shows the CPU time. The key
# is made with the cost a real backup uses (Argon2id, 3 passes, 64 MiB), its time told first.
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
    *) sed -n '2,19p' "$0"; exit 2 ;;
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
  base=$c
  case $c in big[0-9]*) base=big ;; esac
  [ -f "$corpus/$base/.done" ] || "$here/peers.sh" -b "$build" -w "$work" -n 1 -c "$base" -s 1 -m none -o verify >/dev/null
  if [ "$c" != "$base" ] && [ ! -f "$corpus/$c/.done" ]; then
    mkdir -p "$corpus/$c"
    for ((i = 0; i < ${c#big}; i++)); do cat "$corpus/big/big.bin"; done > "$corpus/$c/big.bin"
    touch "$corpus/$c/.done"
  fi
done

measure() {  # KEY CMD...: appends the seconds of one run to KEY's record, and its CPU seconds
  local key=$1; shift
  if ! /usr/bin/time -f "%e %U %S" -o "$work/pt" bash -c "$*" >"$work/pout.log" 2>&1; then
    echo "protect.sh: failed: $*" >&2; tail -5 "$work/pout.log" >&2; exit 1
  fi
  awk '{ print $1 }' "$work/pt" >> "$work/prec.$key"
  awk '{ print $2 + $3 }' "$work/pt" >> "$work/prec.cpu_$key"
}
least() { sort -n "$work/prec.$1" | head -1; }
overhead() { awk -v p="$1" -v o="$2" 'BEGIN { if (o <= 0) o = 0.001; printf "%+.1f %%", (p - o) * 100 / o }'; }

printf 'Omni-Keep strong protection bench: %s runs each, interleaved, minimum; %s cores here\n' "$runs" "$(nproc)"

# The key's fixed cost: a list of a one-file archive, protected against plain.
mkdir -p "$work/pkey"
printf 'one small file\n' > "$work/pkey/one.txt"
echo "$work/pkey/one.txt" > "$work/pkey.set"
rm -rf "$work"/pkarch.*; mkdir -p "$work/pkarch.plain" "$work/pkarch.protected"
"$ok" backup "$work/pkey.set" "$work/pkarch.plain" -q
"$ok" backup "$work/pkey.set" "$work/pkarch.protected" -q --protect --password-fd 5 5<"$pw"
rm -f "$work"/prec.*
for ((r = 1; r <= runs; r++)); do
  measure key_plain "$ok list $work/pkarch.plain/pkey.001"
  measure key_protected "$ok list $work/pkarch.protected/pkey.001 --password-fd 5 5<$pw"
done
printf 'the key (Argon2id, a list of a one-file archive, protected - plain): %.2f s\n' \
  "$(awk -v p="$(least key_protected)" -v o="$(least key_plain)" 'BEGIN { print p - o }')"
rm -rf "$work"/pkarch.*
for c in $corpora; do
  case $c in big*) line="$corpus/$c/big.bin" ;; *) line="$corpus/$c/*" ;; esac
  echo "$line" > "$work/$c.set"
  n=$(find "$corpus/$c" -type f ! -name .done | wc -l)
  bytes=$(du -sb "$corpus/$c" | awk '{print $1}')
  printf '\n== %s: %d files, %.1f MB\n' "$c" "$n" "$(awk -v b="$bytes" 'BEGIN{print b/1e6}')"
  printf '%-11s %12s %12s %10s %12s %12s %10s\n' method "backup s" "protected s" overhead "restore s" "protected s" overhead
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
    for t in "" cpu_; do
      bp=$(least ${t}backup_plain); bq=$(least ${t}backup_protected); rp=$(least ${t}restore_plain); rq=$(least ${t}restore_protected)
      printf '%-11s %12s %12s %10s %12s %12s %10s\n' "$m${t:+ cpu}" "$bp" "$bq" "$(overhead "$bq" "$bp")" "$rp" "$rq" \
        "$(overhead "$rq" "$rp")"
    done
  done
  rm -rf "$work"/parch.* "$work"/pout.*
done
