// The artifact library's fixed tables and texts: each kind's name, glyph
// and colour, the document classes, the form's tag splitting, the count
// line, the chunk statistics and their line, the version and kind hover
// texts, the strength and where an artifact came from. Everything the
// library's widgets show is computed here so it can be checked without a
// window.
//
// Pure functions (any thread). Nothing here fails.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/artifacts.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// One kind's face, by `ArtifactKind` index.
struct ArtifactKindFace {
  ArtifactKind kind;
  std::string_view name;
  char32_t glyph;
  Rgba colour;
};
const std::array<ArtifactKindFace, 7>& artifact_kind_faces();
const ArtifactKindFace& artifact_kind_face(ArtifactKind kind);
// "{glyph} {name}".
std::string artifact_kind_label(ArtifactKind kind);

// The document class of the library's list (the tab keeps it as a u8).
enum class ArtifactClassFilter : std::uint8_t { All = 0, Retrospectives = 1, DistilledPatterns = 2 };
struct ArtifactClassChoice {
  ArtifactClassFilter value;
  std::string_view label;
  std::string_view hover;
};
const std::array<ArtifactClassChoice, 3>& artifact_class_choices();

inline constexpr Rgba kArtifactCyan{90, 209, 230, 255};
inline constexpr Rgba kArtifactAmber{216, 162, 0, 255};
inline constexpr Rgba kArtifactMissionColour{232, 138, 111, 255};
inline constexpr char32_t kArtifactChunkGlyph = 0xE464;

// The form's tags text split at every comma, pieces trimmed, blank ones dropped.
std::vector<std::string> split_artifact_tags(std::string_view text);

// "{shown} of {total} artifact{s}", the "s" left out for a total of one.
std::string artifact_count_text(std::size_t shown, std::size_t total);

// How a body was split into recall chunks.
struct ArtifactChunkStats {
  std::uint32_t total = 0;
  std::uint32_t summary = 0;
  std::uint32_t section = 0;
  std::uint32_t code = 0;
  std::uint64_t bytes = 0;
  bool operator==(const ArtifactChunkStats&) const = default;
};
// The chunks of a body as the recall index cuts them; an empty body has none.
ArtifactChunkStats artifact_chunk_stats(std::string_view title, std::string_view body);
// The non-zero parts of "{} summary", "{} section{s}", "{} code" joined by " · ".
std::string artifact_chunk_breakdown(const ArtifactChunkStats& stats);

// The chunk line of the document view with its hover text and colour.
struct ArtifactChunkLine {
  std::string text;
  std::string hover;
  Rgba colour;
};
ArtifactChunkLine artifact_chunk_line(const ArtifactChunkStats& stats);

// The kind badge's hover text (a legacy retrospective pattern, a distilled
// pattern, a retrospective, or "{kind} artifact").
std::string artifact_kind_hover(const Artifact& artifact);
// "v{version} · {uses}x" and "version {} · recalled {} time{s}".
std::string artifact_version_text(const Artifact& artifact);
std::string artifact_version_hover(const Artifact& artifact);
// "{bytes} bytes · artifacts/{slug}.md".
std::string artifact_body_text(const Artifact& artifact, const ArtifactChunkStats& stats);

// 0.2 × recency (half-life 30 days) + 0.5 × uses (10 = full), 0..1.
float artifact_document_strength(const Artifact& artifact, std::chrono::system_clock::time_point now);

// Where the artifact came from, who made it and how much it links to: one
// line per fact joined by "\n", no final line feed.
std::string artifact_provenance_text(const Artifact& artifact);

}  // namespace mossvane
