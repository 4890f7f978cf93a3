// Live pulses over the real activity log: events pushed the way the
// producers push them, drained by the centre, filtered by its lists and
// turned into glow, sparks and trails.
#include "memory/brain_view/brain_pulses.hpp"

#include <gtest/gtest.h>

#include "brain/bundle.hpp"
#include "brain/recall_test_brain.hpp"
#include "memory/brain_activity.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "prompt/prompt_task.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The tests need this record to be present without Explore mode or history, so it must land in the
// working or durable tier. Its times are set to now and it counts one recall.
MemoryRecord pulse_memory(std::string id) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = MemoryKind::Fact;
  r.text = r.summary = "text of " + r.id;
  r.created_at = r.updated_at = r.valid_from = now_rfc3339();
  r.recall_count = 1;
  return r;
}

// Each test gets its own registry, so nothing leaks in from the shared log. The memory "both" is
// put in the project and the personal list on purpose, as the case that no single scope owns.
class LivePulses : public ::testing::Test {
 protected:
  void SetUp() override {
    tab.project_memories = {pulse_memory("p1"), pulse_memory("p2"), pulse_memory("both")};
    tab.personal_memories = {pulse_memory("me1"), pulse_memory("both")};
    std::lock_guard lock(registry.mutex);
    // Asking for the entry creates it. The workspace handle taken from it goes into the items and
    // events built below, so this must run before item() or push().
    workspace = activity_entry(registry, key).workspace;
  }
  ActivityItem item(std::string id, std::uint8_t scope = 0) {
    return ActivityItem{std::move(id), workspace, scope};
  }
  // Takes the lock for itself and lets it go on return, so a drain can follow directly. A failed
  // assertion in here ends just this helper and not the test that called it.
  void push(std::vector<ActivityItem> items, std::vector<ActivityPair> pairs, std::uint8_t kind,
            std::uint64_t now) {
    std::lock_guard lock(registry.mutex);
    auto event =
        new_activity_event("prompt", std::move(items), std::move(pairs), std::nullopt, workspace, 1, 0, kind);
    ASSERT_TRUE(event);
    push_activity_event(activity_entry(registry, key), std::move(*event), now);
  }
  // Nodes are set one unit apart along x, because a link between two equal positions would not be
  // drawn.
  void place(const std::vector<std::string>& ids) {
    BrainViewState& view = tab.centre.brain_view;
    view.scene.nodes.clear();
    float x = 0;
    for (const std::string& id : ids) {
      GlowNode g;
      g.id = id;
      g.position = {x, 0, 1};
      x += 1;
      view.scene.nodes.push_back(g);
    }
  }
  BrainActivityRegistry registry;
  std::string key = "/projects/pulse-ws";
  SharedWorkspace workspace;
  MemoryTabState tab;
};

TEST_F(LivePulses, ARecordPastItsTimeToLiveCountsAsExpiredAndNeverShows) {
  push({item("p1")}, {}, 1, 0);
  // Recorded at 0, the event ends at 2000, one millisecond before this drain.
  drain_brain_activity(tab, key, 2001, registry);
  EXPECT_EQ(tab.centre.activity_counters.expired, 1u);
  EXPECT_EQ(tab.centre.activity_live, 0u);
  // The expired event still counts as drained, because it was taken off the queue.
  EXPECT_EQ(tab.centre.activity_drained, 1u);
  const std::optional<ActivityLabel> label = activity_label(tab.centre);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "activity live 0 · drained 1 · drops 1 · coalesced 0");
  // At exactly its time to live it still shows.
  push({item("p2")}, {}, 1, 3000);
  // Recorded at 3000, it ends at 5000, and only an end before now counts as expired.
  drain_brain_activity(tab, key, 5000, registry);
  EXPECT_EQ(tab.centre.activity_live, 1u);
}

TEST_F(LivePulses, IdenticalRecallsCoalesceIntoTheLaterWindow) {
  push({item("p1")}, {}, 2, 100);
  drain_brain_activity(tab, key, 110, registry);
  push({item("p1")}, {}, 2, 600);
  // The first event is still retained, as it ends at 2100, so the repeat moves its window to 600
  // to 2600 and adds no second event.
  drain_brain_activity(tab, key, 610, registry);
  ASSERT_EQ(tab.centre.brain_view.events.size(), 1u);
  EXPECT_EQ(tab.centre.brain_view.events[0].start_ms, 600u);
  EXPECT_EQ(tab.centre.brain_view.events[0].end_ms, 2600u);
  EXPECT_EQ(tab.centre.activity_counters.merged, 1u);
  // The drained number covers the latest call alone, so it is 1 after two pushes, while the
  // coalesced count builds up in the log.
  EXPECT_EQ(activity_label(tab.centre)->text, "activity live 1 · drained 1 · drops 0 · coalesced 1");
  // A different kind is an event of its own.
  push({item("p1")}, {}, 1, 700);
  drain_brain_activity(tab, key, 710, registry);
  EXPECT_EQ(tab.centre.brain_view.events.size(), 2u);
}

