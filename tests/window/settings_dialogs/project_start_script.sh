#!/usr/bin/env bash
# Where a start lands. "home": the program starts with no folder from the
# home folder, as a desktop launcher starts it, on a first start; the
# first-run set-up is finished and the welcome screen must show with no
# project open. "repo": the program opens a clean repository; once its
# workspace is seeded, the repository's `git status` must still be empty.
# Arguments: the program, the mode, the folder to start in or open, the
# output folder.
set -u
app="$1"; mode="$2"; ws="$3"; out="$4"

if [ "$mode" = home ]; then
  (cd "$ws" && MOSSVANE_TEST_PROBE="$out/probe.txt" exec "$app") >"$out/app.log" 2>&1 &
else
  MOSSVANE_TEST_PROBE="$out/probe.txt" "$app" "$ws" >"$out/app.log" 2>&1 &
fi
pid=$!

. "$(dirname "$0")/../window_script_lib.sh"
find_window
if [ "$mode" = home ]; then
  settled_item "Start working" 11 30
  click_item "Start working"
  wait_item 12 "Open a folder…" 20
  wait_item 13 "Clone a repository…" 5
else
  deadline=$((SECONDS + 30))
  until [ -s "$ws/.mossvane/session.lock" ] && [ -e "$ws/.mcp.json" ]; do
    still_running 14 "waiting for the workspace to be seeded"
    [ "$SECONDS" -lt "$deadline" ] || fail 14 "the workspace was not seeded within 30 s"
    sleep 0.1
  done
  git -C "$ws" status --porcelain --untracked-files=all >"$out/status.txt" 2>&1
fi
close_window 15
exit 0
