#!/usr/bin/env bash
# Drives the Source Control sidebar in the real window under the virtual X
# server xvfb-run started: waits for the two changed files' rows, clicks
# one row's Stage and waits for it under "Staged changes" (probe and
# screenshot), clicks the other's row and reads its diff in Change Review
# (probe and screenshot), runs the change-impact analysis and closes its
# window with Escape, stages the other with Stage all, types a commit message,
# clicks Commit and waits for the clean tree with an empty box, then for the
# new commit at the top of the commit graph and its hover card. Every wait
# has a deadline; a missed one ends the script with a distinct code and
# the reason on stderr.
# Arguments: the program, the repository folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window


xdotool windowfocus "$wid" 2>/dev/null
# The sidebar opens on Source Control; the first status shows both files.
wait_item 11 "Row worktree a.txt" 30
wait_item 11 "Row worktree b.txt" 5
# The commit graph's panel takes half the room below the commit box; its
# top edge is dragged down, as far as it goes, to give the changes room.
settled_item "Graph resize edge" 23 10
xdotool mousemove "$((X + at_x))" "$((Y + at_y + 2))"
sleep 0.3
xdotool mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove_relative 0 50
  sleep 0.1
done
xdotool mouseup 1
sleep 0.3
click_item "Stage worktree a.txt"
wait_item 12 "Row staged a.txt" 30
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
sleep 0.5
cp "$out/probe.txt" "$out/staged_probe.txt"
import -window "$wid" -depth 8 "$out/staged.ppm" || fail 13 "screenshot of window $wid failed"

# A click on the sidebar's row shows the file's diff in the centre pane.
settled_item "Row worktree b.txt" 18 15
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool click 1
deadline=$((SECONDS + 30))
until [ -n "$(centre "Added b changed")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 18 "no Added b changed"
  sleep 0.1
done
[ -n "$(centre "Added b changed")" ] || fail 18 "no Added b changed within 30 s; the window shows: $(grep -E '^(Card|Review|Summary|Hunk|Added|Removed|Navigator)' "$out/probe.txt" | cut -f1 | tr '\n' ';')"
wait_item 18 "Removed b" 5
xdotool mousemove "$((X + WIDTH - 40))" "$((Y + HEIGHT / 2))"
sleep 0.5
cp "$out/probe.txt" "$out/review_probe.txt"
import -window "$wid" -depth 8 "$out/review.ppm" || fail 19 "screenshot of window $wid failed"

# The change-impact analysis opens its details window by itself; text files
# touch no source symbols; Escape closes the window and the box keeps the
# report.
click_item "Analyze change impact"
wait_item 20 "No touched source symbols in this diff." 30
xdotool key Escape
wait_gone 20 "No touched source symbols in this diff." 10
wait_item 20 "Impact details" 5

click_item "Stage all Changes"
wait_item 14 "Row staged b.txt" 30
click_item "Commit message"
sleep 0.3
xdotool type --delay 40 "Change both files"
wait_prefix 15 "Commit enabled " 15
click_item "Commit"
# What the sidebar shows when the tree does not come clean.
deadline=$((SECONDS + 40))
until [ -n "$(centre "Working tree clean.")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "no Working tree clean."
  sleep 0.1
done
[ -n "$(centre "Working tree clean.")" ] || fail 16 "no Working tree clean. within 40 s; the sidebar shows: $(grep -E '^(Row|Banner|Card)' "$out/probe.txt" | cut -f1 | tr '\n' ';')"
wait_prefix 16 "Commit hint " 15
cp "$out/probe.txt" "$out/clean_probe.txt"

# The commit graph below reloads its history: its top row is the new
# commit, and resting the pointer on it opens the commit's card.
wait_item 21 "Graph top commit Change both files" 30
settled_item "Graph commit Change both files" 21 10
# Under the virtual server the window follows the pointer's motion only
# while a button is held, so the pointer rests on the row with the button
# down; letting go clicks the commit open.
xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
sleep 0.3
xdotool mousedown 1
deadline=$((SECONDS + 10))
until [ -n "$(centre "Commit hover card")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 22 "no Commit hover card"
  sleep 0.1
done
[ -n "$(centre "Commit hover card")" ] || fail 22 "no Commit hover card within 10 s; the window shows: $(grep -E '^Graph' "$out/probe.txt" | cut -f1 | tr '\n' ';')"
wait_item 22 "Card author Window Test" 5
cp "$out/probe.txt" "$out/graph_probe.txt"
import -window "$wid" -depth 8 "$out/graph.ppm" || fail 22 "screenshot of window $wid failed"
xdotool mouseup 1
wait_item 24 "Graph file a.txt" 15

close_window 17
exit 0
