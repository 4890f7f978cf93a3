#!/usr/bin/env bash
# Drives the first chat in the real window under the virtual X server
# xvfb-run started: waits for the prompt box the window's test probe
# reports, takes a screenshot, clicks into the box, types the prompt, presses
# Ctrl+Enter, waits for the conversation's session file to hold the reply,
# takes a second screenshot and closes the window. Every wait has a
# deadline; a missed one ends the script with a distinct code and the reason
# on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the reply the model streams.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; reply="$5"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The composer is drawn and settled: the probe names the prompt box at the
# same place twice in a row (the first frames lay the agent column out before
# everything in it has its final size). Sets box_x and box_y to its centre.
settled_box() {
  settled_item "prompt box" 11 30
  box_x="$at_x"; box_y="$at_y"
}
settled_box
sleep 0.5
import -window "$wid" -depth 8 "$out/before.ppm" || fail 12 "screenshot before sending failed"
# At the window's first size the conversation keeps at least half of the
# agent column under the header, and the cards over the prompt box end
# above the conversation's own area, not over it.
[ "$WIDTH" = 1200 ] && [ "$HEIGHT" = 800 ] || fail 12 "the window opened at ${WIDTH}x$HEIGHT, not 1200x800"
layout=$(awk -F'\t' '
  $1 == "transcript area" { top = $3; bottom = $5 }
  $1 == "prompt box" { box = $5 }
  $1 == "Command Console" { console = $3 }
  END {
    if (top == "" || box == "") { print "no transcript area or prompt box"; exit }
    if (bottom - top < (box - top) / 2) { print "the conversation has " bottom - top " of " box - top " points"; exit }
    if (console != "" && console < top) { print "the Command Console card stands above the conversation"; exit }
    print "ok"
  }' "$out/probe.txt")
[ "$layout" = ok ] || fail 12 "$layout"

xdotool windowfocus "$wid" 2>/dev/null
# Clicks into the box, replaces what it holds with the prompt and sends it.
send_prompt() {
  settled_box
  xdotool mousemove --window "$wid" "$box_x" "$box_y"
  sleep 0.2
  xdotool click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 20 "$prompt"
  sleep 0.5
  # The Control held down on its own first: a combined chord sometimes
  # reaches a loaded window without its modifier.
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
}
send_prompt
# A sent prompt is saved with the conversation within a frame or two.
deadline=$((SECONDS + 30))
until grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the prompt was not sent"
  sleep 0.2
done
grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json || fail 13 "the prompt was not sent within 30 s; the window shows: $(shown)"

# The chat is saved with the whole reply.
saved=""
deadline=$((SECONDS + 60))
while [ -z "$saved" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 13 "the reply was not saved"
  if grep -qs -- "$reply" "$ws"/.mossvane/sessions/*.json; then saved=1; else sleep 0.2; fi
done
[ -n "$saved" ] || fail 13 "no session file held the reply within 60 s; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 4000)"
# The transcript settles: the probe names the run's end card, at most 20 s.
deadline=$((SECONDS + 20))
until grep -qs "^run status:Prompt finished" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 14 "the window ended before the transcript settled"
  sleep 0.2
done
grep -qs "^run status:Prompt finished" "$out/probe.txt" || fail 16 "no finished run card within 20 s"
sleep 0.5
import -window "$wid" -depth 8 "$out/after.ppm" || fail 14 "screenshot after the reply failed"

close_window 15
exit 0
