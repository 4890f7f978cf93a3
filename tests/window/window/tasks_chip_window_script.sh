#!/usr/bin/env bash
# Drives the docked console of the real window with the agent panel hidden,
# under the virtual X server xvfb-run started: a prompt makes the scripted
# model start a background job, the console is closed and the agent panel
# hidden, the amber chip reads "1 task(s)", a click on it shows the console
# on TASKS with the job beside the chip, and a click away brings the chip
# back. Every wait has a deadline in seconds; a missed one ends the script
# with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# Reads only the probed item $1's box (with a 4-pixel margin), as one line.
read_item_region() {
  settled_item "$1" "$2" 20
  ocr_region=$(awk -F'\t' -v n="$1" '$1 == n { printf "%d %d %d %d\n", $2 - 4, $3 - 4, $4 - $2 + 8, $5 - $3 + 8; exit }' \
    "$out/probe.txt")
  ocr_psm=7
}

# 1. A run starts a background job; the console opens on TASKS with it.
settled_item "prompt box" 11 30
click_at "$at_x" "$at_y"
sleep 0.4
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 11 20
sent() { grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json; }
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
deadline=$((SECONDS + 10))
until sent || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 11 "the prompt was not sent"
  sleep 0.2
done
sent || fail 11 "the prompt was not sent; it showed: $(shown)"
settled_item '$ sleep 30' 12 60

# 2. A click in the main area closes the console; the title bar's dock
# button hides the agent panel. The chip in the bottom-right corner reads
# the running task.
click_at "$((WIDTH * 2 / 5))" "$((HEIGHT / 4))"
wait_gone 13 '$ sleep 30' 20
click_item "Dock toggle"
wait_gone 14 "Agent column edge" 20
read_item_region terminal_tasks_chip 15
wait_text 15 "1 task(s)" 20
cp "$out/screen.png" "$out/chip.png"

# 3. A click on it shows the console on TASKS with the job, beside the chip.
click_at "$text_x" "$text_y"
settled_item '$ sleep 30' 16 20
settled_item "TASKS" 16 10
ocr_region=""
ocr_psm=11
wait_text 16 "sleep 30" 20
cp "$out/probe.txt" "$out/probe-open.txt"
echo "$text_x $text_y" >"$out/job_text.txt"

# 4. A click away closes it and the chip is back.
click_at "$((WIDTH * 2 / 5))" "$((HEIGHT / 4))"
wait_gone 17 '$ sleep 30' 20
read_item_region terminal_tasks_chip 17
wait_text 17 "1 task(s)" 20

close_window 18
exit 0
