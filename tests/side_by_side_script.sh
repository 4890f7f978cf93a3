#!/usr/bin/env bash
# Drives two chats of one project side by side in the real window. The
# first chat's command waits on its question (its run holds the checkout);
# a second chat's plain question is answered meanwhile; the second chat's
# own command then waits with "Waiting to change files" and runs once the
# first chat's command is allowed and its run ends. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# first chat's prompt, the second chat's question, the second chat's task.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; question="$5"; task="$6"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

settled_context() { echo "; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 6000)"; }

# Types prompt $1 into the box and sends it (code $2): the Control held down
# on its own first, as a combined chord sometimes reaches a loaded window
# without it.
send() {
  settled_item "prompt box" "$2" 30
  click_at "$at_x" "$at_y"
  sleep 0.4
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  settled_item "prompt text:$1" "$2" 20
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
}

# 1. The first chat's command waits on its question.
send "$first" 11
settled_item "ask option:Allow once" 11 60
[ -d "$ws/build_tmp" ] || fail 11 "the command ran before it was allowed"

# 2. A second chat's plain question is answered while the first one waits.
click_settled 12 "New agent chat in this project" 20

settled_item "chat tile:New chat" 12 20
send "$question" 12
settled_item "run status:Prompt finished" 12 60
wait_text 12 "Hello from the second chat" 20
[ -d "$ws/build_tmp" ] || fail 12 "the first chat's command ran unasked"

# 3. The second chat's command waits for the first chat's run, and says so.
send "$task" 13
wait_text 13 "Waiting to change files" 60
sleep 1
[ -e "$ws/second.txt" ] && fail 13 "the second chat wrote while the first chat's run held the checkout"

# 4. Allowed, the first run ends, and the second chat's command runs.
click_settled 14 "chat tile:Command console" 20
click_settled 14 "ask option:Allow once" 30
deadline=$((SECONDS + 60))
until [ -e "$ws/second.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "the second chat's command did not run"
  sleep 0.2
done
[ -e "$ws/second.txt" ] || fail 15 "second.txt not written within 60 s of the first run's end$(settled_context)"
[ -d "$ws/build_tmp" ] && fail 15 "the first chat's command did not run"
close_window 16
exit 0
