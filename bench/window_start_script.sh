#!/usr/bin/env bash
# The window's start-up as a new user meets it: starts the program on the
# project with a fresh profile and watches its probe file, recording when
# the first frame (the splash) was drawn and when the first frame of the
# application's chrome was (the first frame that lists items), each in
# milliseconds from the program's start, then the resident memory and its
# anonymous part once the window fell quiet. Writes "splash_ms<TAB>
# chrome_ms<TAB>rss_kb<TAB>anon_kb" to start.txt.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
started=$(now_ms)
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../tests/window/window_script_lib.sh"

splash=""
chrome=""
deadline=$((SECONDS + 60))
while [ -z "$chrome" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 20 "the window ended before its chrome was drawn"
  if [ -z "$splash" ] && grep -qs '^#frame' "$out/probe.txt"; then splash=$(now_ms); fi
  if grep -qsv '^#' "$out/probe.txt"; then
    chrome=$(now_ms)
    [ -n "$splash" ] || splash=$chrome
  fi
  sleep 0.005
done
[ -n "$chrome" ] || fail 21 "no chrome within 60 s"

find_window
# Waits up to 10 s for two seconds without a frame, then the memory.
last=$(frame_count); quiet_since=$SECONDS; deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.25
  now=$(frame_count)
  if [ "$now" != "$last" ]; then last="$now"; quiet_since=$SECONDS; fi
  [ $((SECONDS - quiet_since)) -ge 2 ] && break
done
read -r rss anon <<<"$(awk '/^Rss:/ { r = $2 } /^Anonymous:/ { a = $2 } END { print r, a }' "/proc/$pid/smaps_rollup")"
printf '%s\t%s\t%s\t%s\n' $((splash - started)) $((chrome - started)) "$rss" "$anon" >"$out/start.txt"
# A new user's first start may hold the window open behind its first-run
# set-up; the figures are taken, so the program is simply ended.
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
