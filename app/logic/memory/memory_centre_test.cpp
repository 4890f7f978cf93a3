/*
 * Exercises the memory centre's logic by setting fields on its state records, calling the
 * controller and reading back what changed. The fixture tests fill a tab with memories and a
 * matching graph model, then follow them through the cached overview to the shown nodes, the
 * selection and the drawer's data. The overview is rebuilt when its key differs, so a test that
 * swaps the data after an overview was built must also raise data_version. The remaining tests
 * take a bare centre or plain values: texts, options, geometry and animation. The graph job tests
 * replace the job's starter to decide when results arrive, except the last, which runs the real
 * job and polls for it.
 */
#include "memory/memory_centre.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "eventually.hpp"
#include "fmt/format.h"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Text and summary get the same string, so a test that needs them to differ has to change the
// record afterwards, as the drawer test does with its empty summary.
MemoryRecord record(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;  // used, so never dormant
  return m;
}

// The weight goes into strength, the value that ranks nodes for the overview's cap and that the
// drawer reports. The id doubles as the label.
BrainGraphNode node(std::string id, float weight, BrainNodeKind kind = BrainNodeKind::Memory) {
  BrainGraphNode n;
  n.id = std::move(id);
  n.label = n.id;
  n.strength = weight;
  n.kind = kind;
  return n;
}

// Direction matters for a Supersedes link: from is the newer memory and to is the one it replaces.
BrainGraphLink link(std::string from, std::string to, EdgeRelation relation, float weight = 1) {
  BrainGraphLink l;
  l.from = std::move(from);
  l.to = std::move(to);
  l.relation = relation;
  l.weight = weight;
  return l;
}

// A tab holding memories and a graph with a node for each, plus a skill.
class MemoryCentreLogic : public ::testing::Test {
 protected:
  // Each entry has a part to play. event1 is an episode, hidden in Operational mode until history
  // is on; team1 lies outside the project list; skl_review is a node without a memory record.
  // lesson1 and handoff1 are joined twice, so the SimilarTo link can be filtered out while the
  // RelatedTo one stays.
  void SetUp() override {
    tab_.project_memories = {record("lesson1", MemoryKind::Lesson, "Run the linter before committing"),
                             record("handoff1", MemoryKind::Handoff, "Pick up the release notes"),
                             record("event1", MemoryKind::Event, "Deployed on Friday")};
    tab_.team_memories = {record("team1", MemoryKind::Fact, "The staging host is slow")};
    tab_.centre.graph_model.nodes = {node("lesson1", 0.8f), node("handoff1", 0.4f), node("event1", 0.3f),
                                     node("team1", 0.2f), node("skl_review", 0.5f, BrainNodeKind::Skill)};
    tab_.centre.graph_model.links = {link("lesson1", "handoff1", EdgeRelation::RelatedTo),
                                     link("lesson1", "handoff1", EdgeRelation::SimilarTo),
                                     link("skl_review", "lesson1", EdgeRelation::Uses)};
  }
  // Goes through memory_overview, so each call also counts as a hit or a miss; tests that check
  // those counters have to allow for it.
  std::vector<std::string> shown_ids() {
    std::vector<std::string> out;
    for (const BrainGraphNode& n : memory_overview(tab_).shown_nodes) out.push_back(n.id);
    return out;
  }
  MemoryTabState tab_;
};

// Turning history on changes the key, so the next call builds anew without a change of
// data_version. event1 then appears in its place in the model's order, between handoff1 and team1,
// since under the cap nothing is sorted by weight here.
TEST_F(MemoryCentreLogic, OperationalModeShowsActiveWorkingAndDurableMemoriesWithTierColours) {
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"lesson1", "handoff1", "team1"}));
  const MemoryOverview& overview = memory_overview(tab_);
  EXPECT_EQ(overview.tier_colours.at("lesson1"), rgb(63, 174, 90));
  EXPECT_EQ(overview.tier_colours.at("handoff1"), rgb(90, 209, 230));
  // The similarity link stays hidden; the skill's link has no end shown.
  ASSERT_EQ(overview.candidate_edges.size(), 1u);
  EXPECT_EQ(overview.candidate_edges[0].relation, EdgeRelation::RelatedTo);
  tab_.history = true;
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"lesson1", "handoff1", "event1", "team1"}));
  EXPECT_EQ(memory_overview(tab_).tier_colours.at("event1"), rgb(157, 140, 255));
}

