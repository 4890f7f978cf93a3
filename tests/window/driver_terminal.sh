# The terminal's part of the window, sourced by window_script_lib.sh: the
# console (Ctrl+`) with its tabs, the terminal beside a file (Alt+T), what
# is typed to the shell and what the shell writes or draws. Each step takes
# the next failure code and fails with what the window showed.

# Gives the window the keyboard and waits (10 s) until it has it.
_terminal_focus() {
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 3))"
  xdotool windowfocus "$wid" 2>/dev/null
  local deadline=$((SECONDS + 10))
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
}

# Ctrl+` opens the console on the terminal; waits up to $1 seconds (20) for
# its canvas (the shell then starts in the project).
terminal.open_console() {
  _next_step
  wait_status_bar "$_step_code" 30
  _terminal_focus
  xdotool key ctrl+grave
  wait_item "$_step_code" "terminal_canvas" "${1:-20}"
}

# Alt+T opens the terminal and gives it the keys; waits for its canvas.
terminal.open() {
  _next_step
  xdotool key alt+t
  settled_item "terminal_canvas" "$_step_code" 30
}

# Alt+T and, at once with no wait nor click, the line $1 typed and Enter:
# the keys must reach the shell as the terminal opens.
terminal.open_typing() {
  xdotool key alt+t
  terminal.type "$1"
}

# Alt+T again hides the terminal; waits until its canvas is gone.
terminal.hide() {
  _next_step
  xdotool key alt+t
  wait_gone "$_step_code" "terminal_canvas" 20
}

# Waits (20 s) until the terminal is hidden (after a click elsewhere).
terminal.wait_hidden() { _next_step; wait_gone "$_step_code" "terminal_canvas" 20; }

# One click in the middle of the terminal's settled canvas.
terminal.click_body() {
  _next_step
  settled_item "terminal_canvas" "$_step_code" 30
  click_at "$at_x" "$at_y"
  sleep 0.3
}

# Types the line $1 into the terminal and presses Enter.
terminal.type() {
  xdotool type --delay 30 -- "$1"
  xdotool key Return
}

