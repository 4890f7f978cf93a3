#!/usr/bin/env bash
# Chooses the OS-enforced sandbox on the Safety page of the real window,
# reads the composer's "OS-sandboxed" badge, and sends a prompt whose
# scripted run tries a write inside the workspace, one beside it and a
# request to a server on this machine, then opens the command's row and
# reads the refusals there. Every wait has a deadline; a missed
# one ends the script with a distinct code and the reason on stderr.
# Given a campaign's title, it ships that campaign from the Missions tab's
# Campaigns page after the run instead, and waits until the campaign store
# says done.
# Arguments: the program, the workspace folder, the output folder, the
# prompt[, the campaign to ship].
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; ship="${5:-}"

# The bus this window runs on, for the command to try from inside.
printf '%s' "${DBUS_SESSION_BUS_ADDRESS:-}" >"$ws/bus-address.txt"
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null
# The whole screen, as a maximised window would have it: the composer's row
# then has room for the badge beside the model chip.
xdotool windowmove "$wid" 0 0
xdotool windowsize "$wid" 1280 1024
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
echo "$X $Y $WIDTH $HEIGHT" >"$out/geometry.txt"
# Drawn at that size: its status bar at the new bottom edge.
wait_status_bar 11 30

settled_context() { echo "; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 6000)"; }

# 1. Settings → Safety → Mode: OS-enforced.
click_settled 11 "settings_button" 60
click_settled 11 "nav:Safety" 20
click_settled 12 "settings-sandbox-mode" 20
click_settled 12 "OS-enforced — bubblewrap isolation" 10
# Read from the Mode box alone: the whole window takes a loaded machine
# seconds a reading, and the wait had room for only one or two.
ocr_region=$(awk -F'\t' '$1 == "settings-sandbox-mode" { print int($2) - 4, int($3) - 4, int($4 - $2) + 8, int($5 - $3) + 8; exit }' \
  "$out/probe.txt")
ocr_psm=7
wait_text 12 "bubblewrap isolation" 10
ocr_region=""
ocr_psm=11
click_settled 12 "settings_footer_close" 10
wait_gone 12 "settings_footer_close" 10

# 2. The composer's row says so, read as one line beside the model chip.
wait_prefix 13 ".* OS-sandboxed" 20
ocr_region=$(awk -F'\t' -v w="$WIDTH" '$1 ~ / OS-sandboxed$/ { print int($2) - 8, int($3) - 6, w - int($2) + 8, int($5 - $3) + 12; exit }' \
  "$out/probe.txt")
ocr_psm=7
wait_text 13 "OS-sandboxed" 20
ocr_region=""
ocr_psm=11

# 3. The command runs, in the sandbox.
settled_item "prompt box" 14 30
click_at "$at_x" "$at_y"
sleep 0.4
xdotool type --delay 20 "$prompt"
settled_item "prompt text:$prompt" 14 20
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
settled_item "run status:Prompt finished" 15 60
[ -e "$ws/inside.txt" ] || fail 15 "the write inside the workspace did not land$(settled_context)"
if [ -z "$ship" ]; then
  # 4. The refusals are on the screen too: the command's row, opened, ends
  # with the sandbox's notes on the write beside the workspace and on what
  # lies outside it (the profile's account file, the window's bus).
  settled_item "tool row:Bash" 16 20
  click_at "$at_x" "$at_y"
  wait_text 16 "OS sandbox: only the workspace and the granted" 20
  wait_text 16 "OS sandbox: not shown inside the sandbox" 20
else
  # 4. The campaign shipped after the run, from the Missions tab.
  click_settled 18 "Missions" 30
  click_settled 18 "Campaigns mode" 30
  click_settled 18 "Ship campaign $ship" 30
  deadline=$((SECONDS + 60))
  until grep -qs '"status": *"done"' "$ws/.mossvane/brain/campaigns.json" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running 18 "the campaign was not shipped"
    sleep 0.3
  done
  grep -qs '"status": *"done"' "$ws/.mossvane/brain/campaigns.json" ||
    fail 18 "the campaign was not done within 60 s: $(cat "$ws/.mossvane/brain/campaigns.json" 2>/dev/null); shown: $(shown)"
fi
close_window 17
exit 0
