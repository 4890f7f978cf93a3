#!/usr/bin/env bash
# Drives the tab rail of the agent panel in the real window: "+" opens a
# second chat in front, a click on the command console's tile brings it
# back, and the other chat's close badge closes it (it is idle, so at
# once). Every wait has a deadline; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

tiles() { grep -c "^chat tile:" "$out/probe.txt" 2>/dev/null || true; }
selected_y() { awk -F'\t' '$1 == "chat tile selected" { print int($3); exit }' "$out/probe.txt" 2>/dev/null; }
tile_y() { awk -F'\t' -v n="$1" '$1 == n { print int($3); exit }' "$out/probe.txt" 2>/dev/null; }
wait_until() {
  local code="$1" why="$2" deadline=$((SECONDS + 20))
  shift 2
  until "$@" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "$why"
    sleep 0.3
  done
  "$@" || fail "$code" "$why within 20 s; it showed: $(shown)"
}

settled_item "chat tile:Command console" 11 40
[ "$(tiles)" = "1" ] || fail 11 "one conversation showed $(tiles) tiles"
[ "$(selected_y)" = "$(tile_y "chat tile:Command console")" ] || fail 11 "the console's tile is not the selected one"

# 1. "+" opens a new chat in front.
settled_item "New agent chat in this project" 12 20
click_at "$at_x" "$at_y"
two_tiles() { [ "$(tiles)" = "2" ]; }
wait_until 12 "no second tile" two_tiles
new_chat_selected() { [ -n "$(selected_y)" ] && [ "$(selected_y)" = "$(tile_y "chat tile:New chat")" ]; }
wait_until 12 "the new chat is not in front" new_chat_selected

# 2. The console's tile brings it back.
settled_item "chat tile:Command console" 13 20
click_at "$at_x" "$at_y"
console_selected() { [ "$(selected_y)" = "$(tile_y "chat tile:Command console")" ]; }
wait_until 13 "the console did not come back to the front" console_selected

# 3. The other chat's badge closes it.
settled_item "chat tile close:New chat" 14 20
click_at "$at_x" "$at_y"
one_tile() { [ "$(tiles)" = "1" ]; }
wait_until 14 "the idle chat was not closed" one_tile
grep -q "^close-chat-confirm" "$out/probe.txt" && fail 14 "an idle chat asked for confirmation"
console_selected || fail 14 "closing the other chat moved the front"
close_window 15
exit 0
