#!/usr/bin/env bash
# Three campaigns in a row in one window session, each planned by the agent
# in the chat, run and shipped, with git's log and status kept after each
# ship ("$out/head-N.txt", "$out/status-N.txt", "$out/log-N.txt"):
#  1. "Add alpha", serial on the operator's clean checkout, at 1200x800,
#     started and shipped from the Campaigns list;
#  2. "Add beta", serial beside the operator's own edit of README.md and
#     their untracked notes.txt (written here first, as the operator), at
#     720x540: started from the list (a second click where Start was meets a
#     greyed button), the conductor's question answered "Run here";
#  3. "Add gamma", still beside the operator's files, at 720x540: the chat's
#     card's "Parallel agents (worktree isolation)" box ticked on the screen
#     and the card's Start pressed; its first Ship is refused for a
#     gamma.txt the operator made meanwhile, on the list's row and on the
#     chat's card, and goes through once that file is gone.
# The probe is kept at the moments the test judges the layout of
# ("$out/<moment>.txt", with the drawn texts).
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"
export MOSSVANE_TEST_PROBE_TEXTS=1

settled_context() { echo "; saved: $(missions._saved)"; }

# Waits up to $3 seconds until the chat has drawn, below the prompt
# item $1, a word ending in $2 (the probe's drawn texts, a run a word):
# the reply to that prompt revealed to its end. Once the prompt has
# scrolled out of the view the word counts anywhere: the chat draws only
# the rows in view, so earlier replies are not drawn then.
reply.drawn() {
  _next_step
  local wait_context=missions._saved
  _wait_until "$3" "the reply to \"$1\" drawn whole (\"$2\")" _drawn_below "$1" "$2"
}
_drawn_below() {
  awk -F'\t' -v p="$1" -v t="$2" '
    $1 == p { below = $5 + 0 }
    $1 == "#text" { n = length($12); m = length(t); if (n >= m && substr($12, n - m + 1) == t) ends[++k] = $3 + 0 }
    END { for (i = 1; i <= k; ++i) if (ends[i] > below + 0) exit 0; exit 1 }' \
    "$out/probe.txt" 2>/dev/null
}

# Waits up to $2 seconds until the item $1 stands whole inside the view it
# is drawn in and at one place for a second of frames, its centre then in
# `at_x` and `at_y`; a miss says where it stood.
tick.still_in_view() {
  _next_step
  local name="$1" deadline=$((SECONDS + $2)) box since="" seen=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$_step_code" "waiting for $name to stand still in view"
    box=$(missions._box_and_view "$name")
    if [ -n "$box" ] && _in_view $box; then
      if [ "$box" = "$seen" ]; then
        if [ $((SECONDS - since)) -ge 1 ]; then
          set -- $box
          at_x=$((($1 + $3) / 2)); at_y=$((($2 + $4) / 2))
          return 0
        fi
      else
        seen="$box"; since=$SECONDS
      fi
    else
      seen=""
    fi
    sleep 0.1
  done
  fail "$_step_code" "$name did not stand still inside its view within $2 s (box and view: $box)"
}

# Whether at least $2 campaigns of the store are in state $1.
_campaigns_in() {
  [ "$(grep -c "\"status\": \"$1\"" "$ws/.mossvane/brain/campaigns.json" 2>/dev/null)" -ge "$2" ]
}
# Waits up to $3 seconds (90) until $2 campaigns are in state $1.
campaigns.wait_in() {
  _next_step
  local wait_context=missions._saved
  _wait_until "${3:-90}" "fewer than $2 campaigns were $1" _campaigns_in "$1" "$2"
}

# Has the agent plan campaign $2 with prompt $1, and waits for its answer.
campaign.plan() {
  composer.send "$1"
  chat.wait_saved "The plan of $2 is laid out; press Start when you want it run."
}

# Git's view of the checkout right after ship $1.
ship.record() {
  _next_step
  git -C "$ws" rev-parse HEAD >"$out/head-$1.txt" &&
    git -C "$ws" status --porcelain --untracked-files=all >"$out/status-$1.txt" &&
    git -C "$ws" log -p --format='commit %s' >"$out/log-$1.txt" ||
    fail "$_step_code" "git could not read the checkout after ship $1"
}

window.start
chat.dismiss_console_card

# 1. Serial on a clean checkout.
campaign.plan "Plan adding alpha.txt as a campaign" "Add alpha"
missions.campaign_row "Add alpha" "Ready to run" "planning" "Start"
missions.click_campaign Start "Add alpha"
campaigns.wait_in ready-for-review 1
missions.campaign_row "Add alpha" "Ready for review" "1/1" "review"
missions.click_campaign Ship "Add alpha"
campaigns.wait_in done 1 60
missions.campaign_row "Add alpha" "Completed history" "1/1" "done"
ship.record 1

