#!/usr/bin/env bash
# Drives a risky command the operator denies in the real window: the
# prompt is sent, the question card's "Deny" is clicked once, and the
# command's row is read from the screen: it names the command whole, its
# dashes included, and says it was denied. Every wait has a deadline; a
# missed one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

send_prompt 11 "$prompt"
settled_item "ask option:Deny" 12 60
click_at "$at_x" "$at_y"
wait_gone 13 "ask option:Deny" 20
deadline=$((SECONDS + 60))
# Its only call was denied, so the run ends asking for attention, not as a success.
until grep -qs "^run status:Prompt needs attention" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 14 "the run did not finish"
  sleep 0.2
done
grep -qs "^run status:Prompt needs attention" "$out/probe.txt" || fail 14 "the run did not finish within 60 s; it showed: $(shown)"
[ -d "$ws/build_tmp" ] || fail 15 "the denied command ran"
# Read as a person reads it: the question names the command with its
# dashes, and the answer was the refusal.
wait_text 16 "\$ rm -rf" 20
wait_text 16 "You answered: Deny" 20
# The denied call's own row, in its group: it says it was denied.
settled_prefix_item() {
  local name
  name=$(cut -f1 "$out/probe.txt" 2>/dev/null | grep -m1 -- "^$1")
  [ -n "$name" ] || fail "$2" "no item starting \"$1\"; it showed: $(shown)"
  settled_item "$name" "$2" 10
}
settled_prefix_item "focus group:An action needs attention" 17
click_at "$at_x" "$at_y"
wait_line 18 "Denied" "rm -rf" 20
import -window "$wid" -depth 8 "$out/denied.ppm" 2>/dev/null
close_window 19
exit 0
