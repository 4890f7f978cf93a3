# The runs' own steps: the question card a run waits on, the run's cards and
# its Stop, the workspace hooks question, the tool rows, the title bar's
# Command Center pill, and the window killed and started again. Sourced by
# window_script_lib.sh, on its steps; each step fails with its own code and
# what the window showed, and nothing is done twice.

_saved_chats() { echo "saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 6000)"; }
# At least $1 runs show "Prompt finished".
_finished_runs() {
  local n
  n=$(grep -c "^run status:Prompt finished" "$out/probe.txt" 2>/dev/null)
  [ "${n:-0}" -ge "$1" ]
}

# Waits up to $2 seconds (60) for the run's question to offer the settled,
# enabled option $1 ("Allow once", "Apply edit", "Deny", an answer), and
# leaves its centre in `at_x` and `at_y`.
ask.wait() { _next_step; settled_item "ask option:$1" "$_step_code" "${2:-60}"; }

# Waits up to $2 seconds (60) for the option $1, clicks it once and waits
# for the question to take it (the option gone).
ask.answer() {
  _next_step
  settled_item "ask option:$1" "$_step_code" "${2:-60}"
  click_at "$at_x" "$at_y"
  wait_gone "$_step_code" "ask option:$1" 20
}

# Fails when a question is drawn now; $1 says why none should be.
ask.none() { _next_step; grep -qs "^ask option:" "$out/probe.txt" && fail "$_step_code" "$1: $(shown)"; return 0; }

# The run status cards the last frame drew, one per line.
run.cards() { grep '^run status:' "$out/probe.txt" 2>/dev/null | cut -f1; }

# Waits up to $2 seconds (60) until $1 runs show "Prompt finished", answering
# nothing on the way (a question the run puts holds it, and the wait fails).
run.wait_finished() {
  _next_step
  local wait_context=_saved_chats
  _wait_until "${2:-60}" "run $1 did not finish" _finished_runs "$1"
}

# Waits up to $2 seconds (60) for an item whose label starts with $1,
# answering "Allow once" as the run asks on the way, as the operator would
# (for a run that asks once at a time, with a moment between questions).
run.wait_allowing() {
  _next_step
  local seconds="${2:-60}" deadline=$((SECONDS + ${2:-60}))
  until grep -qs -- "^$1" "$out/probe.txt"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no \"$1\" within $seconds s; it showed: $(shown)"
    still_running "$_step_code" "waiting for \"$1\""
    # A question is answered with one click: one that stays after it
    # missed fails here, it is never clicked again.
    if grep -qs "^ask option:Allow once" "$out/probe.txt"; then
      click_settled "$_step_code" "ask option:Allow once" 10
      wait_gone "$_step_code" "ask option:Allow once" 10
    fi
    sleep 0.2
  done
}

# Waits up to $1 seconds (60) for the run in front to be going: the send
# button has become its Stop.
run.wait_going() { _next_step; settled_item "primary:Stop the running agent" "$_step_code" "${1:-60}"; }

# Waits up to $2 seconds (60) for a run card while no question offering
# $1 is ever drawn (one drawn fails at once), and keeps the cards in
# "$out/card.txt".
run.wait_card_unasked() {
  _next_step
  local option="$1" seconds="${2:-60}" deadline=$((SECONDS + ${2:-60}))
  until grep -qs '^run status:' "$out/probe.txt"; do
    grep -qs "^ask option:$option" "$out/probe.txt" &&
      fail "$_step_code" "the question offering \"$option\" was put: $(shown)"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no run card within $seconds s; it showed: $(shown)"
    still_running "$_step_code" "the run did not end"
    sleep 0.1
  done
  run.cards >"$out/card.txt"
}

# Fails unless the last frame drew exactly one run card (a run that ended
# twice draws two).
run.one_card() {
  _next_step
  # A second ending would come within a moment of the first: it is given
  # that moment to show.
  sleep 1
  local cards
  cards=$(run.cards)
  [ "$(printf '%s\n' "$cards" | grep -c .)" = 1 ] || fail "$_step_code" "the run has these cards: $cards"
}

# Waits up to $1 seconds (60) for the workspace's hooks question, read on
# the screen.
hooks.wait() { _next_step; wait_text "$_step_code" "This workspace has hooks" "${1:-60}"; }

# Opens the tool row of tool $1 with one click once it is settled.
tool.open_row() { _next_step; click_settled "$_step_code" "tool row:$1" 20; }

