#!/usr/bin/env bash
# The Artifacts and Missions tabs in the real window: Artifacts opened from
# the activity rail shows both fixture cards (where their chunk lines and
# chunk boxes were drawn is kept), a typed filter leaves one; then
# Missions, switched to its campaign mode, shows the fixture campaign's
# row. What the probe listed at each step is kept for the test.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

cards() { grep -P '^Artifact card ' "$out/probe.txt" | cut -f1 | sort; }

window.start
item.click "Artifacts" 30
item.wait "Artifact card Deploy guide" 30
item.wait "Artifact card Test checklist" 30
cards >"$out/cards_before.txt"
grep -P '^(artifact chunk box|Chunks )' "$out/probe.txt" >"$out/chunk_boxes.txt"
item.click "Search title, tags, source, or body..."
sleep 0.3
xdotool type --delay 40 "care"
item.gone "Artifact card Test checklist" 30
item.wait "Artifact card Deploy guide" 30
cards >"$out/cards_after.txt"

item.click "Missions" 30
item.click "Campaigns mode" 30
item.wait "Campaign row Speed up the build" 30
grep -P '^Campaign row ' "$out/probe.txt" | cut -f1 >"$out/campaigns.txt"
window.shot shot
window.close
