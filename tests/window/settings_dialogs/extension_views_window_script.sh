#!/usr/bin/env bash
# Drives a project extension's sidebar view in the real window under the
# virtual X server xvfb-run started: its status chip shows, a click on it
# opens the view with the fixture's table rows, and its command row asks
# first: "Cancel" runs nothing, "Run once" types the command into the
# embedded terminal, which makes ran.txt. The probe lines seen at each step
# are kept for the test. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

wait_item 11 "ext chip:kit" 40
grep -P '^ext chip label:' "$out/probe.txt" | cut -f1 | head -1 >"$out/chip.txt"
settled_item "ext chip:kit" 12 20
click_item "ext chip:kit"
wait_item 13 "ext table row:nightly|passing" 30
wait_item 14 "ext table row:release|failing" 30
grep -P '^ext (table row|heading|column):' "$out/probe.txt" | cut -f1 | sort -u >"$out/view.txt"

settled_item "ext row:Touch it" 15 20
click_item "ext row:Touch it"
wait_item 16 "ext confirm:Cancel" 20
grep -P '^ext confirm (command|folder):' "$out/probe.txt" | cut -f1 >"$out/confirm.txt"
settled_item "ext confirm:Cancel" 17 10
click_item "ext confirm:Cancel"
wait_gone 18 "ext confirm:Cancel" 20
# Nothing may run after a cancel: give a wrongly queued command its time.
sleep 2
[ -e "$ws/ran.txt" ] && fail 19 "ran.txt exists after Cancel"

settled_item "ext row:Touch it" 20 20
click_item "ext row:Touch it"
settled_item "ext confirm:Run once" 21 20
click_item "ext confirm:Run once"
deadline=$((SECONDS + 30))
until [ -e "$ws/ran.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 22 "no ran.txt"
  sleep 0.2
done
[ -e "$ws/ran.txt" ] || fail 22 "no ran.txt after Run once; it showed: $(shown)"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 23 "screenshot of window $wid failed"

close_window 24
exit 0
