#!/usr/bin/env bash
# Drives one exchange in the real window under the virtual X server
# xvfb-run started: sends a prompt, waits for the scripted answer to be
# saved and its run to finish, then reads the answer off the screen (OCR)
# line by line: the curly quotes, the comparison and implication signs and
# each hyphen of a run must be drawn. Every wait has a deadline; a missed
# one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, a line of the answer as saved.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; saved_line="$5"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

send_prompt 11 "$prompt"
deadline=$((SECONDS + 60))
until grep -qsF -- "$saved_line" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the answer was not saved"
  sleep 0.2
done
grep -qsF -- "$saved_line" "$ws"/.mossvane/sessions/*.json ||
  fail 12 "no session file held the answer within 60 s; the window shows: $(shown)"
deadline=$((SECONDS + 20))
until grep -qs "^run status:Prompt finished" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the window ended before the transcript settled"
  sleep 0.2
done
grep -qs "^run status:Prompt finished" "$out/probe.txt" || fail 13 "no finished run card within 20 s"
sleep 0.5

# The answer as drawn, each line read from one picture. The reader knows
# what tesseract may read for the signs it has no name for; a sign drawn as
# nothing never matches.
wait_texts 14 30 \
  "Quotes: “build it” and ‘run’." \
  "Maths: a ≤ b, c ≥ d, e ≠ f" \
  "--color -la, or" \
  "a---b keeps three." \
  "Check “x ≤ y” ⇒ done" \
  "--color -la # “q”"
import -window "$wid" -depth 8 "$out/answer.ppm" || fail 14 "screenshot of the answer failed"

close_window 15
exit 0
