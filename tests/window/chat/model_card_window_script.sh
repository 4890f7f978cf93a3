#!/usr/bin/env bash
# Drives the model menu in the real window under the virtual X server
# xvfb-run started: opens the run settings from the composer's model chip,
# waits for both models' cards, clicks the second, keeps a screenshot and
# the probe lines of that moment, closes the menu and sends a prompt with
# the Send button. Every wait has a deadline; a missed one ends the script
# with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# first and second model, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; prompt="$6"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
settled_item "model chip" 11 40
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
wait_item 12 "$first" 20
settled_item "$second" 13 20
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
# Away from the cards, so no hover outline is in the picture.
xdotool mousemove "$((X + 5))" "$((Y + 5))"
sleep 1.0
settled_item "$second" 14 20
cp "$out/probe.txt" "$out/probe_at_shot.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 15 "screenshot of window $wid failed"
settled_item "Done" 16 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
wait_gone 16 "$second" 20

settled_item "prompt box" 17 20
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
sleep 0.4
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 18 10
settled_item "Send" 19 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
deadline=$((SECONDS + 30))
until grep -qs -- "\"text\": \"$prompt\"" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 20 "the prompt was not sent"
  sleep 0.2
done
sleep 2
close_window 21
exit 0
