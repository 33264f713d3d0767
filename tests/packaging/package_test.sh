#!/usr/bin/env bash
# Builds the Debian package of the build tree BUILD, unpacks it into a scratch root and runs the
# programs from there.
#   package_test.sh BUILD
set -euo pipefail
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ok-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$scratch"/out/omni-keep_*.deb)
[ -f "${debs[0]}" ] || fail "no omni-keep_*.deb was made"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# What the package holds.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$scratch/contents"
for want in /usr/bin/tesmol /usr/bin/omnikeep /usr/bin/okcode \
            /usr/share/applications/omni-keep.desktop \
            /usr/share/mime/packages/omni-keep.xml \
            /usr/share/icons/hicolor/scalable/apps/omni-keep.svg \
            /usr/share/icons/hicolor/48x48/apps/omni-keep.png \
            /usr/share/omni-keep/help.html \
            /usr/share/man/man1/tesmol.1.gz /usr/share/man/man1/omnikeep.1.gz /usr/share/man/man1/okcode.1.gz \
            /usr/share/bash-completion/completions/omnikeep /usr/share/zsh/vendor-completions/_omnikeep \
            /usr/share/fish/vendor_completions.d/omnikeep.fish; do
  grep -qx -- "$want" "$scratch/contents" || fail "the package lacks $want"
done
# Nothing outside /usr.
if grep -v -e '^/$' -e '^/usr' "$scratch/contents"; then fail "the package writes outside /usr"; fi

# The control fields a package manager needs.
for field in Package Version Architecture Maintainer Depends Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control field $field is empty"
done
[ "$(dpkg-deb -f "$deb" Version)" = "6.4" ] || fail "the version is $(dpkg-deb -f "$deb" Version), not 6.4"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends does not name the Qt widgets library"

# Installed into a scratch root, the programs run from there.
root=$scratch/root
dpkg -x "$deb" "$root"
version=$("$root/usr/bin/omnikeep" --version)
[ "$version" = "6.4" ] || fail "omnikeep --version printed '$version'"
"$root/usr/bin/okcode" --help > /dev/null || fail "okcode --help failed"
printf 'Omni-Keep round trip\n%.0s' {1..50} > "$scratch/plain"
"$root/usr/bin/okcode" -m lzh5 < "$scratch/plain" > "$scratch/coded"
"$root/usr/bin/okcode" -d -m lzh5 -s "$(stat -c %s "$scratch/plain")" < "$scratch/coded" > "$scratch/again"
cmp -s "$scratch/plain" "$scratch/again" || fail "okcode from the package does not round-trip"
# The window program finds its libraries.
if ldd "$root/usr/bin/tesmol" | grep -q 'not found'; then fail "tesmol misses libraries"; fi

# The desktop entry starts the program from the PATH with the opened file, under our icon.
entry=$root/usr/share/applications/omni-keep.desktop
grep -qx 'Exec=tesmol --open %f' "$entry" || fail "the desktop entry's Exec is $(grep '^Exec=' "$entry")"
grep -qx 'Icon=omni-keep' "$entry" || fail "the desktop entry names no icon of ours"
grep -q 'application/x-omnikeep-archive' "$root/usr/share/mime/packages/omni-keep.xml" ||
  fail "the MIME package lacks the archive type"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$entry"; fi
for page in tesmol omnikeep okcode; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
# Debian's files of a package: the machine-readable copyright and the changelog.
head -1 "$root/usr/share/doc/omni-keep/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
zcat "$root/usr/share/doc/omni-keep/changelog.gz" | head -1 | grep -q '^omni-keep (6.4) ' ||
  fail "the changelog's newest entry is not 6.4"
# The MIME types: their descriptions, and the first segment told by its header, not by *.001.
xml=$root/usr/share/mime/packages/omni-keep.xml
grep -q '<comment>Omni-Keep backup set</comment>' "$xml" || fail "the set type has no description"
grep -q '<comment>Omni-Keep archive, first segment</comment>' "$xml" || fail "the archive type has no description"
grep -q '<match type="string" offset="0" value="SSeg">' "$xml" || fail "the archive type has no magic rule"
if grep -q 'pattern="\*\.001"' "$xml"; then fail "the archive type claims every *.001"; fi

# The desktop entries, in a scratch home: a build tree's first start (what scripts/run.sh does),
# then the package installed and its program started.
tesmol_build=$build/ui/tesmol
if [ -x "$tesmol_build" ]; then
  home=$scratch/home
  mkdir -p "$home"
  user_entry=$home/.local/share/applications/omni-keep.desktop
  # Starts the window program offscreen in the scratch home with the system data folders given,
  # waits until the condition holds (10 s at most), and ends it.
  start_until() {
    local program=$1 data_dirs=$2 condition=$3
    env -u OMNIKEEP_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" XDG_DATA_DIRS="$data_dirs" \
      QT_QPA_PLATFORM=offscreen "$program" > "$scratch/tesmol.log" 2>&1 &
    local pid=$! i
    for i in $(seq 100); do
      if eval "$condition"; then break; fi
      sleep 0.1
    done
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    eval "$condition"
  }
  entries() {
    echo "desktop entries of omni-keep after $1:"
    for f in "$user_entry" "$root/usr/share/applications/omni-keep.desktop"; do
      [ -f "$f" ] && echo "  $f: $(grep '^Exec=' "$f")"
    done
    grep omnikeep "$home/.config/mimeapps.list" | sed 's/^/  mimeapps.list: /'
  }
  start_until "$tesmol_build" "$scratch/no-share" '[ -f "$user_entry" ]' ||
    fail "a build tree's first start wrote no desktop entry"
  grep -qx "Exec=$tesmol_build --open %f" "$user_entry" || fail "the build tree's entry runs $(grep '^Exec=' "$user_entry")"
  entries "a build tree's first start"
  start_until "$root/usr/bin/tesmol" "$root/usr/share" '[ ! -e "$user_entry" ]' ||
    fail "the installed program left the build tree's entry, which shadows its own"
  entries "the installed program's start"
  grep -q 'application/x-omnikeep-archive=omni-keep.desktop;' "$home/.config/mimeapps.list" ||
    fail "the archive type lost its default application"
  # A build tree started again writes nothing over the installed entry.
  rm -f "$home/.config/omni-keep/firsttime"
  start_until "$tesmol_build" "$root/usr/share" '[ -f "$home/.config/omni-keep/firsttime" ]' ||
    fail "the build tree did not start"
  sleep 0.5
  [ ! -e "$user_entry" ] || fail "a build tree's start wrote an entry while the package is installed"
fi
echo "ok"
