#!/usr/bin/env bash
# Drives two runs in the default focus view: the first edits a file and
# runs a command, and must fold into one group "Edited a file, ran
# commands" that opens onto an Edited row with the edit's counts and a Ran
# row, the Edited row opening onto its diff; the second runs a command that
# fails and must show "An action needs attention". Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr; a send the window did not take is never typed again.
# Arguments: the program, the project, the output folder, the two
# prompts.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

# Waits until $1 finished runs show, answering a review or an approval
# the run may ask for on the way.
finished() { grep -c "^run status:Prompt" "$out/probe.txt" 2>/dev/null || true; }
wait_finished() {
  local want="$1" code="$2" deadline=$((SECONDS + 90))
  until [ "$(finished)" -ge "$want" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "the run did not finish"
    for option in "ask option:Apply edit" "ask option:Allow once"; do
      if grep -qs "^$option" "$out/probe.txt"; then
        settled_item "$option" "$code" 10
        click_item "$option"
        sleep 0.5
      fi
    done
    sleep 0.2
  done
  [ "$(finished)" -ge "$want" ] || fail "$code" "run $want did not finish within 90 s; it showed: $(shown)"
}

# Clicks the item named $1 once it has settled and waits for a label
# starting with $2 to show (code $3 after 30 s).
open_until() {
  local name="$1" want="$2" code="$3" deadline=$((SECONDS + 30))
  click_settled "$code" "$name" 20
  until grep -qs -- "^$want" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "$name did not open"
    sleep 0.2
  done
  grep -qs -- "^$want" "$out/probe.txt" || fail "$code" "clicking $name showed no \"$want\"; it showed: $(shown)"
}

# The one-time Command Console card takes room above the transcript.
chat.dismiss_console_card

# Scrolls the transcript back to its top (it follows the newest rows).
to_top() {
  settled_item "run status:Prompt finished" "$1" 20
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 4; sleep 0.05; done
  sleep 0.5
}

composer.send "$first"
wait_finished 1 12
to_top 12
[ "$(cat "$ws/src/lib.c")" = "int value = 2;" ] || fail 12 "the edit did not reach src/lib.c: $(cat "$ws/src/lib.c")"
settled_item "focus group:Edited a file, ran commands" 13 20
grep -qs "^compact row:" "$out/probe.txt" && fail 13 "the group showed its rows before it was opened"
open_until "focus group:Edited a file, ran commands" "compact row:Edited lib.c +1 -1" 14
wait_item 14 "compact row:Ran echo focus-check" 10
open_until "compact row:Edited lib.c +1 -1" "diff lines:" 15
wait_item 15 "compact row:Edited file" 10
import -window "$wid" -depth 8 "$out/group.ppm" || true

# The model's turns for the second run are handed out from here on.
: >"$out/second_run"
composer.send "$second"
wait_finished 2 17
settled_item "focus group:An action needs attention" 18 20
close_window 19
exit 0
