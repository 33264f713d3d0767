#!/bin/sh
# Gathers a benchmark corpus of a few tens of MB from files the machine already has: C headers,
# documentation and program binaries. Writes DIR/corpus.tar (all of it, as one stream) and keeps
# the pieces as DIR/text.bin (headers and docs) and DIR/binary.bin (executables).
set -eu
dir=$1
mkdir -p "$dir"
tmp=$dir/.gather
rm -rf "$tmp"; mkdir -p "$tmp"
# Text: headers and plain documentation, about 24 MB.
find /usr/include -type f -name '*.h' 2>/dev/null | sort | head -n 20000 > "$tmp/text.list" || true
find /usr/share/doc -type f \( -name '*.txt' -o -name 'copyright' -o -name 'README*' -o -name '*.html' \) 2>/dev/null | sort >> "$tmp/text.list" || true
: > "$dir/text.bin"
while IFS= read -r f; do
  cat "$f" >> "$dir/text.bin" 2>/dev/null || true
  [ "$(stat -c %s "$dir/text.bin")" -ge 25000000 ] && break
done < "$tmp/text.list"
# Binaries: executables and shared libraries, about 12 MB.
: > "$dir/binary.bin"
for f in $(ls /usr/bin/* /usr/lib/x86_64-linux-gnu/*.so* 2>/dev/null | sort); do
  [ -f "$f" ] || continue
  cat "$f" >> "$dir/binary.bin" 2>/dev/null || true
  [ "$(stat -c %s "$dir/binary.bin")" -ge 12000000 ] && break
done
head -c 12000000 "$dir/binary.bin" > "$tmp/b" && mv "$tmp/b" "$dir/binary.bin"
head -c 24000000 "$dir/text.bin" > "$tmp/t" && mv "$tmp/t" "$dir/text.bin"
cat "$dir/text.bin" "$dir/binary.bin" > "$dir/corpus.tar"
rm -rf "$tmp"
