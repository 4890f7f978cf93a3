#!/usr/bin/env bash
# Drives rename and format-on-save in the real window with clangd. Both
# modes first wait for the server to have the open file: its diagnostics
# published, the Problems list reads "No problems in open files.".
# "rename": once clangd's background index has stored both sources of the
# compilation database (so the edit it offers can name the closed source
# file), the caret onto a call, F2, a new name typed over the old one, the
# box's "Apply", and the confirmation modal's "Apply" after it names the
# closed file; then Ctrl+S saves the open tab. "format": one Ctrl+S, and the
# file on disk holds the server's layout. Every action is done once and
# every wait has a deadline. Arguments: the program, the workspace folder,
# the output folder, the mode.
set -u
app="$1"; ws="$2"; out="$3"; mode="$4"

"$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

# Whole lines: the text before formatting holds the formatted line's text
# after its deeper indent.
file_has() { grep -qxF -- "$2" "$1" 2>/dev/null; }
wait_file() {
  local deadline=$((SECONDS + $2))
  until file_has "$3" "$4" || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "the program ended while waiting for $3"
    sleep 0.2
  done
  file_has "$3" "$4" || fail "$1" "$3 never held the line \"$4\"; it holds: $(cat "$3")"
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

# Until clangd publishes the open file's diagnostics the list reads
# "Diagnostics appear when a language server publishes them.".
wait_item 15 "No problems in open files." 60

if [ "$mode" = "format" ]; then
  xdotool key ctrl+s
  wait_file 16 20 "$ws/src/main.cpp" "  return x;"
  close_window 17
  exit 0
fi

# clangd keeps its background index under the compilation database's
# folder, a shard per indexed file; the index it serves takes in both
# sources once the last of them is stored, and only then can a rename reach
# the closed one.
index="$ws/.cache/clangd/index"
indexed() { compgen -G "$index/main.cpp.*.idx" >/dev/null && compgen -G "$index/helper.cpp.*.idx" >/dev/null; }
deadline=$((SECONDS + 90))
until indexed || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "the program ended while clangd indexed"
  sleep 0.2
done
indexed || fail 16 "clangd's index in $index holds no shard of both sources within 90 s: $(ls -A "$index" 2>&1 | tr '\n' ' ')"

xdotool key F2
wait_item 17 "rename field" 10
click_item "rename field"
xdotool key End
xdotool key --repeat 6 --delay 30 BackSpace
xdotool type --delay 20 "assist"
settled_item "Apply" 17 10
click_item "Apply"
wait_item 18 "Apply workspace edit?" 20
probe_has "helper.cpp (1 edits)" || fail 18 "the rename's edit does not name the closed file; shown: $(shown)"
click_item "Apply"
wait_gone 19 "Apply workspace edit?" 10
wait_file 20 10 "$ws/src/helper.cpp" "int assist() { return 1; }"
# The open tab holds the new name: a save writes it.
xdotool mousemove "$((X + WIDTH / 4))" "$((Y + HEIGHT / 2))"
sleep 0.2
xdotool click 1
sleep 0.3
xdotool key ctrl+s
wait_file 21 20 "$ws/src/main.cpp" "assist();"
still_running 22 "the program ended after the rename"
close_window 23
exit 0
