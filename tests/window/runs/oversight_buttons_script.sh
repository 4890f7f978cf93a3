#!/usr/bin/env bash
# Drives the title bar's Agent Command Center button through one chat in
# the real window under the virtual X server xvfb-run started: waits for
# the prompt box, sends the prompt with Ctrl+Enter, and while the model
# server holds the reply back waits for the button to read "1 Working" and
# takes a screenshot; once the reply is saved waits for "Idle" and takes a
# second one. The button's rectangles go to the output folder. Every wait
# has a deadline; a missed one ends the script with a distinct code.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the reply the model streams.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; reply="$5"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

wait_item 11 "Command Center: Idle" 30
xdotool windowfocus "$wid" 2>/dev/null
# Clicks into the settled prompt box, replaces what it holds with the
# prompt and sends it; then the pointer leaves the title bar alone, so no
# hover fill tints the button.
send_prompt() {
  settled_item "prompt box" 11 30
  xdotool mousemove --window "$wid" "$at_x" "$at_y"
  sleep 0.2
  xdotool click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$prompt"
  # Sent once the box shows what was typed: a click that missed the box is
  # the test's failure, never a reason to send again.
  wait_prefix 12 "prompt text:${prompt:0:30}" 30
  sleep 0.3
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
  xdotool mousemove --window "$wid" 20 400
}
send_prompt
deadline=$((SECONDS + 30))
until grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the prompt was not sent"
  sleep 0.2
done
grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json ||
  fail 12 "no session file held the prompt within 30 s of its send; the window shows: $(shown)"

wait_item 12 "Command Center: 1 Working" 30
grep -s "^Command Center: 1 Working" "$out/probe.txt" >"$out/working.txt"
import -window "$wid" -depth 8 "$out/working.ppm" || fail 12 "screenshot while working failed"

saved=""
deadline=$((SECONDS + 60))
while [ -z "$saved" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 13 "the reply was not saved"
  if grep -qs -- "$reply" "$ws"/.mossvane/sessions/*.json; then saved=1; else sleep 0.2; fi
done
[ -n "$saved" ] || fail 13 "no session file held the reply within 60 s"
wait_item 14 "Command Center: Idle" 30
sleep 0.5
grep -s "^Command Center: Idle" "$out/probe.txt" >"$out/idle.txt"
import -window "$wid" -depth 8 "$out/idle.ppm" || fail 14 "screenshot when idle failed"

close_window 15
exit 0