# The first probed label that starts with $1 (empty when none does).
_first_label() { awk -F'\t' -v p="$1" 'index($1, p) == 1 { print $1; exit }' "$out/probe.txt" 2>/dev/null; }

# Clicks the first settled item whose label starts with $1 once (the rest
# of its label says what the window counted), waiting up to $2 s (20).
item.click_prefix() {
  _next_step
  wait_prefix "$_step_code" "$1" "${2:-20}"
  local name
  name=$(_first_label "$1")
  [ -n "$name" ] || fail "$_step_code" "no item starting \"$1\"; it showed: $(shown)"
  click_settled "$_step_code" "$name" 10
}

# Opens the row of tool $1 with one click once it is settled, and waits up
# to 15 s for its card: an item whose label starts with $2, never the long
# text card; the opened card stands still before the step ends.
tool.open_card() {
  _next_step
  local tool="$1" want="$2" row
  wait_prefix "$_step_code" "tool row:$tool" 20
  row=$(_first_label "tool row:$tool")
  click_settled "$_step_code" "$row" 20
  wait_prefix "$_step_code" "$want" 15
  grep -qs "^long text card" "$out/probe.txt" && fail "$_step_code" "the $tool row shows the long text card"
  settled_item "$(_first_label "$want")" "$_step_code" 10
}

# Opens the command list (Ctrl+Shift+P) with the pointer over the window,
# types $1 and runs the command whose row reads $2 with Return.
palette.choose() {
  _next_step
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
  xdotool key ctrl+shift+p
  wait_prefix "$_step_code" "palette query" 10
  sleep 0.2
  xdotool type --delay 60 "$1"
  wait_prefix "$_step_code" "palette row: $2" 10
  xdotool key Return
}

# Reads the prompt box on the screen (OCR of the box alone): a drawn line
# of it containing $1 reads $2, within 20 s.
composer.box_reads() {
  _next_step
  local box_x0 box_y0 box_x1 box_y1
  read -r box_x0 box_y0 box_x1 box_y1 <<<"$(awk -F'\t' '$1 == "prompt box" { print $2, $3, $4, $5; exit }' "$out/probe.txt")"
  [ -n "$box_y1" ] || fail "$_step_code" "no prompt box; it showed: $(shown)"
  ocr_region="$box_x0 $box_y0 $((box_x1 - box_x0)) $((box_y1 - box_y0))"
  wait_line "$_step_code" "$1" "$2" 20
  ocr_region=""
}

# Sends what the prompt box holds now ($1, as it reads) with Ctrl+Enter
# and checks it left the box.
composer.send_held() {
  _next_step
  local shown_as="${1:0:40}"
  settled_item "prompt text:$shown_as" "$_step_code" 20
  settled_item "prompt box" "$_step_code" 30
  click_at "$at_x" "$at_y"
  sleep 0.3
  xdotool keydown ctrl; sleep 0.1; xdotool key Return; sleep 0.05; xdotool keyup ctrl
  wait_gone "$_step_code" "prompt text:$shown_as" 30
}

# Opens a new chat in the project with the rail's "+" and waits for its tile.
chat.new() {
  _next_step
  click_settled "$_step_code" "New agent chat in this project" 20
  settled_item "chat tile:New chat" "$_step_code" 20
}

# Brings the chat of tile $1 to the front.
chat.open_tile() { _next_step; click_settled "$_step_code" "chat tile:$1" 30; }

# Waits up to 30 s for the title bar's Command Center pill to read $1, and
# keeps its probe line in "$out/$2.txt" and a picture of the window in
# "$out/$2.ppm". The picture is taken a moment later (the screen can lag
# the probe by a frame), and the label must still be the same then.
oversight.keep_pill() {
  _next_step
  wait_item "$_step_code" "Command Center: $1" 30
  sleep 0.5
  import -window "$wid" -depth 8 "$out/$2.ppm" 2>/dev/null || fail "$_step_code" "no picture of \"$1\""
  grep -s "^Command Center: $1	" "$out/probe.txt" | head -n 1 >"$out/$2.txt"
  [ -s "$out/$2.txt" ] || fail "$_step_code" "the pill no longer reads \"$1\": $(shown)"
}

# Waits up to $2 seconds (30) for the project's file or folder $1 to be gone.
project.wait_gone() { _next_step; _wait_until "${2:-30}" "$1 did not go" _absent "$ws/$1"; }

