/*
 * Turns recalls and memory touches into events queued per workspace, and expires them by age. The
 * record functions resolve the workspace key, lock the registry, find or create the entry, build
 * an event and hand it to push_activity_event, which refuses, trims, merges, stores or drops it.
 * take_brain_activity later removes what has outlived its time and returns the running counters.
 * Ages are measured on the steady activity clock; the wall time is only carried along. The mutex
 * is not recursive, so code holding it must not call these functions on the same registry.
 */
#include "memory/brain_activity.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/saturating.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_event_seq{0};

// Numbers start at 1 and are shared by all workspaces, unlike next_seq, which counts within one
// entry. Relaxed order is enough because the counter guards no other data.
std::uint64_t next_event_seq() { return g_event_seq.fetch_add(1, std::memory_order_relaxed) + 1; }

std::uint64_t wall_ms_now() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before the epoch gives a negative count, which would wrap to a huge
  // unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t at_least_one(std::uint64_t v) { return v == 0 ? 1 : v; }

void bump(std::uint64_t& counter) { counter = saturating_add<std::uint64_t>(counter, 1); }

bool belongs(const ActivityItem& item, const SharedWorkspace& workspace) {
  return same_workspace(item.workspace, workspace);
}

}  // namespace

std::uint64_t activity_clock_ms() {
  static const auto base = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base).count());
}