# Waits up to $2 seconds (20) until the project's file $1 holds something
# (what the shell wrote), saying what the window read otherwise.
terminal.wait_file() {
  _next_step
  local file="$ws/$1" seconds="${2:-20}" deadline=$((SECONDS + ${2:-20}))
  until [ -s "$file" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "the shell wrote no $1 within $seconds s; the window read: $(ocr_region=""; read_screen; screen_text)"
    still_running "$_step_code" "waiting for the shell to write $1"
    sleep 0.1
  done
}

# The terminal canvas's box as "x y w h" for `ocr_region`.
_terminal_canvas_region() {
  awk -F'\t' '$1 == "terminal_canvas" { printf "%d %d %d %d\n", $2, $3, $4 - $2, $5 - $3; exit }' "$out/probe.txt"
}

# Waits up to $2 seconds (20) until TEXT $1 is drawn in the terminal
# (read from its canvas only).
terminal.wait_text() {
  _next_step
  local ocr_region
  ocr_region=$(_terminal_canvas_region)
  wait_text "$_step_code" "$1" "${2:-20}"
}

# Waits up to $3 seconds (20) until a line of the terminal that holds $1
# reads $2.
terminal.wait_line() {
  _next_step
  local ocr_region
  ocr_region=$(_terminal_canvas_region)
  wait_line "$_step_code" "$1" "$2" "${3:-20}"
}

# Copies the probe as it is now to "$out/$1" (the canvas and cell sizes
# of this moment, for the test to compare with what the shell was told).
terminal.keep_probe() { probe.copy "$out/$1"; }

# The console's windows, as the probe names them: docked on the agent
# panel's seam, or a popper out of the floating button or the tasks chip.
_console_layer='^terminal_(agent_dock|console_fab_popper)_v1$'

# Waits up to $2 seconds (20) until the console's TASKS shows the card of
# the background job running $1 (its "$ $1" line). Only the console
# counts: while the agent's call that starts the job runs, the
# transcript's live line reads "$ $1" too, and it is gone once the call
# returns, often before the console has opened on the card.
terminal.wait_task() {
  _next_step
  local probe_layer="$_console_layer"
  wait_item "$_step_code" "\$ $1" "${2:-20}"
}

# As terminal.wait_task, until the card's line stands still in two frames
# the window drew (settled_item).
terminal.settled_task() {
  _next_step
  local probe_layer="$_console_layer"
  settled_item "\$ $1" "$_step_code" "${2:-20}"
}

# Waits up to $2 seconds (20) until the console shows no card of a job
# running $1.
terminal.task_gone() {
  _next_step
  local probe_layer="$_console_layer"
  wait_gone "$_step_code" "\$ $1" "${2:-20}"
}

# A double click on the terminal tab $1 opens its name for editing; the
# name $2 typed and Enter rename it.
terminal.rename_tab() {
  _next_step
  settled_item "term_tab:$1" "$_step_code" 20
  xdotool mousemove --window "$wid" "$at_x" "$at_y"
  sleep 0.3
  xdotool click --repeat 2 --delay 60 1
  settled_item "term_rename" "$_step_code" 20
  sleep 0.3
  xdotool type --delay 30 -- "$2"
  xdotool key Return
}

# Opens the canvas's menu (a right click on the settled canvas) and clicks
# its entry $1 once.
terminal.menu() {
  _next_step
  settled_item "terminal_canvas" "$_step_code" 30
  sleep 1
  click_at "$at_x" "$at_y" 3
  click_settled "$_step_code" "$1" 10
}

# Waits up to $1 seconds (20) until the shell has drawn its prompt: the
# terminal's canvas reads some text.
terminal.wait_prompt() {
  _next_step
  local seconds="${1:-20}" deadline=$((SECONDS + ${1:-20})) ocr_region read_as=""
  while :; do
    still_running "$_step_code" "waiting for the shell's prompt"
    ocr_region=$(_terminal_canvas_region)
    if [ -n "$ocr_region" ] && read_screen; then
      read_as=$(screen_text)
      [ -n "${read_as//[|[:space:]]/}" ] && return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "the terminal drew no prompt within $seconds s; the window shows: $(shown) (picture: $out/screen.pgm)"
    sleep 0.2
  done
}

# Waits (10 s) until the terminal's canvas stands elsewhere or has another
# size than in the probe kept as "$out/$1" (the window was resized).
terminal.wait_canvas_moved() {
  _next_step
  local before now deadline=$((SECONDS + 10))
  before=$(grep -m1 "^terminal_canvas	" "$out/$1" | cut -f2-5)
  while :; do
    now=$(grep -m1 "^terminal_canvas	" "$out/probe.txt" 2>/dev/null | cut -f2-5)
    [ -n "$now" ] && [ "$now" != "$before" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the terminal's canvas stayed at $before within 10 s"
    still_running "$_step_code" "waiting for the canvas to follow the window"
    sleep 0.1
  done
}

# The number of processes below the program whose arguments are exactly
# $1 (and, with $2, whose state starts with it: "T" for stopped).
terminal.processes() {
  ps -eo pid=,ppid=,stat=,args= | awk -v root="$pid" -v want="$1" -v state="${2:-}" '
    { parent[$1] = $2; stat[$1] = $3; line = $0; sub(/^ *[0-9]+ +[0-9]+ +[^ ]+ +/, "", line); args[$1] = line }
    END {
      n = 0
      for (p in parent) {
        q = p
        while (q in parent && q != root && q > 1) q = parent[q]
        if (q == root && args[p] == want && (state == "" || index(stat[p], state) == 1)) n++
      }
      print n
    }'
}

# Waits up to $2 seconds (10) until a process below the program running
# exactly $1 is stopped (as Control+Z leaves a job).
terminal.wait_stopped() {
  _next_step
  local seconds="${2:-10}" deadline=$((SECONDS + ${2:-10}))
  until [ "$(terminal.processes "$1" T)" -ge 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no \"$1\" below the program was stopped within $seconds s"
    still_running "$_step_code" "waiting for \"$1\" to stop"
    sleep 0.1
  done
}

# Waits up to $3 seconds (20) until the number of processes below the
# program running exactly $1 is $2 ("any" for one or more).
terminal.wait_processes() {
  _next_step
  local seconds="${3:-20}" deadline=$((SECONDS + ${3:-20})) n
  while :; do
    n=$(terminal.processes "$1")
    if [ "$2" = any ]; then [ "$n" -ge 1 ] && return 0; else [ "$n" -eq "$2" ] && return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "$n processes \"$1\" below the program after $seconds s, not $2"
    still_running "$_step_code" "waiting for \"$1\" below the program"
    sleep 0.2
  done
}
