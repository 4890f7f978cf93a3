#!/usr/bin/env bash
# The window at its default size and then at its least size (720 x 540),
# under the virtual X server xvfb-run started: at each, a prompt goes out
# and the reply is read from the screen once the probe shows it drawn
# whole, the Account Manager and the Add a capability window are opened
# and closed by their own controls, every tab of the rail is opened in
# turn, Settings opens and closes, and Change Review shows the project's
# untracked file. The window's list of labelled items and runs of text at
# each of these moments is kept as "$out/<moment>-<size>.txt" for the test
# to judge (what overlaps, what runs past its frame). Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Last, a second prompt draws a long answer; once it is saved the
# conversation is scrolled up with the wheel so the jump to the latest
# message shows, and that moment is kept ("scrolled": what stands under the
# button) before the button brings the view back to its end, at the least
# size and again at the default one.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, the reply at the default size and the reply at the least size,
# the prompt for the long answer and the answer's last words.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; reply_default="$5"; reply_least="$6"
long_prompt="$7"; long_last="$8"

. "$(dirname "$0")/../window_script_lib.sh"
# The probe lists every run of drawn text too, for the overlap check.
export MOSSVANE_TEST_PROBE_TEXTS=1
window.start

# Keeps the items of the last frame drawn as moment $1 at size $2.
keep() { probe.copy "$out/$1-$2.txt"; echo "$WIDTH $HEIGHT" >"$out/size-$2.txt"; }

# The top of the reply $1 when every word of it is drawn whole inside the
# conversation's band (from the probe file's runs of text, read once from
# $2): nothing when a word is still to be revealed, is cut at the band's
# edge or stands outside it.
reply_top() {
  awk -F'\t' -v want="$(tr -d ' ' <<<"$1")" '
    $1 == "transcript area" { bx0 = $2; by0 = $3; bx1 = $4; by1 = $5 }
    $1 == "#text" { n++; x0[n] = $2; y0[n] = $3; x1[n] = $4; y1[n] = $5
      cx0[n] = $6; cy0[n] = $7; cx1[n] = $8; cy1[n] = $9; w[n] = $12 }
    END {
      s = ""
      for (i = 1; i <= n; i++) {
        whole = x0[i] >= cx0[i] - 1 && x1[i] <= cx1[i] + 1 && y0[i] >= cy0[i] - 1 && y1[i] <= cy1[i] + 1
        inside = x0[i] >= bx0 - 1 && x1[i] <= bx1 + 1 && y0[i] >= by0 - 1 && y1[i] <= by1 + 1
        if (!whole || !inside) continue
        t = w[i]; gsub(/ /, "", t)
        at[++m] = length(s) + 1; top[m] = y0[i]; s = s t
      }
      k = index(s, want)
      if (k == 0) exit
      for (j = m; j >= 1; j--) if (at[j] <= k) { print top[j]; exit }
    }' <<<"$2"
}

# Waits (code $1, at most $3 s) until the reply $2 is drawn whole inside the
# conversation's band and stands at the same place in two frames the window
# drew (or in its last frame, once it sleeps): its reveal has ended and the
# view has stopped moving, so the screen read after it finds it whole.
wait_reply_drawn() {
  local code="$1" reply="$2" deadline=$((SECONDS + $3))
  local snapshot frame top seen_frame="" seen_top="" seen_since=$SECONDS
  while [ "$SECONDS" -lt "$deadline" ]; do
    still_running "$code" "waiting for \"$reply\" to be drawn whole"
    snapshot=$(cat "$out/probe.txt" 2>/dev/null)
    frame=$(awk -F'\t' '$1 == "#frame" { print $2; exit }' <<<"$snapshot")
    top=$(reply_top "$reply" "$snapshot")
    if [ -n "$top" ] && [ "$top" = "$seen_top" ] &&
      { [ "$frame" != "$seen_frame" ] || [ "$SECONDS" -gt $((seen_since + 1)) ]; }; then
      return 0
    fi
    if [ "$top" != "$seen_top" ]; then
      seen_top="$top"
      seen_frame="$frame"
      seen_since=$SECONDS
    fi
    sleep 0.05
  done
  fail "$code" "\"$reply\" was not drawn whole inside the conversation within $3 s; it drew: $(grep '^#text' "$out/probe.txt" | cut -f12 | tr '\n' '|' | head -c 2000)"
}

