#!/usr/bin/env bash
# Source Control with no folder open, in the real window under the virtual
# X server xvfb-run started: the program starts with no folder, the
# Source Control view is opened from the activity bar, and its pane must
# say there is no repository (read on screen) instead of reading git status
# for ever. Every wait has a deadline; a missed one ends the script with a
# distinct code and the reason on stderr.
# Arguments: the program, the output folder.
set -u
app="$1"; out="$2"

# Started from the home folder, as a launcher starts it: no project is made
# of the home folder, so no folder is open.
cd "$HOME" || exit 9
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

# The pane may already be open once the window has settled (a click on
# its button then would close it); otherwise its activity button opens it.
settled_item "SourceControl" 11 40
sleep 1
grep -qs '^Card No repository' "$out/probe.txt" || click_settled 11 "SourceControl" 20
wait_item 12 "Card No repository" 20
wait_texts 12 20 "No repository" "No folder is open"
# It stays so: no reading card comes in its place.
sleep 2
grep -qs '^Card Reading git status' "$out/probe.txt" && fail 13 "the pane reads git status: $(shown)"
grep -qs '^Card No repository' "$out/probe.txt" || fail 13 "the pane no longer says there is none: $(shown)"
import -window "$wid" -depth 8 "$out/no_folder.png" 2>/dev/null
close_window 14
exit 0
