#!/usr/bin/env bash
# Asks the agent a question in the real window and waits for the run to
# end: the scripted model looks the question up with MemoryRecall, and the
# answer it then writes is read from the screen. Every wait has a deadline;
# a missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# question, a text of the answer.
set -u
app="$1"; ws="$2"; out="$3"; question="$4"; answer="$5"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

click_settled 11 "prompt box" 30
sleep 0.3
xdotool type --delay 20 "$question"
settled_item "prompt text:$question" 12 20
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl

deadline=$((SECONDS + 90))
until grep -qs "^run status:Prompt finished" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the run did not finish"
  sleep 0.2
done
grep -qs "^run status:Prompt finished" "$out/probe.txt" || fail 13 "the run did not finish within 90 s; it showed: $(shown)"
# Only the agent column is read: a smaller picture reads faster.
ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
  "$out/probe.txt")
wait_text 14 "$answer" 30

close_window 15
exit 0
