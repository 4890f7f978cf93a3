#!/usr/bin/env bash
# A project's MCP server trusted and started from the Capabilities tab,
# then a prompt: opens the tab's MCP section, the server's row, clicks
# Start, answers the trust question with "Trust and start", waits for the
# server's tools to be listed, then sends the prompt in the chat and waits
# for its run to finish (the test reads what the model was offered). Every
# wait has a deadline; a missed one ends the script with a distinct code
# and the reason on stderr.
# Arguments: the program, the workspace folder, the output folder, the
# server's name, the prompt.
set -u
app="$1"; ws="$2"; out="$3"; server="$4"; prompt="$5"

. "$(dirname "$0")/../window_script_lib.sh"
window.start

click_settled 11 "Skills" 40
click_settled 12 "Chip MCP 1" 20
click_settled 13 "Capability row $server" 20
# The server's own Start, beside its Disable (the chat's project card has a
# Start of its own).
settled_item "Disable" 14 20
read -r sx sy <<<"$(awk -F'\t' 'prev == "Disable" && $1 == "Start" { print int(($2 + $4) / 2), int(($3 + $5) / 2); exit } { prev = $1 }' "$out/probe.txt")"
[ -n "$sx" ] || fail 14 "no Start beside the server's Disable; it showed: $(shown)"
click_at "$sx" "$sy"
# The question opens under the server's row, below the pane's fold: the
# pane is scrolled a notch at a time until its answer is in view.
settled_item "Trust and start" 15 20
for notch in 1 2 3 4 5 6 7 8 9 10; do
  bottom=$(awk -F'\t' '$1 == "Trust and start" { print int($5); exit }' "$out/probe.txt")
  [ -n "$bottom" ] && [ "$bottom" -lt "$((HEIGHT - 60))" ] && break
  xdotool mousemove "$((X + sx))" "$((Y + sy))" click 5
  sleep 0.5
done
click_settled 15 "Trust and start" 20
# The server runs and its tools are listed.
deadline=$((SECONDS + 60))
until grep -qs '^Tool ' "$out/probe.txt" || [ "$SECONDS" -ge "$deadline" ]; do
  still_running 16 "no tools listed"
  sleep 0.2
done
grep -qs '^Tool ' "$out/probe.txt" || fail 16 "the server's tools were not listed within 60 s; it showed: $(shown)"
grep '^Tool ' "$out/probe.txt" | cut -f1 >"$out/tools.txt"

send_prompt 17 "$prompt"
settled_item "run status:Prompt finished" 18 90
close_window 19
exit 0
