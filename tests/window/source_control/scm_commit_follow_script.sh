#!/usr/bin/env bash
# A staged file reviewed and then committed from the Source Control
# sidebar: clicks the staged README.md row (its diff shows in Change
# Review), marks the file approved (a note to send shows), types a commit
# message and clicks Commit, then waits for the clean tree and keeps what
# the pane shows after it (probe and screen). Every wait has a deadline; a
# missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the repository folder, the output folder, the
# commit message.
set -u
app="$1"; ws="$2"; out="$3"; message="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

click_settled 11 "Row staged README.md" 30
wait_item 12 "Added more" 30
click_settled 13 "File Approve" 20
wait_item 13 "File Approve on" 10
wait_item 13 "Send notes" 10
cp "$out/probe.txt" "$out/noted_probe.txt"

click_settled 14 "Commit message" 20
sleep 0.3
xdotool type --delay 40 "$message"
wait_prefix 14 "Commit enabled " 15
click_settled 15 "Commit" 10
deadline=$((SECONDS + 40))
until [ -n "$(centre "Working tree clean.")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "no Working tree clean."
  sleep 0.1
done
[ -n "$(centre "Working tree clean.")" ] || fail 16 "no Working tree clean. within 40 s; it shows: $(shown)"
# The pane has had its moment to follow the commit.
wait_gone 17 "Send notes" 10
wait_gone 17 "Added more" 10
cp "$out/probe.txt" "$out/after_probe.txt"
read_screen || fail 18 "the screen could not be read"
screen_text >"$out/after_screen.txt"
close_window 19
exit 0
