#!/usr/bin/env bash
# Drives a guided tour the agent starts in the real window under the
# virtual X server xvfb-run started: sends a prompt (the scripted model
# answers with a StartTour call), waits for the tour's card the window's
# test probe reports, takes a screenshot, clicks "Next" four times and
# "Finish" by their labels, waits for the settings to record the finished
# tour and closes the window. Every wait has a deadline; a missed one ends
# the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the settings file.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; settings="$5"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The chat's saved state, for failure messages.
settled_context() { echo "; chat: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 3000)"; }

settled_item "prompt box" 11 30
sleep 0.5
import -window "$wid" -depth 8 "$out/before.ppm" || fail 12 "screenshot before sending failed"
xdotool windowfocus "$wid" 2>/dev/null
# Clicks into the box, replaces what it holds with the prompt and sends it.
click_settled 11 "prompt box" 30
xdotool key ctrl+a
xdotool type --delay 20 "$prompt"
xdotool key ctrl+Return
# A sent prompt is a user turn in the session file (the unsent draft is
# saved too).
sent() { grep -qs '"role": "user"' "$ws"/.mossvane/sessions/*.json; }
deadline=$((SECONDS + 30))
until sent || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the prompt was not sent"
  sleep 0.2
done
sent || fail 13 "the prompt was not sent within 30 s$(settled_context)"

# The agent's call starts the tour: its first card.
settled_item "tour step 1 / 5" 13 60
settled_item "Next" 13 10
# The pointer leaves the composer so no hover tint is in the picture.
xdotool mousemove --window "$wid" 5 5
sleep 0.8
import -window "$wid" -depth 8 "$out/tour.ppm" || fail 14 "screenshot of the tour failed"
awk -F'\t' '$1 == "Files" { print $2, $3, $4, $5; exit }' "$out/probe.txt" >"$out/files_tab.txt"

for step in 2 3 4 5; do
  click_settled 15 "Next" 10
  settled_item "tour step $step / 5" 15 10
done
click_settled 16 "Finish" 10

# The finished tour is saved in the settings (the store writes within a
# moment).
deadline=$((SECONDS + 15))
until grep -qs "find-your-way" "$settings" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the finish was not saved"
  sleep 0.2
done
grep -qs "find-your-way" "$settings" || fail 17 "settings.json did not record the tour within 15 s"
# The card goes with the frame after the click, which may come after the
# store has written.
deadline=$((SECONDS + 5))
while grep -qs "^tour step" "$out/probe.txt" && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 18 "the tour card still shows after Finish"
  sleep 0.2
done
grep -qs "^tour step" "$out/probe.txt" && fail 18 "the tour card still shows after Finish"

close_window 19
exit 0
