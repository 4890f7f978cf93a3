#include "memory/artifact_library.hpp"

#include <algorithm>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/scorecard.hpp"

namespace mossvane {

std::string artifact_source_text(const Artifact& artifact) {
  if (!artifact.source) return "manual";
  const ArtifactSource& s = *artifact.source;
  switch (s.kind) {
    case ArtifactSourceKind::MemoryPromotion:
      return "memory promotion " + s.memory_id;
    case ArtifactSourceKind::MissionRetrospective:
      return "mission retrospective " + s.mission_id + " " + s.campaign_id.value_or("") + " " +
             s.thread_id.value_or("");
    case ArtifactSourceKind::Manual:
      break;
  }
  return "manual";
}

bool artifact_matches_filter(const Artifact& artifact, const ArtifactStats* stats, std::string_view q,
                             const std::array<bool, kArtifactKindCount>& kind_shown, std::uint8_t mode,
                             const std::optional<std::string>& tag_filter) {
  const auto kind = static_cast<std::size_t>(artifact.kind);
  if (kind >= kind_shown.size() || !kind_shown[kind]) return false;
  const bool retro = is_retrospective_artifact(artifact);
  if (mode == static_cast<std::uint8_t>(ArtifactClassFilter::Retrospectives) && !retro) return false;
  if (mode == static_cast<std::uint8_t>(ArtifactClassFilter::DistilledPatterns) &&
      (artifact.kind != ArtifactKind::Pattern || retro)) {
    return false;
  }
  if (tag_filter &&
      std::find(artifact.tags.begin(), artifact.tags.end(), *tag_filter) == artifact.tags.end()) {
    return false;
  }
  if (q.empty()) return true;
  auto has = [&](std::string_view hay) { return hay.find(q) != std::string_view::npos; };
  if (has(memory_text::to_lower_unicode(artifact.title)) || has(to_string(artifact.kind))) return true;
  for (const std::string& tag : artifact.tags) {
    if (has(memory_text::to_lower_unicode(tag))) return true;
  }
  if (has(memory_text::to_lower_unicode(artifact_source_text(artifact)))) return true;
  return stats != nullptr && has(stats->body_lower);
}

std::vector<std::size_t> filter_artifacts(const ArtifactsTabState& state) {
  const std::string q = memory_text::to_lower_unicode(trim_unicode(state.filter));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < state.artifacts.size(); ++i) {
    const Artifact& a = state.artifacts[i];
    const auto found = state.stats.find(a.slug);
    const ArtifactStats* stats = found == state.stats.end() ? nullptr : &found->second;
    if (artifact_matches_filter(a, stats, q, state.kind_shown, state.mode, state.tag_filter))
      out.push_back(i);
  }
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
    return state.artifacts[a].updated_at > state.artifacts[b].updated_at;
  });
  return out;
}

}  // namespace mossvane
