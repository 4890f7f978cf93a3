#!/usr/bin/env bash
# The Capabilities tab in the real window: a secret stored through the
# Secrets section's form, then a skill installed from a local bare
# repository or folder through "+ Add capability" (preview, trust tick,
# install); the rail then lists both.
# Arguments: the program, the project, the output folder, the skill's
# source, the secret's name and value.
set -u
app="$1"; ws="$2"; out="$3"; repo="$4"; secret="$5"; value="$6"
. "$(dirname "$0")/../window_script_lib.sh"

window.start
item.click "Skills" 40
item.click "Chip Secrets 0"
dialog.type "Secret name" "$secret"
dialog.type "Secret value" "$value"
item.click "Save##secret"
item.wait "Capability row $secret"
item.wait "Chip Secrets 1" 10

item.click "+ Add capability" 10
dialog.type "Capability source" "$repo"
# The window grows taller than the screen once a preview shows.
dialog.scroll_into_view "Preview skill" "Add a capability window"
item.click "Preview skill" 10
item.wait "Install skill" 40
dialog.scroll_into_view "I trust this workspace and its installed capabilities" "Add a capability window"
item.click "I trust this workspace and its installed capabilities" 10
dialog.scroll_into_view "Install skill" "Add a capability window"
# The Skills chip counts the built-in skills too; the install adds one.
settled_item "Install skill" 24 10
before=$(awk -F'\t' '$1 ~ /^Chip Skills [0-9]+$/ { sub(/^Chip Skills /, "", $1); print $1; exit }' "$out/probe.txt")
item.click "Install skill" 10
item.wait "Installed: lint-helper" 40
dialog.wait_text "Installed: lint-helper" 20
# Grown by the source's steps and the preview, the window still ends on
# the screen.
bottom=$(awk -F'\t' '$1 == "Add a capability window" { print int($5); exit }' "$out/probe.txt")
[ -n "$bottom" ] && [ "$bottom" -le "$HEIGHT" ] ||
  fail 27 "the add-capability window ends at ${bottom:-?}, past the window's height $HEIGHT"
# The rail reloads after the notice, so the new count can come a frame or
# more after it.
item.click "Chip Skills $((before + 1))"
item.wait "Capability row Lint Helper"
dialog.keep_probe final_probe.txt
window.close
