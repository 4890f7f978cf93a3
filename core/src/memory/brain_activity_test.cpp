/*
 * Checks the activity log through a registry owned by each fixture test, so queues and counters do
 * not carry over between them. Events go in through the record functions, or through
 * push_activity_event with made-up times, which lets expiry be tested to the millisecond without
 * waiting. The tests then read the entry's queue and counters. The last one needs no registry, as
 * it checks only what new_activity_event refuses.
 */
#include "memory/brain_activity.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

// dir must be declared before key, whose initialiser reads its path.
struct Fixture : ::testing::Test {
  TempDir dir;
  BrainActivityRegistry registry;
  std::string key = activity_workspace_key(dir.path());

  // Locks only for the lookup; the reference is used after the mutex is released, which works
  // because each test stays on one thread and map entries do not move. It creates a missing entry,
  // so a test for absence must look at registry.entries instead.
  WorkspaceActivity& entry() {
    std::lock_guard<std::mutex> lock(registry.mutex);
    return activity_entry(registry, key);
  }
  ActivityItem item(const std::string& id, std::uint8_t kind = 0) {
    return ActivityItem{id, entry().workspace, kind};
  }
  ActivityEvent event(std::vector<ActivityItem> items, std::vector<ActivityPair> pairs = {},
                      std::uint8_t kind = 1) {
    auto e = new_activity_event("run", std::move(items), std::move(pairs), std::nullopt, entry().workspace, 1,
                                0, kind);
    EXPECT_TRUE(e.has_value());
    return e.value_or(ActivityEvent{});
  }
};

using BrainActivity = Fixture;

// The padded id is trimmed and so matches the link from the first hit. Z is not among the inputs,
// so the third hit gives an item but no pair.
TEST_F(BrainActivity, RecallBecomesOneEventWithItemsAndPairs) {
  record_recall_activity(dir.path(), "prompt", std::nullopt,
                         {RecallActivityHit{"A", {"B"}, 1, {}}, RecallActivityHit{" B ", {}, 1, {}},
                          RecallActivityHit{"C", {"Z"}, 1, {}}},
                         registry);
  auto& e = entry();
  ASSERT_EQ(e.queue.size(), 1u);
  const ActivityEvent& ev = e.queue.front();
  EXPECT_EQ(ev.kind, kActivityRecall);
  EXPECT_EQ(ev.label, "prompt");
  ASSERT_EQ(ev.items.size(), 3u);
  EXPECT_EQ(ev.items[1].memory_id, "B");
  ASSERT_EQ(ev.pairs.size(), 1u);
  EXPECT_EQ(ev.pairs[0].first.memory_id, "A");
  EXPECT_EQ(ev.pairs[0].second.memory_id, "B");
  EXPECT_EQ(ev.workspace_seq, 1u);
  EXPECT_EQ(e.next_seq, 2u);
}

TEST_F(BrainActivity, FurtherEntriesAndAmbiguousKinds) {
  // B reached with two kind codes: two items, but no pair can point at it.
  record_recall_activity(dir.path(), "", std::nullopt,
                         {RecallActivityHit{"A", {"B"}, 1, {{2, "B"}}}, RecallActivityHit{"B", {}, 1, {}}},
                         registry);
  // The items are (A, 1), (B, 2) and (B, 1); the two codes clear the known kind of B, so the link
  // from A is left out.
  const ActivityEvent& ev = entry().queue.front();
  EXPECT_EQ(ev.items.size(), 3u);
  EXPECT_TRUE(ev.pairs.empty());
}

TEST_F(BrainActivity, IdenticalConsecutiveEventsMerge) {
  const std::vector<RecallActivityHit> hits = {RecallActivityHit{"A", {}, 1, {}}};
  record_recall_activity(dir.path(), "r", std::nullopt, hits, registry);
  record_recall_activity(dir.path(), "r", std::nullopt, hits, registry);
  EXPECT_EQ(entry().queue.size(), 1u);
  EXPECT_EQ(entry().counters.merged, 1u);
  // The touch becomes the newest event, so the recall after it no longer meets its equal and is
  // queued as a third.
  record_memory_activity(dir.path(), 0, "A", "mcp", std::nullopt, registry);
  record_recall_activity(dir.path(), "r", std::nullopt, hits, registry);
  EXPECT_EQ(entry().queue.size(), 3u);
  EXPECT_EQ(entry().queue[1].kind, kActivityMemoryTouch);
  EXPECT_EQ(entry().queue[1].label, "mcp");
}

