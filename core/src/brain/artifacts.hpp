// Artifact bodies cut into the chunks the recall index turns into documents:
// one summary chunk (the title and the first paragraph), then the prose of
// every section and every fenced code block long enough to be worth
// recalling on its own, at most 20 chunks. The body files themselves are
// located and read by memory/artifacts (`artifact_body_path`,
// `read_artifact_body`), which only ever follow slugs the product generates.
//
// Pure functions; any thread. The chunker cannot fail and never returns an
// empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

inline constexpr std::size_t kMaxArtifactChunks = 20;
// Section prose and code blocks shorter than this (in characters) are not
// chunks of their own.
inline constexpr std::size_t kMinArtifactChunkChars = 50;

enum class ArtifactChunkKind : std::uint8_t { Summary = 0, Section = 1, Code = 2 };

struct ArtifactChunk {
  std::string text;
  std::optional<std::string> heading;  // none for the summary and text before the first heading
  std::uint32_t ordinal = 0;           // position in the list; 0 is the summary
  ArtifactChunkKind kind = ArtifactChunkKind::Summary;
  bool operator==(const ArtifactChunk&) const = default;
};

// The chunks of an artifact's body, the summary first.
std::vector<ArtifactChunk> artifact_body_chunks(std::string_view title, std::string_view body);

}  // namespace mossvane
