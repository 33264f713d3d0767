#!/usr/bin/env bash
# Omni-Keep against the tools a user would pick instead, timed in one run on the same corpora.
#
#   bench/peers.sh [-b BUILD_DIR] [-w WORK_DIR] [-n RUNS] [-c CORPORA] [-s SETTINGS] [-m METHODS] [-o OPS]
#
#   BUILD_DIR  where omnikeep was built (default ./build)
#   WORK_DIR   corpora, archives and restores (default /tmp/omnikeep-peers; about 2 GB)
#   RUNS       runs of each command, interleaved (default 3); minimum and median are shown
#   CORPORA    any of include small10k small100k big (default: all four)
#                include    a copy of /usr/include
#                small10k   10,000 generated files of 100 to 4,000 bytes in 100 folders
#                small100k  100,000 such files in 1,000 folders
#                big        one 300 MB file of real files (libraries, programs, headers) one after another
#   SETTINGS   any of all 1 4: every core, taskset -c 0, taskset -c 0-3 (default: all three)
#   METHODS    omnikeep backup methods (default: lzh5 lzh none)
#   OPS        any of backup restore verify (default: all three)
#
# Per corpus and core setting it times `omnikeep backup` with each method against
# `tar cf - | gzip -6` and `tar cf - | pigz -6`, `omnikeep restore --to` against `tar xzf`, and
# `omnikeep verify` against `gzip -t` of the tar, and reports the peak memory of each. Once per
# corpus it counts the system calls of a backup and of a restore per file (strace -c -f). Every
# ratio compares two commands timed in the same run, interleaved, so a machine that other work
# loads slows both; a ratio above 1 means Omni-Keep is faster.
set -euo pipefail

build=build
work=/tmp/omnikeep-peers
runs=3
corpora="include small10k small100k big"
settings="all 1 4"
methods="lzh5 lzh none"
ops="backup restore verify"
while getopts "b:w:n:c:s:m:o:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    n) runs=$OPTARG ;;
    c) corpora=$OPTARG ;;
    s) settings=$OPTARG ;;
    m) methods=$OPTARG ;;
    o) ops=$OPTARG ;;
    *) sed -n '2,27p' "$0"; exit 2 ;;
  esac
done
ok=$(cd "$build" && pwd)/tools/omnikeep
[ -x "$ok" ] || { echo "peers.sh: build omnikeep first ($ok not found)" >&2; exit 2; }

need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "peers.sh: installing $2" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$2" >/dev/null 2>&1 ||
    { $sudo apt-get update -qq >/dev/null 2>&1 || true;
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$2" >/dev/null; }
}
need pigz pigz
need strace strace
need perl perl
[ -x /usr/bin/time ] || need time time
command -v taskset >/dev/null || need taskset util-linux

mkdir -p "$work"
work=$(cd "$work" && pwd)
corpus=$work/corpus
mkdir -p "$corpus"
export OMNIKEEP_HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$OMNIKEEP_HOME" "$TMPDIR"

# ---- corpora, made once and kept in WORK_DIR

# N files of 100..4000 bytes cut from real text, in F folders, the same on every machine that has
# the same headers.
make_small() {
  local dir=$1 n=$2 folders=$3
  [ -f "$dir/.done" ] && return
  rm -rf "$dir"; mkdir -p "$dir"
  { find /usr/include -type f -name '*.h' | sort | head -n 3000 | xargs cat > "$work/blob.txt"; } || true
  perl -e '
    my ($dir, $n, $folders, $blob) = @ARGV;
    open(my $b, "<", $blob) or die; local $/; my $text = <$b>; close $b;
    my $len = length($text); my $x = 12345;
    for my $i (0 .. $n - 1) {
      my $d = sprintf("%s/d%04d", $dir, $i % $folders);
      mkdir $d if $i < $folders;
      $x = ($x * 1103515245 + 12345) % 2147483648; my $size = 100 + $x % 3901;
      $x = ($x * 1103515245 + 12345) % 2147483648; my $at = $x % ($len - $size);
      open(my $f, ">", sprintf("%s/f%06d.txt", $d, $i)) or die; print $f substr($text, $at, $size); close $f;
    }' "$dir" "$n" "$folders" "$work/blob.txt"
  touch "$dir/.done"
}

