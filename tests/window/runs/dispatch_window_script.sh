#!/usr/bin/env bash
# Dispatches a specialist from the chat in the real window under the
# virtual X server xvfb-run started: waits for the settled prompt box, types
# "/dispatch Engineer: add a line to README" and sends it with Ctrl+Enter,
# answers the specialist's first-edit question by the buttons the screen
# shows, goes back to its own chat, then follows the dispatch card through
# the probe file (every state it shows is appended to states.txt) until it
# is done with its answer, and closes the window. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

settled_context() { echo "; states: $(tr '\n' ' ' <"$out/states.txt" 2>/dev/null)"; }

: >"$out/states.txt"
note_states() {
  local state
  state=$(grep -o '^dispatch card:[a-z]*' "$out/probe.txt" 2>/dev/null | head -n 1)
  [ -n "$state" ] && [ "$state" != "$(tail -n 1 "$out/states.txt")" ] && echo "$state" >>"$out/states.txt"
  grep -o '^dispatch card line:[^	]*' "$out/probe.txt" 2>/dev/null | head -n 1 >"$out/line.txt"
}

xdotool windowfocus "$wid" 2>/dev/null
settled_item "prompt box" 11 30
xdotool mousemove --window "$wid" "$at_x" "$at_y"
sleep 0.2
xdotool click 1
sleep 0.5
# Typed at full speed: the slash list opens after the "/" while the keys
# that follow are still coming, and none of them may be lost. The box is
# read on the screen before the command is sent.
xdotool type --delay 0 "/dispatch Engineer: add a line to README"
settled_item "prompt text:/dispatch Engineer: add a line to README" 11 20
read -r box_x0 box_y0 box_x1 box_y1 <<<"$(awk -F'\t' '$1 == "prompt box" { print $2, $3, $4, $5; exit }' "$out/probe.txt")"
ocr_region="$box_x0 $box_y0 $((box_x1 - box_x0)) $((box_y1 - box_y0))"
wait_line 11 "/dispatch" "/dispatch Engineer: add a line to README" 20
ocr_region=""
xdotool keydown ctrl; sleep 0.1; xdotool key Return
# The card is queued until the next frame; the held key makes no new one.
for _ in $(seq 1 25); do note_states; sleep 0.02; done
xdotool keyup ctrl

# The specialist's first edit waits for the operator's review, as in any
# chat: the card asks for an answer, its "Answer" button opens the
# dispatch's channel, and "Apply edit", read on the screen, is clicked
# there; then the operator goes back to the chat that dispatched it, where
# the card reports the rest.
note_states
click_settled 15 $'\xee\x85\xac Answer' 60
# Only the agent column is read: a smaller picture reads faster.
ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
  "$out/probe.txt")
click_text 15 "Apply edit" 30
click_settled 15 "chat tile:Command console" 30

deadline=$((SECONDS + 60))
until grep -qs '^dispatch card:done' "$out/states.txt" && [ -s "$out/line.txt" ] &&
  ! grep -qs 'merging back' "$out/line.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the dispatch did not finish"
  note_states
  sleep 0.02
done
note_states
grep -qs '^dispatch card:done' "$out/states.txt" ||
  fail 12 "the dispatch card was not done within 60 s$(settled_context); shown: $(shown)"
sleep 0.5
close_window 14
exit 0
