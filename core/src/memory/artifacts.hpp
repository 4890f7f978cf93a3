// The artifact library: longer documents of a brain (guides, runbooks,
// references, checklists, code templates, patterns, retrospectives). Each
// is a record in "artifacts.json" in the brain folder plus a Markdown body
// "artifacts/<slug>.md". Every save leaves "artifact-stamp.json" in the
// brain's ".index" folder (length, modification time and structural hash of
// the library) for the recall index.
//
// Threads: any worker thread. Writers hold the brain write lock around load,
// change and save; `save_artifacts` takes it too (re-entrant).
//
// Failures: `load_artifacts` never fails (missing or unreadable is an empty
// library, for readers). `load_artifacts_strict` and `save_artifacts`
// report an existing file that cannot be read or parsed, and a save never
// replaces it. Stamp failures are never reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/stamp.hpp"

namespace mossvane {

enum class ArtifactKind : std::uint8_t {
  Guide,
  Runbook,
  Reference,
  Checklist,
  CodeTemplate,
  Pattern,
  Retrospective
};

std::string_view to_string(ArtifactKind kind);
std::optional<ArtifactKind> parse_artifact_kind(std::string_view text);

enum class ArtifactSourceKind : std::uint8_t { MissionRetrospective, MemoryPromotion, Manual };
std::string_view to_string(ArtifactSourceKind kind);

// How an artifact came to be: one of three variants, told apart by `kind`.
struct ArtifactSource {
  ArtifactSourceKind kind = ArtifactSourceKind::Manual;
  // MissionRetrospective
  std::string mission_id;
  std::optional<std::string> campaign_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> completed_at;
  // MemoryPromotion
  std::string memory_id;

  static ArtifactSource manual() { return ArtifactSource{}; }
  bool operator==(const ArtifactSource&) const = default;
};

struct ArtifactProvenance {
  std::optional<std::string> created_by_agent;
  std::optional<std::string> created_by_session;
  std::vector<std::string> evidence;
  std::vector<std::string> linked_memories;
  std::vector<std::string> linked_files;
  std::vector<std::string> skills;
  bool operator==(const ArtifactProvenance&) const = default;
};

struct Artifact {
  std::string id;
  std::string title;
  ArtifactKind kind = ArtifactKind::Guide;
  std::string slug;
  std::vector<std::string> tags;
  std::uint32_t version = 1;
  std::uint32_t usage_count = 0;
  float quality = 0.5f;
  std::string created_at;
  std::string updated_at;
  std::optional<ArtifactSource> source;
  ArtifactProvenance provenance;
  bool operator==(const Artifact&) const = default;
};

struct ArtifactStoreFile {
  std::uint32_t schema_version = 1;
  std::vector<Artifact> artifacts;
};

using ArtifactCorpusStamp = RecallCorpusStamp;

inline constexpr const char* kArtifactsFileName = "artifacts.json";
inline constexpr const char* kArtifactStampName = "artifact-stamp.json";
inline constexpr const char* kArtifactBodyDirName = "artifacts";

std::filesystem::path artifacts_path(const std::filesystem::path& root);
std::filesystem::path artifact_stamp_path(const std::filesystem::path& root);

// The body file of a slug: brain/artifacts/<slug>.md. None when the slug is
// not in the form the product generates (a stored "../x" never becomes a path).
std::optional<std::filesystem::path> artifact_body_path(const std::filesystem::path& root,
                                                        std::string_view slug);
// The body text; an error when the slug is not a product slug or the file
// cannot be read.
Result<std::string> read_artifact_body(const std::filesystem::path& root, std::string_view slug);

Result<ArtifactStoreFile> parse_artifact_store(std::string_view text);
std::string write_artifact_store(const std::vector<Artifact>& artifacts);

std::vector<Artifact> load_artifacts(const std::filesystem::path& root);
// Missing file: empty. A file that exists but cannot be read or parsed: the error.
Result<std::vector<Artifact>> load_artifacts_strict(const std::filesystem::path& root);
Status save_artifacts(const std::filesystem::path& root, const std::vector<Artifact>& artifacts);

void write_artifact_stamp(const std::filesystem::path& root, const std::vector<Artifact>& artifacts);
std::optional<SizedFileStamp> probe_artifacts_file_stamp(const std::filesystem::path& root);
// SipHash-1-3 (zero key) over id, slug, title, kind and updatedAt of each
// artifact; the empty library hashes to 0xD1FBA762150C532C.
std::uint64_t artifact_structural_hash(const std::vector<Artifact>& artifacts);

}  // namespace mossvane
