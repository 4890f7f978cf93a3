// The performance panel's "Retained state" lines read from an application
// whose panels each hold a known number of things: every panel reports its
// own, not only the editor, board and terminal.
#include "main/retained_counts.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "git/status.hpp"

namespace mossvane {
namespace {

// A default App is filled by hand, with no build and no window, and the resulting lines are
// compared as text.
TEST(RetainedCounts, EachPanelReportsWhatItKeeps) {
  App app;
  AgentPanel& agents = app.agent_panel;
  agents.session.transcript.resize(7);
  // Two prompts here and one in the third background session make the 3 of "queues 3/0/0".
  agents.session.queue.resize(2);
  // This session and the second background one make "runs 2"; the parked project's run appears
  // only in "parked 1/1".
  agents.session.running = true;
  agents.background_sessions.resize(3);
  agents.background_sessions[1].running = true;
  agents.background_sessions[2].queue.resize(1);
  agents.parked_projects.resize(1);
  agents.parked_projects[0].background_sessions.resize(2);
  agents.parked_projects[0].background_sessions[0].running = true;

  SourceControlState& scm = app.workspace_view.scm;
  scm.status_generation->store(12);
  auto status = std::make_shared<GitStatusSnapshot>();
  // 2 staged and 3 untracked files give the 5 of "change rows 5".
  status->staged.resize(2);
  status->untracked.resize(3);
  scm.status = status;
  scm.diff_rows.resize(40);
  scm.review_findings.resize(4);
  // One file note and no hunk note: the review line ends in "1/0".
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
  // Each hex escape ends where it should, because neither the next backslash, the "s" nor the
  // closing quote is a hex digit.
  app.memory_tab.search_text = "r\xC3\xA9sum\xC3\xA9";  // 6 characters, 8 bytes
  app.memory_tab.actions_running = true;

  app.terminal.sessions.resize(2);

  const std::vector<std::string> lines = retained_state_lines(retained_state_counts(app));
  // Stops the test here on a wrong count, since the checks below index lines up to 12.
  ASSERT_EQ(lines.size(), 13u);
  struct Row {
    std::size_t line;
    std::string_view want;
  };
  for (const Row& r : {
           Row{0, "agent turns 7 fleet 3 parked 1/1 runs 2 queues 3/0/0"},
           Row{2, "SCM status rev 12 coalesced 0 stale 0"},
           Row{3, "SCM cache 0 diff rows 40 change rows 5/+0 stats 0 avatars 1"},
           Row{4, "SCM review findings/files/hunks 4/1/0"},
           Row{6, "board campaigns 2 quests 5/0 pos 1 containers 0 avatars 0 wts 0"},
           Row{7, "board live/flashes 2/0"},
           Row{8, "tree cache/open 0/2 rows 30/25 all=no selected yes flatten hit/rebuild 9/2"},
           Row{12, "terminal slots/live 2/0 raw 0B jobs 0"},
       }) {
    EXPECT_EQ(lines[r.line], r.want);
  }
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
  // figures after "rows" open.
  EXPECT_EQ(lines[9].rfind("memory records p/t/g 6/1/2 rows", 0), 0u) << lines[9];
  EXPECT_NE(lines[9].find("loading=no maintenance=yes query=6 chars"), std::string::npos) << lines[9];
}

}  // namespace
}  // namespace mossvane
