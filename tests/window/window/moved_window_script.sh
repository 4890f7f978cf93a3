#!/usr/bin/env bash
# Moves the real window from outside, then clicks the rail's settings
# button once where it is drawn now and waits for the settings to open;
# "$out/moved.txt" gets the window's place before and after.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
settled_item "settings_button" 11 60
echo "$X $Y" >"$out/moved.txt"
# Along both axes, staying on the screen.
frame.move_to "$((X >= 40 ? X - 40 : X + 40))" "$((Y >= 100 ? Y - 100 : Y + 100))"
echo "$X $Y" >>"$out/moved.txt"
item.click "settings_button" 10
item.wait "nav:Data & Backup" 15
window.close
