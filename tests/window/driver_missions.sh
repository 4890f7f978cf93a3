# The missions area as the operator meets it: the conductor's questions in
# the chat, the chat's mission strip and campaign card, the Missions tab
# with its Campaigns list, and the mission board. Sourced by
# window_script_lib.sh; every step fails with its own code, as the
# library's steps do.

# The chat's saved texts and the missions' states, for failure messages.
missions._saved() {
  cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | grep -o '"\(text\|result\)": ".\{0,300\}' | tail -n 40
  echo "; missions: $(grep -o '"\(status\|summary\|kind\)": "[^"]*"' "$ws/.mossvane/brain/quests.json" 2>/dev/null |
    tr '\n' ' ')"
}

# Waits up to $2 seconds (60) until a saved chat of the project holds $1;
# a miss says what the chat said last and where the missions stand.
missions.wait_saved() {
  _next_step
  local text="$1" seconds="${2:-60}" deadline=$((SECONDS + ${2:-60}))
  until grep -qsF -- "$text" "$ws"/.mossvane/sessions/*.json; do
    still_running "$_step_code" "the campaign stopped before \"$text\""
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "the chat never said \"$text\" within $seconds s; saved: $(missions._saved)"
    sleep 0.3
  done
}

# Waits up to $3 seconds (60) until the brain's store file $1
# ("campaigns.json", "quests.json") matches the extended expression $2,
# and keeps a copy of it as "$out/$1".
missions.wait_store() {
  _next_step
  local file="$ws/.mossvane/brain/$1" deadline=$((SECONDS + ${3:-60}))
  until grep -Eqs -- "$2" "$file"; do
    still_running "$_step_code" "waiting for $1 to hold $2"
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "$1 did not hold $2 within ${3:-60} s: $(cat "$file" 2>/dev/null); shown: $(shown)"
    sleep 0.2
  done
  cp "$file" "$out/$1"
}

# The box of the probed items whose names begin with $1 and $2, from the
# first's top to the second's bottom plus $3 pixels, and from x $4 (the
# first's left when empty) to x $5 (the window's right when empty): as
# "x y w h" for `ocr_region`.
missions._box_of() {
  awk -F'\t' -v a="$1" -v b="$2" -v more="$3" -v left="${4:-}" -v right="${5:-$WIDTH}" '
    index($1, a) == 1 && top == "" { if (left == "") left = int($2) - 4; top = $3 }
    index($1, b) == 1 && bottom == "" { bottom = $5 }
    END { if (top != "" && bottom != "") print left, int(top) - 4, right - left, int(bottom - top) + 8 + more }' \
    "$out/probe.txt"
}

# The agent column, right of the prompt box's left edge, as an OCR region.
missions._agent_column() {
  awk -F'\t' -v w="$WIDTH" -v h="$HEIGHT" '$1 == "prompt box" { print int($2), 0, w - int($2), h; exit }' \
    "$out/probe.txt"
}

# Answers the question in the chat with its option $1: waits up to $2
# seconds (60) for it, reads it on the screen and clicks it there once,
# and checks the question is gone.
missions.answer() {
  _next_step
  local option="$1"
  wait_item "$_step_code" "ask option:$option" "${2:-60}"
  settled_item "ask option:$option" "$_step_code" 20
  ocr_region=$(missions._agent_column)
  click_text "$_step_code" "$option" 30
  ocr_region=""
  wait_gone "$_step_code" "ask option:$option" 20
}

# Reads the chat's mission strip: waits up to $1 seconds until its header
# line (badge, focus and state) and the line below it show every text
# after it.
missions.strip_reads() {
  _next_step
  local seconds="$1"
  shift
  wait_item "$_step_code" "mission card header" "$seconds"
  missions._texts_at "$seconds" missions._strip_box "$@"
}

# The strip's header line and the line below it, as "x y w h".
missions._strip_box() {
  awk -F'\t' '$1 == "mission card header" { print int($2), int($3) - 2, int($4 - $2), int($5 - $3) + 40; exit }' \
    "$out/probe.txt"
}

# Waits up to $1 seconds until every text after $2 is drawn in one reading
# of the part of the window that the function $2 prints ("x y w h"), taken
# from the probe again for every reading: a card in the chat can still move
# after it stood still for two frames (the chat keeps to its end as rows
# come below it), and a place taken once would then read beside it.
missions._texts_at() {
  local seconds="$1" deadline=$((SECONDS + $1)) box="$2" missing text
  shift 2
  while :; do
    still_running "$_step_code" "waiting for \"$*\" to be drawn"
    missing="$1"
    ocr_region=$("$box")
    if [ -n "$ocr_region" ] && read_screen; then
      missing=""
      for text in "$@"; do
        _ocr find "$text" >/dev/null || { missing="$text"; break; }
      done
    fi
    [ -n "$missing" ] || break
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" \
      "\"$missing\" was not drawn where the probe places it within $seconds s; it read: $(screen_text) (picture: $out/screen.pgm)"
    sleep 0.2
  done
  ocr_region=""
}

# Reads the chat's campaign card: its state pill `campaign state:$1`, and
# every text after it drawn between its caption and its missions line.
missions.card_reads() {
  _next_step
  settled_item "campaign state:$1" "$_step_code" 30
  shift
  missions._texts_at 20 missions._card_box "$@"
}

# The campaign card from its caption to under its missions line.
missions._card_box() { missions._box_of "campaign caption:" "campaign missions:" 26; }

# Opens the Missions tab from the rail, unless it is open already (a second
# click on its rail button would close it; a window started again may
# bring the tab back open). The rail is settled first: the tab, when open,
# is drawn in the same frames.
missions.open_tab() {
  _next_step
  settled_item "Missions" "$_step_code" 20
  [ -n "$(centre "Campaigns mode")" ] || click_at "$at_x" "$at_y"
  settled_item "Campaigns mode" "$_step_code" 10
}

# Shows the tab's Campaigns list and waits for the row of campaign $1.
missions.campaigns() {
  missions.open_tab
  # The tab may come back showing the board.
  [ -n "$(centre "Campaign row $1")" ] || click_settled "$_step_code" "Campaigns mode" 10
  settled_item "Campaign row $1" "$_step_code" 20
}

# The probed item $1's box and the box of the view it is drawn in
# ("x0 y0 x1 y1 vx0 vy0 vx1 vy1"), empty when it is not drawn.
missions._box_and_view() {
  awk -F'\t' -v n="$1" '$1 == n && NF >= 11 { print int($2), int($3), int($4), int($5), int($8), int($9), int($10), int($11); exit }' \
    "$out/probe.txt" 2>/dev/null
}

# Whether the box "x0 y0 x1 y1 vx0 vy0 vx1 vy1" stands whole inside its
# view, or, taller than the view, starts in its upper half.
_in_view() { [ "$2" -ge "$6" ] && { [ "$4" -le "$8" ] || { [ $(($4 - $2)) -gt $(($8 - $6)) ] && [ $((2 * ($2 - $6))) -le $(($8 - $6)) ]; }; }; }

# Turns the wheel over the view that holds the item $1 (the Campaigns list
# at a small size), a notch at a time as a person would, until the item
# stands whole inside it (an item taller than the view: its top in the
# view's upper half) within 40 notches, and waits for it to settle.
missions.scroll_to() {
  _next_step
  local name="$1" try box notch before
  settled_item "$name" "$_step_code" 20
  for try in $(seq 1 40); do
    box=$(missions._box_and_view "$name")
    [ -n "$box" ] || fail "$_step_code" "$name went while scrolling to it; the window shows: $(shown)"
    _in_view $box && break
    set -- $box
    notch=5
    [ "$2" -lt "$6" ] && notch=4
    before=$(frame_count)
    xdotool mousemove "$((X + ($5 + $7) / 2))" "$((Y + ($6 + $8) / 2))" click "$notch"
    local deadline=$((SECONDS + 5))
    while [ "$(frame_count)" = "$before" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
    sleep 0.1
  done
  box=$(missions._box_and_view "$name")
  [ -n "$box" ] && _in_view $box ||
    fail "$_step_code" "$name stays out of its view ($box) after 40 notches of the wheel"
  settled_item "$name" "$_step_code" 10
}

# Reads the Campaigns list on the screen: campaign $1 under group header
# $2, its row reading every text after that. The header and the row are
# each scrolled into view first.
missions.campaign_row() {
  local title="$1" group="$2" right
  shift 2
  missions.campaigns "$title"
  right=$(awk -F'\t' '$1 == "Campaigns mode" { print int($4) + 4; exit }' "$out/probe.txt")
  missions.scroll_to "Campaign group $group"
  ocr_region="0 0 $right $HEIGHT"
  wait_text "$_step_code" "$group" 30
  missions.scroll_to "Campaign card $title"
  ocr_region=$(missions._box_of "Campaign row $title" "Campaign progress $title" 0 0 "$right")
  wait_texts "$_step_code" 20 "$title" "$@"
  ocr_region=""
}

# Waits up to 20 s until campaign $1's card in the Campaigns list holds its
# state chip "Chip $2" (the window's own list of its items: the small
# tinted chip of a narrow card does not read reliably on the screen).
missions.row_state_is() {
  _next_step
  local deadline=$((SECONDS + 20))
  until awk -F'\t' -v c="Campaign card $1" -v w="Chip $2" '
      $1 == c { x0 = $2; y0 = $3; x1 = $4; y1 = $5 }
      $1 == w { cx[++n] = ($2 + $4) / 2; cy[n] = ($3 + $5) / 2 }
      END { for (i = 1; i <= n; ++i) if (cx[i] >= x0 && cx[i] <= x1 && cy[i] >= y0 && cy[i] <= y1) exit 0; exit 1 }' \
    "$out/probe.txt" 2>/dev/null; do
    still_running "$_step_code" "waiting for $1's chip $2"
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "the card of $1 shows no chip $2; the window shows: $(shown)"
    sleep 0.1
  done
}

# Waits up to $2 seconds (30) for the first item whose label starts with
# $1 to settle in the chat and, when the chat has left it below its view
# (it no longer keeps to its end once the operator opened a row above),
# goes down to it with the chat's jump button, as the operator would;
# fails unless it then stands whole inside the view.
missions.chat_down_to() {
  _next_step
  local name box deadline
  wait_prefix "$_step_code" "$1" "${2:-30}"
  name=$(_first_label "$1")
  settled_item "$name" "$_step_code" "${2:-30}"
  box=$(missions._box_and_view "$name")
  if [ -z "$box" ] || ! _in_view $box; then
    click_settled "$_step_code" "Jump to the latest message" 10
    deadline=$((SECONDS + 10))
    until box=$(missions._box_and_view "$(_first_label "$1")") && [ -n "$box" ] && _in_view $box; do
      [ "$SECONDS" -lt "$deadline" ] ||
        fail "$_step_code" "$1… stays out of the chat's view ($box) after its jump button; the window shows: $(shown)"
      still_running "$_step_code" "going down to $1"
      sleep 0.1
    done
  fi
  settled_item "$(_first_label "$1")" "$_step_code" 10
}

# Clicks the Campaigns list's button $1 ("Start", "Resume", "Ship", ...)
# of campaign $2 once, scrolled into view first.
missions.click_campaign() {
  missions.scroll_to "$1 campaign $2"
  item.click "$1 campaign $2"
}

# Starts the window and has the agent plan "Two files" in the chat; the
# plan's card comes in below the fold and the operator goes down to it.
missions.plan_in_chat() {
  window.start
  chat.dismiss_console_card
  composer.send "Plan adding one.txt and two.txt as a campaign"
  chat.wait_saved "press Start when you want it run"
  item.click "Jump to the latest message"
  # The view moves once the window has taken the click: a busy machine can
  # draw a few more frames of the old place first, and a click on the card
  # meanwhile would land where it no longer is.
  item.wait_gone "Jump to the latest message" 20
}

# Right after $1 (Start or Resume) was clicked on campaign $2's row, clicks
# again where it was, as a double click would, and waits up to 20 s for the
# row to settle with the greyed button that holds that place; fails when
# Cancel or Delete lies under the pointer, or a deletion is being asked.
missions.click_again_where() {
  _next_step
  local x="$at_x" y="$at_y" under deadline=$((SECONDS + 20))
  click_at "$x" "$y"
  while :; do
    still_running "$_step_code" "waiting for the row of $2 to settle after $1"
    under=$(awk -F'\t' -v x="$x" -v y="$y" -v t=" campaign $2" \
      'index($1, t) && $2 <= x && x <= $4 && $3 <= y && y <= $5 { print $1 "\t" $6; exit }' "$out/probe.txt")
    case "$under" in
      "Cancel campaign $2"* | "Delete campaign $2"*) fail "$_step_code" "${under%%	*} lies where $1 was clicked" ;;
      "Start campaign $2	0") break ;;
    esac
    [ "$SECONDS" -lt "$deadline" ] || fail "$_step_code" "no greyed button where $1 was; under the pointer: $under"
    sleep 0.05
  done
  item.absent "Confirm delete campaign" "the second click where $1 was asked to delete the campaign"
}

# Shows the Missions tab's board as Kanban columns, with the missions'
# sidebar (its column filters) beside it.
board.open_kanban() {
  missions.open_tab
  [ -n "$(centre "Column chip Done")" ] || click_settled "$_step_code" "Missions mode" 10
  click_settled "$_step_code" "Kanban" 15
}

# Double-clicks the settled Kanban card of mission $1, as a hand would to
# open its detail.
board.open_card() {
  _next_step
  settled_item "Kanban card $1" "$_step_code" 10
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  sleep 0.3
  xdotool click --repeat 2 --delay 90 1
}

# Waits up to $3 seconds (30) for the Kanban card of mission $1 to stand
# in the column whose heading starts with $2 (a column is 190 pixels wide
# from its heading's left), and reads the mission's name on the card.
board.wait_card() {
  _next_step
  local name="$1" column="$2" seconds="${3:-30}" deadline=$((SECONDS + ${3:-30})) in=""
  while :; do
    still_running "$_step_code" "waiting for the card $name"
    in=$(awk -F'\t' -v card="Kanban card $name" -v col="Kanban column $column" '
      index($1, "Kanban column ") == 1 { left[$1] = $2 }
      $1 == card { x = ($2 + $4) / 2 }
      END { for (c in left) if (index(c, col) == 1 && x != "" && x >= left[c] && x <= left[c] + 190) { print c; exit } }' \
      "$out/probe.txt")
    [ -n "$in" ] && break
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$_step_code" "no card $name in the column $column within $seconds s; the window shows: $(shown)"
    sleep 0.2
  done
  ocr_region=$(awk -F'\t' -v card="Kanban card $name" '$1 == card { print int($2), int($3), int($4 - $2), int($5 - $3); exit }' \
    "$out/probe.txt")
  wait_text "$_step_code" "$name" 20
  ocr_region=""
}

# The Agents tab: scrolls its list with the wheel, as a person would, until
# the card of agent $1 stands inside the window (at most 40 notches), and
# waits for it to settle.
agents.scroll_to_card() {
  _next_step
  local name="$1" lx ly try
  settled_item "Agent card $name" "$_step_code" 20
  read -r lx ly <<<"$(centre "Agent card Lead")"
  for try in $(seq 1 40); do
    set -- $(awk -F'\t' -v n="Agent card $name" '$1 == n { print $3, $5; exit }' "$out/probe.txt")
    [ -n "${2:-}" ] && [ "$2" -lt "$((HEIGHT - 60))" ] && [ "$1" -gt 60 ] && break
    xdotool mousemove "$((X + lx))" "$((Y + HEIGHT / 2))" click 5
    sleep 0.2
  done
  settled_item "Agent card $name" "$_step_code" 10
}

# The blueprint canvas of the Missions tab.
# Rests the pointer on the rail, so nothing on the canvas is hovered.
board.pointer_away() { xdotool mousemove "$((X + 20))" "$((Y + HEIGHT - 60))"; }

# Turns the wheel $2 notches up (zooming in) over the blueprint card $1,
# then rests the pointer away and waits for the card to settle.
board.wheel_on_card() {
  _next_step
  local cx cy
  read -r cx cy <<<"$(centre "Blueprint card $1")"
  [ -n "$cx" ] || fail "$_step_code" "no blueprint card $1 to zoom on; the window shows: $(shown)"
  xdotool mousemove "$((X + cx))" "$((Y + cy))"
  sleep 0.3
  for _ in $(seq "$2"); do
    xdotool click 4
    sleep 0.05
  done
  board.pointer_away
  settled_item "Blueprint card $1" "$_step_code" 15
}

# Drags the blueprint card $1 by ($2, $3) pixels in six small steps
# (relative moves: an absolute one is not seen by the window while it
# holds the pointer), and waits for the card to stand elsewhere.
board.drag_card() {
  _next_step
  local name="Blueprint card $1" dx=$(($2 / 6)) dy=$(($3 / 6)) before cx cy deadline
  settled_item "$name" "$_step_code" 15
  before="$at_x $at_y"
  xdotool mousemove "$((X + at_x))" "$((Y + at_y))"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  for _ in 1 2 3 4 5 6; do
    xdotool mousemove_relative -- "$dx" "$dy"
    sleep 0.1
  done
  sleep 0.2
  xdotool mouseup 1
  board.pointer_away
  deadline=$((SECONDS + 10))
  until [ "$(centre "$name")" != "$before" ] || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.1; done
  [ "$(centre "$name")" != "$before" ] || fail "$_step_code" "the dragged card stayed at $before"
  settled_item "$name" "$_step_code" 10
}

# Opens the blueprint card $1's menu with a right click and picks its
# entry ending in $2.
board.card_menu() {
  _next_step
  local entry="" deadline
  settled_item "Blueprint card $1" "$_step_code" 10
  click_at "$at_x" "$at_y" 3
  deadline=$((SECONDS + 10))
  until [ -n "$entry" ] || [ "$SECONDS" -ge "$deadline" ]; do
    entry=$(awk -F'\t' -v want="$2" '$1 ~ /^Menu / && substr($1, length($1) - length(want) + 1) == want { print $1; exit }' \
      "$out/probe.txt" 2>/dev/null)
    [ -n "$entry" ] || sleep 0.1
  done
  [ -n "$entry" ] || fail "$_step_code" "no $2 in the card's menu; it showed: $(shown)"
  click_settled "$_step_code" "$entry" 10
}

# Waits until each blueprint card named after it stands still (10 s each).
board.settle_cards() {
  _next_step
  local name
  for name in "$@"; do settled_item "Blueprint card $name" "$_step_code" 10; done
}

# Keeps a copy of the product's state and of git's status as they are now
# in "$out/$1" (the state while a question waits, say).
missions.keep_state() {
  _next_step
  mkdir -p "$out/$1"
  cp -r "$ws/.mossvane" "$out/$1/" || fail "$_step_code" "the product's state could not be copied"
  git -C "$ws" status --porcelain >"$out/$1/status.txt"
}

# Reads text $2 inside the settled item $1 (2 pixels in from its sides, 1
# from its top and bottom, past an outline the reader would take for
# letters).
missions.item_reads() {
  _next_step
  settled_item "$1" "$_step_code" 20
  ocr_region=$(awk -F'\t' -v n="$1" '$1 == n { print int($2) + 2, int($3) + 1, int($4 - $2) - 4, int($5 - $3) - 2; exit }' \
    "$out/probe.txt")
  wait_text "$_step_code" "$2" 20
  ocr_region=""
}

# The Missions tab's sidebar right edge, in `sidebar_right`.
missions._sidebar_right() { sidebar_right=$(awk -F'\t' '$1 == "Missions mode" { print int($4) + 4; exit }' "$out/probe.txt"); }

# Shows the finished missions too: the sidebar's Done filter, read and
# clicked on the screen among the column chips.
board.show_done() {
  missions.open_tab
  [ -n "$(centre "Column chip Done")" ] || click_settled "$_step_code" "Missions mode" 10
  settled_item "Column chip Archived" "$_step_code" 10
  missions._sidebar_right
  ocr_region=$(missions._box_of "Column chip Hailing" "Column chip Archived" 0 0 "$sidebar_right")
  click_text "$_step_code" "Done" 20
  ocr_region=""
}

# Reads the sidebar's row of mission $1: every text after it drawn there.
board.mission_row_reads() {
  _next_step
  local name="$1"
  shift
  settled_item "Mission row $name" "$_step_code" 20
  missions._sidebar_right
  ocr_region=$(missions._box_of "Mission row $name" "Mission row $name" 0 0 "$sidebar_right")
  wait_texts "$_step_code" 20 "$name" "$@"
  ocr_region=""
}

# Reads text $1 anywhere in the Missions tab's sidebar.
board.sidebar_reads() {
  _next_step
  missions._sidebar_right
  ocr_region="0 0 $sidebar_right $HEIGHT"
  wait_text "$_step_code" "$1" 20
  ocr_region=""
}

# Reads the blueprint's box of campaign $1 (its header right of its fold
# toggle, whose glyph the reader takes for letters, up to the right of its
# card $2): every text after them drawn there.
board.campaign_box_reads() {
  _next_step
  local title="$1" card="$2" card_right toggle_right
  shift 2
  settled_item "Blueprint card $card" "$_step_code" 20
  settled_item "Blueprint toggle $title" "$_step_code" 20
  card_right=$(awk -F'\t' -v n="Blueprint card $card" '$1 == n { print int($4); exit }' "$out/probe.txt")
  toggle_right=$(awk -F'\t' -v n="Blueprint toggle $title" '$1 == n { print int($4) + 2; exit }' "$out/probe.txt")
  ocr_region=$(missions._box_of "Blueprint toggle $title" "Blueprint toggle $title" 0 "$toggle_right" "$card_right")
  wait_texts "$_step_code" 20 "$title" "$@"
  ocr_region=""
}

# Reads the title of the blueprint card of mission $1 in its title strip,
# inside the card's outline.
board.card_title_reads() {
  _next_step
  settled_item "Blueprint card $1" "$_step_code" 20
  ocr_region=$(awk -F'\t' -v n="Blueprint card $1" '$1 == n { print int($2) + 4, int($3) + 2, int($4 - $2) - 8, 19; exit }' \
    "$out/probe.txt")
  wait_text "$_step_code" "$1" 20
  ocr_region=""
}
