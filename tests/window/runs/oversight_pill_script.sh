#!/usr/bin/env bash
# The title bar's Command Center pill over three chats in the real window
# under the virtual X server xvfb-run started. The first chat's reply is
# held back by the model server; a second chat is opened and its reply is
# held back too: the pill reads "2 Working". A third chat's run asks the
# first-edit question; with the first chat in front again the pill reads
# "1 Needs input", since the chat behind waits on the operator. Each pill's
# probe line and a picture of the window are kept for the test. Every
# wait has a deadline; a missed one ends the script with a distinct code
# and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# three prompts.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; third="$6"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

new_chat() {
  click_settled "$1" "New agent chat in this project" 20
  settled_item "chat tile:New chat" "$1" 20
}

# Waits up to 30 s for the pill labelled $2 (code $1), then keeps its
# probe line in $3.txt and a picture of the window in $3.ppm. The picture
# is taken a moment later (the screen can lag the probe by a frame), and
# the label must still be the same then.
pill_shown() {
  wait_item "$1" "Command Center: $2" 30
  sleep 0.5
  import -window "$wid" -depth 8 "$out/$3.ppm" 2>/dev/null || fail "$1" "no picture of \"$2\""
  grep -s "^Command Center: $2	" "$out/probe.txt" | head -n 1 >"$out/$3.txt"
  [ -s "$out/$3.txt" ] || fail "$1" "the pill no longer reads \"$2\": $(shown)"
}

send_prompt 11 "$first"
pill_shown 11 "1 Working" one_working

new_chat 12
send_prompt 12 "$second"
pill_shown 13 "2 Working" two_working

new_chat 14
send_prompt 14 "$third"
settled_item "ask option:Apply edit" 14 60
click_settled 15 "chat tile:Command console" 20
wait_text 15 "$first" 20
pill_shown 16 "1 Needs input" needs_input

close_window 17
exit 0
