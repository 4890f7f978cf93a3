#!/usr/bin/env bash
# Opens the composer's run settings popup and its chat display popup in the
# real window under the virtual X server xvfb-run started, at the window's
# default size and then at its least size (720 x 540): each popup's
# right-most items are read from the screen whole, and their rectangles are
# written to "$out/edges.txt" ("size label x0 y0 x1 y1 width height") for
# the test to hold against the window's edges. Every wait has a deadline; a
# missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# Appends the probed rectangle of item $2 to the edges file, under size $1.
note_edge() {
  awk -F'\t' -v l="$2" -v s="$1" -v w="$WIDTH" -v h="$HEIGHT" \
    '$1 == l { printf "%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\n", s, l, $2, $3, $4, $5, w, h; exit }' \
    "$out/probe.txt" >>"$out/edges.txt"
}

# Both popups at the window's present size, named $1; codes from $2 on.
check_popups() {
  local size="$1" code="$2"
  click_settled "$code" "model chip" 30
  settled_item "Compact/Tall" "$code" 20
  settled_item "Done" "$code" 10
  note_edge "$size" "Compact/Tall"
  note_edge "$size" "Done"
  note_edge "$size" "Mode"
  wait_text "$((code + 1))" "Tall" 20
  wait_text "$((code + 1))" "Done" 10
  wait_text "$((code + 1))" "Accept" 10
  click_settled "$((code + 2))" "Done" 10
  wait_gone "$((code + 2))" "Compact/Tall" 10

  click_settled "$((code + 3))" "chat display button" 10
  settled_item "font size slider" "$((code + 3))" 10
  note_edge "$size" "font size slider"
  note_edge "$size" "font:Monospace"
  wait_text "$((code + 4))" "12.0 pt" 20
  wait_text "$((code + 4))" "Monospace" 10
  click_settled "$((code + 5))" "chat display button" 10
  wait_gone "$((code + 5))" "font size slider" 10
}

: >"$out/edges.txt"
check_popups default 11
xdotool windowsize "$wid" 720 540
deadline=$((SECONDS + 10))
until [ "$(xdotool getwindowgeometry --shell "$wid" | grep -c -e '^WIDTH=720$' -e '^HEIGHT=540$')" = 2 ] ||
  [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 720 ] && [ "$HEIGHT" = 540 ] || fail 20 "the window is ${WIDTH}x$HEIGHT, not 720x540"
sleep 1
check_popups least 21
close_window 30
exit 0
