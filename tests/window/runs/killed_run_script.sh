#!/usr/bin/env bash
# Drives a window that is killed in the middle of a reply: a first chat gets
# its answer, a second chat (opened with "+") starts a reply the model
# streams slowly, and the program is killed (SIGKILL) while the run goes. The second start must list both chats in
# "Open past conversation", open each, and show the cut-off run as
# interrupted. Every wait has a deadline; a missed one ends the script with
# a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the first
# prompt, the second prompt, the start of the slow reply.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; partial="$6"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

settled_context() { echo "; saved: $(ls -la "$ws/.mossvane/sessions" 2>&1; cat "$ws"/.mossvane/sessions/index.json 2>&1)"; }

click_at() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.3
  xdotool click 1
}

type_prompt() {
  settled_item "prompt box" "$2" 30
  click_at "$at_x" "$at_y"
  sleep 0.4
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  # Sent once the box shows what was typed: a click that missed the box is
  # the test's failure, never a reason to send again.
  wait_prefix "$2" "prompt text:${1:0:30}" 30
  sleep 0.3
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
}

# Sends prompt $1 once; code $2 when no saved chat names it within 30 s.
send() {
  type_prompt "$1" "$2"
  local deadline=$((SECONDS + 30))
  until grep -qs -- "$1" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$2" "the prompt was not sent"
    sleep 0.2
  done
  grep -qs -- "$1" "$ws"/.mossvane/sessions/*.json ||
    fail "$2" "no saved chat held \"$1\" within 30 s of its send; the window shows: $(shown)$(settled_context)"
}

# Waits up to 60 s for a saved chat holding $1; code $2.
wait_saved() {
  local deadline=$((SECONDS + 60))
  until grep -qs -- "$1" "$ws"/.mossvane/sessions/*.json || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$2" "waiting for \"$1\" in a saved chat"
    sleep 0.2
  done
  grep -qs -- "$1" "$ws"/.mossvane/sessions/*.json || fail "$2" "no saved chat held \"$1\" within 60 s$(settled_context)"
}

# 1. The first chat, answered.
send "$first" 11
settled_item "run status:Prompt finished" 11 60

# 2. A second chat in front, its reply cut off by a kill.
settled_item "New agent chat in this project" 12 20
click_at "$at_x" "$at_y"
settled_item "chat tile:New chat" 12 20
send "$second" 12
# The run is going (the send button has become Stop) when the kill comes.
settled_item "primary:Stop the running agent" 13 60
kill -9 "$pid"
wait "$pid" 2>/dev/null
killed_pid="$pid"

# 3. The next start: the cut-off run is marked, in the window and the file.
rm -f "$out/probe.txt"
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >>"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid2.txt"
find_window
xdotool windowfocus "$wid" 2>/dev/null
settled_item "run status:Prompt interrupted" 14 60
wait_saved "Mossvane closed before this run ended" 14
lock=$(cat "$ws/.mossvane/session.lock" 2>/dev/null)
[ "$lock" = "$pid" ] || fail 14 "session.lock holds \"$lock\" (the killed window was $killed_pid, this one $pid)"

# 4. Both chats are listed, and the first opens.
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
xdotool key ctrl+shift+p
deadline=$((SECONDS + 10))
until grep -qs '^palette query' "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "the command list did not open"
  sleep 0.2
done
sleep 0.2
xdotool type --delay 60 "past conversation"
deadline=$((SECONDS + 10))
until grep -qs '^palette row: Open Past Conversation' "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "the query was not filtered"
  sleep 0.2
done
xdotool key Return
settled_item "Saved chat $first" 15 20
wait_prefix 15 "Saved chat ● $second" 10
click_at "$at_x" "$at_y"
# The first chat is in front: its answer's run card, no interrupted one.
deadline=$((SECONDS + 30))
while grep -qs '^run status:Prompt interrupted' "$out/probe.txt" && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 16 "the first chat did not open"
  sleep 0.2
done
grep -qs '^run status:Prompt interrupted' "$out/probe.txt" && fail 16 "the first chat did not replace the second; it showed: $(shown)"
settled_item "run status:Prompt finished" 16 30
close_window 17
exit 0
