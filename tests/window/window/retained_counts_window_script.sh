#!/usr/bin/env bash
# Opens every panel of the real window once (a prompt and its reply in the
# agent panel, every sidebar tab, the memory centre's map, the console),
# then the performance panel's "Retained state", and reads its lines from
# the screen: each line named in the lines file is read in its drawn place,
# up to and including its first count, and that count is written to
# counts.txt.
# Arguments: the program, the workspace folder, the output folder, the
# prompt, a file of line starts (one a line, e.g. "editor docs ").
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; starts="$5"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. A prompt and its reply.
composer.send "$prompt"
chat.wait_saved "The tests pass" 30

# 2. Every sidebar tab once; the memory tab's map in the main area.
for tab in Files Search SourceControl Memory Artifacts Skills Agents Missions Extensions; do
  item.click "$tab"
  sleep 0.4
done
item.click "Memory"
settled_item "memory graph" 14 30

# 3. The console, with its shell.
dock.toggle_console
settled_item "terminal_canvas" 15 20
dock.toggle_console
item.gone "terminal_canvas" 10

# 4. The performance panel, its other sections folded and Retained state
# unfolded.
perf.open
for header in "Why waking" "Hot spans" "Retained state"; do
  item.click "$header"
  sleep 0.3
done
wait_prefix 17 "terminal slots/live " 10
settled_item "performance details" 17 10

# 5. Each named line as drawn.
perf.read_counts "$starts"
window.close
