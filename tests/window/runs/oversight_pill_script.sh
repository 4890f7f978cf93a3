#!/usr/bin/env bash
# The title bar's Command Center pill over three chats in the real window.
# The first chat's reply is held back by the model server; a second chat
# is opened and its reply is held back too: the pill reads "2 Working". A
# third chat's run asks the first-edit question; with the first chat in
# front again the pill reads "1 Needs input · 2 Working": the chat behind
# waits on the operator while the other two still stream. Each pill's probe
# line and a picture of the window are kept for the test, with the line the
# screen reader finds for the last pill.
# Arguments: the program, the project, the output folder, the three
# prompts.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; third="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
composer.send "$first"
oversight.keep_pill "1 Working" one_working

chat.new
composer.send "$second"
oversight.keep_pill "2 Working" two_working

chat.new
composer.send "$third"
ask.wait "Apply edit"
chat.open_tile "Command console"
transcript.wait_text "$first" 20
oversight.keep_pill "1 Needs input · 2 Working" needs_input
# The pill's own words, read from its box alone as one line (the whole
# title bar takes a loaded machine too long a reading).
screen.read_item "Command Center: 1 Needs input · 2 Working"
transcript.keep_line "Needs input" needs_input_line.txt 20
screen.read_all
window.close
