#!/usr/bin/env bash
# Reads the window's own list of labelled items (the test probe file) as
# the real window is used: keeps the file when the composer first stands
# (probe_start.txt), after a click into the prompt box (probe_focused.txt)
# and after typing into it (probe_typed.txt).
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
settled_item "prompt box" 11 60
item.wait "primary button" 10
probe.keep probe_start.txt

item.click "prompt box" 10
item.wait_state "prompt box" focused 10
probe.keep probe_focused.txt

xdotool type --delay 20 "hello"
item.wait_state "primary button" enabled 10
probe.keep probe_typed.txt
window.close
