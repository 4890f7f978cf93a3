#!/usr/bin/env bash
# Drives the file finder in the real window under the virtual X server
# xvfb-run started: Ctrl+P until the probe lists the finder's rows (the
# workspace's index may still be on its way at the first press, and the
# finder shows the index as it was when it opened: it is reopened only after
# it says so), types "aps", waits for
# the ranked rows, presses Escape and waits for the finder to close. The
# probe's palette lines of each stage go to rows_all.txt, rows_aps.txt and
# closed.txt. Every wait has a deadline; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

palette_lines() { grep -s '^palette ' "$out/probe.txt" | cut -f1; }

# The chrome is up: the probe names the command pill.
deadline=$((SECONDS + 30))
until grep -qs '^Command pill' "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 11 "no chrome"
  sleep 0.2
done
grep -qs '^Command pill' "$out/probe.txt" || fail 11 "the window drew no command pill within 30 s"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.3

# Each Ctrl+P must open the finder: a press the window misses is a fault.
# While the workspace's index is still on its way the finder says
# "Indexing Git-tracked files…" and keeps that list until it is reopened,
# so, as a person would, the script closes it and opens it again only after
# reading that status.
listed=""
deadline=$((SECONDS + 30))
while [ -z "$listed" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 12 "the finder did not list the files"
  xdotool key ctrl+p
  opened=$((SECONDS + 5))
  until palette_lines | grep -q '^palette query' || [ "$SECONDS" -ge "$opened" ]; do sleep 0.1; done
  palette_lines | grep -q '^palette query' || fail 12 "Ctrl+P did not open the finder; probe: $(palette_lines | tr '\n' '|')"
  settled=$((SECONDS + 5))
  until [ "$(palette_lines | grep -c '^palette row: ')" -ge 3 ] || palette_lines | grep -q '^palette status: Indexing' ||
        [ "$SECONDS" -ge "$settled" ]; do
    sleep 0.1
  done
  if [ "$(palette_lines | grep -c '^palette row: ')" -ge 3 ]; then
    listed=1
  elif palette_lines | grep -q '^palette status: Indexing'; then
    xdotool key Escape
    closed=$((SECONDS + 5))
    while palette_lines | grep -q '^palette query' && [ "$SECONDS" -lt "$closed" ]; do sleep 0.1; done
    palette_lines | grep -q '^palette query' && fail 12 "Escape did not close the indexing finder"
    sleep 0.5
  else
    fail 12 "the open finder neither listed files nor said it was indexing; probe: $(palette_lines | tr '\n' '|')"
  fi
done
[ -n "$listed" ] || fail 12 "no finder rows within 30 s; probe: $(palette_lines | tr '\n' '|')"
sleep 0.3
palette_lines >"$out/rows_all.txt"

xdotool type --delay 60 "aps"
deadline=$((SECONDS + 10))
until [ "$(palette_lines | grep '^palette row: ' | head -n 1)" = "palette row: src/app_state.rs" ] &&
      [ "$(palette_lines | grep -c '^palette row: ')" -eq 1 ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the typed query was not ranked"
  sleep 0.2
done
palette_lines >"$out/rows_aps.txt"

xdotool key Escape
deadline=$((SECONDS + 10))
while palette_lines | grep -q '^palette query' && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 14 "the finder did not close"
  sleep 0.2
done
palette_lines >"$out/closed.txt"

close_window 15
exit 0
