#!/usr/bin/env bash
# A window killed in the middle of a reply: a first chat gets its answer, a
# second chat (opened with "+") starts a reply the model streams slowly,
# and the program is killed (SIGKILL) while the run goes. The next start
# marks the cut-off run as interrupted, takes the dead window's session
# lock over, lists both chats in "Open past conversation" and opens each.
# Arguments: the program, the project, the output folder, the first
# prompt, the second prompt, the start of the slow reply.
set -u
app="$1"; ws="$2"; out="$3"; first="$4"; second="$5"; partial="$6"
. "$(dirname "$0")/../window_script_lib.sh"

settled_context() { echo "; saved: $(ls -la "$ws/.mossvane/sessions" 2>&1; cat "$ws"/.mossvane/sessions/index.json 2>&1)"; }

window.start
# 1. The first chat, answered.
composer.send "$first"
chat.wait_saved "$first" 30
run.wait_card "Prompt finished" 60

# 2. A second chat in front, its reply cut off by a kill while it runs.
chat.new
composer.send "$second"
chat.wait_saved "$second" 30
run.wait_going 60
window.kill

# 3. The next start: the cut-off run is marked, in the window and the
# file, and the dead window's lock is this window's now.
window.restart
run.wait_card "Prompt interrupted" 60
chat.wait_saved "Mossvane closed before this run ended" 60
lock=$(cat "$ws/.mossvane/session.lock" 2>/dev/null)
[ "$lock" = "$pid" ] || fail 40 "session.lock holds \"$lock\" (the killed window was $killed_pid, this one $pid)"

# 4. Both chats are listed, and the first opens in place of the second:
# its answer's run card, no interrupted one.
palette.choose "past conversation" "Open Past Conversation"
item.wait "Saved chat $first"
item.wait_prefix "Saved chat ● $second" 10
item.click "Saved chat $first"
item.wait_gone "run status:Prompt interrupted" 30
run.wait_card "Prompt finished" 30
window.close
