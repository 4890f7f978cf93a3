#!/usr/bin/env bash
# Runs a campaign from the chat in the real window under the virtual X
# server xvfb-run started: waits for the settled prompt box, types
# "/run-campaign" and sends it with Ctrl+Enter, then waits until the chat's
# session file tells that the campaign is ready for review, and closes the
# window. Every wait has a deadline; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

settled_box() {
  settled_item "prompt box" 11 30
  box_x="$at_x"; box_y="$at_y"
}

xdotool windowfocus "$wid" 2>/dev/null
send_command() {
  settled_box
  xdotool mousemove --window "$wid" "$box_x" "$box_y"
  sleep 0.2
  xdotool click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 30 "/run-campaign"
  # Sent once the box shows what was typed: a click that missed the box is
  # the test's failure, never a reason to send again.
  wait_prefix 12 "prompt text:/run-campaign" 30
  sleep 0.3
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
}
send_command
# The command's note is saved with the chat within a few frames.
deadline=$((SECONDS + 30))
until grep -qs -- "Run campaign: " "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the command was not sent"
  sleep 0.2
done
grep -qs -- "Run campaign: " "$ws"/.mossvane/sessions/*.json ||
  fail 12 "no session file held the command's note within 30 s of its send; the window shows: $(shown)"

deadline=$((SECONDS + 70))
until grep -qs -- "Campaign ready for review" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the campaign did not finish"
  sleep 0.3
done
grep -qs -- "Campaign ready for review" "$ws"/.mossvane/sessions/*.json ||
  fail 13 "the campaign was not ready for review within 70 s; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | grep -o '"\(text\|result\)": ".\{0,400\}' | tail -n 60); missions: $(cat "$ws"/.mossvane/brain/quests.json 2>/dev/null | grep -o '"\(status\|summary\|kind\)": "[^"]*"')"
sleep 0.5
close_window 14
exit 0
