#!/usr/bin/env bash
# Sends one prompt whose run hands work to the Reviewer, waits for the run
# to finish, rests the pointer on the agent's name in the delegation's row
# (a move, no click) and waits for the agent hover card to be drawn and
# read on screen. Every wait has a deadline; a missed one ends the script
# with a distinct code and the reason on stderr.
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

# The one-time Command Console card takes room above the transcript.
settled_item "Dismiss Command Console" 10 30
click_item "Dismiss Command Console"
wait_gone 10 "Command Console" 10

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

# The pointer comes to rest on the name, as a hand would: a move and no
# click, with the keyboard still in the prompt box.
settled_item "row consulted:Reviewer" 13 20
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
wait_item 14 "agent hover card:Reviewer" 10
wait_text 15 "reliability" 15
import -window "$wid" -depth 8 "$out/hover.ppm" || true

close_window 16
exit 0
