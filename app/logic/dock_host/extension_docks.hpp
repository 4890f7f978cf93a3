// The window's side of the extension dockables: the list of tools kept in
// step with the enabled dockable views, the keys of the open ones, and
// whether the sidebar's selected extension view is still an enabled one.
//
// Interface thread; pure rules over the loaded extensions and the
// "disabled_extensions" setting. Nothing fails: a view that no longer
// qualifies simply has no tool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "extension_dockable/ext_dockable.hpp"
#include "extensions/registry.hpp"

namespace mossvane {

inline constexpr std::size_t kMaxExtensionDockables = 8;

// Where the i-th new tool (counted among the enabled dockable views) hangs
// on the seam: 0.16, 0.24, ... stepping by 0.08, kept within 0.12 ... 0.5.
float new_dockable_anchor(std::size_t index);

// Keeps the first eight enabled dockable views. Drops the tools whose view
// is gone, refreshes the texts of the others in
// place (keeping their order and state), and appends a closed tool for
// each view that has none yet.
void collect_extension_dockables(std::vector<ExtDockableState>& list,
                                 const std::vector<LoadedExtension>& extensions,
                                 const std::vector<std::string>& disabled);

// The key of a tool: the extension id, one NUL character, the view id.
std::string dockable_key(std::string_view extension_id, std::string_view view_id);
// The keys of the open tools, in list order.
std::vector<std::string> open_dockable_keys(const std::vector<ExtDockableState>& list);

// Whether (extension, view) is one of the enabled sidebar views: the views
// of enabled extensions that are not placed as dockables.
bool is_enabled_sidebar_view(const std::vector<LoadedExtension>& extensions,
                             const std::vector<std::string>& disabled, std::string_view extension_id,
                             std::string_view view_id);

}  // namespace mossvane
