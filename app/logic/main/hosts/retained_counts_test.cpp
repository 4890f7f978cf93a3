// The performance panel's "Retained state" lines read from an application
// whose panels each hold a known number of things: every panel reports its
// own, not only the editor, board and terminal.
#include "main/hosts/retained_counts.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "git/status.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {
namespace {

// Each panel is filled by hand with small known sizes, then the gathered counts are compared as
// rendered text, so both the counting and its wiring into the lines are checked. Two figures that
// are equal in one line, such as parked 1/1, would not reveal a swap.
TEST(RetainedCounts, EachPanelReportsWhatItKeeps) {
  App app;
  AgentPanel& agents = app.agent_panel;
  agents.session.transcript.resize(7);
  agents.session.queue.resize(2);
  // Three running flags are set in this block, but the wanted line says runs 2 and parked 1/1: the
  // open session and background session 1 make up the 2, and the run inside the parked project is
  // not added to it. Queues 3 is this session's 2 plus the 1 queued in background session 2.
  agents.session.running = true;
  agents.background_sessions.resize(3);
  agents.background_sessions[1].running = true;
  agents.background_sessions[2].queue.resize(1);
  agents.parked_projects.resize(1);
  agents.parked_projects[0].background_sessions.resize(2);
  agents.parked_projects[0].background_sessions[0].running = true;

  SourceControlState& scm = app.workspace_view.scm;
  scm.status_generation->store(12);
  // The snapshot is filled before it is handed to the state. Its 2 staged and 3 untracked entries
  // give the "change rows 5" wanted below.
  auto status = std::make_shared<GitStatusSnapshot>();
  status->staged.resize(2);
  status->untracked.resize(3);
  scm.status = status;
  scm.diff_rows.resize(40);
  scm.review_findings.resize(4);
  scm.file_review_notes["a.cpp"] = ReviewNote{};
  scm.avatar_cache["ada@example.com"] = AvatarState{};

  app.board.missions.resize(5);
  app.board.campaigns.resize(2);
  app.board.live_mission_ids = {"m1", "m2"};
  app.board.card_positions["m1"] = BoardPoint{};

  FileTreeState& tree = app.workspace_view.file_tree;
  tree.expanded = {"src", "src/app"};
  tree.selected = "src/app/main.cpp";
  tree.stats.total_rows = 30;
  tree.stats.rows_listed = 25;
  tree.stats.cache_hits = 9;
  tree.stats.rebuilds = 2;

  app.memory_tab.project_memories.resize(6);
  app.memory_tab.team_memories.resize(1);
  app.memory_tab.personal_memories.resize(2);
  // A hex escape takes in every hex digit that follows it. The letter after the first \xA9 is s,
  // which is not one, so the literal needs no split; a word with a letter from a to f there would
  // give other bytes.
  app.memory_tab.search_text = "r\xC3\xA9sum\xC3\xA9";  // 6 characters, 8 bytes
  app.memory_tab.actions_running = true;

  // These two sessions get no runtime, so the terminal line wants 2 slots but 0 live.
  app.terminal.sessions.resize(2);

  const std::vector<std::string> lines = retained_state_lines(retained_state_counts(app));
  ASSERT_EQ(lines.size(), 13u);
  struct Row {
    std::size_t line;
    std::string_view want;
  };
  // Only the lines this test feeds are compared in full. Elements must name Row, since a bare
  // braced list would give the loop no type to deduce.
  for (const Row& r : {
           Row{0, "agent turns 7 fleet 3 parked 1/1 runs 2 queues 3/0/0"},
           Row{2, "SCM status rev 12 coalesced 0 stale 0"},
           Row{3, "SCM cache 0 diff rows 40 change rows 5/+0 stats 0 avatars 1"},
           Row{4, "SCM review findings/files/hunks 4/1/0"},
           Row{6, "board campaigns 2 quests 5/5 pos 1 containers 0 avatars 0 wts 0"},
           Row{7, "board live/flashes 2/0"},
           Row{8, "tree cache/open 0/2 rows 30/25 all=no selected yes flatten hit/rebuild 9/2"},
           Row{12, "terminal slots/live 2/0 raw 0B jobs 0"},
       }) {
    EXPECT_EQ(lines[r.line], r.want);
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // The row and graph figures between this prefix and the loading text are left unpinned.
  EXPECT_EQ(lines[9].rfind("memory records p/t/g 6/1/2 rows", 0), 0u) << lines[9];
  EXPECT_NE(lines[9].find("loading=no maintenance=yes query=6 chars"), std::string::npos) << lines[9];
}

// The focus view's rows, the previews' diagrams and parts, the memory
// rows past the list's cap, the memory centre's graph, its 2D view and its
// live activity, and typed bytes a shell has not taken yet.
TEST(RetainedCounts, TheFocusViewPreviewsMemoryCentreAndTerminalReportTheirs) {
  App app;
  FocusRowsCache& focus = app.agent_panel.transcript_view.focus_rows;
  focus.rows.resize(4);
  // Two measured entries against four rows and four heights give 4/2/4, so the middle figure must
  // come from this map.
  focus.measured = {{1, 20.0f}, {2, 30.0f}};
  focus.heights.resize(4);
  app.workspace_view.scm.status_wanted = true;
  // An entry holding no value still takes a place in the cache, so it counts as 1 stat.
  app.workspace_view.scm.shortstat_cache["abc"] = std::nullopt;

  EditorPreviews& previews = app.workspace_view.editor.previews;
  previews.mermaid_previews[7] = MermaidPreview{};
  previews.mermaid_previews[9] = MermaidPreview{};
  // Parts are summed over the preview windows: 3 for the first and 2 for the second make "md
  // blocks 5".
  previews.preview_window_state["a.md"].parts.resize(3);
  previews.preview_window_state["b.md"].parts.resize(2);

  MemoryTabState& memory = app.memory_tab;
  // Twelve rows past the cap must show as the capped number and the excess, "500/+12". The wanted
  // text spells the cap out, so a change of the constant needs a change there too.
  memory.figures.rows.resize(kMemoryRowCap + 12);
  MemoryCentreState& centre = memory.centre;
  centre.graph_model.nodes.resize(9);
  centre.graph_model.links.resize(11);
  // The optional overview must be given a value before the next lines reach through it. The raw
  // graph (9/11) and the filtered part (6/5) differ in size so that one cannot pass for the other.
  centre.overview = MemoryOverview{};
  centre.overview->shown_nodes.resize(6);
  centre.overview->shown_edges.resize(5);
  centre.overview_hits = 14;
  centre.overview_misses = 3;
  centre.explore = true;
  centre.whole_brain = true;
  centre.graph_view.layout.resize(6);
  centre.graph_view.nodes_drawn = 5;
  centre.graph_view.edges_drawn = 4;
  centre.graph_view.nodes_culled = 1;
  centre.graph_view.edges_culled = 1;
  centre.graph_view.settled = true;
  centre.graph_view.zoom = 1.5f;
  centre.activity_live = 3;
  centre.activity_drained = 8;
  centre.brain_view.events.resize(2);
  centre.activity_counters.dropped = 1;
  centre.activity_counters.merged = 4;
  centre.activity_counters.expired = 2;

  app.terminal.sessions.resize(1);
  app.terminal.sessions[0].runtime = std::make_unique<TerminalRuntime>(24, 80);
  // Six bytes typed but not yet taken, hence "raw 6B"; having a runtime is what makes this slot
  // live.
  app.terminal.sessions[0].runtime->pending_input = "ls -la";

  const std::vector<std::string> lines = retained_state_lines(retained_state_counts(app));
  ASSERT_EQ(lines.size(), 13u);
  struct Row {
    std::size_t line;
    std::string_view want;
  };
  for (const Row& r : {
           Row{1, "focused turns/history/heights 4/2/4"},
           Row{2, "SCM status rev 0 coalesced 1 stale 0"},
           Row{3, "SCM cache 0 diff rows 0 change rows 0/+0 stats 1 avatars 0"},
           Row{5, "editor docs 0 recent 0 mermaid 2 md blocks 5"},
           Row{9, "memory records p/t/g 0/0/0 rows 500/+12 graph raw 9/11 filtered 6/5 loading=no "
                  "maintenance=no query=0 chars"},
           Row{10, "graph nodes/edge-budget 6/300 paint n/e 5/4 cull n/e 1/1 mode=explore layout=idle "
                   "settled=yes zoom 1.50 filter hit/rebuild 14/3 memory-all=yes"},
           Row{11, "memory activity live/drain 3/8 travelers 2 drops 1 coalesced 4 expired-queued 2"},
           Row{12, "terminal slots/live 1/1 raw 6B jobs 0"},
       }) {
    EXPECT_EQ(lines[r.line], r.want);
  }
}

}  // namespace
}  // namespace mossvane
