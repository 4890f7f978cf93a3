#!/usr/bin/env bash
# Drives the strips above the prompt box in the real window under the
# virtual X server xvfb-run started: opens the Git changes drawer over a
# repository with ten conflicted files, then sends a prompt whose scripted
# run starts "gh run watch 42" in the background (a fake gh that keeps
# watching), waits for the CI strip, opens its popup and turns auto-fix on.
# Copies of the probe are left in the output folder for the test to read.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null

# 1. The drawer, opened: the conflicts' rows and the rest in Source Control.
settled_item "Expand Git changes" 11 60
click_at "$at_x" "$at_y"
wait_prefix 11 "drawer remainder" 30
# Two frames in a row list the same rows.
deadline=$((SECONDS + 10))
last=""
while [ "$SECONDS" -lt "$deadline" ]; do
  now=$(grep '^drawer row:' "$out/probe.txt" 2>/dev/null | cut -f1 | sort | tr '\n' '|')
  [ -n "$now" ] && [ "$now" = "$last" ] && break
  last="$now"
  sleep 0.3
done
cp "$out/probe.txt" "$out/probe-drawer.txt"
import -window "$wid" -depth 8 "$out/drawer.ppm" || fail 11 "screenshot of the drawer failed"

# 2. A prompt whose run starts the CI watch in the background.
settled_item "prompt box" 12 30
click_at "$at_x" "$at_y"
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 12 20
sent() { grep -qs -- "$prompt" "$ws"/.mossvane/sessions/*.json; }
settled_item "Send" 12 10
click_at "$at_x" "$at_y"
deadline=$((SECONDS + 10))
until sent || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "the prompt was not sent"
  sleep 0.2
done
sent || fail 12 "the prompt was not sent; it showed: $(shown)"

# 3. The strip: "watching run 42" (a command approval may come first).
deadline=$((SECONDS + 60))
until grep -qs "^watching run 42 " "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "no CI strip"
  if grep -qs "^ask option:Allow once" "$out/probe.txt"; then
    settled_item "ask option:Allow once" 13 10
    click_at "$at_x" "$at_y"
    sleep 0.5
  fi
  sleep 0.2
done
grep -qs "^watching run 42 " "$out/probe.txt" || fail 13 "no \"watching run 42\" strip within 60 s; it showed: $(shown)"
cp "$out/probe.txt" "$out/probe-strip.txt"
# The run that started the watch ends first: its activity line above the
# box goes, and the rows over it move into the room it left, which takes
# the composer a frame or two of its own measuring. A slow window drew the
# strip there after the button had settled and before the click came.
wait_gone 13 "activity line" 60

# 4. The popup lists the run and its job; its switch turns auto-fix on.
settled_item "CI monitoring button" 14 20
click_at "$at_x" "$at_y"
wait_item 14 "In progress: 1" 10
wait_prefix 14 "run 42 " 10
cp "$out/probe.txt" "$out/probe-popup.txt"
import -window "$wid" -depth 8 "$out/ci.ppm" || fail 14 "screenshot of the CI popup failed"
settled_item "Auto-fix CI & address comments" 15 10
click_at "$at_x" "$at_y"
wait_item 15 "auto-fix on" 10
# The monitor button again closes the popup, before the window is.
settled_item "CI monitoring button" 16 10
click_at "$at_x" "$at_y"
wait_gone 16 "In progress: 1" 10

close_window 17
exit 0