TEST_F(LivePulses, OnlyMemoriesInExactlyOneShownListOfTheirScopePulse) {
  // Of the five items, both forms of "both" fail because two lists hold it, and "me1" with scope 0
  // fails because its one holder is the personal list, whose code is 1.
  push({item("both"), item("both", 1), item("me1", 1), item("me1", 0), item("p1")}, {}, 1, 0);
  drain_brain_activity(tab, key, 10, registry);
  std::vector<std::pair<std::string, std::uint8_t>> kept;
  for (const PulseEvent& e : tab.centre.brain_view.events)
    kept.emplace_back(e.memory.memory_id, e.memory.scope);
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::uint8_t>>{{"me1", 1}, {"p1", 0}}));
  // The focus ids follow the order of the events.
  EXPECT_EQ(tab.centre.brain_view.focus_ids, (std::vector<std::string>{"me1", "p1"}));
  // With the personal list off, the shared memory belongs to the project alone.
  tab.personal_on = false;
  EXPECT_TRUE(activity_event_visible(tab, PulseEnd{"both", 0}));
  // A list that is switched off holds nothing, so its own memory is hidden as well.
  EXPECT_FALSE(activity_event_visible(tab, PulseEnd{"me1", 1}));
  // An archived memory is present only in Explore mode.
  tab.project_memories[0].status = MemoryStatus::Archived;
  EXPECT_FALSE(activity_event_visible(tab, PulseEnd{"p1", 0}));
  tab.centre.explore = true;
  EXPECT_TRUE(activity_event_visible(tab, PulseEnd{"p1", 0}));
}

TEST_F(LivePulses, ALinkTravelsAsASparkAndATrailAndFadesWithTime) {
  place({"p1", "p2"});
  push({item("p1"), item("p2")}, {ActivityPair{item("p1"), item("p2")}}, 1, 1000);
  drain_brain_activity(tab, key, 1000, registry);
  BrainViewState& view = tab.centre.brain_view;
  // Two single items and one pair give three events. They do not coalesce, since a pair never
  // equals a single item.
  ASSERT_EQ(view.events.size(), 3u);
  // The window is 1000 to 3000, so 1500 is a quarter of the way through. The spark is expected at
  // 0.25 along the arc, and the glow at 0.75.
  build_pulse_visuals(view, 1500, false);
  ASSERT_EQ(view.sparks.size(), 1u);
  // One arc is cut into 8 segments.
  EXPECT_EQ(view.trails.size(), 8u);
  EXPECT_FLOAT_EQ(view.sparks[0].colour[0], 0.55f);
  EXPECT_FLOAT_EQ(view.sparks[0].size, 0.075f);
  const Vec3 a = view.scene.nodes[0].position;
  const Vec3 b = view.scene.nodes[1].position;
  const Vec3 quarter = quadratic_point(a, edge_arc_control_point(a, b).point, b, 0.25f);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(view.sparks[0].position[k], quarter[k], 1e-5f);
  // With an intensity of 0.75 the trail's alpha is 0.76.
  EXPECT_FLOAT_EQ(view.trails[0].colour[3], 0.75f * 0.72f + 0.22f);
  // The pair makes "p2" glow, and "p2" also has an event of its own; the two share one entry, so
  // three events give two intensities.
  ASSERT_EQ(view.pulse_intensity.size(), 2u);
  EXPECT_FLOAT_EQ(view.pulse_intensity[0].second, 0.75f);
  EXPECT_TRUE(view.pulses_running);
  // The end time itself is not past, so the event is still visited, but its intensity is 0 and
  // leaves no entry.
  build_pulse_visuals(view, 3000, false);  // the window has ended
  EXPECT_TRUE(view.pulse_intensity.empty());
  EXPECT_FALSE(view.pulses_running);
}

TEST_F(LivePulses, StillPulsesGlowAtFullWithoutSparksOrTrails) {
  place({"p1", "p2"});
  // The single item lights "p1" and the pair lights its second end, "p2".
  push({item("p1")}, {ActivityPair{item("p1"), item("p2")}}, 2, 1000);
  drain_brain_activity(tab, key, 1000, registry);
  BrainViewState& view = tab.centre.brain_view;
  // At 1900 a moving pulse would have faded to 0.55; a still one stays at 1 until it ends, and
  // does not ask for further frames.
  build_pulse_visuals(view, 1900, true);
  EXPECT_TRUE(view.sparks.empty());
  EXPECT_TRUE(view.trails.empty());
  ASSERT_EQ(view.pulse_intensity.size(), 2u);
  for (const auto& [id, i] : view.pulse_intensity) EXPECT_FLOAT_EQ(i, 1.0f) << id;
  EXPECT_FALSE(view.pulses_running);
}

