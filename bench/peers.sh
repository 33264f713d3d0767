#!/usr/bin/env bash
# Omni-Keep against the tools a user would pick instead, timed in one run on the same corpora, and
# every speed, memory, byte and size target of the backup tool reported as a ratio at the end.
#
#   bench/peers.sh [-b BUILD_DIR] [-w WORK_DIR] [-n RUNS] [-c CORPORA] [-s SETTINGS] [-o OPS]
#
#   BUILD_DIR  where omnikeep (tools/omnikeep) and tesmol (ui/tesmol) were built (default ./build)
#   WORK_DIR   corpora, archives and restores (default /tmp/omnikeep-peers; about 4 GB with tiny1m)
#   RUNS       runs of each command, interleaved (default 3); minimum and median are shown
#   CORPORA    any of small include big tiny100k tiny1m small10k small100k
#              (default: small include big tiny100k tiny1m)
#                small      100,000 files of log-normal size around 2 KB (median 2 KiB, sigma 1,
#                           mean about 3.4 KB), cut from real headers, in 1,000 folders
#                include    a copy of /usr/include
#                big        one 300 MB file of real files (libraries, programs, headers, shared
#                           data) one after another
#                tiny100k   100,000 files of 1 to 64 bytes in 100 folders     (memory, per file)
#                tiny1m     1,000,000 files of 1 to 64 bytes in 1,000 folders (memory, per file)
#                small10k, small100k  10,000 / 100,000 files of 100 to 4,000 bytes (uniform)
#   SETTINGS   any of all 1 4: every core, taskset -c 0, taskset -c 0-3 (default: all three)
#   OPS        any of backup restore verify auto (default: all four; auto = tesmol auto)
#
# The timed corpora (all but tiny*) are timed per core setting, every command of every setting in
# one round, the rounds RUNS times: `omnikeep backup --method lzh5` against `tar cf - | gzip -6`
# (one core) and `tar cf - | pigz -6`; on big also `--method lzh` (its speed on 4 cores against
# one); `omnikeep restore --to` against `tar xzf` and `pigz -dc | tar x`; `omnikeep verify`
# against `gzip -t` / `pigz -t`; `tesmol auto` (no display) against `omnikeep backup` (all cores).
# The tiny corpora are backed up, restored and verified once each, for peak memory and time per
# file. Once per corpus it counts the system calls per file of a backup and a restore (strace -c
# -f), checks that the archives of every core setting are the same bytes (the backups run on a
# frozen wall clock, libfaketime, as the archive holds the time it was made), and tells where the
# bytes of an lzh5 archive go (a --method none archive less the files' bytes is what the format
# adds per file; the lzh5 archive less its files' coded sizes is what the format takes there).
# A ratio above 1 means Omni-Keep is faster (or smaller).
set -euo pipefail

build=build
work=/tmp/omnikeep-peers
runs=3
corpora="small include big tiny100k tiny1m"
settings="all 1 4"
ops="backup restore verify auto"
while getopts "b:w:n:c:s:o:h" opt; do
  case $opt in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    n) runs=$OPTARG ;;
    c) corpora=$OPTARG ;;
    s) settings=$OPTARG ;;
    o) ops=$OPTARG ;;
    *) sed -n '2,34p' "$0"; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
