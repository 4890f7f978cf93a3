#!/usr/bin/env bash
# Drives the tab rail of the agent panel: "+" opens a second chat in
# front, a click on the command console's tile brings it back, and the
# other chat's close badge closes it (it is idle, so at once, unasked).
# Arguments: the program, the project, the output folder.
set -u
app="$1"; ws="$2"; out="$3"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.settle "chat tile:Command console" 40
chat.wait_front "Command console" 0
chat.wait_tabs 1 0
# 1. "+" opens a new chat in front.
chat.new_tab
# 2. The console's tile brings it back.
chat.tab_click "Command console"
# 3. The other chat's badge closes it, unasked, and the front stays.
chat.close_tab "New chat"
item.absent "close-chat-confirm" "an idle chat asked for confirmation"
chat.wait_front "Command console" 0
window.close
