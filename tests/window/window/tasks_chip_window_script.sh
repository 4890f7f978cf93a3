#!/usr/bin/env bash
# The docked console of the real window with the agent panel hidden: a
# prompt makes the scripted model start a background job, the console is
# closed and the agent panel hidden, the amber chip reads "1 task(s)", a
# click on it shows the console on TASKS with the job beside the chip, and
# a click away brings the chip back.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. A run starts a background job; the console opens on TASKS with it.
composer.send "$prompt"
chat.wait_saved "$prompt" 10
terminal.settled_task 'sleep 30' 60

# 2. A click in the main area closes the console; the title bar's dock
# button hides the agent panel. The chip in the bottom-right corner reads
# the running task.
click_at "$((WIDTH * 2 / 5))" "$((HEIGHT / 4))"
terminal.task_gone 'sleep 30' 20
item.click "Dock toggle"
item.gone "Agent column edge" 20
screen.read_item terminal_tasks_chip
transcript.wait_text "1 task(s)" 20
cp "$out/screen.pgm" "$out/chip.pgm"

# 3. A click on it shows the console on TASKS with the job, beside the chip.
click_at "$text_x" "$text_y"
terminal.settled_task 'sleep 30' 20
settled_item "TASKS" 16 10
screen.read_all
transcript.wait_text "sleep 30" 20
probe.keep probe-open.txt
echo "$text_x $text_y" >"$out/job_text.txt"

# 4. A click away closes it and the chip is back.
click_at "$((WIDTH * 2 / 5))" "$((HEIGHT / 4))"
terminal.task_gone 'sleep 30' 20
screen.read_item terminal_tasks_chip
transcript.wait_text "1 task(s)" 20
window.close
