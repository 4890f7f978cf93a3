#!/usr/bin/env bash
# The command list in the real window: Ctrl+Shift+P, "theme: vim" and
# Return save the choice in the settings file $4 (a picture then in
# vim.ppm); "generate agents" and Return write AGENTS.md at the project's
# root.
# Arguments: the program, the project, the output folder, the settings file.
set -u
app="$1"; ws="$2"; out="$3"; settings="$4"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
palette.ready
palette.run_command "theme: vim" "Theme: Vim (gruvbox)"
palette.wait_setting "$settings" '"theme": *"vim"' 10
item.wait_pixels window vim "#282828" 0 1/10 10
palette.run_command "generate agents" "Agent: Generate AGENTS.md"
project.wait_file AGENTS.md 20
window.close
