// One artifact of the library drawn as a document: the header (kind badge,
// strength bar, version), the title, where it came from, its tags, how its
// body was cut into recall chunks and the body row. The view changes
// nothing; what the operator asks for is left in the request for the host.
//
// Interface thread, inside the tab's list. Never fails.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "memory/artifact_library.hpp"

namespace mossvane {

enum class ArtifactViewRequestKind : std::uint8_t { None = 0, OpenBody = 1, OpenMission = 2, FilterTag = 3 };
struct ArtifactViewRequest {
  ArtifactViewRequestKind kind = ArtifactViewRequestKind::None;
  std::string text;  // the mission id or the tag
};

void artifact_doc_header(const Artifact& artifact, Rgba kind_colour,
                         std::chrono::system_clock::time_point now);
void artifact_version_label(const Artifact& artifact);
void artifact_source_chip(const Artifact& artifact, ArtifactViewRequest& request);
void artifact_tag_chips(const Artifact& artifact, const std::optional<std::string>& tag_filter,
                        ArtifactViewRequest& request);
void artifact_body_row(const Artifact& artifact, const ArtifactChunkStats& stats,
                       ArtifactViewRequest& request);

void artifact_document_view(const Artifact& artifact, Rgba kind_colour, const ArtifactChunkStats& stats,
                            const std::optional<std::string>& tag_filter, ArtifactViewRequest& request,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace mossvane
