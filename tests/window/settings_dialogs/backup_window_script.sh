#!/usr/bin/env bash
# Drives a backup in the real window under the virtual X server xvfb-run
# started: the settings button and the page list open the Data & Backup page, "Create a backup…"
# opens the export dialog and "Choose folder & export" asks the stand-in
# zenity on PATH, which answers the output folder; then waits for the
# finished backup folder there. Every wait has a deadline; a missed one
# ends the script with a distinct code and the reason on stderr.
# Arguments: the program, the workspace, the folder the backup goes into,
# the output folder.
set -u
app="$1"; ws="$2"; dest="$3"; out="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

centre() { awk -F'\t' -v l="$1" '$1 == l { printf "%d %d\n", ($2 + $4) / 2, ($3 + $5) / 2; exit }' "$out/probe.txt" 2>/dev/null; }
wait_item() {
  local deadline=$((SECONDS + $3))
  until [ -n "$(centre "$2")" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$1" "no $2"
    sleep 0.1
  done
  [ -n "$(centre "$2")" ] || fail "$1" "no $2 within $3 s; probe: $(cut -f1 "$out/probe.txt" | tr '\n' '|' | head -c 3000)"
}
click_item() {
  read -r cx cy <<<"$(centre "$1")"
  xdotool mousemove "$((X + cx))" "$((Y + cy))"
  sleep 0.3
  xdotool click 1
}

xdotool windowfocus "$wid" 2>/dev/null
wait_item 11 "settings_button" 30
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
sleep 0.3
click_item "settings_button"
wait_item 12 "nav:Data & Backup" 10
click_item "nav:Data & Backup"
wait_item 13 "Create a backup…" 10
click_item "Create a backup…"
click_settled 14 "Choose folder & export" 10
deadline=$((SECONDS + 15))
until [ -s "$out/zenity_called.txt" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 14 "the folder chooser was never asked"
  sleep 0.1
done
[ -s "$out/zenity_called.txt" ] || fail 14 "the folder chooser was not asked within 15 s of the click; the window shows: $(shown)"

deadline=$((SECONDS + 30))
until ls -d "$dest"/Mossvane\ Backup\ * >/dev/null 2>&1 || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 15 "no backup folder"
  sleep 0.2
done
ls -d "$dest"/Mossvane\ Backup\ * >/dev/null 2>&1 || fail 15 "no backup folder within 30 s"
sleep 0.5
close_window 16
exit 0