TEST_F(BrainActivity, TruncatesLongEvents) {
  std::vector<ActivityItem> items;
  std::vector<ActivityPair> pairs;
  for (int i = 0; i < 40; ++i) {
    items.push_back(item("m" + std::to_string(i), 1));
    pairs.push_back(ActivityPair{item("m0", 1), item("m" + std::to_string(i), 1)});
  }
  push_activity_event(entry(), event(items), 10);
  EXPECT_EQ(entry().queue.back().items.size(), 32u);
  EXPECT_EQ(entry().counters.truncated, 1u);
  // Items and pairs are cut separately and each cut counts, so 1 + 2 = 3. The pairs make this
  // event differ from the first, so it is not merged.
  push_activity_event(entry(), event(items, pairs), 10);
  EXPECT_EQ(entry().counters.truncated, 3u);
}

TEST_F(BrainActivity, FullQueueDrops) {
  // Distinct ids keep the events from merging, so the 257th finds 256 queued.
  for (int i = 0; i < 257; ++i) push_activity_event(entry(), event({item("m" + std::to_string(i))}), 10);
  EXPECT_EQ(entry().queue.size(), 256u);
  EXPECT_EQ(entry().counters.dropped, 1u);
  EXPECT_EQ(entry().next_seq, 258u) << "the sequence advances for dropped events too";
}

TEST_F(BrainActivity, ForeignAndEmptyEventsAreRefused) {
  auto other = std::make_shared<const std::string>("/elsewhere");
  // The event's own workspace is right; the one item from elsewhere is enough to refuse it all.
  ActivityEvent e = event({item("a"), ActivityItem{"b", other, 0}});
  push_activity_event(entry(), e, 10);
  EXPECT_TRUE(entry().queue.empty());
  EXPECT_EQ(entry().counters.foreign, 1u);
  // Built by hand, since new_activity_event would return none for it.
  ActivityEvent empty;
  empty.workspace = entry().workspace;
  push_activity_event(entry(), empty, 10);
  EXPECT_EQ(entry().counters.empty, 1u);
  // The same workspace text in another allocation is not foreign.
  auto copy = std::make_shared<const std::string>(key);
  push_activity_event(entry(), event({ActivityItem{"c", copy, 0}}), 10);
  EXPECT_EQ(entry().queue.size(), 1u);
}

TEST_F(BrainActivity, EventsExpireAfterTheirTtl) {
  push_activity_event(entry(), event({item("a")}), 1000);
  EXPECT_EQ(take_brain_activity(key, 3000, registry).expired, 0u);
  EXPECT_EQ(entry().queue.size(), 1u);
  EXPECT_EQ(take_brain_activity(key, 3001, registry).expired, 1u);
  EXPECT_TRUE(entry().queue.empty());
  // Put in directly with deadlines 50 and 60, so a call at 55 removes only the first.
  entry().live.push_back(LiveActivityItem{item("x"), 1, 0, 50});
  entry().live.push_back(LiveActivityItem{item("y"), 1, 0, 60});
  take_brain_activity(key, 55, registry);
  ASSERT_EQ(entry().live.size(), 1u);
  EXPECT_EQ(std::get<ActivityItem>(entry().live[0].item).memory_id, "y");
}

TEST_F(BrainActivity, UnknownWorkspaceReadsZeroAndCreatesNothing) {
  EXPECT_EQ(take_brain_activity("/never", 5, registry), ActivityCounters{});
  EXPECT_TRUE(registry.entries.empty());
}

TEST_F(BrainActivity, BlankTouchQueuesNothingButCreatesTheEntry) {
  record_memory_activity(dir.path(), 0, "   ", "mcp", std::nullopt, registry);
  ASSERT_EQ(registry.entries.size(), 1u);
  EXPECT_TRUE(entry().queue.empty());
}

TEST_F(BrainActivity, OneKeyPerCanonicalBrainRoot) {
  EXPECT_EQ(activity_workspace_key(dir.path() / "."), key);
  // The test does not create sub; the key still matches because the missing part is normalised as
  // text.
  EXPECT_EQ(activity_workspace_key(dir.path() / "sub" / ".."), key);
  record_memory_activity(dir.path() / ".", 0, "a", "x", std::nullopt, registry);
  record_memory_activity(dir.path(), 0, "b", "x", std::nullopt, registry);
  EXPECT_EQ(registry.entries.size(), 1u);
}

TEST(BrainActivityEvent, BuilderRefusals) {
  auto ws = std::make_shared<const std::string>("/w");
  EXPECT_FALSE(new_activity_event("x", {}, {}, std::nullopt, ws, 1, 0, 1).has_value());
  ActivityItem a{"a", ws, 0};
  // Pairs are refused only for kind 0: the same arguments with kind 1 pass below.
  EXPECT_FALSE(new_activity_event("x", {a}, {ActivityPair{a, a}}, std::nullopt, ws, 1, 0, 0).has_value());
  EXPECT_TRUE(new_activity_event("x", {a}, {ActivityPair{a, a}}, std::nullopt, ws, 1, 0, 1).has_value());
}

}  // namespace
}  // namespace mossvane