TEST_F(LivePulses, SparksShareTheSpriteSlotsWithTheNodes) {
  std::vector<ActivityPair> pairs;
  std::vector<std::string> ids;
  // The number of ids equals the sprite slots, so placing them all leaves no slot for a spark.
  for (int i = 0; i < 528; ++i) ids.push_back("n" + std::to_string(i));
  for (int i = 0; i < 20; ++i) {
    // The drain filters by these lists, so both ends of a link must be in one of them or the link
    // would be removed.
    tab.project_memories.push_back(pulse_memory(ids[2 * i]));
    tab.project_memories.push_back(pulse_memory(ids[2 * i + 1]));
    pairs.push_back(ActivityPair{item(ids[2 * i]), item(ids[2 * i + 1])});
  }
  // The 20 pairs travel in one event, so a single step of the drain budget brings them all in.
  push({}, pairs, 1, 1000);
  drain_brain_activity(tab, key, 1000, registry);
  BrainViewState& view = tab.centre.brain_view;
  // The scene can be set after the drain, which does not read it. 520 nodes leave 8 of the 528
  // slots, so 8 of the 20 links get a spark.
  place(std::vector<std::string>(ids.begin(), ids.begin() + 520));
  build_pulse_visuals(view, 1200, false);
  EXPECT_EQ(view.sparks.size(), 8u);
  EXPECT_EQ(view.trails.size(), 128u);  // 16 links' trails fill the list
  // The events are kept between builds, so the same links are built again over a full scene.
  place(ids);
  build_pulse_visuals(view, 1200, false);
  EXPECT_TRUE(view.sparks.empty());
}

TEST_F(LivePulses, ALinkToAHiddenMemoryGlowsButDoesNotTravel) {
  place({"p1", "both"});
  // "both" is hidden because two lists hold it. It is the first end, so the event survives for
  // "p1" and loses just its link; the other way round the whole event would be dropped.
  push({}, {ActivityPair{item("both"), item("p1")}}, 1, 1000);
  drain_brain_activity(tab, key, 1000, registry);
  BrainViewState& view = tab.centre.brain_view;
  ASSERT_EQ(view.events.size(), 1u);
  EXPECT_FALSE(view.events[0].link);
  build_pulse_visuals(view, 1100, false);
  EXPECT_TRUE(view.sparks.empty());
  EXPECT_EQ(view.pulse_intensity.size(), 1u);
}

TEST_F(LivePulses, IdlingTrimsTheLogAndClearsThePulses) {
  place({"p1"});
  push({item("p1")}, {}, 1, 0);
  drain_brain_activity(tab, key, 10, registry);
  build_pulse_visuals(tab.centre.brain_view, 20, false);
  ASSERT_FALSE(tab.centre.brain_view.pulse_intensity.empty());
  push({item("p2")}, {}, 1, 20);
  // At 2500 both events have ended. The retained "p1", over at 2000, goes without being counted,
  // while the queued "p2", over at 2020, adds the one expired event.
  idle_brain_activity(tab.centre, key, 2500, registry);
  EXPECT_EQ(tab.centre.activity_counters.expired, 1u);
  EXPECT_EQ(tab.centre.activity_live, 0u);
  EXPECT_TRUE(tab.centre.brain_view.events.empty());
  EXPECT_TRUE(tab.centre.brain_view.pulse_intensity.empty());
  // Taken after idling, which needs the same lock for its trim.
  std::lock_guard lock(registry.mutex);
  EXPECT_TRUE(registry.entries.at(key).live.empty());
  EXPECT_TRUE(registry.entries.at(key).queue.empty());
}

TEST(LivePulsesFromABrief, ABriefRecallingATeamMemoryPulsesIt) {
  testing::TempDir dir;
  testing::TempDir global_dir;
  // Points the global brain at a temporary folder while this object lives, so the test does not
  // depend on the one of the user running it.
  GlobalBrainRootOverride global{global_dir.path()};
  testing::write_recall_test_brain(dir.path(), global_dir.path());
  prompt::PromptBuildRequest request;
  request.workspace_root = dir.path();
  request.prompt = "write down the deploy steps";
  prompt::PromptBuildServices services;
  // Usage recording is replaced by a function that does nothing, so the pulses looked for below do
  // not come from it.
  services.prompt.record_usage = [](const std::filesystem::path&, const prompt::ProjectBrief&,
                                    std::string_view, const std::optional<std::string>&) {};
  // Building the prompt is what puts the recall into the shared log; no event is pushed by hand
  // here.
  ASSERT_TRUE(prompt::build_prompt_task(std::move(request), services).has_value());

  MemoryTabState tab;
  tab.project_memories = load_project_memories_or_empty(dir.path());
  tab.team_memories = load_memory_record_dir_or_empty(dir.path() / kTeamBrainDirName);
  // Without team records the filter would hide the pulse, and the failure would look like a
  // missing event.
  ASSERT_FALSE(tab.team_memories.empty());
  // This overload reads the process-wide log that the build wrote to. The key is made from the
  // same folder and the time from the log's own clock, so the events are found and have not run
  // out.
  drain_brain_activity(tab, brain_activity_key(dir.path()), brain_activity_now());
  const auto& focus = tab.centre.brain_view.focus_ids;
  EXPECT_NE(std::find(focus.begin(), focus.end(), "mem_t1"), focus.end());
  EXPECT_NE(std::find(focus.begin(), focus.end(), "mem_a"), focus.end());
}

}  // namespace
}  // namespace mossvane
