// The Artifacts tab's host logic: keeping the tab's copy of the library
// current (a reload when "artifacts.json" changes or another workspace
// opens, read and chunked on a job while the last copy stays shown), the
// statistics of one body, the tag chips, the kind accents and the empty
// texts, and the new-artifact form's creation job.
//
// Interface thread; the reads and the creation on the lent jobs. Nothing
// fails: an unreadable library is an empty list, a missing body empty
// statistics, a failed creation the tab's `status`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/artifact_library.hpp"
#include "services/panel_jobs.hpp"
#include "theme/colour.hpp"

namespace mossvane {

using ArtifactsTabJobs = PanelJobs<ArtifactsTabState>;

inline constexpr std::size_t kArtifactTagChips = 12;
inline constexpr std::string_view kNoArtifactsMatchText = "No artifacts match the filter.";
inline constexpr std::string_view kNoArtifactsYetText = "No artifacts yet. Create one with \"New artifact\".";

// The statistics of one artifact's body (`body` none: unreadable).
ArtifactStats artifact_stats_of(std::string_view title, const std::optional<std::string>& body);

// Starts a reload when the copy is not the current one for `root`: another
// root, or another modification time of "artifacts.json". A reload already
// running for the same root and time is not started twice. True when the
// copy is current.
bool ensure_artifacts_loaded(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                             const std::filesystem::path& root);

// Forgets the copy's stamp, so the next frame reloads (the reload button).
void request_artifacts_reload(ArtifactsTabState& state);

// The tags by use over all artifacts, most used first, equal counts in text
// order, at most `kArtifactTagChips`.
std::vector<std::pair<std::string, std::uint32_t>> top_artifact_tags(const std::vector<Artifact>& artifacts);

// The card's accent: by kind, retrospectives taking the retrospective colour.
Rgba artifact_accent(const Artifact& artifact);

// The text when no card is drawn.
std::string_view artifacts_empty_text(const ArtifactsTabState& state);

// Creates the artifact of the form on a job (not while one runs); on
// success the form closes and clears and the copy reloads; a failure
// becomes `form_error` and the fields stay.
void create_artifact_from_form(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                               const std::filesystem::path& root);

// Rebuilds the recall index on a job (not while one runs); its report
// becomes `status`.
void rebuild_artifact_index(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                            const std::filesystem::path& root);

// Drops the creation and rebuild of another workspace: their answers are
// ignored and the buttons free again (called each frame with the root).
void forget_artifact_jobs_of_other_roots(ArtifactsTabState& state, const std::filesystem::path& root);

}  // namespace mossvane
