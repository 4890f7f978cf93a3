#!/usr/bin/env bash
# Chooses the OS-enforced sandbox on the Safety page of the real window,
# reads the composer's "OS-sandboxed" badge, and sends a prompt whose
# scripted run tries what a hostile command would (writes inside and beside
# the workspace, a request to a server on this machine, ...), then opens
# the command's row and reads the refusals there. Given a campaign's title,
# it ships that campaign from the Missions tab's Campaigns page after the
# run instead, and waits until the campaign store says done.
# Arguments: the program, the project, the output folder, the prompt[, the
# campaign to ship].
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; ship="${5:-}"
. "$(dirname "$0")/../window_script_lib.sh"

settled_context() { echo "; saved: $(cat "$ws"/.mossvane/sessions/*.json 2>/dev/null | head -c 6000)"; }

# The bus this window runs on, for the command to try from inside.
printf '%s' "${DBUS_SESSION_BUS_ADDRESS:-}" >"$ws/bus-address.txt"
window.start
# The composer's row then has room for the badge beside the model chip.
window.fill_screen

# 1. Settings → Safety → Mode: OS-enforced, read from the Mode box alone
# (the whole window takes a loaded machine seconds a reading).
item.click "settings_button" 60
item.click "nav:Safety"
item.click "settings-sandbox-mode"
item.click "OS-enforced — bubblewrap isolation" 10
item.reads "settings-sandbox-mode" "bubblewrap isolation" 10
item.click "settings_footer_close" 10
item.wait_gone "settings_footer_close" 10

# 2. The composer's row says so, read as one line beside the model chip.
item.wait_prefix ".* OS-sandboxed" 20
ocr_region=$(awk -F'\t' -v w="$WIDTH" '$1 ~ / OS-sandboxed$/ { print int($2) - 8, int($3) - 6, w - int($2) + 8, int($5 - $3) + 12; exit }' \
  "$out/probe.txt")
ocr_psm=7
transcript.wait_text "OS-sandboxed" 20
ocr_region=""
ocr_psm=11

# 3. The command runs, in the sandbox.
composer.send "$prompt"
# A command whose writes beside the workspace were refused ends honestly.
run.wait_card "Prompt needs attention" 60
project.present inside.txt "the write inside the workspace did not land$(settled_context)"
if [ -z "$ship" ]; then
  # 4. The refusals are on the screen too: the command's row, opened, ends
  # with the sandbox's notes on the write beside the workspace and on what
  # lies outside it (the profile's account file, the window's bus).
  tool.open_row Bash
  transcript.wait_text "OS sandbox: only the workspace and the granted" 20
  transcript.wait_text "OS sandbox: not shown inside the sandbox" 20
else
  # 4. The campaign shipped after the run, from the Missions tab.
  item.click "Missions" 30
  item.click "Campaigns mode" 30
  item.click "Ship campaign $ship" 30
  file.wait_matches .mossvane/brain/campaigns.json '"status": *"done"' 60
fi
window.close
