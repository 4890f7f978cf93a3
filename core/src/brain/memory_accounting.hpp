// Bookkeeping after memories were used (recalled by a tool, put into a
// prompt brief, linked as evidence): use counts and last-recalled times in
// the project and global brains, memory-graph edges among memories used
// together, artifact usage counts, and the workspace's live recall activity
// that the memory centre shows.
//
// Threads: any worker thread. Each store operation holds the brain write
// lock of the root it changes for its whole run (the global brain by its own
// root); the live activity has its own process-wide lock.
// Failures: none are reported: accounting never fails the tool that used
// the memories. A lock, load or save failure ends an operation silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory/record.hpp"

namespace mossvane {

// (brain, memory id).
using MemoryUsePair = std::pair<MemoryStoreScope, std::string>;

// A memory id and the ids explicitly linked to it.
struct MemoryLinkEntry {
  std::string id;
  std::vector<std::string> linked_ids;
};

// One recalled memory as the live activity records it.
struct LiveRecallHit {
  std::string memory_id;
  std::vector<std::string> reasons;
  MemoryStoreScope origin = MemoryStoreScope::Project;
};

// Where a live recall batch came from.
enum class LiveRecallSource : std::uint8_t { PromptBrief = 0, ToolCall = 1 };

inline constexpr float kCoUseEdgeStep = 0.1f;
inline constexpr float kLinkEdgeStep = 0.15f;

// The mission the session holds a live claim on, which a use is booked
// against; none without one.
std::optional<std::string> session_claimed_mission_id(const std::filesystem::path& root,
                                                      const std::string& session_id);

// The ids of that brain, in order.
std::vector<std::string> ids_for_store(const std::vector<MemoryUsePair>& pairs, MemoryStoreScope origin);

// Stamps the project ids in the workspace brain and the global ids in the
// global brain (when there is one); team memories are not stamped.
void mark_memories_used(const std::filesystem::path& root, const std::vector<MemoryUsePair>& pairs);

// Every active memory of the root listed (once, however often listed):
// recall count + 1 (saturating), last recalled now. Saved only on a change.
void stamp_memories_used(const std::filesystem::path& root, const std::vector<std::string>& ids);

// Strengthens the related-to edge of every pair of ids by 0.1 (earlier id
// as the source) and every explicit link by 0.15 (the linked id as the
// source). Edges are not even read with fewer than two ids and no link.
void reinforce_memory_edges(const std::filesystem::path& root, const std::vector<std::string>& ids,
                            const std::vector<MemoryLinkEntry>& links = {});

// Usage count + 1 (saturating) for every listed artifact that exists.
void bump_artifact_usage(const std::filesystem::path& root, const std::vector<std::string>& artifact_ids);

// One batch of recalled memories in the workspace's live activity: labelled
// with the session, noting the mission; an id met with two origins is kept
// once per origin and marked mixed (it links to nothing).
void append_live_recall_activity(const std::filesystem::path& root, LiveRecallSource source,
                                 const std::vector<LiveRecallHit>& hits, const std::string& session_id,
                                 const std::optional<std::string>& mission_id);

// A tool's recall: the batch with the session's claimed mission; nothing
// for no hits.
void record_tool_recall_activity(const std::filesystem::path& root, const std::string& session_id,
                                 const std::vector<LiveRecallHit>& hits);

// One memory a tool wrote, so that it shows in the live activity; a blank
// id adds nothing.
void append_live_memory_activity(const std::filesystem::path& root, MemoryStoreScope origin,
                                 const std::string& memory_id, const std::string& source_label,
                                 const std::optional<std::string>& session_id);

}  // namespace mossvane