# 2. Serial beside the operator's own files, at the least size.
printf "the operator's own edit\n" >>"$ws/README.md"
printf "the operator's notes\n" >"$ws/notes.txt"
window.resize 720 540
campaign.plan "Plan adding beta.txt as a campaign" "Add beta"
missions.campaign_row "Add beta" "Ready to run"
missions.row_state_is "Add beta" "planning"
probe.keep list-planned.txt
missions.click_campaign Start "Add beta"
missions.click_again_where Start "Add beta"
probe.keep list-started.txt
missions.answer "Run here"
campaigns.wait_in ready-for-review 1
missions.campaign_row "Add beta" "Ready for review" "review"
missions.row_state_is "Add beta" "review"
missions.click_campaign Ship "Add beta"
campaigns.wait_in done 2 60
missions.campaign_row "Add beta" "Completed history"
missions.row_state_is "Add beta" "done"
ship.record 2

# 3. In worktrees, by the card's tick, still beside the operator's files.
campaign.plan "Plan adding gamma.txt as a campaign" "Add gamma"
# The reply is still being drawn in, and the rows above the card still
# change height, when the chat has saved it: the card moves meanwhile,
# below the fold when the chat does not follow it. The tick is clicked
# once the reply stands whole and the chat follows its end again, where
# the tick then stands still inside the chat's view.
reply.drawn "you: Plan adding gamma.txt as a campaign" "run." 30
[ -n "$(centre "Jump to the latest message")" ] && item.click "Jump to the latest message"
tick.still_in_view "Parallel agents [off]" 20
click_at "$at_x" "$at_y"
item.wait "Parallel agents [on]"
ocr_region=$(missions._box_of "Parallel agents [on]" "campaign runs in" 40)
transcript.wait_texts 20 "worktrees of their own"
ocr_region=""
item.wait "campaign runs in:Missions run in git worktrees of their own (one at a time), then merge into the campaign's integration branch; your checkout is left as it is."
probe.keep card-ticked.txt
file.wait_holds ".mossvane/brain/campaigns.json" '"approach": "isolated"' 20
item.click $'\xee\x8f\x90 Start campaign'
campaigns.wait_in ready-for-review 1 120
missions.campaign_row "Add gamma" "Ready for review" "review"
missions.row_state_is "Add gamma" "review"
# The operator has made a gamma.txt of their own meanwhile: the ship,
# pressed on the chat's card, stops before merging, and says why right
# there, under the button pressed; the list's row says it too.
printf "the operator's gamma\n" >"$ws/gamma.txt"
ship_button=$(awk -F'\t' '$1 ~ / Merge to main$/ { print $1; exit }' "$out/probe.txt")
[ -n "$ship_button" ] || fail 90 "the chat's card offers no Merge to main; it shows: $(shown)"
missions.scroll_to "$ship_button"
item.click "$ship_button"
item.wait_prefix "campaign ship failed:Couldn't ship: Promote failed: the campaign's merge would write files you have changed and not committed" 60
card_failure=$(awk -F'\t' 'index($1, "campaign ship failed:") == 1 { print $1; exit }' "$out/probe.txt")
# The chat brings the failure into view in the frames after it comes in:
# it is judged where it settles, by one look.
_next_step
settled_item "$card_failure" "$_step_code" 10
box=$(missions._box_and_view "$card_failure")
_in_view $box || fail "$_step_code" "the card's failure is drawn out of the chat's view: $box"
pointer.rest_aside
missions.item_reads "$card_failure" "Promote failed"
probe.keep card-failed.txt
missions.campaign_row "Add gamma" "Ready for review" "Couldn't ship"
probe.keep list-failed.txt
# The whole failure, read where it stands under the buttons, names the file
# (wrapped in the narrow column where the path ends, its first letter
# at the edge).
failure=$(awk -F'\t' 'index($1, "Campaign ship failed Add gamma: ") == 1 { print $1; exit }' "$out/probe.txt")
missions.scroll_to "$failure"
missions.item_reads "$failure" "amma"
[ "$(cat "$ws/gamma.txt")" = "the operator's gamma" ] || fail "$_step_code" "the refused ship changed the operator's gamma.txt"
rm "$ws/gamma.txt"
missions.click_campaign Ship "Add gamma"
campaigns.wait_in done 3 60
missions.campaign_row "Add gamma" "Completed history"
missions.row_state_is "Add gamma" "done"
item.absent "Campaign ship failed Add gamma" "the failure stayed on the row after the ship went through"
probe.keep list-done.txt
ship.record 3
window.close
