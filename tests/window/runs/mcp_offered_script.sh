#!/usr/bin/env bash
# A project's MCP server trusted and started from the Capabilities tab,
# then a prompt: opens the tab's MCP section and the server's row, clicks
# Start, answers the trust question with "Trust and start", waits for the
# server's tools to be listed (kept in tools.txt), then sends the prompt in
# the chat and waits for its run to finish (the test reads what the model
# was offered).
# Arguments: the program, the project, the output folder, the server's
# name, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; server="$4"; prompt="$5"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "Skills" 40
item.click "Chip MCP 1"
item.click "Capability row $server"
# The server's own Start, beside its Disable (the chat's project card has a
# Start of its own).
_next_step; settled_item "Disable" "$_step_code" 20
read -r sx sy <<<"$(awk -F'\t' 'prev == "Disable" && $1 == "Start" { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit } { prev = $1 }' "$out/probe.txt")"
[ -n "$sx" ] || fail "$_step_code" "no Start beside the server's Disable; it showed: $(shown)"
click_at "$sx" "$sy"
# The question opens under the server's row, below the pane's fold: the
# pane is scrolled a notch at a time until its answer is in view.
item.wait "Trust and start"
for notch in 1 2 3 4 5 6 7 8 9 10; do
  bottom=$(awk -F'\t' '$1 == "Trust and start" { print int($5); exit }' "$out/probe.txt")
  [ -n "$bottom" ] && [ "$bottom" -lt "$((HEIGHT - 60))" ] && break
  pointer.scroll_down "$sx" "$sy"
done
item.click "Trust and start"
# The server runs and its tools are listed.
item.wait_prefix "Tool " 60
grep '^Tool ' "$out/probe.txt" | cut -f1 >"$out/tools.txt"

composer.send "$prompt"
run.wait_card "Prompt finished" 90
window.close
