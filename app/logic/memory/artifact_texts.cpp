#include "memory/artifact_texts.hpp"

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/artifacts.hpp"
#include "brain/graph_snapshot.hpp"
#include "brain/scorecard.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

const std::array<ArtifactKindFace, 7>& artifact_kind_faces() {
  static const std::array<ArtifactKindFace, 7> faces{{
      {ArtifactKind::Guide, "guide", 0xE0E6, {90, 209, 230, 255}},
      {ArtifactKind::Runbook, "runbook", 0xEADC, {63, 174, 90, 255}},
      {ArtifactKind::Reference, "reference", 0xE0EA, {157, 140, 255, 255}},
      {ArtifactKind::Checklist, "checklist", 0xE186, {216, 162, 0, 255}},
      {ArtifactKind::CodeTemplate, "code-template", 0xE1BC, {86, 182, 194, 255}},
      {ArtifactKind::Pattern, "pattern", 0xE596, {198, 120, 221, 255}},
      {ArtifactKind::Retrospective, "retrospective", 0xE1A0, {232, 138, 111, 255}},
  }};
  return faces;
}

const ArtifactKindFace& artifact_kind_face(ArtifactKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return artifact_kind_faces()[i < 7 ? i : 0];
}

std::string artifact_kind_label(ArtifactKind kind) {
  const ArtifactKindFace& face = artifact_kind_face(kind);
  return glyph_text(face.glyph) + " " + std::string(face.name);
}

const std::array<ArtifactClassChoice, 3>& artifact_class_choices() {
  static const std::array<ArtifactClassChoice, 3> choices{{
      {ArtifactClassFilter::All, "All docs", "Show all artifact documents."},
      {ArtifactClassFilter::Retrospectives, "Retrospectives",
       "Show raw mission retrospectives, including legacy retrospective-pattern artifacts."},
      {ArtifactClassFilter::DistilledPatterns, "Distilled patterns",
       "Show reusable patterns that are not raw retrospective closeout records."},
  }};
  return choices;
}

std::vector<std::string> split_artifact_tags(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = trim_unicode(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string artifact_count_text(std::size_t shown, std::size_t total) {
  return fmt::format("{} of {} artifact{}", shown, total, total == 1 ? "" : "s");
}

ArtifactChunkStats artifact_chunk_stats(std::string_view title, std::string_view body) {
  ArtifactChunkStats s;
  s.bytes = body.size();
  // The chunker always yields a summary, even of nothing: an empty body is
  // not indexed, so it counts no chunks.
  if (body.empty()) return s;
  for (const ArtifactChunk& chunk : artifact_body_chunks(title, body)) {
    ++s.total;
    switch (chunk.kind) {
      case ArtifactChunkKind::Summary:
        ++s.summary;
        break;
      case ArtifactChunkKind::Section:
        ++s.section;
        break;
      case ArtifactChunkKind::Code:
        ++s.code;
        break;
    }
  }
  return s;
}

std::string artifact_chunk_breakdown(const ArtifactChunkStats& stats) {
  std::string out;
  auto add = [&](std::string part) {
    if (!out.empty()) out += " \xC2\xB7 ";
    out += part;
  };
  if (stats.summary > 0) add(fmt::format("{} summary", stats.summary));
  if (stats.section > 0) add(fmt::format("{} section{}", stats.section, stats.section == 1 ? "" : "s"));
  if (stats.code > 0) add(fmt::format("{} code", stats.code));
  return out;
}

ArtifactChunkLine artifact_chunk_line(const ArtifactChunkStats& stats) {
  ArtifactChunkLine line;
  line.colour = stats.total < 2 ? kArtifactAmber : kArtifactCyan;
  const std::string glyph = glyph_text(kArtifactChunkGlyph);
  const std::string breakdown = artifact_chunk_breakdown(stats);
  if (stats.total == 0) {
    line.text = glyph + " no recall chunks";
    line.hover = "Empty body \xE2\x80\x94 nothing indexed for recall.";
  } else if (stats.total == 1) {
    line.text = fmt::format("{} 1 chunk \xC2\xB7 {}", glyph, breakdown);
    line.hover =
        "Only a summary chunk \xE2\x80\x94 the body is short/unstructured. Add ## headings or code fences to "
        "split it into finer recall chunks.";
  } else {
    line.text = fmt::format("{} {} chunks \xC2\xB7 {}", glyph, stats.total, breakdown);
    line.hover = fmt::format(
        "Body split into {} chunks for recall ({}). Each is embedded and surfaced independently; rebuild the "
        "index after edits.",
        stats.total, breakdown);
  }
  return line;
}

std::string artifact_kind_hover(const Artifact& artifact) {
  switch (artifact.kind) {
    case ArtifactKind::Pattern:
      if (is_retrospective_artifact(artifact)) {
        return "Legacy Pattern artifact classified as a retrospective because its title, tags, or source "
               "mark "
               "it as a mission closeout. Distilled patterns remain separate reusable practices.";
      }
      return "Distilled pattern: reusable practice extracted from one or more episodes.";
    case ArtifactKind::Retrospective:
      return "Retrospective: raw mission trace or closeout document.";
    default:
      return fmt::format("{} artifact", artifact_kind_face(artifact.kind).name);
  }
}

std::string artifact_version_text(const Artifact& artifact) {
  return fmt::format("v{} \xC2\xB7 {}x", artifact.version, artifact.usage_count);
}

std::string artifact_version_hover(const Artifact& artifact) {
  return fmt::format("version {} \xC2\xB7 recalled {} time{}", artifact.version, artifact.usage_count,
                     artifact.usage_count == 1 ? "" : "s");
}

std::string artifact_body_text(const Artifact& artifact, const ArtifactChunkStats& stats) {
  return fmt::format("{} bytes \xC2\xB7 artifacts/{}.md", stats.bytes, artifact.slug);
}

float artifact_document_strength(const Artifact& artifact, std::chrono::system_clock::time_point now) {
  return artifact_strength(artifact.usage_count, 0, artifact.updated_at, now);
}

std::string artifact_provenance_text(const Artifact& artifact) {
  std::vector<std::string> lines;
  const ArtifactSource* source = artifact.source ? &*artifact.source : nullptr;
  if (source && source->kind == ArtifactSourceKind::MemoryPromotion) {
    lines.push_back("Promoted from memory: " + source->memory_id);
  } else if (source && source->kind == ArtifactSourceKind::MissionRetrospective) {
    lines.push_back("Mission retrospective: " + source->mission_id);
    if (source->campaign_id) lines.push_back("Campaign: " + *source->campaign_id);
    if (source->thread_id) lines.push_back("Thread: " + *source->thread_id);
    if (source->completed_at) lines.push_back("Completed: " + *source->completed_at);
  } else {
    lines.push_back("Created manually.");
  }
  const ArtifactProvenance& p = artifact.provenance;
  if (p.created_by_agent) lines.push_back("Agent: " + *p.created_by_agent);
  if (!p.skills.empty()) lines.push_back("Skills: " + join_strings(p.skills, ", "));
  if (!p.linked_memories.empty())
    lines.push_back(fmt::format("Linked memories: {}", p.linked_memories.size()));
  if (!p.linked_files.empty()) lines.push_back(fmt::format("Linked files: {}", p.linked_files.size()));
  if (!p.evidence.empty()) lines.push_back(fmt::format("Evidence items: {}", p.evidence.size()));
  return join_strings(lines, "\n");
}

}  // namespace mossvane
