#!/usr/bin/env bash
# Drives the real window under the virtual X server xvfb-run started:
# waits for the application's chrome, saves a screenshot of the window,
# presses Alt+A, waits for the saved setting, then clicks the drawn close
# control and waits for the process to end. Every wait has a deadline in
# seconds (together well under the test's own timeout); a missed one ends
# the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# configuration folder.
set -u
app="$1"; ws="$2"; out="$3"; config="$4"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The application replaced the splash: the status bar's colour shows in
# the window's bottom row band (read from the window itself).
wait_status_bar 11 30
sleep 0.3
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 12 "screenshot of window $wid failed"
# The workspace opens as the window comes up: its lock becomes ours.
deadline=$((SECONDS + 10))
while [ ! -s "$ws/.mossvane/session.lock" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
cp "$ws/.mossvane/session.lock" "$out/session.lock" 2>/dev/null

# Alt+A hides the agent column and saves the setting.
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.2
xdotool key alt+a
saved=""
deadline=$((SECONDS + 10))
while [ -z "$saved" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 13 "agent_panel_visible was not saved"
  if grep -q '"agent_panel_visible": *false' "$config/mossvane/settings.json" 2>/dev/null; then
    saved=1
  else
    sleep 0.1
  fi
done
[ -n "$saved" ] || fail 13 "agent_panel_visible was not saved as false within 10 s"

close_window 14
exit 0
