#!/usr/bin/env bash
# Drives the console of the real window under the virtual X server
# xvfb-run started: Ctrl+` opens it, "New terminal" adds a tab, a double
# click renames it, the canvas's menu opens the workspace in the desktop's
# terminal (a fake one on PATH), a prompt makes the scripted model start a
# background job, TASKS opens with its card and the card's Kill ends it.
# Every wait has a deadline in seconds; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# Waits until the probe no longer lists $1 (code $2 after $3 seconds).
item_gone() {
  local deadline=$((SECONDS + $3))
  while grep -q "^$1	" "$out/probe.txt" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$2" "waiting for $1 to go"
    sleep 0.2
  done
  grep -q "^$1	" "$out/probe.txt" 2>/dev/null && fail "$2" "\"$1\" still shown after $3 s"
  return 0
}

# Processes below the program whose arguments are exactly $1.
descendants_running() {
  ps -eo pid=,ppid=,args= | awk -v root="$pid" -v want="$1" '
    { parent[$1] = $2; line = $0; sub(/^ *[0-9]+ +[0-9]+ /, "", line); args[$1] = line }
    END {
      n = 0
      for (p in parent) {
        q = p
        while (q in parent && q != root && q > 1) q = parent[q]
        if (q == root && args[p] == want) n++
      }
      print n
    }'
}

# 1. The console opens; "New terminal" adds "Terminal 2".
settled_item "prompt box" 11 30
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 3))"
xdotool windowfocus "$wid" 2>/dev/null
# Keys go to the window once it has the keyboard focus.
deadline=$((SECONDS + 10))
until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.05; done
xdotool key ctrl+grave
deadline=$((SECONDS + 15))
until grep -q "^New terminal	" "$out/probe.txt" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 11 "no console"
  sleep 0.2
done
settled_item "New terminal" 11 20
click_at "$at_x" "$at_y"
settled_item "term_tab:Terminal 2" 12 20

# 2. A double click renames it; the name reaches the sessions file.
xdotool mousemove --window "$wid" "$at_x" "$at_y"
sleep 0.3
xdotool click --repeat 2 --delay 60 1
settled_item "term_rename" 13 20
sleep 0.3
xdotool type --delay 30 "build"
xdotool key Return
deadline=$((SECONDS + 20))
until grep -qs '"build"' "$ws/.mossvane/terminal-sessions.json" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 14 "the rename was not saved"
  sleep 0.2
done
grep -qs '"build"' "$ws/.mossvane/terminal-sessions.json" ||
  fail 14 "no \"build\" in terminal-sessions.json: $(cat "$ws/.mossvane/terminal-sessions.json" 2>/dev/null); it showed: $(shown)"
settled_item "term_tab:build" 14 10

# 3. The canvas's menu opens the workspace in the desktop's terminal.
settled_item "terminal_canvas" 15 30
sleep 1
click_at "$at_x" "$at_y" 3
settled_item "Open in system terminal" 15 10
click_at "$at_x" "$at_y"
deadline=$((SECONDS + 20))
until [ -s "$out/konsole.args" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "no system terminal started"
  sleep 0.2
done
[ -s "$out/konsole.args" ] || fail 16 "the fake konsole was not started; it showed: $(shown)"

# 4. A run starts a background job: TASKS opens with its card (the click on
# the prompt box collapsed the console first).
settled_item "prompt box" 17 30
click_at "$at_x" "$at_y"
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 17 20
# Ctrl+Enter sends; a saved chat then holds the prompt.
sent() { grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json; }
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
deadline=$((SECONDS + 10))
until sent || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the prompt was not sent"
  sleep 0.2
done
sent || fail 17 "the prompt was not sent; it showed: $(shown)"
settled_item '$ sleep 30' 18 60
[ "$(descendants_running 'sleep 30')" -ge 1 ] || fail 18 "no sleep 30 below the program"
import -window "$wid" -depth 8 "$out/tasks.ppm" || fail 18 "screenshot of the tasks failed"
cp "$out/probe.txt" "$out/probe-tasks.txt"

# 5. Kill ends it and leaves no process behind.
settled_item "Kill this task (whole process tree)" 19 20
click_at "$at_x" "$at_y"
item_gone '\$ sleep 30' 19 20
deadline=$((SECONDS + 10))
while [ "$(descendants_running 'sleep 30')" -gt 0 ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
[ "$(descendants_running 'sleep 30')" -eq 0 ] || fail 19 "sleep 30 still runs after Kill"

close_window 20
exit 0
