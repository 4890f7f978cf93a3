#!/usr/bin/env bash
# Drives the command list in the real window under the virtual X server
# xvfb-run started: Ctrl+Shift+P, "theme: vim", Return, then waits for the
# choice in settings.json and takes a screenshot (vim.ppm); then
# Ctrl+Shift+P, "generate agents", Return, and waits for AGENTS.md at the
# workspace root. Every wait has a deadline; a missed one ends the script
# with a distinct code and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# settings file.
set -u
app="$1"; ws="$2"; out="$3"; settings="$4"

MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
pid=$!
echo "$pid" >"$out/pid.txt"

. "$(dirname "$0")/../window_script_lib.sh"
find_window

palette_lines() { grep -s '^palette ' "$out/probe.txt" | cut -f1; }

deadline=$((SECONDS + 30))
until grep -qs '^Command pill' "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 11 "no chrome"
  sleep 0.2
done
grep -qs '^Command pill' "$out/probe.txt" || fail 11 "the window drew no command pill within 30 s"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
xdotool windowfocus "$wid" 2>/dev/null
sleep 0.3

# Opens the command list, types $2 and waits until $3 is the only row; code $1.
pick_command() {
  local code="$1" query="$2" row="$3"
  xdotool key ctrl+shift+p
  local deadline=$((SECONDS + 10))
  until palette_lines | grep -q '^palette query' || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "the command list did not open"
    sleep 0.2
  done
  palette_lines | grep -q '^palette query' || fail "$code" "Ctrl+Shift+P opened no command list"
  sleep 0.2
  xdotool type --delay 60 "$query"
  deadline=$((SECONDS + 10))
  until [ "$(palette_lines | grep '^palette row: ')" = "palette row: $row" ] || [ "$SECONDS" -ge "$deadline" ]; do
    still_running "$code" "the query was not filtered"
    sleep 0.2
  done
  [ "$(palette_lines | grep '^palette row: ')" = "palette row: $row" ] ||
    fail "$code" "rows for \"$query\": $(palette_lines | tr '\n' '|')"
  xdotool key Return
}

pick_command 12 "theme: vim" "Theme: Vim (gruvbox)"
deadline=$((SECONDS + 10))
until grep -qs '"theme": *"vim"' "$settings" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 13 "the theme was not saved"
  sleep 0.2
done
grep -qs '"theme": *"vim"' "$settings" || fail 13 "settings.json holds no vim theme"
sleep 0.5
import -window "$wid" -depth 8 "$out/vim.ppm" || fail 14 "screenshot after the theme failed"

pick_command 15 "generate agents" "Agent: Generate AGENTS.md"
deadline=$((SECONDS + 20))
until [ -f "$ws/AGENTS.md" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "no AGENTS.md"
  sleep 0.2
done
[ -f "$ws/AGENTS.md" ] || fail 16 "AGENTS.md was not written within 20 s"

close_window 17
exit 0
