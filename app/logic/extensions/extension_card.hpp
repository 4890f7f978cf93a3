// The texts of one card of the Extensions manager, from the extension as it
// was loaded: the scope word, a view row's kind and hover text, the
// status-bar line's label, an agent tool's hover text and the enable box's
// hover text. The card itself (app/src/extensions) only lays them out.
//
// Any thread; pure functions of the loaded manifest. Never fails: a field
// the manifest left out reads as empty and its line is left out.
#pragma once

#include <string>
#include <string_view>

#include "extensions/registry.hpp"

namespace mossvane {

// "project" for an extension of the workspace's folder, else "global".
std::string_view extension_scope_word(const LoadedExtension& extension);

// "Dockable" for a view placed as a dockable, else "View"; and the row's
// hover text by the same kind.
std::string_view extension_view_kind(const ViewContribution& view);
std::string_view extension_view_hover(const ViewContribution& view);

// Whether the card has a status-bar line, and its label: the item's text
// trimmed, else its source trimmed, else "chip".
bool extension_card_has_status_line(const Manifest& manifest);
std::string extension_status_label(const StatusBarContribution& item);

// The tool's description and a note that only project extensions give the
// agent their tools.
std::string extension_tool_hover(const ToolContribution& tool);

// Chosen from the state the box showed before this frame's click.
std::string_view extension_enable_hover(bool enabled);

}  // namespace mossvane
