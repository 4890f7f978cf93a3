#!/usr/bin/env bash
# Drives the rail's avatar and the prompt queue in the real window under
# the virtual X server xvfb-run started: the avatar opens the Account
# Manager, Ollama gets the scripted server's URL, Test connection and Save;
# then a prompt is sent, two more are typed while it runs, and the prompt
# queue window is opened. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# server's URL, the accounts file.
set -u
app="$1"; ws="$2"; out="$3"; url="$4"; accounts="$5"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# The avatar at the rail's bottom opens the menu; its Account Manager item
# opens the manager.
settled_item "profile-button" 11 30
click_item "profile-button"
click_settled 12 "Account Manager" 10
deadline=$((SECONDS + 15))
until [ -n "$(centre "Ollama (local)")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "no Ollama (local)"
  sleep 0.1
done
[ -n "$(centre "Ollama (local)")" ] || fail 13 "no Ollama (local) within 15 s; the window shows: $(shown)"
click_item "Ollama (local)"
# Types the server's URL into the form and tests it (the form lays out
# over a few frames: each control is clicked once it stands still).
test_url() {
  settled_item "##am_base_url" 14 15
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  sleep 0.3
  xdotool click 1
  sleep 0.3
  # The default address (26 characters) emptied key by key. A repeated key
  # takes the window two frames a press, so no more presses than that and a
  # margin: a loaded window spent longer on 120 than the wait below allows.
  xdotool key End
  xdotool key --delay 5 --repeat 40 BackSpace
  xdotool type --delay 10 "$url"
  sleep 0.5
  settled_item "Test connection" 14 15
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  sleep 0.3
  xdotool click 1
}
settled_context() { echo "; statuses: $(grep '^status:' "$out/probe.txt" | cut -f1 | tr '\n' '|')"; }
test_url
deadline=$((SECONDS + 30))
until grep -qs "^status:Connected" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "no connection status"
  sleep 0.2
done
grep -qs "^status:Connected" "$out/probe.txt" || fail 15 "no status:Connected within 30 s$(settled_context); shown: $(shown)"
grep "^status:" "$out/probe.txt" | cut -f1 | head -1 | sed 's/^status://' >"$out/status_before_save.txt"
import -window "$wid" -depth 8 "$out/before_save.ppm" || fail 16 "screenshot before Save failed"
# Save sits at the form's end: scroll the form down to it first.
read -r cx cy <<<"$(centre "Test connection")"
xdotool mousemove "$((X + cx))" "$((Y + cy))"
for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 5; sleep 0.05; done
sleep 0.5
settled_item "Save" 17 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
deadline=$((SECONDS + 15))
until grep -qs "llama-3" "$accounts" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the account was not saved"
  sleep 0.2
done
grep -qs "llama-3" "$accounts" || fail 17 "accounts.json does not hold the new models: $(head -c 2000 "$accounts")"
xdotool key Escape
sleep 0.5
wait_gone 18 "Test connection" 10

# A prompt that keeps running, then two that wait behind it.
send() {
  settled_item "prompt box" 19 30
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  sleep 0.2
  xdotool click 1
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 15 "$1"
  # Sent once the box shows the whole prompt, and done once it is empty
  # again: a loaded window takes typed keys a frame or two each.
  settled_item "prompt text:$1" 19 30
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
  wait_gone 19 "prompt text:$1" 30
}
send "Start the first task"
wait_prefix 20 "prompt queue button" 20
send "Then the second task"
send "And the third task"
click_item "prompt queue button"
deadline=$((SECONDS + 15))
rows=0
while [ "$SECONDS" -lt "$deadline" ]; do
  still_running 21 "the queue window did not open"
  rows=$(grep -c "^##queued_text" "$out/probe.txt" 2>/dev/null)
  [ "${rows:-0}" -ge 2 ] && break
  sleep 0.2
done
echo "${rows:-0}" >"$out/queued_rows.txt"
import -window "$wid" -depth 8 "$out/queue.ppm" || fail 22 "screenshot of the queue window failed"

# The window closes with a run still streaming (its stop is the window's).
xdotool mousemove "$((X + WIDTH - 17))" "$((Y + 18))"
sleep 0.3
xdotool click 1
deadline=$((SECONDS + 10))
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail 23 "the window did not close within 10 s of the click"
wait "$pid"
echo $? >"$out/exit_code.txt"
exit 0
