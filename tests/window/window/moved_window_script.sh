#!/usr/bin/env bash
# Moves the real window from outside (xdotool windowmove, as nothing else
# moves it without a window manager) under the virtual X server xvfb-run
# started, then clicks the rail's settings button once where it is drawn
# now and waits for the settings to open; "$out/moved.txt" gets the
# window's place before and after. Every wait has a deadline; a missed one
# ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null
settled_item "settings_button" 11 60
echo "$X $Y" >"$out/moved.txt"

# Along both axes, staying on the screen.
to_x=$((X >= 40 ? X - 40 : X + 40)); to_y=$((Y >= 100 ? Y - 100 : Y + 100))
xdotool windowmove "$wid" "$to_x" "$to_y"
deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ]; do
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$X" = "$to_x" ] && [ "$Y" = "$to_y" ] && break
  sleep 0.05
done
[ "$X" = "$to_x" ] && [ "$Y" = "$to_y" ] || fail 12 "the window did not move to $to_x, $to_y (it stands at $X, $Y)"
echo "$X $Y" >>"$out/moved.txt"

click_settled 13 "settings_button" 10
wait_item 14 "nav:Data & Backup" 15

close_window 15
exit 0
