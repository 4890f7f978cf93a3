#!/usr/bin/env bash
# Drives the editor's previews in the real window: shows the restored PNG
# tab and screenshots it once its picture is drawn; switches to the
# markdown tab with its preview toggle, waits for the floating window's
# diagram and screenshots it with the diagram frame's rectangle noted.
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
wait_item 12 "image:file://$ws/swatch.png" 30
sleep 0.5
import -window "$wid" -depth 8 "$out/image.ppm" || fail 13 "screenshot of window $wid failed"

# The markdown tab's preview toggle opens the floating window; its diagram
# renders on a job and shows in a white frame.
wait_item 14 "Open preview" 10
click_item "Open preview"
wait_item 15 "md_preview_window" 20
wait_item 16 "mermaid frame" 60
sleep 0.5
grep -m1 "^mermaid frame	" "$out/probe.txt" >"$out/frame.txt"
import -window "$wid" -depth 8 "$out/preview.ppm" || fail 17 "screenshot of window $wid failed"
still_running 18 "the program ended while previewing"

close_window 19
exit 0
