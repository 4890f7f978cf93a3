#!/usr/bin/env bash
# A new user's first start without a project: the first-run set-up shows
# over the window and stays through Escape; "Cautious" and "Start working"
# end it. The welcome screen's "Clone a repository…" then clones a local
# repository by its file:// address into the folder a fake folder picker
# answers, and opens it. Every wait has a deadline; a missed one ends the
# script with a distinct code and the reason on stderr.
# Arguments: the program, the repository's file:// address, the folder
# the fake picker answers, the output folder.
set -u
app="$1"; url="$2"; pick="$3"; out="$4"

# Started in a folder that is no project, the window opens none and shows
# the welcome screen.
cd "$out" || exit 9
MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" >"$out/app.log" 2>&1 &
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
xdotool windowfocus "$wid" 2>/dev/null

settled_item "Start working" 11 40
cp "$out/probe.txt" "$out/setup_probe.txt"
xdotool key Escape
sleep 1
wait_item 12 "Start working" 5
settled_item "Autonomy: Cautious" 13 10
click_item "Autonomy: Cautious"
wait_item 13 "Autonomy: Cautious (on)" 10
click_item "Start working"
wait_gone 14 "Start working" 10

settled_item "Clone a repository…" 15 20
click_item "Clone a repository…"
# The account's repository list loads first and moves the boxes when done.
settled_item "Repository URL" 16 20
wait_gone 16 "Loading your GitHub repositories…" 30
settled_item "Repository URL box" 16 20
click_item "Repository URL box"
xdotool type --delay 20 "$url"
deadline=$((SECONDS + 10))
until grep -qsxF "Repository URL: $url" <(cut -f1 "$out/probe.txt") || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "typing the address"
  sleep 0.1
done
grep -qsxF "Repository URL: $url" <(cut -f1 "$out/probe.txt") ||
  fail 16 "the address box never held $url; it holds: $(grep -a '^Repository URL' "$out/probe.txt" | cut -f1 | tr '\n' '|')"
click_item "Browse…"
# The picker answers on a job; the destination box then holds the picked
# folder with the repository's name.
deadline=$((SECONDS + 20))
until grep -qs "$pick" "$out/zenity_called.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "the folder picker never ran"
  sleep 0.1
done
grep -qs "$pick" "$out/zenity_called.txt" || fail 17 "the folder picker never ran"
sleep 1
click_item "Clone & open"
deadline=$((SECONDS + 40))
until [ -d "$pick/origin/.mossvane" ] || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 18 "no clone"
  sleep 0.2
done
[ -d "$pick/origin/.mossvane" ] || fail 18 "no seeded clone at $pick/origin within 40 s; the window shows: $(shown)"
wait_gone 19 "Clone a repository" 20
sleep 1

close_window 20
exit 0
