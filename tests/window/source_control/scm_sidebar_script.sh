#!/usr/bin/env bash
# The Source Control sidebar in the real window: the two changed files'
# rows show; one row's Stage moves it under "Staged changes" (probe and
# picture kept); the other's row opens its diff in Change Review (probe and
# picture kept); the change-impact analysis opens its details window,
# which Escape closes; Stage all and a typed message commit both, leaving
# a clean tree with an empty box; the new commit tops the commit graph and
# its hover card shows (probe and picture kept).
# Arguments: the program, the repository folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# The sidebar opens on Source Control; the first status shows both files.
scm.wait_row worktree a.txt 30
scm.wait_row worktree b.txt 5
# The commit graph's panel takes half the room below the commit box; its
# top edge is dragged down, as far as it goes, to give the changes room.
scm.drag_graph_edge 250
scm.stage a.txt
pointer.rest_aside
probe.keep staged_probe.txt
window.shot staged

# A click on the sidebar's row shows the file's diff in the centre pane.
scm.review worktree b.txt "Added b changed"
item.wait "Removed b" 5
pointer.rest_aside
probe.keep review_probe.txt
window.shot review

# The change-impact analysis opens its details window by itself; text files
# touch no source symbols; Escape closes the window and the box keeps the
# report.
item.click "Analyze change impact"
item.wait "No touched source symbols in this diff." 30
xdotool key Escape
item.gone "No touched source symbols in this diff." 10
item.wait "Impact details" 5

scm.stage_all b.txt
scm.commit "Change both files"
probe.keep clean_probe.txt

# The commit graph below reloads its history: its top row is the new
# commit, and resting the pointer on it opens the commit's card.
scm.hold_on_commit "Change both files"
item.wait "Card author Window Test" 5
probe.keep graph_probe.txt
window.shot graph
scm.release_commit
item.wait "Graph file a.txt" 15
window.close
