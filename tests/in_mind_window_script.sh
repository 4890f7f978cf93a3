#!/usr/bin/env bash
# Sends one prompt that brings two of the workspace's memories to mind,
# waits for the run to finish, rests the pointer on the header's brain
# readout (a move, no click) and waits for the memories to be listed under
# the readout's tooltip and read on screen. Every wait has a deadline; a
# missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

settled_item "prompt box" 11 30
click_item "prompt box"
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 20 "$prompt"
sleep 0.4
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl

deadline=$((SECONDS + 90))
until grep -qs "^run status:Prompt finished" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the run did not finish"
  sleep 0.2
done
grep -qs "^run status:Prompt finished" "$out/probe.txt" || fail 12 "the run did not finish within 90 s; it showed: $(shown)"

# Nothing is listed until the pointer comes to rest on the readout.
grep -qs "^in mind:" "$out/probe.txt" && fail 13 "the memories were listed before the pointer came"
settled_item "vexil-brain-readout" 14 20
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
wait_item 15 "in mind:Run the lantern check before committing lantern changes." 10
wait_item 16 "in mind:The lantern check needs the lantern fixtures installed." 5
wait_text 17 "lantern fixtures" 15
import -window "$wid" -depth 8 "$out/in_mind.ppm" || true

close_window 18
exit 0
