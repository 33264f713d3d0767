#!/usr/bin/env bash
# The README's picture of omnikeep in a terminal: a real backup of /usr/share run in a tmux pane
# of 104 columns, the pane captured while the backup is under way (with its rate and the time it
# still needs), and the capture drawn as a terminal window with ImageMagick.
#   tools/terminal_screenshot.sh BUILD OUT.png      (BUILD holds tools/omnikeep; needs tmux, convert)
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
command -v tmux > /dev/null && command -v convert > /dev/null || { echo "needs tmux and ImageMagick" >&2; exit 1; }
work=$(mktemp -d /tmp/okshot.XXXXXX)
session=okshot-$$
trap 'tmux kill-session -t "$session" 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/backup" "$work/home"
printf '/usr/include/*\r\n' > "$work/include.set"
printf '/usr/share/*\r\n' > "$work/share.set"

tmux new-session -d -s "$session" -x 104 -y 12 \
  "env -i HOME=$work TERM=xterm-256color OMNIKEEP_HOME=$work/home TMPDIR=$work PATH=$build/tools:/usr/bin:/bin PS1='\$ ' bash --norc --noprofile"
type() { tmux send-keys -t "$session" "$1" Enter; }
screen() { tmux capture-pane -p -t "$session"; }
# Waits until the pane's last non-empty line is the prompt again.
idle() { until [ "$(screen | sed '/^$/d' | tail -1)" = '$' ]; do sleep 0.5; done; }
sleep 0.5
type "cd $work && clear"
sleep 0.5
type 'omnikeep backup include.set backup/ -q && omnikeep verify backup/include.001'
idle
type 'omnikeep backup share.set backup/'
# The pane while the backup is between a third and a half of the way.
shot=
for _ in $(seq 1 600); do
  sleep 0.1
  if screen | grep -qE '^\[[0-9]+:[0-9]{2}\] (3[3-9]|4[0-9])% .* ETA '; then shot=$(screen); break; fi
done
[ -n "$shot" ] || { echo "the backup's progress line was not seen" >&2; exit 1; }
idle

# The lines up to the progress line, the cursor after it, two empty rows; every row padded to the
# pane's width so that the picture is as wide as the terminal.
printf '%s\n' "$shot" | sed 's/[[:space:]]*$//' | awk '
  { line[NR] = $0 } /^\[[0-9]+:[0-9][0-9]\] / { last = NR }
  END { for (i = 1; i <= last; i++) printf "%-104s\n", line[i] (i == last ? "\342\226\210" : ""); printf "%-104s\n%-104s", "", "" }
' > "$work/pane.txt"
convert -background '#1d1f21' -fill '#d8dadb' -font DejaVu-Sans-Mono -pointsize 15 -interline-spacing 3 \
  label:"$(cat "$work/pane.txt")" -bordercolor '#1d1f21' -border 16x12 +repage "$work/body.png"
width=$(identify -format %w "$work/body.png")
convert -size "${width}x30" xc:'#323437' -font DejaVu-Sans -pointsize 13 -fill '#c5c8c6' -gravity center \
  -annotate +0+0 'Terminal — omnikeep backup share.set backup/' "$work/bar.png"
convert "$work/bar.png" "$work/body.png" -append -depth 8 -bordercolor '#18191a' -border 1 +repage "$out"
echo "wrote $out"
