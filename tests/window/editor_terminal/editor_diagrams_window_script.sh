#!/usr/bin/env bash
# Drives the markdown preview in the real window with two diagrams: an
# ordinary one, then one whose layout once held the program for half a
# minute. Opens the preview with the tab's toggle, waits for the first
# diagram's picture and the second's refusal read from the screen,
# screenshots the window with the picture's frame noted, then scrolls to
# read the refusal's reason.
# Every wait has a deadline. Arguments: the program, the workspace folder,
# the output folder.
set -u
app="$1"; ws="$2"; out="$3"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

wait_status_bar 11 30
# The rail's first tab (Files) puts the editor in the main area.
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
wait_item 12 "Open preview" 20
click_item "Open preview"
wait_item 13 "md_preview_window" 20
wait_item 14 "mermaid frame" 30
wait_item 15 "mermaid reason" 30
wait_texts 16 20 "preview unavailable"
grep -m1 "^mermaid frame	" "$out/probe.txt" >"$out/frame.txt"
import -window "$wid" -depth 8 "$out/preview.ppm" || fail 17 "screenshot of window $wid failed"
# The reason stands under the refusal: the wheel over the preview brings
# it up, as a person would scroll to read it.
set -- $(centre "md_preview_window")
for _ in 1 2 3 4 5; do click_at "$1" "$2" 5; done
wait_texts 18 20 "largest texture"
still_running 19 "the program ended while previewing"

close_window 20
exit 0
