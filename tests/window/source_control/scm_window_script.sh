#!/usr/bin/env bash
# Drives the status bar's source-control chips in the real window under the
# virtual X server xvfb-run started: waits for the branch chip the window's
# test probe reports, writes a new file into the repository as an editor in
# a terminal would, waits for the changed-files chip to count it, and
# closes the window. Every wait has a deadline; a missed one ends the script
# with a distinct code and the reason on stderr.
# Arguments: the program, the repository folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# The first status read has come back: the branch chip names the branch.
deadline=$((SECONDS + 30))
until grep -qs "^branch:main	" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 11 "no branch chip"
  sleep 0.1
done
grep -qs "^branch:main	" "$out/probe.txt" || fail 11 "the branch chip did not show main within 30 s"
# Let the opening's own writes settle before counting.
sleep 1
count() { awk -F'\t' '$1 ~ /^changed files:/ { sub(/^changed files:/, "", $1); print $1 }' "$out/probe.txt" 2>/dev/null; }
before=$(count)
before=${before:-0}
echo "$before" >"$out/before.txt"

start=$(date +%s%N)
echo "written from a terminal" >"$ws/from-terminal.txt"
want=$((before + 1))
deadline=$((SECONDS + 5))
until [ "$(count)" = "$want" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 12 "no changed-files chip"
  sleep 0.05
done
[ "$(count)" = "$want" ] || fail 12 "the changed-files chip did not show $want within 5 s (shows: $(count))"
echo $((($(date +%s%N) - start) / 1000000)) >"$out/elapsed_ms.txt"

close_window 13
exit 0
