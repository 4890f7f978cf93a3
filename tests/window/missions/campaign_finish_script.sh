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
# Ship (in a worktree first refused for the operator's own one.txt, which
# the row says, then shipped beside their other changes once that file is
# gone), and the list is read again; then the window is closed, the program
# started again, and the list read once more.
# Arguments: the program, the workspace folder, the output folder, the answer.
set -u
app="$1"; ws="$2"; out="$3"; answer="$4"
title="Two files"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "/run-campaign"
missions.answer "$answer"
# What a missed settle adds to its message: what the chat said last.
settled_context() { echo "; saved: $(missions._saved)"; }
if [ "$answer" = "Run here" ]; then
  missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: First file" 60
  # The first mission's run asks before its first edit, naming the
  # campaign; it is answered on the screen.
  missions.answer "Apply edit"
  missions.wait_saved 'Asked: Campaign \"Two files\", mission \"First file\":' 20
  missions.wait_saved "Campaign mission running in your main checkout on branch feature-x: Second file" 60
else
  missions.wait_saved "didn't finalize its run" 60
fi
missions.wait_saved "Campaign ready for review" 90

# 1. The chat's card: ready for review, with its two missions.
missions.card_reads review "Ready for review" "$title" "2 missions"

# 2. The Campaigns list says the same, and ships it from there.
missions.campaign_row "$title" "Ready for review" "2/2" "review"
if [ "$answer" != "Run here" ]; then
  # The operator has also made a one.txt of their own, which the merge
  # would write over: the ship stops before merging, and the row where
  # Ship was pressed says why, naming the file.
  printf "the operator's one\n" > "$ws/one.txt"
  missions.click_campaign Ship "$title"
  item.wait_prefix "Campaign ship failed $title: Couldn't ship: Promote failed: the campaign's merge would write files you have changed and not committed" 60
  missions.campaign_row "$title" "Ready for review" "2/2" "review" "Couldn't ship" "one.txt"
  [ "$(cat "$ws/one.txt")" = "the operator's one" ] || fail "$_step_code" "the refused ship changed the operator's one.txt"
  # Once that file is out of the way the merge goes ahead beside the
  # operator's other changes, which stay as they are.
  rm "$ws/one.txt"
fi
missions.click_campaign Ship "$title"
item.wait "Chip done" 60
item.absent "Campaign ship failed $title" "the failure stayed on the row after the ship went through"
missions.campaign_row "$title" "Completed history" "2/2" "done"
window.close

# 3. After a restart the list still says so.
window.restart
missions.campaign_row "$title" "Completed history" "2/2" "done"
window.close