// Scopes govern memories, and the skill belongs to none of them. It still needs both Explore and
// whole_brain: with Explore alone the list stays empty.
TEST_F(MemoryCentreLogic, WithEveryScopeOffOnlyWholeBrainNodesRemain) {
  tab_.project_on = tab_.team_on = tab_.personal_on = false;
  EXPECT_TRUE(shown_ids().empty());
  tab_.centre.explore = true;
  EXPECT_TRUE(shown_ids().empty());
  tab_.centre.whole_brain = true;
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"skl_review"}));
}

// The key holds the trimmed search, so three spaces equal no search. The counters run: first call,
// one miss; blank search, one hit; "linter", a second miss.
TEST_F(MemoryCentreLogic, ABlankSearchIsNoSearchAndTheCacheHolds) {
  (void)memory_overview(tab_);
  EXPECT_EQ(tab_.centre.overview_misses, 1u);
  tab_.search_text = "   ";
  EXPECT_EQ(shown_ids().size(), 3u);
  EXPECT_EQ(tab_.centre.overview_misses, 1u);
  EXPECT_EQ(tab_.centre.overview_hits, 1u);
  tab_.search_text = "linter";
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"lesson1"}));
  EXPECT_EQ(tab_.centre.overview_misses, 2u);
  tab_.search_text = "nothing-like-this";
  EXPECT_TRUE(shown_ids().empty());
}

// event1 reads "Deployed on Friday", so the lower-case search would find it by text. It is kept
// out until history is on, even though Explore shows it when there is no search.
TEST_F(MemoryCentreLogic, InExploreEpisodesShowButNeverMatchASearchWithoutHistory) {
  tab_.centre.explore = true;
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"lesson1", "handoff1", "event1", "team1"}));
  tab_.search_text = "friday";
  EXPECT_TRUE(shown_ids().empty());
  tab_.history = true;
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"event1"}));
}

// Outside Explore the key leaves out both switches, so flipping them there costs no rebuild.
TEST_F(MemoryCentreLogic, SimilarityCountsOnlyInExploreAndAddsOnlyInferredEdges) {
  const OverviewKey before = memory_overview_key(tab_);
  tab_.centre.similarity = true;
  tab_.centre.whole_brain = true;
  EXPECT_EQ(memory_overview_key(tab_), before);
  tab_.centre.explore = true;
  tab_.centre.similarity = false;
  // Copied, not bound by reference: the next call has another key and may replace the cached
  // overview that a reference would name. whole_brain stays on for both, so the one extra edge is
  // the SimilarTo link between lesson1 and handoff1.
  const MemoryOverview off = memory_overview(tab_);
  tab_.centre.similarity = true;
  const MemoryOverview on = memory_overview(tab_);
  EXPECT_EQ(on.candidate_nodes, off.candidate_nodes);
  EXPECT_EQ(on.candidate_edges.size(), off.candidate_edges.size() + 1);
}

// The kind switches are part of the key, so flipping one is enough to get a new overview.
TEST_F(MemoryCentreLogic, KindSwitchesDropTheirMemories) {
  tab_.kind_visible[3] = false;  // handoff
  EXPECT_EQ(shown_ids(), (std::vector<std::string>{"lesson1", "team1"}));
}

// 401 lessons, all of weight 0.5 except the ones named.
void fill_401(MemoryTabState& tab) {
  tab.project_memories.clear();
  // Assigning an empty snapshot drops the fixture's links as well as its nodes, which is why the
  // edge counts below are 0.
  tab.centre.graph_model = {};
  for (int i = 0; i < 401; ++i) {
    // Padding to three digits makes the order of the ids as strings match their numbers, which the
    // tie-break at the cap relies on: mem399 sorts before mem400.
    const std::string id = fmt::format("mem{:03}", i);
    tab.project_memories.push_back(record(id, MemoryKind::Lesson, "memory " + id));
    tab.centre.graph_model.nodes.push_back(node(id, 0.5f));
  }
  tab.team_memories.clear();
  // The key holds no memories or nodes, just this counter. Without the step, an overview cached
  // before the fill would still count as current.
  tab.centre.data_version += 1;
}

