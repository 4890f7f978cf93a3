// The roster reload follows the file's time: a touch reloads without new
// agents, an added agent reloads with them, a deleted file reloads too,
// and an unchanged file costs only the stat.
#include "main/workspace/roster_reload.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "main/start/services_test_support.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class RosterReload : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.workspace_view.workspace_path = dir_.path();
    app_.window_services.refresh_roster_cache = [this](App&, const fs::path& root, bool new_agents) {
      EXPECT_EQ(root, dir_.path());
      reloads_.push_back(new_agents);
    };
    app_.window_services.reset_agents_tab_picks = [this](App&) { ++resets_; };
    agents_ = premade_specialists();
    agents_.resize(2);
    ASSERT_TRUE(save_agent_roster(dir_.path(), agents_).has_value());
  }
  void TearDown() override { testing::stop_jobs(app_); }

  // Sets the file's time to `seconds` past an arbitrary base.
  void stamp(int seconds) {
    fs::last_write_time(agents_file_path(dir_.path()),
                        fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
  }
  // Runs the step and waits for the time it read; when a reload is
  // expected, waits for the one it started too. Without a change the step
  // costs only the read.
  std::size_t step(bool expect_reload) {
    const std::size_t before = reloads_.size();
    reload_roster_if_changed(app_);
    EXPECT_TRUE(testing::drain_until(app_, [&] { return !app_.workspace_view.roster_stamp_reading; }));
    if (expect_reload) (void)testing::drain_until(app_, [&] { return reloads_.size() > before; });
    return reloads_.size() - before;
  }

  testing::TempDir dir_;
  App app_;
  std::vector<Agent> agents_;
  std::vector<bool> reloads_;
  int resets_ = 0;
};

TEST_F(RosterReload, FollowsTheFileTime) {
  stamp(0);
  // The first pass with the file (an empty cache): a reload with avatars.
  ASSERT_EQ(step(true), 1u);
  EXPECT_TRUE(reloads_.back());
  EXPECT_EQ(resets_, 1);

  // The cache now holds this workspace's team.
  app_.agent_panel.roster_cache_root = dir_.path();
  app_.agent_panel.roster_cache = agents_;

  // Unchanged: nothing, however often.
  EXPECT_EQ(step(false), 0u);
  EXPECT_EQ(step(false), 0u);

  // Touched without a change: a reload without new agents.
  stamp(5);
  ASSERT_EQ(step(true), 1u);
  EXPECT_FALSE(reloads_.back());

  // An agent added: a reload with new agents.
  std::vector<Agent> more = premade_specialists();
  more.resize(3);
  ASSERT_TRUE(save_agent_roster(dir_.path(), more).has_value());
  stamp(9);
  ASSERT_EQ(step(true), 1u);
  EXPECT_TRUE(reloads_.back());

  // Deleted: the stamp becomes none, one more reload.
  fs::remove(agents_file_path(dir_.path()));
  ASSERT_EQ(step(true), 1u);
  EXPECT_FALSE(app_.workspace_view.roster_file_stamp);
  EXPECT_EQ(resets_, 4);

  // No workspace: the stamp is forgotten, nothing reloads.
  app_.workspace_view.workspace_path.reset();
  EXPECT_EQ(step(false), 0u);
}

// The frame never reads the file's time: a job does, one at a time, and a
// time written after the call returned is the one found. A read that finds
// the time already shown asks for no frame.
TEST_F(RosterReload, TheFilesTimeIsReadOnAJobAndAnUnchangedOneWakesNobody) {
  auto waker = std::make_shared<testing::CountingWaker>();
  app_.waker = waker;
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(app_.agent_panel));
  reload_roster_if_changed(app_);
  reload_roster_if_changed(app_);
  EXPECT_TRUE(app_.workspace_view.roster_stamp_reading);
  stamp(3);
  worker.release();
  ASSERT_EQ(step(true), 1u) << "the read that was waiting found the new time";
  EXPECT_EQ(app_.workspace_view.roster_file_stamp, read_file_stamp(agents_file_path(dir_.path())));
  EXPECT_EQ(resets_, 1) << "one read was started for the two frames";

  app_.agent_panel.roster_cache_root = dir_.path();
  app_.agent_panel.roster_cache = agents_;
  const int woken = waker->repaints.load();
  EXPECT_EQ(step(false), 0u);
  EXPECT_EQ(step(false), 0u);
  EXPECT_EQ(waker->repaints.load(), woken);

  // A view sent to the warm list while its read was out takes no reload;
  // back on screen, its next read decides.
  reload_roster_if_changed(app_);
  stamp(8);
  app_.warm_projects.push_back(std::exchange(app_.workspace_view, WorkspaceView{}));
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.warm_projects.back().roster_stamp_reading; }));
  EXPECT_EQ(resets_, 1);
  app_.workspace_view = std::move(app_.warm_projects.back());
  app_.warm_projects.pop_back();
  ASSERT_EQ(step(true), 1u);
  EXPECT_EQ(resets_, 2);
  testing::stop_jobs(app_);
}

TEST_F(RosterReload, ACacheOfAnotherWorkspaceCountsAsNew) {
  testing::TempDir other;
  app_.agent_panel.roster_cache_root = other.path();
  app_.agent_panel.roster_cache = agents_;
  ASSERT_EQ(step(true), 1u);
  EXPECT_TRUE(reloads_.back());
  EXPECT_FALSE(roster_has_new_agents(dir_.path(), {agents_[0].id, agents_[1].id}));
  EXPECT_TRUE(roster_has_new_agents(dir_.path(), {agents_[0].id}));
}

// The copy prompts are ranked with was read before the workspace's team
// was written (a new workspace's first prompt): once the file appears, that
// empty copy ranks no one meanwhile, and the copy read again holds the team.
TEST_F(RosterReload, ARankingCopyReadBeforeTheTeamFollowsTheFile) {
  AgentPanel& panel = app_.agent_panel;
  fs::remove(agents_file_path(dir_.path()));
  ASSERT_TRUE(request_roster_copy(panel, dir_.path()));
  const auto copy_holds = [&](std::size_t agents) {
    return testing::drain_until(app_, [&] {
      (void)drain_roster_results(panel, dir_.path());
      const RankingInputs* kept = kept_ranking_inputs(panel, dir_.path());
      return kept != nullptr && kept->agents.size() == agents && !panel.roster_copies[dir_.path()].loading;
    });
  };
  ASSERT_TRUE(copy_holds(0));

  ASSERT_TRUE(save_agent_roster(dir_.path(), agents_).has_value());
  stamp(3);
  reload_roster_if_changed(app_);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !app_.workspace_view.roster_stamp_reading; }));
  // Not ranked with until the new copy is back...
  EXPECT_EQ(kept_ranking_inputs(panel, dir_.path()), nullptr);
  // ...which holds the team.
  ASSERT_TRUE(copy_holds(agents_.size()));
}

}  // namespace
}  // namespace mossvane
