#!/usr/bin/env bash
# Reads the window's own list of labelled items (the test probe file) as
# the real window under the virtual X server xvfb-run started is used:
# keeps the file when the composer first stands (probe_start.txt), after a
# click into the prompt box (probe_focused.txt) and after typing into it
# (probe_typed.txt). Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

# Waits up to $3 seconds until column $4 of the item named $2 reads $5
# (code $1 otherwise).
wait_column() {
  local deadline=$((SECONDS + $3))
  until awk -F'\t' -v n="$2" -v c="$4" -v v="$5" '$1 == n && $c == v { found = 1 } END { exit !found }' \
    "$out/probe.txt" 2>/dev/null; do
    still_running "$1" "waiting for $2"
    [ "$SECONDS" -lt "$deadline" ] || fail "$1" "column $4 of \"$2\" never read $5: $(grep -a "^$2	" "$out/probe.txt")"
    sleep 0.05
  done
}

settled_item "prompt box" 11 60
wait_item 11 "primary button" 10
cp "$out/probe.txt" "$out/probe_start.txt"

click_settled 12 "prompt box" 10
wait_column 13 "prompt box" 10 7 1
cp "$out/probe.txt" "$out/probe_focused.txt"

xdotool type --delay 20 "hello"
wait_column 14 "primary button" 10 6 1
cp "$out/probe.txt" "$out/probe_typed.txt"

close_window 15
exit 0
