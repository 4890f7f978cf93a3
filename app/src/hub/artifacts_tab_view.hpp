// The Artifacts tab's body: the search box, the header line, the mode
// switch, the kind and tag chips, the buttons row and the new-artifact
// form, then one card per listed artifact with its kind's accent. A card's
// click asks the frame to open the body file; a tag chip filters by that
// tag; a mission source asks for the mission's detail.
//
// Interface thread, inside the sidebar's window. Never fails.
#pragma once

#include <filesystem>
#include <optional>

#include "commands/panel_requests.hpp"
#include "hub/artifacts_tab.hpp"

namespace mossvane {

void show_artifacts_tab(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                        const std::optional<std::filesystem::path>& root, SidebarRequests& requests);

}  // namespace mossvane