make_corpus() {
  case $1 in
    include)
      if [ ! -f "$corpus/include/.done" ]; then
        rm -rf "$corpus/include"; mkdir -p "$corpus/include"
        cp -a /usr/include/. "$corpus/include/" 2>/dev/null || true
        find "$corpus/include" -type l -delete
        touch "$corpus/include/.done"
      fi ;;
    small10k) make_small "$corpus/small10k" 10000 100 ;;
    small100k) make_small "$corpus/small100k" 100000 1000 ;;
    big)
      if [ ! -f "$corpus/big/.done" ]; then
        rm -rf "$corpus/big"; mkdir -p "$corpus/big"
        { find /usr/lib /usr/bin /usr/include /usr/share -type f -size +1k 2>/dev/null | sort | xargs cat 2>/dev/null || true; } |
          head -c 300000000 > "$corpus/big/big.bin"
        touch "$corpus/big/.done"
      fi ;;
    *) echo "peers.sh: unknown corpus $1" >&2; exit 2 ;;
  esac
}

files_of() { find "$corpus/$1" -type f ! -name .done | wc -l; }

# The set file and its source line: a folder with everything below it, or the one big file.
set_line() {
  case $1 in
    big) echo "$corpus/big/big.bin" ;;
    *) echo "$corpus/$1/*" ;;
  esac
}

# ---- timing

pin() {
  case $1 in
    all) echo "" ;;
    1) echo "taskset -c 0" ;;
    4) echo "taskset -c 0-3" ;;
  esac
}

# measure KEY CMD: runs CMD once under /usr/bin/time, appends "seconds kib" to KEY's record.
measure() {
  local key=$1; shift
  if ! /usr/bin/time -f "%e %M" -o "$work/t" bash -c "$*" >"$work/out.log" 2>&1; then
    echo "peers.sh: failed: $*" >&2; tail -5 "$work/out.log" >&2
  fi
  cat "$work/t" >> "$work/rec.$key"
}

stats() {  # KEY -> "min median peakKiB"
  local f=$work/rec.$1
  sort -n "$f" | awk '{t[NR]=$1; if ($2>m) m=$2} END {printf "%.3f %.3f %d\n", t[1], t[int((NR+1)/2)], m}'
}

ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (o <= 0) o = 0.001; printf "%.2f", p / o }'; }

syscalls_per_file() {  # CMD FILES -> calls per file
  local files=$1; shift
  strace -c -f -o "$work/strace.txt" bash -c "$*" >/dev/null 2>&1 || true
  awk -v n="$files" '/^100.00/ { printf "%.1f", $4 / n }' "$work/strace.txt"
}

printf 'Omni-Keep peers bench: %s runs each, interleaved; %s cores here\n' "$runs" "$(nproc)"
printf 'omnikeep: %s\n\n' "$ok"

doing() { [[ " $ops " == *" $1 "* ]]; }