ok=$build/tools/omnikeep
tesmol=$build/ui/tesmol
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
need faketime faketime
# The backups run on a frozen wall clock (the monotonic clock runs), so that archives made at
# different times can be compared byte for byte: the segment and scan headers hold the time.
frozen=$( (ls /usr/lib/*/faketime/libfaketimeMT.so.1 /usr/lib/faketime/libfaketimeMT.so.1 2>/dev/null || true) | head -n 1)
[ -n "$frozen" ] || { echo "peers.sh: libfaketimeMT.so.1 not found" >&2; exit 2; }
frozen="env LD_PRELOAD=$frozen FAKETIME='2026-06-01 12:00:00' FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1"

mkdir -p "$work"
work=$(cd "$work" && pwd)
corpus=$work/corpus
mkdir -p "$corpus"
export OMNIKEEP_HOME=$work/home TMPDIR=$work/tmp QT_QPA_PLATFORM=offscreen
mkdir -p "$OMNIKEEP_HOME" "$TMPDIR"
doing() { [[ " $ops " == *" $1 "* ]]; }
[ -x "$tesmol" ] || { doing auto && echo "peers.sh: no $tesmol: tesmol auto not timed" >&2; ops=${ops//auto/}; }

# ---- corpora, made once and kept in WORK_DIR

text_blob() {
  [ -s "$work/blob.txt" ] && return
  { find /usr/include -type f -name '*.h' | sort | head -n 3000 | xargs cat > "$work/blob.txt"; } || true
}

# gen_files DIR N FOLDERS KIND: N files cut from real text in FOLDERS folders, the same on every
# machine with the same headers. KIND uniform: 100..4000 bytes; lognormal: exp(ln 2048 + N(0,1))
# bytes (1 byte to 1 MiB); tiny: 1..64 bytes.
gen_files() {
  local dir=$1 n=$2 folders=$3 kind=$4
  [ -f "$dir/.done" ] && return
  rm -rf "$dir"; mkdir -p "$dir"
  text_blob
  perl -e '
    my ($dir, $n, $folders, $kind, $blob) = @ARGV;
    open(my $b, "<", $blob) or die; local $/; my $text = <$b>; close $b;
    my $len = length($text); my $x = 12345;
    sub rnd { $x = ($x * 1103515245 + 12345) % 2147483648; return $x; }
    sub unit { return (rnd() + 0.5) / 2147483648; }
    for my $i (0 .. $n - 1) {
      my $d = sprintf("%s/d%04d", $dir, $i % $folders);
      mkdir $d if $i < $folders;
      my $size;
      if ($kind eq "uniform") { $size = 100 + rnd() % 3901; }
      elsif ($kind eq "tiny") { $size = 1 + rnd() % 64; }
      else {
        my $g = sqrt(-2 * log(unit())) * cos(6.283185307179586 * unit());
        $size = int(exp(log(2048) + $g)); $size = 1 if $size < 1; $size = 1048576 if $size > 1048576;
      }
      $size = $len - 1 if $size >= $len;
      my $at = rnd() % ($len - $size);
      open(my $f, ">", sprintf("%s/f%07d.txt", $d, $i)) or die; print $f substr($text, $at, $size); close $f;
    }' "$dir" "$n" "$folders" "$kind" "$work/blob.txt"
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
    small) gen_files "$corpus/small" 100000 1000 lognormal ;;
    small10k) gen_files "$corpus/small10k" 10000 100 uniform ;;
    small100k) gen_files "$corpus/small100k" 100000 1000 uniform ;;
    tiny100k) gen_files "$corpus/tiny100k" 100000 100 tiny ;;
    tiny1m) gen_files "$corpus/tiny1m" 1000000 1000 tiny ;;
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

# The set file's source line: a folder with everything below it, or the one big file.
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
pin_label() { [ "$1" = all ] && echo "all cores ($(nproc))" || echo "$(pin "$1")"; }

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
minof() { [ -f "$work/rec.$1" ] && stats "$1" | awk '{print $1}' || echo ""; }
peakof() { [ -f "$work/rec.$1" ] && stats "$1" | awk '{print $3}' || echo ""; }

ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (o <= 0) o = 0.001; printf "%.2f", p / o }'; }

syscalls_per_file() {  # FILES CMD -> calls per file
  local files=$1; shift
  strace -c -f -o "$work/strace.txt" bash -c "$*" >/dev/null 2>&1 || true
  awk -v n="$files" '/^100.00/ { printf "%.1f", $4 / n }' "$work/strace.txt"
}

digest_of() { (cd "$1" && find . -type f | sort | xargs sha256sum | sha256sum | cut -c1-16); }

# The targets, one line each: target "NAME" VALUE OP THRESHOLD (OP: ge or le).
targets=()
target() {
  local name=$1 value=$2 op=$3 want=$4 verdict
  if [ -z "$value" ]; then verdict="not measured"
  elif awk -v v="$value" -v w="$want" -v op="$op" 'BEGIN { exit !((op == "ge") ? v >= w : v <= w) }'; then verdict=met
  else verdict="NOT MET"; fi
  targets+=("$(printf '%-64s %10s  (%s %s)  %s' "$name" "$value" "$([ "$op" = ge ] && echo ">=" || echo "<=")" "$want" "$verdict")")
}

printf 'Omni-Keep peers bench: %s runs each, interleaved; %s cores here; %s\n' "$runs" "$(nproc)" "$(date -u '+%F %H:%M UTC')"
printf 'omnikeep: %s\n\n' "$ok"

# ---- one timed corpus

timed_corpus() {
  local c=$1 n bytes src_parent src_name arch tgz ref s p r m key methods
  n=$(files_of "$c")
  src_parent=$(dirname "$(set_line "$c" | sed 's#/\*$##')")
  src_name=$(basename "$(set_line "$c" | sed 's#/\*$##')")
  bytes=$(find "$corpus/$c" -type f ! -name .done -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  printf '== %s: %d files, %.1f MB\n' "$c" "$n" "$(awk -v b="$bytes" 'BEGIN{print b/1e6}')"
  set_line "$c" > "$work/$c.set"
  arch=$work/arch; tgz=$work/$c.tgz
  methods="lzh5"; [ "$c" = big ] && methods="lzh5 lzh"
  # The restores and verifies read one lzh5 archive and one tar.gz, made before the timed runs.
  ref=$work/ref; rm -rf "$ref"; mkdir -p "$ref"
  $ok backup "$work/$c.set" "$ref" --method lzh5 -q >/dev/null
  tar cf - -C "$src_parent" "$src_name" | gzip -6 > "$tgz"
  rm -f "$work"/rec.* "$work"/digest.*
  for ((r = 1; r <= runs; r++)); do
    for s in $settings; do
      p=$(pin "$s")
      if doing backup; then
        for m in $methods; do
          rm -rf "$arch"; mkdir -p "$arch"
          measure "$s.ok_$m" "$p $frozen $ok backup $work/$c.set $arch --method $m -q"
          [ "$r" = 1 ] && digest_of "$arch" > "$work/digest.$s.$m"
        done
        if [ "$s" = 1 ]; then measure "$s.gzip" "$p bash -c 'tar cf - -C $src_parent $src_name | gzip -6 > $tgz.gz6'"
        else measure "$s.pigz" "$p bash -c 'tar cf - -C $src_parent $src_name | pigz -6 > $tgz.pigz'"; fi
      fi
      if doing auto && [ "$s" = all ]; then
        rm -rf "$arch"; mkdir -p "$arch"
        measure "$s.auto" "$p $tesmol auto lzh5 same subdir $arch/ $work/$c.set"
      fi
      if doing restore; then
        rm -rf "$work/out"; mkdir -p "$work/out"
        measure "$s.ok_restore" "$p $ok restore $ref/$c.001 --to $work/out -q"
        rm -rf "$work/tout"; mkdir -p "$work/tout"
        measure "$s.tar_x" "$p tar xzf $tgz -C $work/tout"
        rm -rf "$work/tout"; mkdir -p "$work/tout"
        measure "$s.pigz_x" "$p bash -c 'pigz -dc $tgz | tar xf - -C $work/tout'"
      fi
      if doing verify; then
        measure "$s.ok_verify" "$p $ok verify $ref/$c.001 -q"
        if [ "$s" = 1 ]; then measure "$s.gzip_t" "$p gzip -t $tgz"; else measure "$s.pigz_t" "$p pigz -t $tgz"; fi
      fi
    done
  done
  for s in $settings; do
    printf '\n-- %s (%s)\n' "$c" "$(pin_label "$s")"
    printf '%-28s %9s %9s %10s\n' command "min s" "median s" "peak KiB"
    for key in $(for m in $methods; do echo "ok_$m"; done) gzip pigz auto ok_restore tar_x pigz_x ok_verify gzip_t pigz_t; do
      [ -f "$work/rec.$s.$key" ] || continue
      read -r mn md mem < <(stats "$s.$key")
      case $key in
        ok_restore) label="omnikeep restore --to" ;;
        ok_verify) label="omnikeep verify" ;;
        tar_x) label="tar xzf" ;;
        pigz_x) label="pigz -dc | tar x" ;;
        gzip_t) label="gzip -t" ;;
        pigz_t) label="pigz -t" ;;
        gzip) label="tar | gzip -6" ;;
        pigz) label="tar | pigz -6" ;;
        auto) label="tesmol auto lzh5" ;;
        ok_*) label="omnikeep backup ${key#ok_}" ;;
      esac
      printf '%-28s %9s %9s %10s\n' "$label" "$mn" "$md" "$mem"
    done
    local o; o=$(minof "$s.ok_lzh5")
    if [ -n "$o" ]; then
      printf '  backup lzh5: %.4f ms per file' "$(awk -v t="$o" -v n="$n" 'BEGIN{print t*1000/n}')"
      [ -n "$(minof "$s.gzip")" ] && printf ', vs tar|gzip -6 %s' "$(ratio "$(minof "$s.gzip")" "$o")"
      [ -n "$(minof "$s.pigz")" ] && printf ', vs tar|pigz -6 %s' "$(ratio "$(minof "$s.pigz")" "$o")"
      printf '\n'
    fi
  done
  printf '\n'

  # Targets 1, 2, 3, 5, 6 of this corpus.
  local want1=1.0; [ "$c" = small ] && want1=1.2
  [ -n "$(minof all.pigz)" ] && target "1 backup all cores vs tar|pigz -6, $c" "$(ratio "$(minof all.pigz)" "$(minof all.ok_lzh5)")" ge $want1
  [ -n "$(minof 1.gzip)" ] && target "2 backup one core vs tar|gzip -6, $c" "$(ratio "$(minof 1.gzip)" "$(minof 1.ok_lzh5)")" ge 1.0
  if doing restore; then
    for s in $settings; do
      [ "$s" = 1 ] && continue
      [ "$c" = small ] && target "3 restore $(pin_label "$s") vs tar xzf, $c" "$(ratio "$(minof "$s.tar_x")" "$(minof "$s.ok_restore")")" ge 1.5
      target "3 restore $(pin_label "$s") vs pigz -dc | tar x, $c" "$(ratio "$(minof "$s.pigz_x")" "$(minof "$s.ok_restore")")" ge 1.0
    done
  fi
  if [ "$c" = big ] && [ -n "$(minof 1.ok_lzh)" ] && [ -n "$(minof 4.ok_lzh)" ]; then
    target "5 backup --method lzh, 4 cores vs one core, big" "$(ratio "$(minof 1.ok_lzh)" "$(minof 4.ok_lzh)")" ge 3.0
  fi
  [ -n "$(minof all.auto)" ] && target "6 tesmol auto time / omnikeep backup time, $c" "$(ratio "$(minof all.auto)" "$(minof all.ok_lzh5)")" le 1.1

  # Target 7: the same bytes for every core count.
  if doing backup; then
    for m in $methods; do
      local d first="" same=yes
      for s in $settings; do
        d=$(cat "$work/digest.$s.$m")
        [ -z "$first" ] && first=$d
        [ "$d" = "$first" ] || same=no
      done
      printf 'archive digests, %s (%s): %s\n' "$m" "$settings" "$(for s in $settings; do cat "$work/digest.$s.$m"; done | tr '\n' ' ')"
      target "7 $m archive the same bytes on every core setting, $c (1 = yes)" "$([ $same = yes ] && echo 1 || echo 0)" ge 1
    done
  fi

  # Target 8 (size) and where the bytes go.
  rm -rf "$arch"; mkdir -p "$arch"; $ok backup "$work/$c.set" "$arch" --method none -q >/dev/null || true
  local none_b lzh5_b tgz_b
  none_b=$(du -sb "$arch" | awk '{print $1}')
  lzh5_b=$(du -sb "$ref" | awk '{print $1}')
  tgz_b=$(stat -c %s "$tgz")
  printf 'size: lzh5 archive %d bytes, tar|gzip -6 %d bytes (lzh5 / tgz %s); the format adds %.0f bytes a file (a --method none archive less the files), %.1f %% of the lzh5 archive\n' \
    "$lzh5_b" "$tgz_b" "$(ratio "$lzh5_b" "$tgz_b")" "$(awk -v a="$none_b" -v b="$bytes" -v n="$n" 'BEGIN{print (a-b)/n}')" \
    "$(awk -v a="$none_b" -v b="$bytes" -v l="$lzh5_b" 'BEGIN{print 100*(a-b)/l}')"
  # Where the lzh5 archive's bytes go: the files' coded data (each file coded on its own, from an
  # empty 8 KiB window: no context crosses from one file to the next, where gzip codes the whole
  # tar stream with 32 KiB), and the rest, the format's own bytes (headers, names, scan lists and
  # the extension's listing and digests).
  local coded
  coded=$($ok list --json "$ref/$c.001" 2>/dev/null |
    perl -ne '$s += $1 if /"type":"file".*"packed_size":(\d+)/; END { print $s + 0 }')
  printf 'size, where the lzh5 bytes go: the files coded %d bytes (%.1f %% of their %d bytes; tar|gzip -6 all told is %s of it), the format %d bytes (%.0f a file, %.1f %% of the archive)\n' \
    "$coded" "$(awk -v a="$coded" -v b="$bytes" 'BEGIN{print 100*a/b}')" "$bytes" "$(ratio "$tgz_b" "$coded")" \
    "$((lzh5_b - coded))" "$(awk -v a="$lzh5_b" -v c="$coded" -v n="$n" 'BEGIN{print (a-c)/n}')" \
    "$(awk -v a="$lzh5_b" -v c="$coded" 'BEGIN{print 100*(a-c)/a}')"
  target "8 size of tar|gzip -6 / size of lzh5 archive, $c" "$(ratio "$tgz_b" "$lzh5_b")" ge 1.0

  printf 'system calls per file (strace -c -f):'
  if doing backup; then
    rm -rf "$arch"; mkdir -p "$arch"
    printf ' backup lzh5 %s, tar | gzip -6 %s' \
      "$(syscalls_per_file "$n" "$ok backup $work/$c.set $arch --method lzh5 -q")" \
      "$(syscalls_per_file "$n" "tar cf - -C $src_parent $src_name | gzip -6 > $tgz.gz6")"
  fi
  if doing restore; then
    rm -rf "$work/out"; mkdir -p "$work/out"
    printf ', restore %s, tar xzf %s' "$(syscalls_per_file "$n" "$ok restore $ref/$c.001 --to $work/out -q")" \
      "$(rm -rf "$work/tout"; mkdir -p "$work/tout"; syscalls_per_file "$n" "tar xzf $tgz -C $work/tout")"
  fi
  printf '\n\n'
  rm -rf "$work/out" "$work/tout" "$arch" "$ref" "$tgz" "$tgz".*
}

# ---- one memory corpus: each operation once, all cores

tiny_peaks=()
memory_corpus() {
  local c=$1 n arch=$work/arch ref=$work/ref op kib secs
  n=$(files_of "$c")
  printf '== %s: %d files (each operation once, all cores)\n' "$c" "$n"
  set_line "$c" > "$work/$c.set"
  rm -rf "$arch" "$work/out" "$work/tout"; mkdir -p "$arch" "$work/out" "$work/tout"
  rm -f "$work"/rec.*
  measure backup "$ok backup $work/$c.set $arch --method lzh5 -q"
  measure restore "$ok restore $arch/$c.001 --to $work/out -q"
  measure verify "$ok verify $arch/$c.001 -q"
  measure tar_c "tar cf - -C $corpus $c | gzip -6 > $work/$c.tgz"
  measure tar_x "tar xzf $work/$c.tgz -C $work/tout"
  printf '%-28s %9s %12s %10s\n' command "s" "us per file" "peak KiB"
  for op in backup restore verify tar_c tar_x; do
    read -r secs kib < "$work/rec.$op"
    printf '%-28s %9s %12.1f %10s\n' "$op" "$secs" "$(awk -v t="$secs" -v n="$n" 'BEGIN{print t*1e6/n}')" "$kib"
    case $op in backup | restore | verify)
      target "4 peak RSS MB of $op, $c" "$(awk -v k="$kib" 'BEGIN{printf "%.0f", k/1024}')" le 200
      eval "peak_${c}_$op=$kib; perfile_${c}_$op=$(awk -v t="$secs" -v n="$n" 'BEGIN{print t*1e6/n}')" ;;
    esac
  done
  printf 'system calls per file (strace -c -f): backup %s\n\n' \
    "$(rm -rf "$arch"; mkdir -p "$arch"; [ "$n" -le 200000 ] && syscalls_per_file "$n" "$ok backup $work/$c.set $arch --method lzh5 -q" || echo "(not counted above 200,000 files)")"
  rm -rf "$arch" "$work/out" "$work/tout" "$work/$c.tgz"
}

for c in $corpora; do
  make_corpus "$c"
  case $c in
    tiny*) memory_corpus "$c" ;;
    *) timed_corpus "$c" ;;
  esac
done

if [[ " $corpora " == *" tiny100k "* && " $corpora " == *" tiny1m "* ]]; then
  for op in backup restore verify; do
    eval "a=\$peak_tiny100k_$op b=\$peak_tiny1m_$op pa=\$perfile_tiny100k_$op pb=\$perfile_tiny1m_$op"
    target "4 peak RSS 1,000,000 / 100,000 tiny files, $op (flat)" "$(ratio "$b" "$a")" le 1.5
    target "4 time per file 1,000,000 / 100,000 tiny files, $op (flat)" "$(ratio "$pb" "$pa")" le 1.5
  done
fi

printf '== targets (ratios by the minimum of %s interleaved runs; above 1: omnikeep faster or smaller)\n' "$runs"
for t in "${targets[@]}"; do printf '%s\n' "$t"; done