// One more candidate than kOverviewNodeCap. Operational mode shows 400 and reports 1 omitted,
// while Explore applies no cap and shows all 401.
TEST_F(MemoryCentreLogic, FourHundredAndOneCandidatesInBothModes) {
  fill_401(tab_);
  const MemoryOverview& operational = memory_overview(tab_);
  EXPECT_EQ(operational.shown_nodes.size(), 400u);
  // Equal weights at the cut: the larger id is the one left out.
  EXPECT_EQ(operational.shown_nodes.back().id, "mem399");
  std::vector<StatusLabel> labels =
      memory_status_labels(overview_counts(operational, tab_.centre.graph_model, 0, 0), false);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "overview shows 400 of 401 matching operational memories · 1 omitted");
  EXPECT_EQ(
      labels[0].hover,
      "The Operational graph is a bounded overview. Use search or the Memory list to inspect every matching "
      "memory.");
  // Explore is in the key, so the call below rebuilds. That replaces the overview the earlier
  // reference was taken from, so the reference is not used again.
  tab_.centre.explore = true;
  labels = memory_status_labels(overview_counts(memory_overview(tab_), tab_.centre.graph_model, 0, 0), true);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].text, "401 matching operational memories");
  EXPECT_EQ(labels[1].text, "raw 401/0");
  EXPECT_EQ(labels[1].hover, "Unfiltered brain graph: 401 nodes, 0 edges");
  EXPECT_EQ(labels[2].text, "showing 401/0");
}

// With mem000 at 0.1 and the other 400 at 0.5, the cap removes exactly mem000, and its link to
// mem002 goes with it because one end is no longer shown.
TEST_F(MemoryCentreLogic, TheHeaviestAreShownAndTheirEdgesSortedForTheCut) {
  fill_401(tab_);
  tab_.centre.graph_model.nodes[0].strength = 0.1f;  // mem000 drops out
  // The three links that survive are given lightest first, as 1, 2, 3, so the expected 3, 2, 1 can
  // come from sorting alone and not from the input order.
  tab_.centre.graph_model.links = {
      link("mem005", "mem002", EdgeRelation::Uses, 1), link("mem001", "mem002", EdgeRelation::Uses, 2),
      link("mem001", "mem002", EdgeRelation::Uses, 3), link("mem000", "mem002", EdgeRelation::Uses, 1)};
  const MemoryOverview& overview = memory_overview(tab_);
  EXPECT_EQ(overview.shown_nodes.front().id, "mem001");
  ASSERT_EQ(overview.shown_edges.size(), 3u);
  EXPECT_EQ(overview.shown_edges[0].weight, 3);
  EXPECT_EQ(overview.shown_edges[1].weight, 2);
  EXPECT_EQ(overview.shown_edges[2].from, "mem005");
}

// Matching equals shown, so the text names no omission. The reserved count appears in both text
// and hover, the additional count in the hover alone.
TEST(MemoryStatusLine, LiveReservedAndAdditionalCountsJoinTheTexts) {
  MemoryOverviewCounts counts;
  counts.matching = 12;
  counts.shown = 12;
  counts.live_reserved = 3;
  counts.additional = 2;
  const std::vector<StatusLabel> labels = memory_status_labels(counts, false);
  EXPECT_EQ(labels[0].text, "12 matching operational memories · 3 live-reserved");
  EXPECT_EQ(
      labels[0].hover,
      "Matching memories after the current search and kind filters. List and search stay complete. 3 "
      "live-active memories sit in the reserved allowance inside the overview cap. 2 additional live-active "
      "memories could not fit in the reserve.");
}