for c in $corpora; do
  make_corpus "$c"
  n=$(files_of "$c")
  src_parent=$(dirname "$(set_line "$c" | sed 's#/\*$##')")
  src_name=$(basename "$(set_line "$c" | sed 's#/\*$##')")
  bytes=$(du -sb "$corpus/$c" | awk '{print $1}')
  printf '== %s: %d files, %.1f MB\n' "$c" "$n" "$(awk -v b="$bytes" 'BEGIN{print b/1e6}')"
  set_line "$c" > "$work/$c.set"
  arch=$work/arch; tgz=$work/$c.tgz
  # The restores and verifies read one lzh5 archive, made before the timed runs.
  ref=$work/ref; rm -rf "$ref"; mkdir -p "$ref"
  $ok backup "$work/$c.set" "$ref" --method lzh5 >/dev/null
  tar cf - -C "$src_parent" "$src_name" | gzip -6 > "$tgz"
  for s in $settings; do
    p=$(pin "$s")
    rm -f "$work"/rec.*
    for ((r = 1; r <= runs; r++)); do
      if doing backup; then
        for m in $methods; do
          rm -rf "$arch"; mkdir -p "$arch"
          measure "ok_$m" "$p $ok backup $work/$c.set $arch --method $m"
        done
        measure gzip "$p bash -c 'tar cf - -C $src_parent $src_name | gzip -6 > $tgz'"
        measure pigz "$p bash -c 'tar cf - -C $src_parent $src_name | pigz -6 > $tgz.pigz'"
      fi
      if doing restore; then
        rm -rf "$work/out"; mkdir -p "$work/out"
        measure ok_restore "$p $ok restore $ref/$c.001 --to $work/out"
        rm -rf "$work/tout"; mkdir -p "$work/tout"
        measure tar_x "$p tar xzf $tgz -C $work/tout"
      fi
      if doing verify; then
        measure ok_verify "$p $ok verify $ref/$c.001"
        measure gzip_t "$p gzip -t $tgz"
      fi
    done
    printf '\n-- %s (%s)\n' "$c" "$( [ "$s" = all ] && echo "all cores" || echo "$p")"
    printf '%-28s %9s %9s %10s\n' command "min s" "median s" "peak KiB"
    for k in $(for m in $methods; do echo "ok_$m"; done) gzip pigz ok_restore tar_x ok_verify gzip_t; do
      [ -f "$work/rec.$k" ] || continue
      read -r mn md mem < <(stats "$k")
      label=$k
      case $k in
        ok_restore) label="omnikeep restore --to" ;;
        ok_verify) label="omnikeep verify" ;;
        tar_x) label="tar xzf" ;;
        gzip_t) label="gzip -t" ;;
        gzip) label="tar | gzip -6" ;;
        pigz) label="tar | pigz -6" ;;
        ok_*) label="omnikeep backup ${k#ok_}" ;;
      esac
      printf '%-28s %9s %9s %10s\n' "$label" "$mn" "$md" "$mem"
      eval "min_$k=$mn"
    done
    printf 'ratios (peer time / omnikeep time, by the minimum; above 1: omnikeep is faster)\n'
    if doing backup; then
      for m in $methods; do
        eval "o=\$min_ok_$m"
        printf '  backup %-5s vs tar|gzip -6: %s   vs tar|pigz -6: %s   (%.4f ms per file)\n' "$m" \
          "$(ratio "$min_gzip" "$o")" "$(ratio "$min_pigz" "$o")" "$(awk -v t="$o" -v n="$n" 'BEGIN{print t*1000/n}')"
      done
    fi
    if doing restore; then printf '  restore --to vs tar xzf: %s\n' "$(ratio "$min_tar_x" "$min_ok_restore")"; fi
    if doing verify; then printf '  verify vs gzip -t:       %s\n' "$(ratio "$min_gzip_t" "$min_ok_verify")"; fi
  done
  printf '\nsystem calls per file (strace -c -f):'
  if doing backup; then
    rm -rf "$arch"; mkdir -p "$arch"
    printf ' backup lzh5 %s, tar | gzip -6 %s' \
      "$(syscalls_per_file "$n" "$ok backup $work/$c.set $arch --method lzh5")" \
      "$(syscalls_per_file "$n" "tar cf - -C $src_parent $src_name | gzip -6 > $tgz")"
  fi
  if doing restore; then
    rm -rf "$work/out"; mkdir -p "$work/out"
    printf ' restore %s' "$(syscalls_per_file "$n" "$ok restore $ref/$c.001 --to $work/out")"
  fi
  printf '\n\n'
  rm -rf "$work/out" "$work/tout" "$arch" "$ref"
done
