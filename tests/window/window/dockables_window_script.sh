#!/usr/bin/env bash
# The Learning Center on the agent seam of the real window: its "L" handle
# opens the panel, the header's Dock button turns it into the floating
# "LRN" button, a drag of that button onto the seam docks it again at the
# drop height, and Ctrl+` opens the console, which closes the Learning
# Center. The probe is kept docked, redocked and with the console open.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. The handle hangs on the seam; a click opens the panel.
dock.wait_handle learning 40
probe.keep probe_docked.txt
dock.open learning LEARNING

# 2. Dock (here: undock) turns it into the floating button.
dock.undock learning

# 3. The button dragged onto the seam, 70 % of the way down.
dock.drag_onto_seam learning 70
echo "$drop_y" >"$out/drop_y.txt"
probe.keep probe_redocked.txt
item.wait "LEARNING" 10

# 4. Ctrl+` opens the console and the Learning Center gives way.
dock.toggle_console
item.wait "TERMINAL" 10
item.gone "LEARNING" 10
probe.keep probe_console.txt
window.close
