#!/usr/bin/env bash
# Opens the Agent Command Center from its title-bar button in the real
# window under the virtual X server xvfb-run started, unfolds "Traffic
# details", waits for the two capacity cards, reads their titles and the
# writer's "0/1" pill off the screen, keeps the cards' probed rectangles in
# gauges.txt and takes a screenshot. Every wait
# has a deadline; a missed one ends the script with a distinct code.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

click_settled 11 "Command Center: Idle" 30
wait_item 12 "agent_traffic_cockpit" 15
click_settled 13 "Traffic details" 15
wait_item 14 "Gauge pill Main-tree writer: 0/1" 15
wait_item 14 "Gauge pill Isolated workers: 0/1" 15
# The pointer leaves the cards, so no hover changes what is read.
xdotool mousemove --window "$wid" 5 500
sleep 0.5
wait_text 15 "Main-tree writer" 20
wait_text 16 "Isolated workers" 20
# The pill's small count is read on its own, as one line, inside its
# outline (the outline reads as brackets).
read -r px0 py0 px1 py1 <<<"$(awk -F'\t' '$1 == "Gauge pill Main-tree writer: 0/1" { print int($2) + 4, int($3) + 2, int($4) - 4, int($5) - 2; exit }' \
  "$out/probe.txt")"
ocr_region="$px0 $py0 $((px1 - px0)) $((py1 - py0))"
ocr_psm=7
wait_text 17 "0/1" 20
ocr_region=""
ocr_psm=11
grep -s -e "^Gauge " -e "^Lane " "$out/probe.txt" >"$out/gauges.txt"
import -window "$wid" -depth 8 "$out/gauges.ppm" || fail 18 "screenshot failed"

close_window 19
exit 0