# Waits up to $2 seconds (30) for the text $1 to be drawn (read by OCR)
# and clicks the middle of it once.
transcript.click_text() { _next_step; click_text "$_step_code" "$1" "${2:-30}"; }

# Reads only the agent column from here on (a smaller picture reads
# faster), or the whole window again when $1 is "whole".
transcript.read_column() {
  if [ "${1:-}" = whole ]; then ocr_region=""; return 0; fi
  ocr_region=$(awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print $2, 0, w - $2, h; exit }' \
    "$out/probe.txt")
}

# Waits up to $3 seconds (20) until a drawn line containing $1 also reads
# $2 (read by OCR).
transcript.wait_line() { _next_step; wait_line "$_step_code" "$1" "$2" "${3:-20}"; }

# Reads the screen until a drawn line contains $1, for at most $3 seconds
# (10): the reader can miss a small line in one picture. The lines found
# go to "$out/$2" (empty when none was), what the last picture read to
# "$out/screen.txt"; the test judges them.
transcript.keep_line() {
  _next_step
  local deadline=$((SECONDS + ${3:-10}))
  while :; do
    read_screen || fail "$_step_code" "the screen could not be read"
    _ocr line "$1" >"$out/$2" 2>/dev/null
    [ -s "$out/$2" ] || [ "$SECONDS" -ge "$deadline" ] && break
    sleep 0.3
  done
  screen_text >"$out/screen.txt"
}

# Waits up to $2 seconds (10) until two readings of the probe a moment
# apart list the same items whose labels start with $1 (a list that is
# still filling in changes between them).
item.wait_rows_settled() {
  _next_step
  local now last="" deadline=$((SECONDS + ${2:-10}))
  while :; do
    now=$(grep -- "^$1" "$out/probe.txt" 2>/dev/null | cut -f1 | sort | tr '\n' '|')
    [ -n "$now" ] && [ "$now" = "$last" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the \"$1\" rows did not settle within ${2:-10} s: $now"
    still_running "$_step_code" "waiting for the \"$1\" rows"
    last="$now"
    sleep 0.3
  done
}


# Waits up to $3 seconds (20) until the box of item $1 (and 4 pixels
# round it) reads $2, read by OCR as one line: a small picture reads fast.
item.reads() {
  _next_step
  ocr_region=$(awk -F'\t' -v l="$1" '$1 == l { print int($2) - 4, int($3) - 4, int($4 - $2) + 8, int($5 - $3) + 8; exit }' \
    "$out/probe.txt")
  [ -n "$ocr_region" ] || fail "$_step_code" "no $1 to read; it showed: $(shown)"
  ocr_psm=7
  wait_text "$_step_code" "$2" "${3:-20}"
  ocr_region=""
  ocr_psm=11
}

# Moves the window to the screen's corner and makes it as large as the
# screen (1280 x 1024), as a maximised window would be, and waits up to 30 s
# for it to be drawn at that size (its status bar at the new bottom edge).
window.fill_screen() {
  _next_step
  xdotool windowmove "$wid" 0 0
  xdotool windowsize "$wid" 1280 1024
  local deadline=$((SECONDS + 10))
  while :; do
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "$X $Y $WIDTH $HEIGHT" = "0 0 1280 1024" ] && break
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the window stands at $X $Y, $WIDTH x $HEIGHT 10 s after it was moved and sized"
    still_running "$_step_code" "waiting for the window to be moved and sized"
    sleep 0.1
  done
  echo "$X $Y $WIDTH $HEIGHT" >"$out/geometry.txt"
  wait_status_bar "$_step_code" 30
}

# Turns the wheel one notch down with the pointer at ($1, $2), window
# pixels, and waits up to 2 s for the window to draw a frame after it.
pointer.scroll_down() {
  local before
  before=$(frame_count)
  xdotool mousemove "$((X + $1))" "$((Y + $2))" click 5
  local deadline=$((SECONDS + 2))
  while [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
}

# Closes the window with its drawn close control and fails unless it
# ended well (status 0), so a second start follows a clean end.
window.close_cleanly() {
  _next_step
  close_window "$_step_code"
  [ "$(cat "$out/exit_code.txt")" = "0" ] ||
    fail "$_step_code" "the window ended with status $(cat "$out/exit_code.txt")"
}
