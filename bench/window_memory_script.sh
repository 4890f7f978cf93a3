#!/usr/bin/env bash
# The window's memory, measured as a new user meets it: starts the program
# on the project, waits for the composer to settle and the window to fall
# quiet, and records resident memory, its anonymous part and the thread
# count; then opens every sidebar tab once from the activity rail, lets each
# settle, and records them again. Writes "stage<TAB>rss_kb<TAB>anon_kb<TAB>
# threads" lines to memory.txt and the process's largest mappings to
# smaps-*.txt.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../tests/window/window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null
: >"$out/memory.txt"

# Waits up to 10 s for two seconds without a frame.
quiet() {
  local last now quiet_since=$SECONDS deadline=$((SECONDS + 10))
  last=$(frame_count)
  while [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.25
    now=$(frame_count)
    if [ "$now" != "$last" ]; then last="$now"; quiet_since=$SECONDS; fi
    [ $((SECONDS - quiet_since)) -ge 2 ] && return 0
  done
}

record() {
  still_running 20 "the window ended before $1"
  local rss anon threads
  read -r rss anon <<<"$(awk '/^Rss:/ { r = $2 } /^Anonymous:/ { a = $2 } END { print r, a }' "/proc/$pid/smaps_rollup")"
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
  printf '%s\t%s\t%s\t%s\n' "$1" "$rss" "$anon" "$threads" >>"$out/memory.txt"
  # The largest mappings by resident size, anonymous ones by their address.
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anon " $1 "]" : $6) }
       /^Rss:/ { rss[name] += $2 } /^Anonymous:/ { anon[name] += $2 }
       END { for (n in rss) printf "%8d %8d %s\n", rss[n], anon[n], n }' "/proc/$pid/smaps" |
    sort -rn | head -n 40 >"$out/smaps-$1.txt"
  ls "/proc/$pid/task" | while read -r t; do cat "/proc/$pid/task/$t/comm"; done | sort | uniq -c |
    sort -rn >"$out/threads-$1.txt"
}

settled_item "prompt box" 11 60
xdotool mousemove "$((X + WIDTH + 20))" "$((Y + HEIGHT + 20))"
quiet
record startup

for tab in Files Search SourceControl Memory Artifacts Skills Agents Missions Extensions; do
  wait_item 12 "$tab" 20
  click_item "$tab"
  sleep 1
  quiet
done
xdotool mousemove "$((X + WIDTH + 20))" "$((Y + HEIGHT + 20))"
quiet
record tabs

close_window 30
exit 0
