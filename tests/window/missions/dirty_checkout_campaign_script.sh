#!/usr/bin/env bash
# Starts a serial campaign from the chat in the real window on a checkout
# that holds an uncommitted edit: "/run-campaign", the question the
# conductor asks before its first mission would run there (the product's
# state kept while it waits, in "$out/asked"), "Run here" read and clicked
# on the screen, then the campaign followed through its states in the
# chat's session file (each mission's run, then ready for review). Then the
# campaign's state is read on the screen in three places: the chat's
# campaign card, the Missions tab's Campaigns list, and the mission board
# with its Done filter turned on (clicked on the screen); and the Git
# changes drawer's file count against what git itself lists then. Midway,
# when the first mission's run has tried to complete the second mission
# and been refused (its next turn is held back a while by the scripted
# model), the refusal is read in the chat and the board is read at that
# moment: both missions still open (finished ones are hidden), the
# product's state and git's log kept in "$out/refused". The probe, with the
# drawn texts, is kept at the moments the test judges the layout of
# ("$out/<moment>.txt").
# Arguments: the program, the workspace folder, the output folder, the
# window's width and height.
set -u
app="$1"; ws="$2"; out="$3"; width="$4"; height="$5"
title="Two files"
. "$(dirname "$0")/../window_script_lib.sh"
export MOSSVANE_TEST_PROBE_TEXTS=1

# Reads the sidebar's row of mission $1 (its name and every text after the
# moment $2 drawn there), scrolled into the list's view first as a person
# would at a small size, and keeps the probe as "$out/$2.txt".
board.read_row() {
  local name="$1" moment="$2"
  shift 2
  missions.scroll_to "Mission row $name"
  board.mission_row_reads "$name" "$@"
  probe.keep "$moment.txt"
}

# As missions.campaign_row, campaign $1 under group header $2, its row
# reading every text after that, for a row that shows its title cut.
list_row_shows() {
  local title="$1" group="$2" right
  shift 2
  missions.campaigns "$title"
  right=$(awk -F'\t' '$1 == "Campaigns mode" { print int($4) + 4; exit }' "$out/probe.txt")
  missions.scroll_to "Campaign group $group"
  ocr_region="0 0 $right $HEIGHT"
  wait_text "$_step_code" "$group" 30
  missions.scroll_to "Campaign card $title"
  ocr_region=$(missions._box_of "Campaign row $title" "Campaign progress $title" 0 0 "$right")
  wait_texts "$_step_code" 20 "$@"
  ocr_region=""
}

window.start
window.resize "$width" "$height"
composer.send "/run-campaign"
item.wait "ask option:Run here" 60
missions.keep_state asked
missions.answer "Run here"
missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: First file" 60

# The mixed-up completion, refused: what the run was told stands in the
# chat, and the board still holds both missions open, the second under
# the first that is not done.
missions.wait_saved "MissionComplete refused" 60
missions.keep_state refused
git -C "$ws" log --format=%s >"$out/refused/log.txt"
# The chat folds the run's failed call under "An action needs attention";
# opened, and its row opened, it shows what the run was told.
item.click "focus group:An action needs attention"
_next_step
row=""
deadline=$((SECONDS + 10))
until [ -n "$row" ] || [ "$SECONDS" -ge "$deadline" ]; do
  row=$(awk -F'\t' 'index($1, "compact row:Failed mission completion") == 1 { print $1; exit }' "$out/probe.txt")
  sleep 0.1
done
[ -n "$row" ] || fail "$_step_code" "no failed mission completion under the opened group; the window shows: $(shown)"
item.click "$row"
_next_step
# Where the refusal's text is drawn (the probe's texts), once it stands.
refusal_region() {
  awk -F'\t' '$1 == "#text" && index($12, "[error] MissionComplete refused") == 1 { print int($2) - 4, int($3) - 4, int($4 - $2) + 8, int($5 - $3) + 8; exit }' \
    "$out/probe.txt"
}
deadline=$((SECONDS + 10))
until [ -n "$(refusal_region)" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
[ -n "$(refusal_region)" ] || fail "$_step_code" "the opened row shows no refusal; the window shows: $(shown)"
pointer.rest_aside
# A block of wrapped lines, read as one.
ocr_region="$(refusal_region)"
ocr_psm=6
transcript.wait_texts 20 "MissionComplete refused" "completes only its own mission" "Second file"
ocr_region=""
ocr_psm=11
probe.keep refused-chat.txt
missions.open_tab
[ -n "$(centre "Column chip Done")" ] || click_settled "$_step_code" "Missions mode" 10
board.read_row "First file" refused-board-1
board.read_row "Second file" refused-board-2
missions.keep_state refused-after
missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: Second file" 60
missions.wait_saved "Campaign ready for review" 60

# 1. The chat's card: ready for review, its two missions, and where the
# work lies. The pill beside the caption is read on its own. The refusal
# was opened and read above, so the chat no longer keeps to its end as the
# card comes in below; where the card's last line lies under the chat's
# edge (the least size), the operator goes down to it with the jump button.
missions.chat_down_to "campaign missions:" 30
missions.card_reads review "Ready for review" "$title" "2 missions" "Work lands on: feature-x"
missions.item_reads "campaign state:review" "review"
probe.keep card-review.txt

# The Git changes drawer's chip counts what the working tree holds now,
# which the script asks git itself (each mission's commit takes only its
# own file, so the operator's edit is still there).
changed=$(git -C "$ws" status --porcelain | wc -l)
if [ "$changed" -eq 1 ]; then chip="1 file"; else chip="$changed files"; fi
missions.item_reads "drawer files:$chip" "$chip"

# 2. The Missions tab's Campaigns list: the card under "Ready for review",
# with both missions counted done and the same place for the work.
if [ "$width" -ge 1200 ]; then
  missions.campaign_row "$title" "Ready for review" "2/2" "review" "Work lands on: feature-x"
else
  # The least size's narrow list gives the title and where the work lands
  # way to the counts (cut with an ellipsis): what shows of them is read.
  list_row_shows "$title" "Ready for review" "Two" "2/2" "review" "Work lands"
fi
probe.keep list-review.txt

# 3. The board. Finished missions are hidden by default; the Done filter
# chip, read and clicked on the screen, shows them: each mission's row
# says Done, and the board's campaign box says review with both done.
if [ "$width" -ge 1200 ]; then
  board.show_done
else
  # The narrow sidebar's chips are read one at a time, the Done chip read
  # where it stands and clicked there.
  missions.open_tab
  [ -n "$(centre "Column chip Done")" ] || click_settled "$_step_code" "Missions mode" 10
  pointer.rest_aside
  screen.read_item "Column chip Done"
  transcript.wait_texts 20 "Done"
  screen.read_all
  item.click "Column chip Done"
fi
board.read_row "First file" board-done-1 "Done"
board.read_row "Second file" board-done-2 "Done"
# (Cut with an ellipsis in the least size's narrow sidebar.)
if [ "$width" -ge 1200 ]; then board.sidebar_reads "2 missions shown"; else board.sidebar_reads "2 missio"; fi
# On the board's canvas: the campaign's box reads review with both
# missions done, and holds both missions' cards, each title read inside
# its card.
# (At the least size the board's canvas is too small for the box's
# header and the cards' titles: it draws their outlines only.)
if [ "$width" -ge 1200 ]; then
  board.campaign_box_reads "$title" "First file" "review" "2 missions" "2 done"
  for name in "First file" "Second file"; do board.card_title_reads "$name"; done
fi
window.close
