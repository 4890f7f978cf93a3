// The memory closeout review: the advisory block that ends a MissionComplete
// reply. It lists older project memories whose references (memory ids, web
// addresses, relative file paths) also occur in the evidence of the finished
// mission, since the finished work may have made those claims stale. It only
// suggests: it reads quests.json and memories.json under fixed size and
// count bounds, writes nothing, takes no lock, and never fails; when a bound
// cut anything the block says so.
//
// Threads: the thread that runs the tool call. Failures: none reach the
// caller (unreadable stores give the skipped text).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brain/quest.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr std::size_t kCloseoutStoreLimit = 4'194'304;
inline constexpr const char* kCloseoutSkipped =
    "\n\nMemory closeout review skipped: project stores unavailable, malformed, or over the 4 MiB per-store "
    "limit. No review mutations attempted.";

struct CloseoutCandidate {
  std::string memory_id;
  std::string excerpt;
  std::vector<std::string> references;  // 1 to 3, ascending
  bool operator==(const CloseoutCandidate&) const = default;
};

struct CloseoutReview {
  std::vector<CloseoutCandidate> candidates;  // 0 to 5, ascending by memory id
  bool bounded = false;
};

// Empty, a review block, or the skipped text; begins with two line feeds
// when not empty.
std::string memory_closeout_review(const std::filesystem::path& root, std::string_view mission_id);

// The whole file when it holds at most 4 MiB; none otherwise or on any
// failure.
std::optional<std::string> read_store_bytes_bounded(const std::filesystem::path& path);

CloseoutReview review_closeout_candidates(const std::vector<MemoryRecord>& memories, const Quest& quest);
std::string render_closeout_review(const CloseoutReview& review);

std::set<std::string> evidence_refs_bounded(std::string_view text, bool& bounded);
std::set<std::string> collect_evidence_refs(std::string_view text);
std::optional<std::string> normalize_evidence_ref(std::string_view word);
// The first n characters, each control character replaced by a space.
std::string display_prefix(std::string_view text, std::size_t n);

}  // namespace mossvane
