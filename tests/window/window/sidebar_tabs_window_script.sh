#!/usr/bin/env bash
# Drives the Artifacts and Missions tabs in the real window under the
# virtual X server xvfb-run started: opens Artifacts from the activity rail,
# waits for both fixture cards (keeping where their chunk lines and chunk
# boxes were drawn), types a filter that leaves one, then opens
# Missions, switches to its campaign mode and waits for the fixture
# campaign's row. The probe lines seen at each step are kept for the test.
# Every wait has a deadline; a missed one ends the script with a distinct
# code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

cards() { grep -P '^Artifact card ' "$out/probe.txt" | cut -f1 | sort; }

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "Artifacts" 30
click_item "Artifacts"
wait_item 12 "Artifact card Deploy guide" 30
wait_item 13 "Artifact card Test checklist" 30
cards >"$out/cards_before.txt"
grep -P '^(artifact chunk box|Chunks )' "$out/probe.txt" >"$out/chunk_boxes.txt"
click_item "Search title, tags, source, or body..."
sleep 0.3
xdotool type --delay 40 "care"
wait_gone 14 "Artifact card Test checklist" 30
wait_item 15 "Artifact card Deploy guide" 30
cards >"$out/cards_after.txt"

wait_item 16 "Missions" 30
click_item "Missions"
wait_item 17 "Campaigns mode" 30
click_item "Campaigns mode"
wait_item 18 "Campaign row Speed up the build" 30
grep -P '^Campaign row ' "$out/probe.txt" | cut -f1 >"$out/campaigns.txt"
import -window "$wid" -depth 8 "$out/shot.ppm" || fail 19 "screenshot of window $wid failed"

close_window 20
exit 0
