#!/usr/bin/env bash
# Starts a serial campaign from the chat in the real window on a checkout
# that holds an uncommitted edit: types "/run-campaign", waits for the
# question the conductor asks before its first mission would run there,
# keeps a copy of the product's state while it waits ("$out/asked"),
# answers "Run here" (read on the screen), then waits until the chat's
# session file tells that the campaign is ready for review, reads the
# Campaigns list on the screen (the card under "Ready for review", both
# missions done), and closes the window. Every wait has a deadline; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
click_settled 11 "prompt box" 30
xdotool type "/"
wait_item 11 "slash hint" 20
xdotool type --delay 30 "run-campaign"
settled_item "prompt text:/run-campaign" 11 20
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl

# Only the agent column is read: a smaller picture reads faster.
ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
  "$out/probe.txt")
wait_item 12 "ask option:Run here" 60
mkdir -p "$out/asked"
cp -r "$ws/.mossvane" "$out/asked/"
git -C "$ws" status --porcelain >"$out/asked/status.txt"
click_text 12 "Run here" 30

deadline=$((SECONDS + 70))
until grep -qs -- "Campaign ready for review" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the campaign did not finish"
  sleep 0.3
done
grep -qs -- "Campaign ready for review" "$ws"/.mossvane/sessions/*.json ||
  fail 13 "the campaign was not ready for review within 70 s; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | grep -o '"\(text\|result\)": ".\{0,400\}' | tail -n 60)"
# The Campaigns list on screen agrees with the stored record.
ocr_region=""
settled_item "Missions" 15 10
click_item "Missions"
settled_item "Campaigns mode" 16 10
click_item "Campaigns mode"
# Only the sidebar is read: the campaign's card under its state's heading,
# with both missions counted done.
ocr_region=$(awk -F'\t' -v h="$HEIGHT" '$1 == "Campaigns mode" { print 0, 0, int($4) + 4, h; exit }' \
  "$out/probe.txt")
wait_text 19 "Ready for review" 30
wait_text 20 "Two files" 20
wait_text 21 "2/2" 20
sleep 0.5
close_window 14
exit 0