TEST(MemoryCentreOptions, CompactAndFullLabelsByWidth) {
  MemoryCentreState centre;
  // Captures the centre by reference, so later calls see the options changed in between.
  const auto labels = [&](float width) {
    std::vector<std::string> out;
    for (const GraphOptionItem& item : graph_option_items(centre, memory_centre_compact(width)))
      out.push_back(item.label);
    return out;
  };
  // 559 and 560 sit on either side of the limit, and 560 itself is already full width. Keep the
  // spaces after the escapes: a hex escape takes in every hex digit that follows, so an E directly
  // behind it would become part of it.
  EXPECT_EQ(labels(559), (std::vector<std::string>{"\xee\x8c\x90  Explore", "2D", "3D"}));
  EXPECT_EQ(labels(560), (std::vector<std::string>{"\xee\x8c\x90  Explore graph", "2D", "3D"}));
  apply_graph_option(centre, GraphOption::Explore);
  EXPECT_TRUE(centre.explore);
  EXPECT_EQ(labels(559),
            (std::vector<std::string>{"Similarity", "Whole-brain", "\xee\x82\x8a  Operational", "2D", "3D"}));
  EXPECT_EQ(labels(560), (std::vector<std::string>{"Similarity links", "Whole-brain nodes",
                                                   "\xee\x82\x8a  Operational graph", "2D", "3D"}));
  // In Explore the first item is the Similarity checkbox, which is what index 0 reads on the next
  // line; outside Explore index 0 is the Explore button.
  apply_graph_option(centre, GraphOption::Similarity);
  EXPECT_TRUE(graph_option_items(centre, false)[0].on);
  apply_graph_option(centre, GraphOption::Operational);
  EXPECT_FALSE(centre.explore);
  EXPECT_TRUE(centre.similarity);  // kept for the next Explore
}

// The user's choice stays ThreeD throughout; only what is drawn falls back. Outside Explore the
// items are Explore, 2D and 3D, so index 1 is the 2D entry.
TEST(MemoryCentreOptions, AFailedRendererShows2DAndA3DClickRetries) {
  MemoryCentreState centre;
  centre.view_mode = GraphViewMode::ThreeD;
  centre.renderer_status = {RendererStatus::Kind::Failed, "no GL 3.0 context"};
  // The failure is held in two places, the centre's status and the shared renderer's own. The
  // click has to reset both, and each is checked below.
  centre.glow_renderer->status = {RendererStatus::Kind::Failed, "no GL 3.0 context"};
  EXPECT_FALSE(scene_active(centre));
  EXPECT_TRUE(graph_option_items(centre, false)[1].on);  // 2D
  EXPECT_EQ(renderer_fallback_line(centre), "Showing 2D map — no GL 3.0 context");
  apply_graph_option(centre, GraphOption::ThreeD);
  EXPECT_EQ(centre.renderer_status, RendererStatus{});
  EXPECT_EQ(centre.glow_renderer->status.kind, RendererStatus::Kind::NotStarted);
  EXPECT_TRUE(scene_active(centre));
  EXPECT_FALSE(renderer_fallback_line(centre));
  // A shut-down renderer is not revived by a click.
  centre.renderer_status = {RendererStatus::Kind::ShutDown, ""};
  apply_graph_option(centre, GraphOption::ThreeD);
  EXPECT_EQ(centre.renderer_status.kind, RendererStatus::Kind::ShutDown);
  EXPECT_EQ(renderer_fallback_line(centre), "Showing 2D map — 3D renderer was shut down.");
}

// History widens the legend from 2 to 4 entries in Operational mode, but Explore lists 6 either
// way. The raw entry comes last, at index 5.
TEST(MemoryCentreHeader, TitlesAndLegendByMode) {
  EXPECT_EQ(memory_centre_titles(false, false, false).subtitle, "Working · durable");
  EXPECT_EQ(memory_centre_titles(false, true, false).subtitle, "Working · durable · history");
  EXPECT_EQ(memory_centre_titles(true, false, true).title, "Explore graph");
  EXPECT_EQ(memory_centre_titles(true, false, true).subtitle, "Inspect · similarity on");
  struct Case {
    bool history;
    bool explore;
    std::size_t entries;
  };
  for (const Case c :
       {Case{false, false, 2}, Case{true, false, 4}, Case{false, true, 6}, Case{true, true, 6}}) {
    EXPECT_EQ(tier_legend_entries(c.history, c.explore).size(), c.entries) << c.history << c.explore;
  }
  EXPECT_EQ(tier_legend_entries(false, true)[5].label, "raw");
  EXPECT_EQ(scene_legend_entries().size(), 11u);
}

