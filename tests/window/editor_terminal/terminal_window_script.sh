#!/usr/bin/env bash
# Drives the embedded terminal of the real window under the virtual X
# server xvfb-run started: Ctrl+` opens the console, typed lines reach the
# shell (a red background painted, the terminal's size written), the window
# is resized and the shell told so, Ctrl+Z stops a job, and a program that
# asked for mouse reports gets the SGR report of a click. Every wait has a
# deadline in seconds; a missed one ends the script with a distinct code and
# the reason on stderr.
# Control+R, Alt+B, F5 and an arrow reach a program as a shell expects them.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window
wait_status_bar 11 30
sleep 0.5

# Waits until file $2 exists and is not empty (code $1 otherwise, within 20 s).
wait_file() {
  local deadline=$((SECONDS + 20))
  while [ ! -s "$2" ] && [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$1" "waiting for $2"
    sleep 0.1
  done
  [ -s "$2" ] || fail "$1" "no $2 within 20 s"
}

# Types a line into the terminal and presses Enter.
type_line() {
  xdotool type --delay 20 -- "$1"
  xdotool key Return
}

# The console opens on the terminal, with a shell in the workspace.
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 3))"
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.2
xdotool key ctrl+grave
deadline=$((SECONDS + 20))
until grep -q '^terminal_canvas' "$out/probe.txt" 2>/dev/null; do
  still_running 12 "no terminal canvas"
  [ "$SECONDS" -lt "$deadline" ] || fail 12 "the console showed no terminal canvas within 20 s"
  sleep 0.1
done
# The shell's prompt: its start-up takes a moment.
sleep 2

type_line "printf '\\e[41m  \\e[0m\\n'; stty size > size.txt"
wait_file 13 "$ws/size.txt"
sleep 0.5
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 14 "screenshot of window $wid failed"
cp "$out/probe.txt" "$out/probe1.txt"

# A smaller window gives a smaller strip: the shell is told its new size.
xdotool windowsize "$wid" 1000 700
sleep 1.5
type_line "stty size > size2.txt"
wait_file 15 "$ws/size2.txt"
cp "$out/probe.txt" "$out/probe2.txt"

# Control+Z stops a foreground job.
type_line "sleep 30"
sleep 0.8
xdotool key ctrl+z
sleep 0.5
type_line "jobs > jobs.txt"
wait_file 16 "$ws/jobs.txt"

# Control, Alt and function keys reach a program as a shell expects them.
type_line "python3 keys.py"
wait_file 20 "$ws/keys-ready.txt"
sleep 0.3
xdotool key ctrl+r
xdotool key alt+b
xdotool key F5
xdotool key Up
xdotool key q
wait_file 21 "$ws/keys.txt"

# A program that asked for mouse reports (modes 1000 and 1006) gets a click.
type_line "python3 mouse.py"
wait_file 17 "$ws/ready.txt"
sleep 0.3
read -r cx cy < <(awk -F'\t' '$1 == "terminal_canvas" { print int($2) + 45, int($3) + 40 }' "$out/probe.txt")
xdotool mousemove "$((X + cx))" "$((Y + cy))"
sleep 0.3
xdotool click 1
wait_file 18 "$ws/mouse.txt"
echo "$cx $cy" >"$out/click.txt"
cp "$out/probe.txt" "$out/probe3.txt"

# The close control moved with the window's new size.
eval "$(xdotool getwindowgeometry --shell "$wid")"
close_window 19
exit 0
