#!/usr/bin/env bash
# A backup straight to an rclone remote on loopback against the same backup to a local folder
# followed by `rclone copy` of its segments to the same remote, timed in one run, interleaved.
#
#   bench/remote.sh [-b BUILD_DIR] [-w WORK_DIR] [-n RUNS] [-c CORPORA] [-m METHOD] [-s SIZE]
#                   [-r webdav|sftp]
#
#   BUILD_DIR  where omnikeep was built (default ./build)
#   WORK_DIR   peers.sh's work folder: its corpora are made there when missing (default
#              /tmp/omnikeep-peers); the server's store and the local destination go there too
#   RUNS       runs of each command, interleaved (default 3); the minimum counts
#   CORPORA    peers.sh corpora (default: big small100k)
#   METHOD     backup method (default lzh5)
#   SIZE       --segment-size for both backups (default: each destination's own)
#   -r         the server: rclone serve webdav (default; no hashes, uploads of known length) or
#              rclone serve sftp (MD5 checked, streamed uploads)
#
# The remote is rclone's server on 127.0.0.1 (a port of its own). For each corpus
# it prints the minimum time of each way and the ratio direct / (local + copy); the target is a
# ratio of at most 1.2.
set -euo pipefail

build=build
work=/tmp/omnikeep-peers
runs=3
corpora="big small100k"
method=lzh5
size=""
kind=webdav
while getopts "b:w:n:c:m:s:r:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    n) runs=$OPTARG ;;
    c) corpora=$OPTARG ;;
    m) method=$OPTARG ;;
    s) size=$OPTARG ;;
    r) kind=$OPTARG ;;
    *) sed -n '2,21p' "$0"; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
ok=$(cd "$build" && pwd)/tools/omnikeep
[ -x "$ok" ] || { echo "remote.sh: build omnikeep first ($ok not found)" >&2; exit 2; }
command -v rclone >/dev/null || { echo "remote.sh: needs rclone (Debian: rclone)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "remote.sh: needs /usr/bin/time (Debian: time)" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
corpus=$work/corpus
export OMNIKEEP_HOME=$work/remote-home TMPDIR=$work/tmp
mkdir -p "$OMNIKEEP_HOME" "$TMPDIR"

for c in $corpora; do
  [ -f "$corpus/$c/.done" ] || "$here/peers.sh" -b "$build" -w "$work" -n 1 -c "$c" -s 1 -m none -o verify >/dev/null
done

store=$work/remote-store
rm -rf "$store"; mkdir -p "$store"
log=$work/remote-serve.log
export RCLONE_CONFIG=$work/remote-rclone.conf
case $kind in
  webdav) rclone serve webdav --addr 127.0.0.1:0 --config /dev/null "$store" >"$log" 2>&1 & ;;
  sftp) rclone serve sftp --addr 127.0.0.1:0 --user bench --pass bench --cache-dir "$work/rclone-cache" \
          --config /dev/null "$store" >"$log" 2>&1 & ;;
  *) echo "remote.sh: -r webdav or -r sftp" >&2; exit 2 ;;
esac
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
addr=""
for _ in $(seq 400); do
  addr=$(grep -o '127\.0\.0\.1:[0-9]*' "$log" | head -1 || true)
  [ -n "$addr" ] && break
  sleep 0.05
done
[ -n "$addr" ] || { echo "remote.sh: rclone serve $kind did not start" >&2; cat "$log" >&2; exit 1; }
case $kind in
  webdav) printf '[bench]\ntype = webdav\nurl = http://%s/\nvendor = other\n' "$addr" > "$RCLONE_CONFIG" ;;
  sftp) printf '[bench]\ntype = sftp\nhost = 127.0.0.1\nport = %s\nuser = bench\npass = %s\n' "${addr#*:}" \
          "$(rclone obscure bench)" > "$RCLONE_CONFIG" ;;
esac

opts=(--method "$method" -q)
[ -n "$size" ] && opts+=(--segment-size "$size")

measure() {  # KEY CMD...: appends the seconds of one run to KEY's record
  local key=$1; shift
  if ! /usr/bin/time -f "%e" -o "$work/rt" bash -c "$*" >"$work/rout.log" 2>&1; then
    echo "remote.sh: failed: $*" >&2; tail -5 "$work/rout.log" >&2; exit 1
  fi
  cat "$work/rt" >> "$work/rrec.$key"
}
least() { sort -n "$work/rrec.$1" | head -1; }

rm -f "$work"/rrec.*
for c in $corpora; do
  case $c in big) line="$corpus/big/big.bin" ;; *) line="$corpus/$c/*" ;; esac
  printf '%s\r\n' "$line" > "$work/remote-$c.set"
done
for ((i = 1; i <= runs; i++)); do
  for c in $corpora; do
    set=$work/remote-$c.set
    direct() {
      # Through the server: it keeps its own view of its folder.
      rclone purge bench:direct >/dev/null 2>&1 || true
      rm -rf "$OMNIKEEP_HOME"/*
      measure "$c.direct" "'$ok' backup '$set' rclone:bench:direct/ ${opts[*]}"
    }
    copied() {
      rclone purge bench:copied >/dev/null 2>&1 || true
      rm -rf "$work/remote-local" "$OMNIKEEP_HOME"/*
      mkdir -p "$work/remote-local"
      measure "$c.copied" "'$ok' backup '$set' '$work/remote-local/' ${opts[*]} && rclone copy '$work/remote-local/' bench:copied/"
    }
    # Interleaved, each first in turn.
    if ((i % 2)); then direct; copied; else copied; direct; fi
    cmp <(cd "$store/direct" && ls -l | awk '{print $5, $9}') <(cd "$store/copied" && ls -l | awk '{print $5, $9}') >/dev/null ||
      echo "remote.sh: note: the two ways left segments of other sizes on the remote ($c)" >&2
  done
done

printf '%-10s %8s %12s %8s  %s\n' corpus direct local+copy ratio "target <= 1.2"
for c in $corpora; do
  d=$(least "$c.direct"); l=$(least "$c.copied")
  awk -v c="$c" -v d="$d" -v l="$l" 'BEGIN {
    r = d / (l > 0 ? l : 0.001)
    printf "%-10s %7.2fs %11.2fs %8.2f  %s\n", c, d, l, r, (r <= 1.2 ? "met" : "NOT MET") }'
done
segments=$(ls "$store/direct" | wc -l)
shown_size=${size:-"each destination's own"}
echo "(rclone serve $kind; min of $runs interleaved runs; method $method; segment size: $shown_size; $segments segments on the remote for the last corpus)"
