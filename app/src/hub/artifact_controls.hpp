// The artifact library's controls: the document-class choice, the kind
// toggles, the tag chips, the count line with its "clear tag" chip, the
// toolbar (New artifact, Reload, Rebuild index) and the new-artifact form.
// Each edits the tab's record; creation and the index rebuild run on the
// tab's jobs, their buttons disabled while they run.
//
// Interface thread, inside the sidebar's window. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hub/artifacts_tab.hpp"

namespace mossvane {

// The text shown on hover; noted for the probe as "hover: {text}".
void artifact_hover(const std::string& text);

void artifact_class_filter(std::uint8_t& class_filter);
void artifact_kind_toggles(std::array<bool, kArtifactKindCount>& kind_shown);
void artifact_tag_filter_row(const std::vector<std::pair<std::string, std::uint32_t>>& tag_counts,
                             std::optional<std::string>& tag_filter);
void clear_tag_chip(std::optional<std::string>& tag_filter);
void artifact_count_line(std::size_t shown, const std::vector<Artifact>& artifacts,
                         std::optional<std::string>& tag_filter);
void artifacts_toolbar(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                       const std::filesystem::path& root);
void artifact_kind_picker(std::uint8_t& form_kind);
void new_artifact_form(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                       const std::filesystem::path& root);

}  // namespace mossvane
