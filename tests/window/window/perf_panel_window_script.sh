#!/usr/bin/env bash
# Drives the performance panel of the real window under the virtual X
# server xvfb-run started, with MOSSVANE_PERF_TRACE=1: a click on the status
# bar's frame indicator opens the panel docked on the agent seam behind its
# "P" handle, a click on the Learning Center's handle closes it again, and
# the periodic "[perf]" report reaches standard error. Every wait has a
# deadline; a missed one ends the script with a distinct code and the
# reason on stderr.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"

. "$(dirname "$0")/../window_script_lib.sh"
# The program reports its frame trace on the log.
export MOSSVANE_PERF_TRACE=1
window.start

# 1. The frame indicator opens the docked panel.
wait_item 11 "Performance chip" 40
started=$SECONDS
settled_item "Performance chip" 11 40
click_item "Performance chip"
wait_item 12 "PERFORMANCE" 10
settled_item "performance_agent_dock_handle_v1" 13 10
cp "$out/probe.txt" "$out/probe_open.txt"

# 2. The Learning Center's handle opens it, and the panel gives way.
settled_item "learning_agent_dock_handle_v1" 14 10
click_item "learning_agent_dock_handle_v1"
wait_item 15 "LEARNING" 10
wait_gone 16 "PERFORMANCE" 10
cp "$out/probe.txt" "$out/probe_learning.txt"

# 3. The five-second report, within 7 seconds of the first frame: the
# pointer keeps moving over the main area, as a person's would, so frames
# keep coming.
deadline=$((started + 7))
step=0
until grep -q '^\[perf\] 5s frames=' "$out/app.log" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 17 "no report"
  step=$((step + 1))
  xdotool mousemove "$((X + 200 + step % 2 * 10))" "$((Y + HEIGHT / 2))"
  sleep 0.2
done
grep -q '^\[perf\] 5s frames=' "$out/app.log" || fail 18 "no [perf] report within 7 s"

close_window 30
