// The brain activity log: short-lived signals of which memories are being
// touched right now (recalled into a prompt, written by a tool or by the
// local MCP server), carried from the producing threads to the interface
// thread. One process-wide registry behind one mutex, one entry per
// workspace, keyed by the workspace's canonical brain root; nothing is
// written to disk. Producers push events; the memory centre drains them
// every frame; `take_brain_activity` expires old entries when it is not
// drawn, so the registry never grows without bound.
//
// Threads: any. Every access holds the registry's mutex for the whole
// operation; pushing never waits for room (a full queue drops).
// Nothing here fails.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mossvane {

// Monotonic milliseconds since a base instant taken once per process.
std::uint64_t activity_clock_ms();

// A workspace path shared by the activity records that name it.
using SharedWorkspace = std::shared_ptr<const std::string>;

// Equal by identity or by content; an absent text equals only another absent one.
bool same_workspace(const SharedWorkspace& a, const SharedWorkspace& b);

struct ActivityItem {
  std::string memory_id;
  SharedWorkspace workspace;
  std::uint8_t kind = 0;
  bool operator==(const ActivityItem& o) const {
    return memory_id == o.memory_id && kind == o.kind && same_workspace(workspace, o.workspace);
  }
};

struct ActivityPair {
  ActivityItem first;
  ActivityItem second;
  bool operator==(const ActivityPair&) const = default;
};

inline constexpr std::uint8_t kActivityMemoryTouch = 0;
inline constexpr std::uint8_t kActivityRecall = 1;
inline constexpr std::uint8_t kActivityToolRecall = 2;

struct ActivityEvent {
  std::string label;
  std::vector<ActivityItem> items;
  std::vector<ActivityPair> pairs;
  std::optional<std::string> note;
  SharedWorkspace workspace;
  std::uint64_t seq = 0;
  std::uint64_t workspace_seq = 0;
  std::uint64_t wall_ms = 0;
  std::uint64_t recorded_ms = 0;
  std::uint8_t kind = 0;
};

struct LiveActivityItem {
  std::variant<ActivityItem, ActivityPair> item;
  std::uint8_t event_kind = 0;
  std::uint64_t shown_ms = 0;
  std::uint64_t deadline_ms = 0;
};

struct ActivityCounters {
  std::uint64_t dropped = 0;
  std::uint64_t merged = 0;
  std::uint64_t foreign = 0;
  std::uint64_t empty = 0;
  std::uint64_t truncated = 0;
  std::uint64_t expired = 0;
  bool operator==(const ActivityCounters&) const = default;
};

struct WorkspaceActivity {
  std::deque<ActivityEvent> queue;
  std::vector<LiveActivityItem> live;
  SharedWorkspace workspace;
  std::size_t queue_capacity = 256;
  std::size_t max_items_per_event = 32;
  std::size_t live_capacity = 128;
  std::size_t drain_per_frame = 32;
  std::uint64_t ttl_ms = 2000;
  std::uint64_t next_seq = 1;
  ActivityCounters counters;
};

struct BrainActivityRegistry {
  std::mutex mutex;
  std::map<std::string, WorkspaceActivity> entries;
};

// The process-wide registry (created empty on first use).
BrainActivityRegistry& brain_activity_registry();

// The registry key of a workspace: its canonical brain root as text (read
// leniently as UTF-8), so two spellings of one folder share one entry.
std::string activity_workspace_key(const std::filesystem::path& brain_root);

// The entry of `key`, created with the initial values when missing. The
// caller holds `registry.mutex`.
WorkspaceActivity& activity_entry(BrainActivityRegistry& registry, const std::string& key);

// None when the event would carry no item and no pair, or when a memory
// touch (kind 0) would carry pairs.
std::optional<ActivityEvent> new_activity_event(std::string label, std::vector<ActivityItem> items,
                                                std::vector<ActivityPair> pairs,
                                                std::optional<std::string> note, SharedWorkspace workspace,
                                                std::uint64_t seq, std::uint64_t wall_ms, std::uint8_t kind);

// The single way into an entry's queue; the caller holds the registry mutex.
void push_activity_event(WorkspaceActivity& entry, ActivityEvent event, std::uint64_t now_ms);

// Expires old live items and queued events of the workspace and returns its
// counters (all zero, and no entry created, when it has none).
ActivityCounters take_brain_activity(const std::string& workspace_key, std::uint64_t now_ms,
                                     BrainActivityRegistry& registry = brain_activity_registry());

struct ActivityInput {
  std::string memory_id;
  std::vector<std::string> related_ids;
  std::uint8_t kind = 0;
};

// Builds one recall-style event (kind = offset + 1) from the inputs and
// pushes it: one item per distinct (id, kind code), one pair per link from
// an input to a related id that is itself an input with a single kind code.
void build_recall_activity(const std::filesystem::path& brain_root, std::uint8_t kind_offset,
                           const std::vector<ActivityInput>& inputs, const std::string& label,
                           const std::optional<std::string>& note,
                           BrainActivityRegistry& registry = brain_activity_registry());

// What the activity log reads of one recall hit.
struct RecallActivityHit {
  std::string memory_id;
  std::vector<std::string> related_ids;
  std::uint8_t kind = 0;
  std::vector<std::pair<std::uint8_t, std::string>> further;  // (kind code, memory id)
};

// The activity inputs of recall results: each hit gives one input (its id,
// its related ids and its kind), followed by one input per further linked
// item (the item's id, no related ids, the item's kind); order kept.
std::vector<ActivityInput> flatten_recall_results(const std::vector<RecallActivityHit>& hits);

void record_recall_activity(const std::filesystem::path& brain_root, const std::string& label,
                            const std::optional<std::string>& note,
                            const std::vector<RecallActivityHit>& hits,
                            BrainActivityRegistry& registry = brain_activity_registry());

// A kind-0 event with one item; an id empty after trimming records nothing
// (the workspace's entry is still created).
void record_memory_activity(const std::filesystem::path& brain_root, std::uint8_t kind_code,
                            const std::string& memory_id, const std::string& label,
                            const std::optional<std::string>& note,
                            BrainActivityRegistry& registry = brain_activity_registry());

}  // namespace mossvane
