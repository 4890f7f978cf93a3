#!/usr/bin/env bash
# Drives rename and format-on-save in the real window with clangd. "rename":
# the caret onto a call, F2, a new name typed over the old one, the box's
# "Apply", and the confirmation modal's "Apply" once the server's edit
# names the closed source file (clangd indexes it in the background, so
# the rename is asked again until it does); then Ctrl+S saves the open
# tab. "format": Ctrl+S until the file on disk holds the server's layout
# (until the server runs, a save writes the text as it is). Every wait has
# a deadline. Arguments: the program, the workspace folder, the output
# folder, the mode.
set -u
app="$1"; ws="$2"; out="$3"; mode="$4"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/window_script_lib.sh"
find_window

file_has() { grep -qF "$2" "$1" 2>/dev/null; }
wait_file() {
  local deadline=$((SECONDS + $2))
  until file_has "$3" "$4" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "the program ended while waiting for $3"
    sleep 0.2
  done
  file_has "$3" "$4" || fail "$1" "$3 never held \"$4\"; it holds: $(cat "$3")"
}
probe_has() { grep -qF "$1" "$out/probe.txt" 2>/dev/null; }

wait_status_bar 11 30
# The rail's first tab (Files) puts the editor in the main area.
xdotool mousemove "$((X + 23))" "$((Y + 69))"
sleep 0.2
xdotool click 1
wait_item 12 "header:$ws/src/main.cpp" 30
wait_item 13 "Show outline and Problems" 20
click_item "Show outline and Problems"
wait_item 14 "Code Navigation" 20

# The caret into the text, onto line 3.
xdotool mousemove "$((X + WIDTH / 4))" "$((Y + HEIGHT / 2))"
sleep 0.2
xdotool click 1
sleep 0.3
xdotool key ctrl+g
sleep 0.5
xdotool type --delay 20 "3"
xdotool key Return
sleep 0.5

if [ "$mode" = "format" ]; then
  for _ in $(seq 1 60); do
    xdotool key ctrl+s
    sleep 1
    grep -q "^  return x;" "$ws/src/main.cpp" && break
  done
  wait_file 15 5 "$ws/src/main.cpp" "  return x;"
  close_window 16
  exit 0
fi

confirmed=""
for _ in $(seq 1 40); do
  xdotool key F2
  wait_item 15 "rename field" 10
  click_item "rename field"
  xdotool key End
  xdotool key --repeat 6 --delay 30 BackSpace
  xdotool type --delay 20 "assist"
  sleep 0.3
  click_item "Apply"
  deadline=$((SECONDS + 20))
  until probe_has "Apply workspace edit?" || probe_has "Language server is not ready to rename this symbol." ||
    [ "$SECONDS" -ge "$deadline" ]; do
    still_running 16 "the program ended while renaming"
    sleep 0.2
  done
  sleep 0.5
  if probe_has "helper.cpp (1 edits)"; then
    click_item "Apply"
    confirmed=yes
    break
  fi
  # Not yet indexed, or no server yet: close and ask again.
  click_item "Cancel"
  sleep 1
done
[ -n "$confirmed" ] || fail 17 "the rename never named the closed file; shown: $(shown)"
wait_gone 18 "Apply workspace edit?" 10
wait_file 19 10 "$ws/src/helper.cpp" "int assist()"
# The open tab holds the new name: a save writes it.
xdotool mousemove "$((X + WIDTH / 4))" "$((Y + HEIGHT / 2))"
sleep 0.2
xdotool click 1
sleep 0.3
xdotool key ctrl+s
wait_file 20 20 "$ws/src/main.cpp" "assist();"
still_running 21 "the program ended after the rename"
close_window 22
exit 0
