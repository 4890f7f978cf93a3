#!/usr/bin/env bash
# A stretch of ordinary use of the real window, then a minute of rest.
# Round after round until the minutes are up: one prompt to the scripted
# model and its reply, every sidebar tab once, the memory centre's flat map
# and its 3D view, the Settings window, the terminal with one command, and
# the mission board. After each round "seconds<TAB>rss_kb<TAB>anon_kb<TAB>
# threads" goes to memory.txt. Then the pointer leaves the window and
# nothing is touched for 60 s; the frames the window drew and the clock
# ticks of CPU it used over the last 10 s go to idle.txt as
# "frames<TAB>ticks<TAB>ticks_per_second".
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# minutes of use.
set -u
app="$1"; ws="$2"; out="$3"; minutes="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../tests/window/window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null
: >"$out/memory.txt"
read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
away_x=$((screen_w - 5)); away_y=$((screen_h - 5))

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# Runs finished so far: each leaves one line of run telemetry.
runs_done() { cat "$ws"/.mossvane/*/run-telemetry.jsonl "$ws"/.mossvane/run-telemetry.jsonl 2>/dev/null | wc -l; }

record() {
  still_running 20 "the window ended during use"
  local rss anon threads
  read -r rss anon <<<"$(awk '/^Rss:/ { r = $2 } /^Anonymous:/ { a = $2 } END { print r, a }' "/proc/$pid/smaps_rollup")"
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
  printf '%s\t%s\t%s\t%s\n' "$((SECONDS - start))" "$rss" "$anon" "$threads" >>"$out/memory.txt"
}

settled_item "prompt box" 11 60
start=$SECONDS
end=$((start + minutes * 60))
round=0
while [ "$SECONDS" -lt "$end" ]; do
  round=$((round + 1))

  # One exchange with the agent.
  settled_item "prompt box" 12 30
  click_at "$at_x" "$at_y"
  sleep 0.3
  xdotool type --delay 15 "Say hello, round $round"
  sleep 0.2
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
  deadline=$((SECONDS + 60))
  until [ "$(runs_done)" -ge "$round" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running 13 "waiting for reply $round"
    sleep 0.2
  done
  [ "$(runs_done)" -ge "$round" ] || fail 13 "run $round did not finish within 60 s; it showed: $(shown)"

  # Every sidebar tab once.
  for tab in Files Search SourceControl Memory Artifacts Skills Agents Missions Extensions; do
    wait_item 14 "$tab" 20
    click_item "$tab"
    sleep 0.4
  done

  # The memory centre's flat map, then its 3D view and back.
  click_item "Memory"
  settled_item "memory graph" 15 30
  click_item "3D"
  settled_item "brain view" 16 30
  sleep 1
  click_item "2D"
  settled_item "memory graph" 17 30

  # The Settings window.
  settled_item "settings_button" 18 20
  click_at "$at_x" "$at_y"
  settled_item "settings_footer_close" 18 20
  sleep 1
  xdotool key Escape
  wait_gone 19 "settings_footer_close" 10

  # The terminal, one command in its shell.
  xdotool key ctrl+grave
  settled_item "terminal_canvas" 20 20
  click_at "$at_x" "$at_y"
  xdotool type --delay 15 "echo $round > soak-round.txt"
  xdotool key Return
  deadline=$((SECONDS + 20))
  until [ "$(cat "$ws/soak-round.txt" 2>/dev/null)" = "$round" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running 21 "waiting for the shell"
    sleep 0.1
  done
  [ "$(cat "$ws/soak-round.txt" 2>/dev/null)" = "$round" ] || fail 21 "the shell ran no command within 20 s"
  xdotool key ctrl+grave
  wait_gone 22 "terminal_canvas" 10

  # The mission board.
  click_item "Missions"
  settled_item "Blueprint canvas" 23 20
  sleep 1

  record
done

# A minute of rest; the last 10 s are counted.
xdotool mousemove "$away_x" "$away_y"
sleep 50
before=$(frame_count)
ticks_before=$(cpu_ticks)
sleep 10
after=$(frame_count)
ticks_after=$(cpu_ticks)
still_running 40 "the window ended at rest"
printf '%d\t%d\t%d\n' "$((after - before))" "$((ticks_after - ticks_before))" "$(getconf CLK_TCK)" >"$out/idle.txt"
record

close_window 30
exit 0
