#!/usr/bin/env bash
# The end of the conversation in the real window, as a person keeps to it:
# once the long reply is in, the view stands at its end (no jump button,
# the last words on screen); a theme chosen from the palette leaves it
# there; the operator drags the scroll bar up to the start and jumps to the
# latest message, which lands at the true end even though the rows it
# passes were only estimated until then. All of it at the window's default size, then
# at its least size (720 x 540) with another theme. The probe at each end
# is kept ("default-end", "default-theme", "default-jump", and the same
# for "least") for the test.
# Arguments: the program, the project, the output folder, the prompt, the
# last words, the settings file.
set -u
app="$1"; ws="$2"; out="$3"; prompt="$4"; last="$5"; settings="$6"
. "$(dirname "$0")/../window_script_lib.sh"

# The view at the end: the jump button gone and the last words read there.
at_end() {
  item.wait_gone "Jump to the latest message" 20
  item.wait_text "transcript area" "$last" 20
  window.keep_probe "$1"
}

# At the present size, named $1, with the theme command $2, its row $3 and
# the theme's id $4.
keep_to_end() {
  at_end "$1-end"
  palette.ready
  palette.run_command "$2" "$3"
  palette.wait_setting "$settings" "\"theme\": *\"$4\"" 10
  sleep 1
  at_end "$1-theme"
  window.shot "$1-theme"
  transcript.drag_to_top
  item.click "Jump to the latest message" 20
  at_end "$1-jump"
  window.shot "$1-jump"
}

window.start
composer.send "$prompt"
chat.wait_saved "$last" 60
item.wait "run status:Prompt finished" 30
keep_to_end default "theme: vim" "Theme: Vim (gruvbox)" vim
window.resize 720 540
keep_to_end least "theme: windows 95" "Theme: Windows 95" win95
window.close
