#!/usr/bin/env bash
# Starts a two-mission campaign from the chat in the real window on a
# checkout that holds the operator's own uncommitted edit and untracked
# file, answers the conductor's question about that checkout with $4 ("Run
# here" or "Run in a worktree", read and clicked on the screen), and follows
# the campaign in the chat's session file until it is ready for review;
# run there, the first mission's first edit is asked about and applied. In
# a worktree the first mission's first run ends unfinished: the conductor
# says it resumes it, and the resumed run finishes it. Then the campaign's
# state is read on the screen in the chat's campaign card and in the
# Missions tab's Campaigns list, the campaign is shipped with the list's
# Ship, and the list is read again; then the window is closed, the program
# started again, and the list read once more. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the answer.
set -u
app="$1"; ws="$2"; out="$3"; answer="$4"

. "$(dirname "$0")/../window_script_lib.sh"
window.start
click_settled 11 "prompt box" 30
xdotool type "/"
wait_item 11 "slash hint" 20
xdotool type --delay 30 "run-campaign"
settled_item "prompt text:/run-campaign" 11 20
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl

# Only the agent column is read: a smaller picture reads faster.
ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
  "$out/probe.txt")
wait_item 12 "ask option:$answer" 60
settled_item "ask option:$answer" 12 20
click_text 13 "$answer" 30
wait_gone 14 "ask option:$answer" 20

saved_texts() {
  cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | grep -o '"\(text\|result\)": ".\{0,300\}' | tail -n 40
}
# What a missed settle adds to its message: what the chat said last.
settled_context() { echo "; saved: $(saved_texts)"; }
# Waits until a session file holds $2, for at most $3 seconds (code $1
# otherwise).
wait_saved() {
  local deadline=$((SECONDS + $3))
  until grep -qsF -- "$2" "$ws"/.mossvane/sessions/*.json; do
    still_running "$1" "the campaign stopped before \"$2\""
    [ "$SECONDS" -lt "$deadline" ] || fail "$1" "the chat never said \"$2\"; saved: $(saved_texts)"
    sleep 0.3
  done
}
if [ "$answer" = "Run here" ]; then
  wait_saved 15 "Campaign mission running in your main checkout on branch feature-x: First file" 60
  # The first mission's run asks before its first edit, naming the
  # campaign; it is answered on the screen.
  wait_item 15 "ask option:Apply edit" 60
  settled_item "ask option:Apply edit" 15 20
  click_text 15 "Apply edit" 30
  wait_gone 15 "ask option:Apply edit" 20
  wait_saved 15 'Asked: Campaign \"Two files\", mission \"First file\":' 20
  wait_saved 16 "Campaign mission running in your main checkout on branch feature-x: Second file" 60
else
  wait_saved 15 "didn't finalize its run" 60
fi
wait_saved 17 "Campaign ready for review" 90

# The box of the probed items whose names begin with $1 and $2, from the
# first's top to the second's bottom plus $3 pixels, and from x $4 (the
# first's left when empty) to x $5 (the window's right when empty): as
# "x y w h" for `ocr_region`.
box_of() {
  awk -F'\t' -v a="$1" -v b="$2" -v more="$3" -v left="${4:-}" -v right="${5:-$WIDTH}" '
    index($1, a) == 1 && top == "" { if (left == "") left = int($2) - 4; top = $3 }
    index($1, b) == 1 && bottom == "" { bottom = $5 }
    END { if (top != "" && bottom != "") print left, int(top) - 4, right - left, int(bottom - top) + 8 + more }' \
    "$out/probe.txt"
}

# 1. The chat's card: ready for review, with its two missions.
settled_item "campaign state:review" 18 20
ocr_region=$(box_of "campaign caption:" "campaign missions:" 26)
wait_texts 19 20 "Ready for review" "Two files" "2 missions"

# Reads the Missions tab's Campaigns list (code $1): the campaign under
# group header $2, its row reading $3 and both missions done.
read_campaigns_list() {
  ocr_region=""
  # The tab is opened once: a second click on its rail button closes it.
  if [ -z "$(centre "Campaigns mode")" ]; then
    settled_item "Missions" "$1" 20
    click_item "Missions"
  fi
  settled_item "Campaigns mode" "$1" 10
  # The tab may come back showing the board.
  [ -n "$(centre "Campaign row Two files")" ] || click_item "Campaigns mode"
  settled_item "Campaign row Two files" "$1" 20
  sidebar_right=$(awk -F'\t' '$1 == "Campaigns mode" { print int($4) + 4; exit }' "$out/probe.txt")
  ocr_region="0 0 $sidebar_right $HEIGHT"
  wait_text "$1" "$2" 30
  ocr_region=$(box_of "Campaign row Two files" "Campaign progress Two files" 0 0 "$sidebar_right")
  wait_texts "$1" 20 "Two files" "2/2" "$3"
}

# 2. The Campaigns list says the same, and ships it from there.
read_campaigns_list 21 "Ready for review" "review"
click_item "Ship campaign Two files"
if [ "$answer" != "Run here" ]; then
  # A merge into the checkout waits until it holds none of the operator's
  # changes; the window says so, and the operator puts theirs aside as it
  # asks, ships, and takes them back.
  wait_saved 22 "commit or stash the changes in" 60
  git -C "$ws" stash push -q --include-untracked -m "the operator's own work"
  settled_item "Ship campaign Two files" 22 20
  click_item "Ship campaign Two files"
  settled_item "Chip done" 22 60
  git -C "$ws" stash pop -q || fail 22 "the operator's stash did not come back"
fi
settled_item "Chip done" 22 60
read_campaigns_list 23 "Completed history" "done"
sleep 0.5
close_window 35
[ "$(cat "$out/exit_code.txt")" = 0 ] || { echo "the first run ended with status $(cat "$out/exit_code.txt")" >&2; exit 35; }

# 3. After a restart the list still says so.
MOSSVANE_TEST_PROBE="$out/probe2.txt" "$app" "$ws" >"$out/app2.log" 2>&1 &
pid=$!
# The helpers read "$out/probe.txt": the second run writes its own file,
# linked there.
rm -f "$out/probe.txt"
ln -s "$out/probe2.txt" "$out/probe.txt"
find_window
# The window lays itself out as it was (the Missions tab may come back
# open) before the list is looked for.
settled_item "prompt box" 24 30
sleep 1
read_campaigns_list 24 "Completed history" "done"
sleep 0.5
close_window 36
exit 0
