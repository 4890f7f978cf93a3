// The Artifacts tab's record and the library's filter: the tab's copy of
// "artifacts.json" with the text statistics derived at load time, its
// switches, and the rule that decides which artifacts the list shows and
// in which order. The memory centre's artifact widgets edit this record;
// the sidebar hub loads and lays it out.
//
// Interface thread for the record; the filter is pure (any thread).
// Nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/scorecard.hpp"  // is_retrospective_artifact
#include "memory/artifact_texts.hpp"
#include "memory/artifacts.hpp"
#include "services/file_stamp.hpp"

namespace mossvane {

inline constexpr std::size_t kArtifactKindCount = 7;

// What a load derives from one artifact's body.
struct ArtifactStats {
  std::string body_lower;  // empty when the body cannot be read
  ArtifactChunkStats chunks;
  bool operator==(const ArtifactStats&) const = default;
};


// What one artifact row asks its list to do next; an action may carry text.
enum class ArtifactRowActionKind : std::uint8_t { OpenBody };
struct ArtifactRowAction {
  ArtifactRowActionKind kind = ArtifactRowActionKind::OpenBody;
  std::string text;
};

struct ArtifactsTabState {
  std::string filter;
  std::vector<Artifact> artifacts;
  std::string form_title, form_tags, form_body;
  std::optional<std::filesystem::path> stamp_root;
  std::optional<std::string> status;      // the last rebuild's report
  std::optional<std::string> form_error;  // the last creation's error
  std::optional<std::string> tag_filter;
  std::optional<std::string> mission_request;  // taken by the window frame
  std::optional<FileStamp> stamp_mtime;
  std::map<std::string, ArtifactStats> stats;  // by slug
  // The rows' pending actions by slug, done and dropped by the list.
  std::map<std::string, std::optional<ArtifactRowAction>> row_actions;
  bool show_form = false;
  std::array<bool, kArtifactKindCount> kind_shown{true, true, true, true, true, true, true};
  std::uint8_t mode = 0;  // `ArtifactClassFilter`
  std::uint8_t form_kind = 0;

  // The reload running on a job: the root and stamp it reads for.
  std::optional<std::filesystem::path> loading_root;
  std::optional<FileStamp> loading_mtime;
  bool loading = false;
  // The creation and the index rebuild running on jobs, and the workspace
  // each runs for (an answer for another workspace is dropped).
  std::optional<std::filesystem::path> creating_root;
  std::optional<std::filesystem::path> rebuilding_root;
};

// The source as the filter reads it: "memory promotion {id}", "mission
// retrospective {mission} {campaign} {thread}", or "manual".
std::string artifact_source_text(const Artifact& artifact);

// Whether the artifact stays in the list for the lower-cased, trimmed query
// `q` under the tab's switches. `stats` may be null (no body text).
bool artifact_matches_filter(const Artifact& artifact, const ArtifactStats* stats, std::string_view q,
                             const std::array<bool, kArtifactKindCount>& kind_shown, std::uint8_t mode,
                             const std::optional<std::string>& tag_filter);

// The positions of the artifacts the list shows, newest `updatedAt` first
// (text order), equal times keeping their stored order. `filter` is the
// search box's raw text.
std::vector<std::size_t> filter_artifacts(const ArtifactsTabState& state);

}  // namespace mossvane
