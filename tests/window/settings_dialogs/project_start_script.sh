#!/usr/bin/env bash
# Where a start lands. "home": the program starts with no folder from the
# home folder, as a desktop launcher starts it, on a first start; the
# first-run set-up is finished and the welcome screen must show with no
# project open. "repo": the program opens the clean project; once it is
# seeded, the project's `git status` is kept for the test.
# Arguments: the program, the project, the output folder, the mode.
set -u
app="$1"; ws="$2"; out="$3"; mode="$4"
. "$(dirname "$0")/../window_script_lib.sh"

if [ "$mode" = home ]; then
  welcome.start_from "$HOME"
  item.click "Start working" 30
  item.wait "Open a folder…"
  item.wait "Clone a repository…" 5
else
  window.start
  welcome.wait_seeded 30
  git -C "$ws" status --porcelain --untracked-files=all >"$out/status.txt" 2>&1
fi
window.close
