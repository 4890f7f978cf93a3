#!/usr/bin/env bash
# The rail's avatar and the prompt queue in the real window: the avatar
# opens the Account Manager, Ollama gets the scripted server's URL, Test
# connection; Done then asks before the tested account is lost (the line
# the screen reader finds is kept) and Keep editing goes back to the form;
# the question again at the window's least size (720 x 540), its probe
# kept; then Save (the status and a picture before Save are kept); then
# a prompt is sent, two more are sent while it runs, and the prompt queue
# window is opened (the rows it lists are counted in queued_rows.txt).
# Arguments: the program, the project, the output folder, the server's URL,
# the accounts file.
set -u
app="$1"; ws="$2"; out="$3"; url="$4"; accounts="$5"
. "$(dirname "$0")/../window_script_lib.sh"

settled_context() { echo "; statuses: $(grep '^status:' "$out/probe.txt" | cut -f1 | tr '\n' '|')"; }
# The probe lists every run of drawn text too, for the test to judge the
# question at the least size.
export MOSSVANE_TEST_PROBE_TEXTS=1

window.start
# The avatar at the rail's bottom opens the menu; its Account Manager item
# opens the manager.
item.click "profile-button" 30
item.click "Account Manager" 10
item.click "Ollama (local)" 15
# The server's URL in the form, tested (the form lays out over a few
# frames: each control is clicked once it stands still).
item.click "##am_base_url" 15
sleep 0.3
# The default address (26 characters) emptied key by key. A repeated key
# takes the window two frames a press, so no more presses than that and a
# margin: a loaded window spent longer on 120 than the wait below allows.
xdotool key End
xdotool key --delay 5 --repeat 40 BackSpace
xdotool type --delay 10 "$url"
item.click "Test connection" 15
item.wait_prefix "status:Connected" 30
grep "^status:" "$out/probe.txt" | cut -f1 | head -1 | sed 's/^status://' >"$out/status_before_save.txt"
# Done with the tested account unsaved: the manager stays and asks.
item.click "Done" 10
item.wait "Unsaved account changes" 10
transcript.keep_line "Save them before closing" unsaved_line.txt 10
item.click "Keep editing" 10
item.wait_gone "Unsaved account changes" 10
window.shot before_save
# The same question at the window's least size: its line and its three
# ways out drawn whole inside the window (the probe is kept for the test
# to judge), read on the screen, and Keep editing clicked there.
read -r wide_w wide_h <<<"$WIDTH $HEIGHT"
window.resize 720 540
item.click "Done" 10
item.wait "Unsaved account changes" 10
item.settle "Keep editing" 10
transcript.wait_texts 10 "Save and close" "Discard changes" "Keep editing"
window.keep_probe question-least
window.shot question_least
item.click "Keep editing" 10
item.wait_gone "Unsaved account changes" 10
window.resize "$wide_w" "$wide_h"
# Save sits at the form's end: the form is scrolled down to it first.
read -r cx cy <<<"$(centre "Test connection")"
xdotool mousemove "$((X + cx))" "$((Y + cy))"
for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 5; sleep 0.05; done
item.click "Save" 10
file.wait_holds "$accounts" "llama-3" 15
xdotool key Escape
item.wait_gone "Test connection" 10

# A prompt that keeps running, then two that wait behind it.
composer.send "Start the first task"
item.wait_prefix "prompt queue button" 20
composer.send "Then the second task"
composer.send "And the third task"
item.click "prompt queue button" 10
deadline=$((SECONDS + 15))
rows=0
while [ "$SECONDS" -lt "$deadline" ]; do
  still_running 40 "the queue window did not open"
  rows=$(grep -c "^##queued_text" "$out/probe.txt" 2>/dev/null)
  [ "${rows:-0}" -ge 2 ] && break
  sleep 0.2
done
echo "${rows:-0}" >"$out/queued_rows.txt"
window.shot queue
# The window closes with a run still streaming (its stop is the window's).
window.close
