/*
 * Chooses the wording for one manager card. The functions that return a std::string_view hand out
 * string literals, so their result outlives the argument, while the status label and the tool
 * hover text are built as strings of their own.
 */
#include "extensions/extension_card.hpp"

#include "base/utf8.hpp"
#include "extensions/data_context.hpp"

namespace mossvane {

std::string_view extension_scope_word(const LoadedExtension& extension) {
  return extension.scope == ExtensionScope::Project ? "project" : "global";
}

std::string_view extension_view_kind(const ViewContribution& view) {
  return view.placement == ViewPlacement::Dockable ? "Dockable" : "View";
}

std::string_view extension_view_hover(const ViewContribution& view) {
  return view.placement == ViewPlacement::Dockable ? "Open this Dockable" : "Open this view";
}

// The first test keeps the optional from being dereferenced when the manifest has no status bar
// item.
bool extension_card_has_status_line(const Manifest& manifest) {
  return manifest.status_bar && status_chip_has_content(*manifest.status_bar);
}

std::string extension_status_label(const StatusBarContribution& item) {
  if (std::string_view text = trim_unicode(item.text); !text.empty()) return std::string(text);
  if (std::string_view source = trim_unicode(item.source); !source.empty()) return std::string(source);
  return "chip";
}

std::string extension_tool_hover(const ToolContribution& tool) {
  // The three escaped bytes are an em dash in UTF-8.
  return tool.description + " \xE2\x80\x94 agent tool (project extensions only)";
}

std::string_view extension_enable_hover(bool enabled) {
  return enabled ? "Disable this extension" : "Enable this extension";
}

}  // namespace mossvane
