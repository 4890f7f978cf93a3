#!/usr/bin/env bash
# Opens the Agent Command Center from its title-bar button, unfolds
# "Traffic details", waits for the two capacity cards, reads their titles
# and the writer's "0/1" pill off the screen, and keeps a picture with the
# probe of that moment ("gauges").
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "Command Center: Idle" 30
item.wait "agent_traffic_cockpit" 15
item.click "Traffic details" 15
item.wait "Gauge pill Main-tree writer: 0/1" 15
item.wait "Gauge pill Isolated workers: 0/1" 15
# The pointer leaves the cards, so no hover changes what is read.
pointer.away 5 500
transcript.wait_text "Main-tree writer" 20
transcript.wait_text "Isolated workers" 20
# The pill's small count is read on its own, as one line.
item.wait_line "Gauge pill Main-tree writer: 0/1" "0/1" 20
window.keep_probe gauges
window.shot gauges
window.close
