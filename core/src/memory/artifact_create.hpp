// Making a new artifact: checks the title, derives a unique slug from it,
// writes the Markdown body to its own file and appends the record to
// artifacts.json, all under the brain write lock, so a failure leaves
// neither a record without a body nor a body without a record.
//
// Threads: any worker thread (takes the brain write lock, which may wait).
// Failures: an `Error` whose text is the message for the caller ("Artifact
// title must not be empty.", the lock's time-out text, or the I/O error).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/artifacts.hpp"

namespace mossvane {

inline constexpr const char* kEmptyArtifactTitleMessage = "Artifact title must not be empty.";

// The slug of a title before it is made unique: lower-cased, ASCII letters
// and digits kept, every other run of characters one "-", "artifact" when
// nothing is left.
std::string artifact_base_slug(std::string_view title);

// The first of base, base-2, base-3, ... that `taken` rejects.
template <class Taken>
std::string unique_artifact_slug(const std::string& base, Taken&& taken) {
  if (!taken(base)) return base;
  for (unsigned n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

Result<Artifact> create_artifact(const std::filesystem::path& root, std::string_view title, ArtifactKind kind,
                                 std::string_view body, const std::vector<std::string>& tags,
                                 const ArtifactProvenance& provenance,
                                 const std::optional<ArtifactSource>& source);

// The same with an empty provenance and no source.
Result<Artifact> create_artifact_locked(const std::filesystem::path& root, std::string_view title,
                                        ArtifactKind kind, std::string_view body,
                                        const std::vector<std::string>& tags);

}  // namespace mossvane
