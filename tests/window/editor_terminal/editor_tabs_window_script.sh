#!/usr/bin/env bash
# Drives the editor tabs of the real window over a restored C++ and
# markdown pair: opens a third file from the Files tab, types and saves it
# and closes it with Ctrl+W; types into the C++ tab and saves with Ctrl+S; rewrites
# the clean file from outside and waits for the tab to follow; types again,
# rewrites the file and waits for the conflict question's tinted backdrop,
# dismisses it with Escape and saves the local text; types once more, waits
# for the recovery snapshot and kills the program; starts it again and
# takes a screenshot with the restored text marked unsaved; closes it.
# Every wait has a deadline.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
file="$ws/src/main.cpp"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# Counts the pixels of colour $2 (fuzz 10 %) in a fresh screenshot $1,
# within the editor's text rows (below the tab strip and the header, left
# of the agent column).
count_colour() {
  import -window "$wid" -depth 8 "$out/$1.ppm" || fail 20 "screenshot of window $wid failed"
  convert "$out/$1.ppm" -crop "$((WIDTH * 62 / 100))x$((HEIGHT * 40 / 100))+0+$((HEIGHT * 16 / 100))" +repage \
    -alpha set -fuzz 10% +transparent "$2" -alpha extract -format "%[fx:round(mean*w*h)]" info: 2>/dev/null
}
# The mean brightness (0-1000) of a fresh screenshot $1.
brightness() {
  import -window "$wid" -depth 8 "$out/$1.ppm" || fail 20 "screenshot of window $wid failed"
  convert "$out/$1.ppm" -colorspace Gray -format "%[fx:round(mean*1000)]" info: 2>/dev/null
}
# Pixels of exactly the unsaved mark's amber (fuzz 3 %: the file tree's
# folders are a nearby yellow) above the text: the tab strip and the
# header row.
count_unsaved_mark() {
  import -window "$wid" -depth 8 "$out/$1.ppm" || fail 20 "screenshot of window $wid failed"
  convert "$out/$1.ppm" -crop "$((WIDTH * 62 / 100))x$((HEIGHT * 16 / 100))+0+0" +repage \
    -alpha set -fuzz 3% +transparent "#D8A200" -alpha extract -format "%[fx:round(mean*w*h)]" info: 2>/dev/null
}
# Whether a fresh screenshot $1's brightness is more than 20 % away from $2
# (the dialog's backdrop tints the whole window).
tinted() {
  local b
  b=$(brightness "$1")
  [ "$b" -gt "$(($2 * 120 / 100))" ] || [ "$b" -lt "$(($2 * 80 / 100))" ]
}
# Waits up to $2 s until the shell test $3 holds; code $1 and reason $4 otherwise.
wait_until() {
  local code="$1" deadline=$((SECONDS + $2))
  while ! eval "$3"; do
    still_running "$code" "$4"
    [ "$SECONDS" -lt "$deadline" ] || fail "$code" "$4 within $2 s"
    sleep 0.3
  done
}
click_editor_text() {
  xdotool mousemove "$((X + WIDTH * 2 / 5))" "$((Y + HEIGHT / 2))"
  sleep 0.2
  xdotool click 1
  sleep 0.3
}

wait_status_bar 11 30
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
wait_until 12 30 '[ "$(count_colour coloured "#569CD6")" -gt 100 ]' "the C++ tab was never coloured"
sleep 0.5
keywords=$(count_colour coloured "#569CD6")

[ "$(count_unsaved_mark clean)" -lt 5 ] || fail 12 "a clean tab shows the unsaved mark"

# A file opened from the Files tab (its row below .mossvane, src,
# .mcp.json and README.md) takes typing and Ctrl+S; Ctrl+W then closes the
# saved tab and the C++ tab is in front again.
xdotool mousemove "$((X + 133))" "$((Y + 192))"
sleep 0.2
xdotool click 1
sleep 1.0
click_editor_text
xdotool type --delay 20 "files_tab_marker "
sleep 0.3
xdotool key ctrl+s
wait_until 24 40 'grep -q files_tab_marker "$ws/zz_notes.txt"' "the file opened from the Files tab was not saved"
sleep 0.5
xdotool key ctrl+w
wait_until 25 40 '[ "$(count_colour back "#569CD6")" -gt 100 ]' "the C++ tab did not come back in front"

# Typing and Ctrl+S write the file.
click_editor_text
xdotool type --delay 20 "int saved_marker = 1;"
xdotool key Return
sleep 0.3
xdotool key ctrl+s
wait_until 13 40 'grep -q saved_marker "$file"' "Ctrl+S did not write the file"

# Another program rewrites the clean file: the tab follows (the keyword
# colour goes; what is left of it belongs to the file tree's icons).
printf 'plain words only\nnothing to colour\n' >"$file.new" && mv "$file.new" "$file"
wait_until 14 40 '[ "$(count_colour followed "#569CD6")" -lt "$((keywords / 4))" ]' "the clean tab did not follow the disk"

# Unsaved edits and a rewrite: the conflict question tints the window.
click_editor_text
xdotool type --delay 20 "local_edit "
sleep 1.0
before=$(brightness before)
printf 'agent text\n' >"$file.new" && mv "$file.new" "$file"
wait_until 15 40 'tinted asked "$before"' "no conflict question appeared"
# Dismissed, the disk text is acknowledged; the next save writes the edits.
xdotool key Escape
wait_until 16 40 '! tinted answered "$before"' "the question did not close"
xdotool key ctrl+s
wait_until 17 40 'grep -q local_edit "$file"' "the local text was not saved after the question"
grep -q "agent text" "$file" && fail 17 "the save kept the other program's text"

# Unsaved text, its snapshot, then a crash.
click_editor_text
xdotool type --delay 20 "crash_marker "
wait_until 18 40 'grep -rqs crash_marker "$ws/.mossvane/editor-recovery"' "no recovery snapshot was written"
kill -9 "$pid"
wait "$pid" 2>/dev/null

"$app" "$ws" >>"$out/app.log" 2>&1 &
pid=$!
find_window
wait_status_bar 21 30
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
wait_until 22 40 '[ "$(count_unsaved_mark restored)" -gt 10 ]' "the restored tab shows no unsaved mark"
grep -q crash_marker "$file" && fail 22 "the restored text reached the file without a save"

close_window 23
exit 0
