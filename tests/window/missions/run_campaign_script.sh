#!/usr/bin/env bash
# Runs a campaign from the chat in the real window: "/run-campaign" typed
# in the composer and sent, the command's note saved with the chat, then
# the chat followed until it tells that the campaign is ready for review.
# Arguments: the program, the workspace folder, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "/run-campaign"
# The command's note is saved with the chat within a few frames.
missions.wait_saved "Run campaign: " 30
missions.wait_saved "Campaign ready for review" 70
window.close