// The two heights add up to the area except in the first case: at 60 high the drawer takes
// everything and the graph still gets 32, so the sum is 92. With nothing selected the drawer is 0
// even at t = 1.
TEST(MemoryDrawerGeometry, HeightsOfTheDrawerAndTheGraph) {
  struct Case {
    float height;
    float t;
    bool selected;
    float drawer;
    float graph;
  };
  for (const Case c : {Case{60, 1, true, 60, 32}, Case{1000, 1, true, 420, 580}, Case{1000, 0, true, 76, 924},
                       Case{1000, 1, false, 0, 1000}, Case{400, 0.5f, true, 153.44f, 246.56f}}) {
    const DrawerGeometry g = memory_drawer_geometry(c.height, c.t, c.selected);
    EXPECT_FLOAT_EQ(g.drawer, c.drawer) << c.height << " " << c.t;
    EXPECT_FLOAT_EQ(g.graph, c.graph) << c.height << " " << c.t;
  }
}

// The first call has no earlier clock time to measure from, so it jumps to its target. Then 0.11 s
// at 1 / 0.22 s moves the fraction by 0.5, from 1 to 0.5. The last step of 0.39 s would overshoot
// and is held at 0, which also ends the movement.
TEST(MemoryDrawerGeometry, TheOpenFractionRunsOverAFifthOfASecond) {
  MemoryCentreState centre;
  bool moving = false;
  EXPECT_EQ(step_drawer_fraction(centre, true, 10.0, moving), 1.0f);  // first showing: at its end
  EXPECT_FALSE(moving);
  EXPECT_NEAR(step_drawer_fraction(centre, false, 10.11, moving), 0.5f, 1e-4);
  EXPECT_TRUE(moving);
  EXPECT_EQ(step_drawer_fraction(centre, false, 10.5, moving), 0.0f);
  EXPECT_FALSE(moving);
}

TEST_F(MemoryCentreLogic, SelectionFollowsTheListAndTheGraph) {
  // One update hands the shown nodes to the 2D view before anything is selected. The focused index
  // 1 expected below is handoff1's place in that list: lesson1, handoff1, team1.
  GraphViewInput in;
  in.rect = Rect{0, 0, 600, 400};
  (void)graph_view_update(tab_.centre.graph_view, memory_overview(tab_).shown_nodes, {}, false, in);
  tab_.selected_memory_id = "handoff1";
  tab_.centre.selection_changed = true;
  // Set by hand so the check below can see it cleared: following a selection asks for centring on
  // the node in place of fitting the whole graph.
  tab_.centre.graph_view.fit_pending = true;
  sync_graph_selection(tab_);
  EXPECT_EQ(tab_.centre.graph_view.focused, 1u);
  EXPECT_TRUE(tab_.centre.graph_view.centre_pending);
  EXPECT_FALSE(tab_.centre.graph_view.fit_pending);
  EXPECT_EQ(tab_.centre.brain_view.selected, "handoff1");
  EXPECT_FALSE(tab_.centre.selection_changed);
  // A background click carries no id and undoes the selection, the open drawer and the focus
  // together; a click on a node selects it and opens the drawer.
  apply_graph_click(tab_, std::nullopt, true);
  EXPECT_FALSE(tab_.selected_memory_id);
  EXPECT_FALSE(tab_.centre.drawer_open);
  EXPECT_FALSE(tab_.centre.graph_view.focused);
  apply_graph_click(tab_, std::string("lesson1"), false);
  EXPECT_EQ(tab_.selected_memory_id, "lesson1");
  EXPECT_TRUE(tab_.centre.drawer_open);
}

