// The Search tab's drawing: header, query box, replace row, status line,
// the empty states and the virtualised list of hits grouped by file. A
// change of the query starts a search through the tab's job services; a
// click on a row hands back what to open.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <filesystem>
#include <optional>

#include "search_tab/search_tab.hpp"

namespace mossvane {

std::optional<OpenRequest> show_search_tab(SearchTabState& state,
                                           const std::optional<std::filesystem::path>& root,
                                           const PanelJobs<SearchTabState>& jobs);

}  // namespace mossvane
