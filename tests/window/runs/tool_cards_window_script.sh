#!/usr/bin/env bash
# Drives one run that reads a file, searches it and runs a failing command,
# then opens each of the three tool rows and checks that each shows its
# own card (numbered lines, hits by file, the red exit pill), never the
# long text card. Every wait has a deadline; a missed one ends the script
# with a distinct code and the reason on stderr.
# Arguments: the program, the project, the output folder, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"

. "$(dirname "$0")/../window_script_lib.sh"

# The centre of the first probed item whose name starts with $1, once it
# stands at the same place twice in a row, in `at_x` and `at_y`; code $2
# after $3 seconds.
settled_prefix() {
  local name="$1" code="$2" at="" last="" deadline=$((SECONDS + $3))
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$code" "no $name"
    at=$(awk -F'\t' -v n="$name" 'index($1, n) == 1 { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit }' \
      "$out/probe.txt" 2>/dev/null)
    if [ -n "$at" ] && [ "$at" = "$last" ]; then
      set -- $at
      at_x="$1"; at_y="$2"
      return 0
    fi
    last="$at"
    sleep 0.3
  done
  fail "$code" "the window showed no settled \"$name\" within $3 s; it showed: $(shown)"
}

# Opens the row of tool $1 with one click once it stands still and waits
# for a probed item starting with $2 (code $3 otherwise).
open_row() {
  local tool="$1" want="$2" code="$3"
  settled_prefix "tool row:$tool" "$code" 20
  click_at "$at_x" "$at_y"
  local deadline=$((SECONDS + 15))
  until grep -qs -- "^$want" "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "the $tool row did not open"
    sleep 0.1
  done
  grep -qs -- "^$want" "$out/probe.txt" || fail "$code" "one click on the $tool row showed no \"$want\"; it showed: $(shown)"
  grep -qs "^long text card" "$out/probe.txt" && fail "$code" "the $tool row shows the long text card"
  # The opened row stands still before the next row is looked for.
  settled_prefix "$want" "$code" 10
}

window.start
composer.send "$prompt"
run.finish_allowing 1 90
# The Command Console card stands at the head of the conversation and
# scrolls with it: it covers none of the rows clicked below.
# The read and the search fold into one group once done; open it.
settled_prefix "group:Searched" 13 20
click_at "$at_x" "$at_y"
sleep 0.6
open_row Read "read lines:" 13
open_row Grep "hit group:" 14
open_row Bash "shell pill:exit 2:red" 15
import -window "$wid" -depth 8 "$out/cards.ppm" || true
close_window 16
exit 0
