#!/usr/bin/env bash
# Staffs a workspace in the real window: the Agents tab on the rail, "New
# agent", a typed name, "Create agent", then waits for the new agent's card
# and takes a screenshot of it. Every wait has a deadline; a missed one
# ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the name.
set -u
app="$1"; ws="$2"; out="$3"; name="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

settled_item "Agents" 11 40
click_item "Agents"
settled_item "New agent" 12 20
click_item "New agent"
settled_item "Agent name" 13 20
click_item "Agent name"
sleep 0.3
xdotool type --delay 40 "$name"
wait_item 14 "Create agent enabled" 10
click_item "Create agent"
wait_item 15 "Edit agent" 20
settled_item "Close agent editor" 16 10
click_item "Close agent editor"
settled_item "Agent card $name" 17 20
# The new card is the roster's last: the list is scrolled down to it as a
# person would, with the wheel over the list.
read -r lx ly <<<"$(centre "Agent card Lead")"
for try in $(seq 1 40); do
  set -- $(awk -F'\t' -v n="Agent card $name" '$1 == n { print $3, $5; exit }' "$out/probe.txt")
  [ -n "${2:-}" ] && [ "$2" -lt "$((HEIGHT - 60))" ] && [ "$1" -gt 60 ] && break
  xdotool mousemove "$((X + lx))" "$((Y + HEIGHT / 2))" click 5
  sleep 0.2
done
settled_item "Agent card $name" 17 10
# Away from the cards, so no hover tints them.
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
sleep 0.5
cp "$out/probe.txt" "$out/card_probe.txt"
import -window "$wid" -depth 8 "$out/card.ppm" || fail 18 "screenshot of window $wid failed"

close_window 19
exit 0
