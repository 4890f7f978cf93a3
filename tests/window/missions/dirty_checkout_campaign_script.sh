#!/usr/bin/env bash
# Starts a serial campaign from the chat in the real window on a checkout
# that holds an uncommitted edit: types "/run-campaign", waits for the
# question the conductor asks before its first mission would run there,
# keeps a copy of the product's state while it waits ("$out/asked"),
# answers "Run here" (read on the screen), then follows the campaign
# through its states in the chat's session file (each mission's run, then
# ready for review). Then it reads the campaign's state on the screen in
# three places: the chat's campaign card, the Missions tab's Campaigns
# list, and the mission board with its Done filter turned on (clicked on
# the screen); and the Git changes drawer's file count against what git
# itself lists then. It closes the window. Every wait has a deadline; a missed
# one ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

xdotool windowfocus "$wid" 2>/dev/null
click_settled 11 "prompt box" 30
xdotool type "/"
wait_item 11 "slash hint" 20
xdotool type --delay 30 "run-campaign"
settled_item "prompt text:/run-campaign" 11 20
xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl

# Only the agent column is read: a smaller picture reads faster.
ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
  "$out/probe.txt")
wait_item 12 "ask option:Run here" 60
# The question card measures its text in the frame it first shows and takes
# its place in the next: it is read and clicked once it stands still.
settled_item "ask option:Run here" 12 20
mkdir -p "$out/asked"
cp -r "$ws/.mossvane" "$out/asked/"
git -C "$ws" status --porcelain >"$out/asked/status.txt"
click_text 13 "Run here" 30
# The answer is taken: the question leaves the column.
wait_gone 14 "ask option:Run here" 20

# What the chat's session file says, for failure messages.
saved_texts() {
  cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | grep -o '"\(text\|result\)": ".\{0,300\}' | tail -n 40
}
# Waits until the chat's session file holds $2, for at most $3 seconds from
# the state before (code $1 otherwise): a slow machine only makes each step
# slower, and a campaign that stops names the step it stopped before.
wait_saved() {
  local deadline=$((SECONDS + $3))
  until grep -qsF -- "$2" "$ws"/.mossvane/sessions/*.json; do
    still_running "$1" "the campaign stopped before \"$2\""
    [ "$SECONDS" -lt "$deadline" ] || fail "$1" "the chat never said \"$2\"; saved: $(saved_texts)"
    sleep 0.3
  done
}
wait_saved 15 "Campaign mission running in your main checkout on branch feature-x: First file" 60
wait_saved 16 "Campaign mission running in your main checkout on branch feature-x: Second file" 60
wait_saved 17 "Campaign ready for review" 60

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

# 1. The chat's card: ready for review, its two missions, and where the
# work lies. The pill beside the caption is read on its own.
wait_item 18 "campaign state:review" 20
settled_item "campaign state:review" 18 10
ocr_region=$(box_of "campaign caption:" "campaign missions:" 26)
wait_texts 19 20 "Ready for review" "Two files" "2 missions" "Work lands on: feature-x"
# Inside the pill's outline, which the reader takes for letters.
ocr_region=$(awk -F'\t' '$1 == "campaign state:review" { print int($2) + 2, int($3) + 1, int($4 - $2) - 4, int($5 - $3) - 2; exit }' \
  "$out/probe.txt")
wait_text 20 "review" 20

# The Git changes drawer's chip counts what the working tree holds now,
# which the script asks git itself (each mission's commit takes only its
# own file, so the operator's edit is still there).
changed=$(git -C "$ws" status --porcelain | wc -l)
if [ "$changed" -eq 1 ]; then chip="1 file"; else chip="$changed files"; fi
settled_item "drawer files:$chip" 36 20
ocr_region=$(awk -F'\t' -v n="drawer files:$chip" '$1 == n { print int($2) + 2, int($3) + 1, int($4 - $2) - 4, int($5 - $3) - 2; exit }' \
  "$out/probe.txt")
wait_text 37 "$chip" 20

# 2. The Missions tab's Campaigns list: the card under "Ready for review",
# with both missions counted done and the same place for the work.
ocr_region=""
settled_item "Missions" 21 10
click_item "Missions"
settled_item "Campaigns mode" 22 10
click_item "Campaigns mode"
settled_item "Campaign row Two files" 23 20
sidebar_right=$(awk -F'\t' '$1 == "Campaigns mode" { print int($4) + 4; exit }' "$out/probe.txt")
ocr_region="0 0 $sidebar_right $HEIGHT"
wait_text 24 "Ready for review" 30
ocr_region=$(box_of "Campaign row Two files" "Campaign progress Two files" 0 0 "$sidebar_right")
wait_texts 25 20 "Two files" "2/2" "review" "Work lands on: feature-x"

# 3. The board. Finished missions are hidden by default; the Done filter
# chip, read and clicked on the screen, shows them: each mission's card
# says Done, and the board's campaign box says review with both done.
settled_item "Missions mode" 26 10
click_item "Missions mode"
settled_item "Column chip Archived" 27 10
ocr_region=$(box_of "Column chip Hailing" "Column chip Archived" 0 0 "$sidebar_right")
click_text 28 "Done" 20
for name in "First file" "Second file"; do
  settled_item "Mission row $name" 29 20
  ocr_region=$(box_of "Mission row $name" "Mission row $name" 0 0 "$sidebar_right")
  wait_texts 30 20 "Done" "$name"
done
ocr_region="0 0 $sidebar_right $HEIGHT"
wait_text 31 "2 missions shown" 20
# On the board's canvas: the campaign's box reads review with both missions
# done, and holds both missions' cards, each title read inside its card.
settled_item "Blueprint card First file" 32 20
settled_item "Blueprint toggle Two files" 32 20
card_right=$(awk -F'\t' '$1 == "Blueprint card First file" { print int($4); exit }' "$out/probe.txt")
# The box's header right of its fold toggle, whose glyph the reader takes
# for letters.
toggle_right=$(awk -F'\t' '$1 == "Blueprint toggle Two files" { print int($4) + 2; exit }' "$out/probe.txt")
ocr_region=$(box_of "Blueprint toggle Two files" "Blueprint toggle Two files" 0 "$toggle_right" "$card_right")
wait_texts 33 20 "Two files" "review" "2 missions" "2 done"
for name in "First file" "Second file"; do
  # The title strip, inside the card's outline.
  ocr_region=$(awk -F'\t' -v n="Blueprint card $name" '$1 == n { print int($2) + 4, int($3) + 2, int($4 - $2) - 8, 19; exit }' \
    "$out/probe.txt")
  wait_text 34 "$name" 20
done
sleep 0.5
close_window 35
exit 0
