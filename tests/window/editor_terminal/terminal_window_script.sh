#!/usr/bin/env bash
# The embedded terminal of the real window: Ctrl+` opens the console, typed
# lines reach the shell (a red background painted in shot.ppm, the shell's
# size written with the probe of that moment in probe1.txt), the window is
# resized and the shell told so (probe2.txt), Ctrl+Z stops a job, Control+R,
# Alt+B, F5 and an arrow reach a program as a shell expects them, and a
# program that asked for mouse reports gets the SGR report of a click (at
# click.txt's point, probe3.txt).
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
terminal.open_console
terminal.wait_prompt
terminal.type "printf '\\e[41m  \\e[0m\\n'; stty size > size.txt"
terminal.wait_file size.txt
# The two red cells, drawn.
item.wait_pixels terminal_canvas shot "#AC4242" 0 100 20
terminal.keep_probe probe1.txt

# A smaller window gives a smaller strip: the shell is told its new size.
xdotool windowsize "$wid" 1000 700
terminal.wait_canvas_moved probe1.txt
_next_step; settled_item "terminal_canvas" "$_step_code" 10
terminal.type "stty size > size2.txt"
terminal.wait_file size2.txt
terminal.keep_probe probe2.txt

# Control+Z stops a foreground job.
terminal.type "sleep 30"
terminal.wait_processes "sleep 30" any 10
xdotool key ctrl+z
terminal.wait_stopped "sleep 30"
terminal.type "jobs > jobs.txt"
terminal.wait_file jobs.txt

# Control, Alt and function keys reach a program as a shell expects them.
terminal.type "python3 keys.py"
terminal.wait_file keys-ready.txt
for key in ctrl+r alt+b F5 Up q; do xdotool key "$key"; done
terminal.wait_file keys.txt

# A program that asked for mouse reports (modes 1000 and 1006) gets a click.
terminal.type "python3 mouse.py"
terminal.wait_file ready.txt
# A moment for the window to read the program's mode switches.
sleep 0.3
read -r cx cy < <(awk -F'\t' '$1 == "terminal_canvas" { print int($2) + 45, int($3) + 40 }' "$out/probe.txt")
click_at "$cx" "$cy"
terminal.wait_file mouse.txt
echo "$cx $cy" >"$out/click.txt"
terminal.keep_probe probe3.txt

# The close control moved with the window's new size.
eval "$(xdotool getwindowgeometry --shell "$wid")"
window.close