# One pass at the window's present size, named $1, whose reply is $3;
# codes from $2 on.
look_at_size() {
  local size="$1" code="$2" reply="$3"
  composer.send "$prompt"
  wait_reply_drawn "$((code + 1))" "$reply" 30
  # Read from the conversation's band: read in the picture of the whole
  # window, the reply's full stop is now and then lost among the rest.
  ocr_region=$(awk -F'\t' '$1 == "transcript area" { print int($2), int($3), int($4 - $2), int($5 - $3); exit }' \
    "$out/probe.txt")
  wait_text "$((code + 1))" "$reply" 30
  ocr_region=""
  keep chat "$size"

  click_settled "$((code + 2))" "profile-button" 20
  click_settled "$((code + 2))" "Account Manager" 10
  settled_item "Done" "$((code + 3))" 20
  # Its title is read from its own title strip, left of Done: at the least
  # size the strip stands against the window's own title bar.
  ocr_region=$(awk -F'\t' '$1 == "Done" { print 0, int($3) - 8, int($2), int($5 - $3) + 16; exit }' "$out/probe.txt")
  wait_text "$((code + 3))" "Account Manager" 10
  ocr_region=""
  keep accounts "$size"
  click_at "$at_x" "$at_y"
  wait_gone "$((code + 4))" "Done" 10

  click_settled "$((code + 5))" "Skills" 20
  click_settled "$((code + 5))" "+ Add capability" 20
  settled_item "Capability source" "$((code + 6))" 20
  wait_text "$((code + 6))" "Add a capability" 10
  keep capability "$size"
  # The window's own close cross: the "Close" item in its title strip (the
  # window is drawn over the panels, so its items come last).
  local cross
  cross=$(awk -F'\t' '$1 == "Add a capability window" { x0 = $2; y0 = $3; x1 = $4; y1 = $5 }
    $1 == "Close" { c[++n] = $0 }
    END { for (i = n; i >= 1; --i) { split(c[i], f, "\t");
      if (f[2] >= x0 && f[4] <= x1 && f[3] >= y0 && f[5] <= y0 + 48) { print int((f[2] + f[4]) / 2), int((f[3] + f[5]) / 2); exit } } }' \
    "$out/probe.txt")
  echo "$size: the close cross of Add a capability at $cross" >&2
  [ -n "$cross" ] || fail "$((code + 7))" "no close cross inside the Add a capability window; it showed: $(shown)"
  click_at $cross
  wait_gone "$((code + 7))" "Capability source" 10
  # Every tab of the rail, each kept once the window has drawn two frames
  # after the click (the first may still show the tab before).
  local tab before deadline
  for tab in Files Search Memory Artifacts Agents Missions Extensions; do
    settled_item "$tab" "$((code + 10))" 20
    before=$(frame_count)
    click_at "$at_x" "$at_y"
    deadline=$((SECONDS + 10))
    until [ "$(frame_count)" -gt $((before + 2)) ] 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
      still_running "$((code + 10))" "the $tab tab was not drawn"
      sleep 0.05
    done
    [ "$(frame_count)" -gt $((before + 2)) ] || fail "$((code + 10))" "no frame drawn after the $tab tab's click"
    keep "tab-$tab" "$size"
  done

  click_settled "$((code + 8))" "SourceControl" 10

  # Settings, opened from the rail and closed with Escape.
  click_settled "$((code + 10))" "settings_button" 20
  settled_item "nav:Data & Backup" "$((code + 10))" 20
  keep settings "$size"
  xdotool key Escape
  wait_gone "$((code + 10))" "nav:Data & Backup" 10

  # Change Review of the project's one untracked file.
  click_settled "$((code + 9))" "Review" 20
  settled_item "Card worktree notes.txt" "$((code + 9))" 20
  sleep 0.5
  keep review "$size"
}

# Scrolled up in the long answer at the window's present size, named $1
# (the next step's code): five notches of the wheel over the conversation, some hundred
# points, well clear of its end.
scrolled_up() {
  _next_step
  local size="$1" code="$_step_code" area
  area=$(centre "transcript area")
  [ -n "$area" ] || fail "$code" "no transcript area; it showed: $(shown)"
  set -- $area
  xdotool mousemove "$((X + $1))" "$((Y + $2))"
  sleep 0.3
  xdotool click --repeat 5 --delay 60 4
  settled_item "Jump to the latest message" "$code" 10
  keep scrolled "$size"
  click_at "$at_x" "$at_y"
  wait_gone "$code" "Jump to the latest message" 10
}

look_at_size default 11 "$reply_default"
default_width=$WIDTH; default_height=$HEIGHT
_step_code=29
window.resize 720 540
look_at_size least 31 "$reply_least"
_step_code=40
composer.send "$long_prompt"
chat.wait_saved "$long_last" 60
scrolled_up least
window.resize "$default_width" "$default_height"
scrolled_up default
window.close
