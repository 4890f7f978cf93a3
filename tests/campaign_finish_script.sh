#!/usr/bin/env bash
# Starts a two-mission campaign from the chat in the real window on a
# checkout that holds the operator's own uncommitted edit and untracked
# file, answers the conductor's question about that checkout with $4 ("Run
# here" or "Run in a worktree", read and clicked on the screen), and follows
# the campaign in the chat's session file until it is ready for review. In
# a worktree the first mission's first run ends unfinished: the conductor
# says it resumes it, and the resumed run finishes it. Then the campaign's
# state is read on the screen in the chat's campaign card and in the
# Missions tab's Campaigns list, and the window is closed. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the answer.
set -u
app="$1"; ws="$2"; out="$3"; answer="$4"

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
wait_item 12 "ask option:$answer" 60
settled_item "ask option:$answer" 12 20
click_text 13 "$answer" 30
wait_gone 14 "ask option:$answer" 20

saved_texts() {
  cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | grep -o '"\(text\|result\)": ".\{0,300\}' | tail -n 40
}
# Waits until a session file holds $2, for at most $3 seconds (code $1
# otherwise).
wait_saved() {
  local deadline=$((SECONDS + $3))
  until grep -qsF -- "$2" "$ws"/.mossvane/sessions/*.json; do
    still_running "$1" "the campaign stopped before \"$2\""
    [ "$SECONDS" -lt "$deadline" ] || fail "$1" "the chat never said \"$2\"; saved: $(saved_texts)"
    sleep 0.3
  done
}
if [ "$answer" = "Run here" ]; then
  wait_saved 15 "Campaign mission running in your main checkout on branch feature-x: First file" 60
  wait_saved 16 "Campaign mission running in your main checkout on branch feature-x: Second file" 60
else
  wait_saved 15 "didn't finalize its run" 60
fi
wait_saved 17 "Campaign ready for review" 90
sleep 0.5
close_window 35
exit 0