bool same_workspace(const SharedWorkspace& a, const SharedWorkspace& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

BrainActivityRegistry& brain_activity_registry() {
  static BrainActivityRegistry registry;
  return registry;
}

std::string activity_workspace_key(const fs::path& brain_root) {
  std::error_code ec;
  // Works for a folder that does not exist yet, resolving links only in the part that does. On
  // failure the key falls back to the absolute path, then to the path as given.
  fs::path canonical = fs::weakly_canonical(brain_root, ec);
  if (ec) canonical = fs::absolute(brain_root, ec);
  if (ec) canonical = brain_root;
  // Trailing slashes are cut so /a/b/ and /a/b give one key; the size test keeps the root / from
  // becoming empty.
  std::string text = canonical.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return utf8_sanitize(text);
}

WorkspaceActivity& activity_entry(BrainActivityRegistry& registry, const std::string& key) {
  auto it = registry.entries.find(key);
  if (it == registry.entries.end()) {
    it = registry.entries.emplace(key, WorkspaceActivity{}).first;
    // Holds the same text as the key. Items built from the entry share this pointer, so
    // same_workspace settles them by identity without comparing text. Map nodes do not move, so
    // the returned reference outlives later insertions.
    it->second.workspace = std::make_shared<const std::string>(key);
  }
  return it->second;
}

std::optional<ActivityEvent> new_activity_event(std::string label, std::vector<ActivityItem> items,
                                                std::vector<ActivityPair> pairs,
                                                std::optional<std::string> note, SharedWorkspace workspace,
                                                std::uint64_t seq, std::uint64_t wall_ms, std::uint8_t kind) {
  if (items.empty() && pairs.empty()) return std::nullopt;
  if (kind == kActivityMemoryTouch && !pairs.empty()) return std::nullopt;
  ActivityEvent e;
  e.label = std::move(label);
  e.items = std::move(items);
  e.pairs = std::move(pairs);
  e.note = std::move(note);
  e.workspace = std::move(workspace);
  e.seq = seq;
  e.wall_ms = wall_ms;
  e.kind = kind;
  return e;
}

void push_activity_event(WorkspaceActivity& entry, ActivityEvent event, std::uint64_t now_ms) {
  if (event.items.empty() && event.pairs.empty()) {
    bump(entry.counters.empty);
    return;
  }
  // One item or pair end from another workspace refuses the whole event, before next_seq moves.
  bool foreign = !same_workspace(event.workspace, entry.workspace);
  for (const auto& item : event.items) foreign = foreign || !belongs(item, entry.workspace);
  for (const auto& pair : event.pairs) {
    foreign = foreign || !belongs(pair.first, entry.workspace) || !belongs(pair.second, entry.workspace);
  }
  if (foreign) {
    bump(entry.counters.foreign);
    return;
  }
  // A limit of 0 counts as 1. Cutting comes before the merge test, so a repeated 40-item event,
  // cut to 32 again, still equals its queued form.
  const std::size_t max_items = static_cast<std::size_t>(at_least_one(entry.max_items_per_event));
  if (event.items.size() > max_items) {
    event.items.resize(max_items);
    bump(entry.counters.truncated);
  }
  if (event.pairs.size() > max_items) {
    event.pairs.resize(max_items);
    bump(entry.counters.truncated);
  }
  event.recorded_ms = now_ms;
  if (event.workspace_seq == 0) event.workspace_seq = entry.next_seq;
  // Advanced before the outcome is known, so merged and dropped events use up a number too.
  entry.next_seq = saturating_add<std::uint64_t>(entry.next_seq, 1);
  if (!entry.queue.empty()) {
    ActivityEvent& newest = entry.queue.back();
    // Only the newest event is compared, so recall, touch, recall stays three events. A match
    // restarts the queued event's ttl and needs no room, so it works on a full queue.
    if (newest.kind == event.kind && newest.label == event.label && newest.items == event.items &&
        newest.pairs == event.pairs) {
      newest.recorded_ms = event.recorded_ms;
      newest.wall_ms = event.wall_ms;
      newest.seq = event.seq;
      bump(entry.counters.merged);
      return;
    }
  }
  // When the queue is full the arriving event is lost and the older ones stay.
  if (entry.queue.size() < at_least_one(entry.queue_capacity)) {
    entry.queue.push_back(std::move(event));
  } else {
    bump(entry.counters.dropped);
  }
}

// now_ms must come from the same clock as recorded_ms. Unexpired events stay queued; only the
// counters come back, as a copy, and they are not reset.
ActivityCounters take_brain_activity(const std::string& workspace_key, std::uint64_t now_ms,
                                     BrainActivityRegistry& registry) {
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.entries.find(workspace_key);
  if (it == registry.entries.end()) return ActivityCounters{};
  WorkspaceActivity& entry = it->second;
  std::erase_if(entry.live, [&](const LiveActivityItem& item) { return item.deadline_ms < now_ms; });
  const std::uint64_t ttl = at_least_one(entry.ttl_ms);
  std::deque<ActivityEvent> kept;
  for (auto& event : entry.queue) {
    // An event recorded at 1000 with a ttl of 2000 is kept at 3000 and expires at 3001. The
    // saturating sum keeps a very large ttl from wrapping and expiring events at once.
    if (saturating_add<std::uint64_t>(event.recorded_ms, ttl) < now_ms) {
      bump(entry.counters.expired);
    } else {
      kept.push_back(std::move(event));
    }
  }
  entry.queue = std::move(kept);
  return entry.counters;
}

void build_recall_activity(const fs::path& brain_root, std::uint8_t kind_offset,
                           const std::vector<ActivityInput>& inputs, const std::string& label,
                           const std::optional<std::string>& note, BrainActivityRegistry& registry) {
  const std::uint64_t wall = wall_ms_now();
  const std::uint64_t now = activity_clock_ms();
  const std::uint64_t seq = next_event_seq();
  const std::string key = activity_workspace_key(brain_root);
  std::lock_guard<std::mutex> lock(registry.mutex);
  WorkspaceActivity& entry = activity_entry(registry, key);

  std::vector<ActivityItem> items;
  std::vector<std::pair<std::string, std::optional<std::uint8_t>>> kinds;  // id -> code, none when ambiguous
  // Gives null for an id not seen, but a pointer to an empty optional for an ambiguous one. The
  // pointer is good only until kinds grows.
  auto kind_of = [&](const std::string& id) -> std::optional<std::uint8_t>* {
    for (auto& [k, v] : kinds) {
      if (k == id) return &v;
    }
    return nullptr;
  };
  for (const auto& input : inputs) {
    const std::string id(trim_unicode(input.memory_id));
    if (id.empty()) continue;
    ActivityItem item{id, entry.workspace, input.kind};
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
    if (auto* known = kind_of(id)) {
      // An id seen as 1 and then 2 loses its code for good: a later 1 finds the optional empty and
      // does not restore it.
      if (*known && **known != input.kind) known->reset();
    } else {
      kinds.emplace_back(id, input.kind);
    }
  }
  std::vector<ActivityPair> pairs;
  // A second pass, because an input may link to one that comes after it, and every kind must be
  // settled first.
  for (const auto& input : inputs) {
    const std::string id(trim_unicode(input.memory_id));
    if (id.empty()) continue;
    for (const auto& related_raw : input.related_ids) {
      const std::string related(trim_unicode(related_raw));
      if (related.empty() || related == id) continue;
      auto* known = kind_of(related);
      if (known == nullptr || !known->has_value()) continue;
      ActivityPair pair{ActivityItem{id, entry.workspace, input.kind},
                        ActivityItem{related, entry.workspace, **known}};
      if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
    }
  }
  // Offset 0 gives kActivityRecall and offset 1 gives kActivityToolRecall.
  auto event = new_activity_event(label, std::move(items), std::move(pairs), note, entry.workspace, seq, wall,
                                  static_cast<std::uint8_t>(kind_offset + 1));
  if (!event) return;
  event->workspace_seq = entry.next_seq;
  push_activity_event(entry, std::move(*event), now);
}

std::vector<ActivityInput> flatten_recall_results(const std::vector<RecallActivityHit>& hits) {
  std::vector<ActivityInput> inputs;
  for (const auto& hit : hits) {
    inputs.push_back(ActivityInput{hit.memory_id, hit.related_ids, hit.kind});
    for (const auto& [kind, id] : hit.further) inputs.push_back(ActivityInput{id, {}, kind});
  }
  return inputs;
}

void record_recall_activity(const fs::path& brain_root, const std::string& label,
                            const std::optional<std::string>& note,
                            const std::vector<RecallActivityHit>& hits, BrainActivityRegistry& registry) {
  build_recall_activity(brain_root, 0, flatten_recall_results(hits), label, note, registry);
}

void record_memory_activity(const fs::path& brain_root, std::uint8_t kind_code, const std::string& memory_id,
                            const std::string& label, const std::optional<std::string>& note,
                            BrainActivityRegistry& registry) {
  const std::uint64_t wall = wall_ms_now();
  const std::uint64_t now = activity_clock_ms();
  const std::uint64_t seq = next_event_seq();
  const std::string key = activity_workspace_key(brain_root);
  std::lock_guard<std::mutex> lock(registry.mutex);
  WorkspaceActivity& entry = activity_entry(registry, key);
  const std::string id(trim_unicode(memory_id));
  if (id.empty()) return;
  // kind_code is the kind of the item; the event's own kind is fixed as a touch.
  auto event = new_activity_event(label, {ActivityItem{id, entry.workspace, kind_code}}, {}, note,
                                  entry.workspace, seq, wall, kActivityMemoryTouch);
  if (!event) return;
  event->workspace_seq = entry.next_seq;
  push_activity_event(entry, std::move(*event), now);
}

}  // namespace mossvane
