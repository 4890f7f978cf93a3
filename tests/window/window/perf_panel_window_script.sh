#!/usr/bin/env bash
# The performance panel of the real window, with MOSSVANE_PERF_TRACE=1: a
# click on the status bar's frame indicator opens the panel docked on the
# agent seam behind its "P" handle, a click on the Learning Center's handle
# closes it again, and the periodic "[perf]" report reaches standard error.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
# 1. The frame indicator opens the docked panel.
item.wait "Performance chip" 40
started=$SECONDS
perf.open
dock.wait_handle performance 10
probe.keep probe_open.txt

# 2. The Learning Center's handle opens it, and the panel gives way.
dock.wait_handle learning 10
dock.open learning LEARNING
item.gone "PERFORMANCE" 10
probe.keep probe_learning.txt

# 3. The five-second report, within 7 seconds of the first frame.
perf.wait_report 7 "$started"
window.close
