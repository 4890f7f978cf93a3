#!/usr/bin/env bash
# Drives the editor of the real window: waits for the chrome, opens the
# Files tab, lets the highlight thread colour the restored file and saves a screenshot; clicks
# into the text, types a line, presses Ctrl+F, types the query and saves a
# second screenshot; then closes the window. Every wait has a deadline.
# Arguments: the program, the workspace folder, the output folder, the
# configuration folder.
set -u
app="$1"; ws="$2"; out="$3"; config="$4"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

wait_status_bar 11 30
# The rail's first tab (Files) puts the editor in the main area; the file
# is read on a job and coloured by its own thread.
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
# Until the keyword blue shows (the highlight thread starts with the view).
coloured=""
deadline=$((SECONDS + 30))
while [ -z "$coloured" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 12 "the file was never coloured"
  sleep 0.3
  import -window "$wid" -depth 8 "$out/coloured.ppm" || fail 12 "screenshot of window $wid failed"
  blue=$(convert "$out/coloured.ppm" -alpha set -fuzz 10% +transparent "#569CD6" -alpha extract \
    -format "%[fx:round(mean*w*h)]" info: 2>/dev/null)
  [ "${blue:-0}" -gt 20 ] && coloured=1
done
[ -n "$coloured" ] || fail 12 "no keyword colour in the window within 30 s"

# A click in the text takes the keyboard; the typed line goes in at the
# caret, then Ctrl+F opens the find row with the keyboard in its field.
xdotool mousemove "$((X + WIDTH * 2 / 5))" "$((Y + HEIGHT / 2))"
sleep 0.2
xdotool click 1
sleep 0.3
xdotool type --delay 20 "int typed_marker = 7;"
xdotool key Return
sleep 0.3
xdotool key ctrl+f
sleep 0.5
xdotool type --delay 20 "typed_marker"
# Until the current match's amber outline shows.
found=""
deadline=$((SECONDS + 15))
while [ -z "$found" ] && [ "$SECONDS" -lt "$deadline" ]; do
  still_running 13 "the match was never shown"
  sleep 0.3
  import -window "$wid" -depth 8 "$out/found.ppm" || fail 13 "screenshot of window $wid failed"
  amber=$(convert "$out/found.ppm" -alpha set -fuzz 12% +transparent "#FFC107" -alpha extract \
    -format "%[fx:round(mean*w*h)]" info: 2>/dev/null)
  [ "${amber:-0}" -gt 10 ] && found=1
done
still_running 14 "the program ended while editing"

close_window 15
exit 0