TEST_F(MemoryCentreLogic, TheDrawersDataOfAProjectMemory) {
  tab_.selected_memory_id = "team1";
  EXPECT_FALSE(memory_drawer_data(tab_));  // a team memory has no drawer
  MemoryRecord newer = record("newer1", MemoryKind::Lesson, "");
  newer.summary.clear();
  // The summary is empty, so the hint has to come from the text, cut to its first 80 characters.
  // The a's run on to 120, so the expected hint is 80 of them.
  newer.text = std::string(120, 'a') + std::string(80, 'b');
  tab_.project_memories.push_back(newer);
  // Salience 3 makes lesson1 pinned; handoff1 keeps its default and is checked as unpinned at the
  // end. The new record was appended, so index 0 is still lesson1.
  tab_.project_memories[0].salience = 3;
  tab_.centre.graph_model.links.push_back(link("newer1", "lesson1", EdgeRelation::Supersedes));
  // A memory that claims to supersede itself. It must not displace the hint from newer1.
  tab_.centre.graph_model.links.push_back(link("lesson1", "lesson1", EdgeRelation::Supersedes));
  tab_.selected_memory_id = "lesson1";
  const std::optional<MemoryDrawerData> data = memory_drawer_data(tab_);
  ASSERT_TRUE(data);
  EXPECT_FLOAT_EQ(data->strength, 0.8f);
  EXPECT_TRUE(data->pinned);
  EXPECT_EQ(data->superseded_by, std::string(80, 'a'));
  // The first supersedes link names a memory that is not listed: no hint.
  tab_.centre.graph_model.links.insert(tab_.centre.graph_model.links.begin(),
                                       link("gone", "lesson1", EdgeRelation::Supersedes));
  // newer1's link is still in the model, but the search stops at the first link that points to
  // lesson1 and does not go on to a later one that would resolve.
  EXPECT_FALSE(memory_drawer_data(tab_)->superseded_by);
  tab_.selected_memory_id = "handoff1";
  EXPECT_FALSE(memory_drawer_data(tab_)->pinned);
}

// Proof goes by rank: any outcome outweighs recalls, and recalls outweigh nothing. In the
// statistics 0.456 rounds to 46%, and a timestamp is shortened to its date while text such as
// "yesterday" stays whole.
TEST(MemoryDrawerTexts, ProofAndStatistics) {
  EXPECT_EQ(drawer_proof_text(3, 7), "proven useful 3x");
  EXPECT_EQ(drawer_proof_text(0, 7), "seen in agent context");
  EXPECT_EQ(drawer_proof_text(0, 0), "not proven yet");
  EXPECT_EQ(drawer_stats_line(0.456f, 7, 3, "2025-03-04T10:00:00.000Z"),
            "46% / recalled 7x / outcome 3x / updated 2025-03-04");
  EXPECT_EQ(drawer_stats_line(0, 0, 0, "yesterday"), "0% / recalled 0x / outcome 0x / updated yesterday");
  EXPECT_EQ(drawer_body_max_height(420), 270.0f);
  // The limit does not shrink with the drawer below 80, so a collapsed drawer of 76 gets a limit
  // above its own height.
  EXPECT_EQ(drawer_body_max_height(76), 80.0f);
}

