#!/usr/bin/env bash
# The real window's chrome: once it replaces the splash a picture of the
# window is kept and the project's lock with it; Alt+A hides the agent
# column and the setting is saved; the drawn close control ends the program.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
frame.wait_chrome 30
window.shot shot
# The workspace opens as the window comes up: its lock becomes ours.
frame.keep_session_lock

# Alt+A hides the agent column and saves the setting.
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.2
xdotool key alt+a
frame.wait_setting '"agent_panel_visible": *false' 10
window.close
