#!/usr/bin/env bash
# Times okcode against gzip on the same corpus, in one run, and prints MB/s, the speed ratios and
# the peak memory (maximum resident set) of each coder.
#   bench/compare.sh [BUILD_DIR] [FILE]
# BUILD_DIR defaults to ./build; FILE to BUILD_DIR/corpus/corpus.tar (gathered by make_corpus.sh).
set -euo pipefail
build=${1:-build}
okcode=$build/tools/okcode
[ -x "$okcode" ] || { echo "compare.sh: build okcode first ($okcode not found)" >&2; exit 2; }
file=${2:-$build/corpus/corpus.tar}
if [ ! -f "$file" ]; then
  "$(dirname "$0")/make_corpus.sh" "$build/corpus"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size=$(stat -c %s "$file")
cat "$file" > /dev/null   # warm the page cache

# run LABEL OUTFILE CMD... : runs CMD with stdin FILE-or-given, records seconds and peak KiB.
measure() {
  local in=$1 out=$2; shift 2
  local best=999999 rss=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$tmp/t" "$@" < "$in" > "$out" || true
    read -r secs kib < "$tmp/t"
    best=$(awk -v a="$best" -v b="$secs" 'BEGIN{print (b<a)?b:a}')
    rss=$kib
  done
  echo "$best $rss"
}
mbs() { awk -v n="$size" -v s="$1" 'BEGIN{ if (s<=0) s=0.001; printf "%.1f", n/1e6/s }'; }

printf 'corpus: %s (%.1f MB)\n\n' "$file" "$(awk -v n="$size" 'BEGIN{print n/1e6}')"
read -r gz_enc gz_enc_rss < <(measure "$file" "$tmp/g.gz" gzip -6 -c)
read -r gz_dec gz_dec_rss < <(measure "$tmp/g.gz" "$tmp/g.out" gzip -d -c)
cmp -s "$file" "$tmp/g.out" || { echo "gzip round trip failed" >&2; exit 1; }
printf '%-6s %10s %10s %8s %10s %10s   %s\n' method "enc MB/s" "dec MB/s" ratio "enc KiB" "dec KiB" "speed vs gzip -6 / gzip -d"
printf '%-6s %10s %10s %8s %10s %10s\n' gzip "$(mbs "$gz_enc")" "$(mbs "$gz_dec")" \
  "$(awk -v a="$(stat -c %s "$tmp/g.gz")" -v b="$size" 'BEGIN{printf "%.3f", a/b}')" "$gz_enc_rss" "$gz_dec_rss"
status=0
for m in none rle lzh lzh5; do
  set +e
  read -r enc enc_rss < <(measure "$file" "$tmp/$m.ok" "$okcode" -m "$m")
  set -e
  csize=$(stat -c %s "$tmp/$m.ok")
  if [ "$csize" -eq 0 ] && [ "$size" -ne 0 ]; then echo "$m: compression did not shrink the corpus"; continue; fi
  read -r dec dec_rss < <(measure "$tmp/$m.ok" "$tmp/$m.out" "$okcode" -d -m "$m" -s "$size")
  if ! cmp -s "$file" "$tmp/$m.out"; then echo "$m: ROUND TRIP FAILED" >&2; status=1; fi
  printf '%-6s %10s %10s %8s %10s %10s   %s / %s\n' "$m" "$(mbs "$enc")" "$(mbs "$dec")" \
    "$(awk -v a="$csize" -v b="$size" 'BEGIN{printf "%.3f", a/b}')" "$enc_rss" "$dec_rss" \
    "$(awk -v g="$gz_enc" -v o="$enc" 'BEGIN{if(o<=0)o=0.001; printf "%.2fx", g/o}')" \
    "$(awk -v g="$gz_dec" -v o="$dec" 'BEGIN{if(o<=0)o=0.001; printf "%.2fx", g/o}')"
done
exit $status
