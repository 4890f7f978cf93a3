#!/usr/bin/env bash
# Drives the Extensions tab in the real window under the virtual X server
# xvfb-run started: opens the tab from the activity rail, clicks Samples,
# waits for both manifests in the workspace and for the Hello view on the
# rail, then shares Pulse; the chooser on PATH (a script standing in for
# zenity) answers the zip's path, and the script waits for the zip. Every
# wait has a deadline; a missed one ends the script with a distinct code and
# the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the zip
# path the chooser answers.
set -u
app="$1"; ws="$2"; out="$3"; zip="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# Waits up to $3 seconds for the file $2 (code $1 otherwise).
wait_file() {
  local deadline=$((SECONDS + $3))
  until [ -s "$2" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "no $2"
    sleep 0.1
  done
  [ -s "$2" ] || fail "$1" "no $2 within $3 s; the window showed: $(shown)"
}

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "Extensions" 30
click_item "Extensions"
wait_item 12 "Samples" 30
click_item "Samples"
wait_file 13 "$ws/.mossvane/extensions/sample/extension.json" 30
wait_file 14 "$ws/.mossvane/extensions/pulse/extension.json" 30
wait_item 15 "dev.mossvane.hello/hello" 30
wait_item 16 "Share dev.mossvane.pulse" 30
settled_item "Share dev.mossvane.pulse" 17 30
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
wait_file 18 "$zip" 30
# The outcome shows as the sidebar's notice line.
wait_item 22 "Dismiss sidebar notice" 30
cut -f1 "$out/probe.txt" >"$out/shown.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 20 "screenshot of window $wid failed"

close_window 21
exit 0
