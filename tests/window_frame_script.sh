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

fail() { echo "$2" >&2; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit "$1"; }

# Fails with code $1 and reason $2 when the program has already ended.
still_running() {
  kill -0 "$pid" 2>/dev/null && return 0
  wait "$pid"
  fail "$1" "$2 (the program ended early with status $?; see app.log)"
}

# The window exists.
wid=""
deadline=$((SECONDS + 25))
while [ -z "$wid" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 10 "no Mossvane window"
  wid=$(xdotool search --name '^Mossvane$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] || sleep 0.1
done
[ -n "$wid" ] || fail 10 "no Mossvane window within 25 s"
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "$X $Y $WIDTH $HEIGHT" >"$out/geometry.txt"

# The application replaced the splash: the status bar's colour shows in
# the window's bottom row band (read from the window itself).
ready=""
pixel=""
deadline=$((SECONDS + 30))
while [ -z "$ready" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 11 "the chrome did not appear"
  pixel=$(import -window "$wid" -crop "1x1+$((WIDTH / 2))+$((HEIGHT - 10))" -depth 8 txt:- 2>/dev/null | tail -n 1)
  case "$pixel" in *"#0B2832"*) ready=1 ;; *) sleep 0.1 ;; esac
done
[ -n "$ready" ] || fail 11 "the chrome did not appear within 30 s (last pixel: ${pixel:-none})"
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

# The drawn close control: the right-most 34 x 28 cell of the title bar.
xdotool mousemove "$((X + WIDTH - 17))" "$((Y + 18))"
sleep 0.3
xdotool click 1
deadline=$((SECONDS + 15))
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail 14 "the window did not close within 15 s of the click"
wait "$pid"
echo $? >"$out/exit_code.txt"
exit 0