TEST(MemoryGraphJob, ALateResultAfterAWorkspaceSwitchIsDropped) {
  MemoryCentreState centre;
  std::vector<Sender<GraphRefreshResult>> senders;
  // Starts no thread. It keeps the sender so the test can deliver each job's result when it likes,
  // here the first one after the switch.
  const GraphJobStarter start = [&](const fs::path&, std::uint64_t, JobCancel,
                                    Sender<GraphRefreshResult> tx) {
    senders.push_back(std::move(tx));
    return true;
  };
  ensure_graph_job(centre, "/ws/a", nullptr, start);
  // Taken before the switch, so it is the first job's flag whatever the centre holds later.
  // Starting the job for /ws/b must set it.
  const JobCancel first_cancel = centre.graph_cancel;
  EXPECT_TRUE(memory_graph_loading(centre));
  ensure_graph_job(centre, "/ws/a", nullptr, start);
  EXPECT_EQ(senders.size(), 1u);  // one job per workspace
  ensure_graph_job(centre, "/ws/b", nullptr, start);
  EXPECT_EQ(senders.size(), 2u);
  EXPECT_TRUE(first_cancel->load());
  BrainGraphSnapshot a;
  a.nodes = {node("from-a", 1)};
  // Tags count the starts: /ws/a ran as 1 and /ws/b as 2. This result carries tag 1 while 2 is the
  // newest, so it is drained from the channel but changes neither the model nor data_version.
  senders[0].send(GraphRefreshResult{"/ws/a", 1, a});
  take_graph_results(centre);
  EXPECT_TRUE(centre.graph_model.nodes.empty());
  EXPECT_EQ(centre.data_version, 0u);
  // Even with the newest tag, another path is dropped.
  EXPECT_FALSE(accept_graph_result(centre, GraphRefreshResult{"/ws/a", 2, a}));
  BrainGraphSnapshot b;
  b.nodes = {node("from-b", 1)};
  // Makes the 2D layout look finished, so the checks below show that taking a new graph throws the
  // old placement away and asks for a fresh fit.
  centre.graph_view.placed = centre.graph_view.settled = true;
  centre.graph_view.fit_pending = false;
  senders[1].send(GraphRefreshResult{"/ws/b", 2, b});
  take_graph_results(centre);
  EXPECT_EQ(centre.graph_model.nodes[0].id, "from-b");
  EXPECT_EQ(centre.graph_key, fs::path("/ws/b"));
  EXPECT_FALSE(centre.graph_pending);
  // Just the accepted result raised the version. As it is part of the overview's key, this is what
  // makes the next overview use the new graph.
  EXPECT_EQ(centre.data_version, 1u);
  EXPECT_FALSE(centre.graph_view.placed);
  EXPECT_TRUE(centre.graph_view.fit_pending);
  EXPECT_FALSE(memory_graph_loading(centre));
}

// Loading has to be false after a refusal, otherwise the centre would wait for a result that no
// job will send; graph_job_failed tells the empty state why there is no graph.
TEST(MemoryGraphJob, AJobThatCannotStartLeavesNothingPending) {
  MemoryCentreState centre;
  int tries = 0;
  const GraphJobStarter refuse = [&](const fs::path&, std::uint64_t, JobCancel, Sender<GraphRefreshResult>) {
    ++tries;
    return false;
  };
  ensure_graph_job(centre, "/ws/a", nullptr, refuse);
  EXPECT_FALSE(centre.graph_pending);
  EXPECT_FALSE(memory_graph_loading(centre));
  EXPECT_TRUE(centre.graph_job_failed);
  ensure_graph_job(centre, "/ws/a", nullptr, refuse);
  EXPECT_EQ(tries, 1);  // not retried every frame
}

TEST(MemoryGraphJob, TheRealJobBuildsTheWorkspacesGraph) {
  testing::TempDir dir;
  // Saved before the job starts, since the job reads the store from disk. The assertion ends the
  // test here if saving fails.
  ASSERT_TRUE(save_project_memories(dir.path(), {record("m1", MemoryKind::Lesson, "Keep builds quick"),
                                                 record("m2", MemoryKind::Fact, "CI runs on two cores")})
                  .has_value());
  MemoryCentreState centre;
  ensure_graph_job(centre, dir.path(), nullptr);
  // The job runs on its own thread and its result stays in the channel until drained, so the
  // condition itself must drain on each try. The pending path clears once the result is accepted.
  ASSERT_TRUE(testing::eventually([&] {
    take_graph_results(centre);
    return !centre.graph_pending;
  }));
  std::vector<std::string> ids;
  for (const BrainGraphNode& n : centre.graph_model.nodes) ids.push_back(n.id);
  // Sorted so the test does not depend on the order in which the job lists the nodes.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "m2"}));
}

}  // namespace
}  // namespace mossvane
