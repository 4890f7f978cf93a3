#!/usr/bin/env bash
# The console of the real window: Ctrl+` opens it, "New terminal" adds a
# tab, a double click renames it, the canvas's menu opens the project in
# the desktop's terminal (a fake one on PATH), a prompt makes the scripted
# model start a background job, TASKS opens with its card (the probe of
# that moment in probe-tasks.txt) and the card's Kill, once confirmed on
# the card, ends it while the card stays, killed, and the console open.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. The console opens; "New terminal" adds "Terminal 2".
item.wait "prompt box" 30
terminal.open_console 30
item.click "New terminal"
item.wait "term_tab:Terminal 2"

# 2. A double click renames it; the name reaches the sessions file.
terminal.rename_tab "Terminal 2" "build"
_next_step
deadline=$((SECONDS + 20))
until grep -qs '"build"' "$ws/.mossvane/terminal-sessions.json"; do
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "$_step_code" "no \"build\" in terminal-sessions.json: $(cat "$ws/.mossvane/terminal-sessions.json" 2>/dev/null); it showed: $(shown)"
  still_running "$_step_code" "the rename was not saved"
  sleep 0.2
done
item.wait "term_tab:build" 10

# 3. The canvas's menu opens the project in the desktop's terminal.
terminal.menu "Open in system terminal"
_next_step
deadline=$((SECONDS + 20))
until [ -s "$out/konsole.args" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the fake konsole was not started; it showed: $(shown)"
  still_running "$_step_code" "no system terminal started"
  sleep 0.2
done

# 4. A run starts a background job: TASKS opens with its card (the click on
# the prompt box collapsed the console first).
composer.send "$prompt"
chat.wait_saved "$prompt" 10
terminal.wait_task 'sleep 30' 60
_next_step
[ "$(terminal.processes 'sleep 30')" -ge 1 ] || fail "$_step_code" "no sleep 30 below the program"
window.shot tasks
terminal.keep_probe probe-tasks.txt

# 5. Kill asks first; the confirmed stop ends it and leaves no process
# behind, and the card stays, killed, in the console that stays open.
item.click "Kill this task (whole process tree)"
item.click "Stop task" 10
terminal.wait_processes "sleep 30" 0 10
item.wait "finished · killed" 20
terminal.wait_task 'sleep 30' 5
window.close
