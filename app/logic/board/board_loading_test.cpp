// The board's reloads against real stores in a real git repository: a
// touched quest store reloads without asking git again, a touched campaign
// store lists the worktrees anew, a finished campaign starts collapsed and
// keeps the operator's choice, hygiene reports in two parts, and a read for
// a workspace that is no longer wanted is dropped.
#include "board/board_loading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "eventually.hpp"
#include "git_repo.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "stored_quests.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

Campaign campaign(std::string id, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = "Campaign " + c.id;
  c.status = status;
  c.created_at = now_rfc3339();
  return c;
}

Quest fresh_mission(std::string id, std::optional<std::string> campaign = std::nullopt) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.description = "Work on " + q.id;
  q.campaign_id = std::move(campaign);
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"step", TodoStatus::Pending}};
  return q;
}

void bump_mtime(const fs::path& file) {
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
}

class BoardLoading : public ::testing::Test {
 protected:
  // Frames until the copy is current for `root`.
  void load(const fs::path& root) {
    ASSERT_TRUE(testing::eventually([&] {
      jobs_.drain(board_);
      return refresh_board_if_stale(board_, jobs_.jobs(), root);
    })) << "the board never loaded";
  }

  testing::GitTestRepo repo_;
  BoardState board_;
  testing::PanelTestJobs<BoardState> jobs_;
};

TEST_F(BoardLoading, TouchingTheQuestStoreReloadsWithoutListingWorktreesAgain) {
  const fs::path root = repo_.path();
  testing::store_quests(root, {fresh_mission("m1")});
  ASSERT_TRUE(save_campaigns(root, {campaign("live", CampaignState::Running)}));
  // A worktree left by a campaign that no longer exists.
  repo_.git({"worktree", "add", "-b", "mossvane/campaign-gone", (root / "wt-gone").string()});
  load(root);
  ASSERT_EQ(board_.orphan_worktrees.size(), 1u);
  EXPECT_EQ(board_.orphan_worktrees[0].campaign_id, "gone");
  EXPECT_TRUE(board_.campaign_worktree_branches.count("mossvane/campaign-gone"));
  EXPECT_TRUE(board_.worktrees_loaded);
  EXPECT_TRUE(board_.fit_requested);

  // Git forgets the worktree; only the quest store changes.
  repo_.git({"worktree", "remove", "--force", (root / "wt-gone").string()});
  testing::store_quests(root, {fresh_mission("m1"), fresh_mission("m2")});
  bump_mtime(quests_file_path(root));
  EXPECT_FALSE(refresh_board_if_stale(board_, jobs_.jobs(), root));
  load(root);
  EXPECT_EQ(board_.missions.size(), 2u);
  EXPECT_EQ(board_.orphan_worktrees.size(), 1u) << "worktrees were listed again";

  // The campaign store changes: the worktrees are read anew.
  bump_mtime(campaigns_file_path(root));
  load(root);
  EXPECT_TRUE(board_.orphan_worktrees.empty());
  EXPECT_TRUE(board_.campaign_worktree_branches.empty());
  // Current: the next frame does nothing.
  EXPECT_TRUE(refresh_board_if_stale(board_, jobs_.jobs(), root));
  EXPECT_EQ(jobs_.drain(board_), 0u);
}

TEST_F(BoardLoading, AFinishedCampaignStartsCollapsedAndTheOperatorsChoiceSurvivesReloads) {
  const fs::path root = repo_.path();
  ASSERT_TRUE(
      save_campaigns(root, {campaign("fin", CampaignState::Done), campaign("run", CampaignState::Running)}));
  testing::store_quests(root, {fresh_mission("m1", "run")});
  load(root);
  EXPECT_TRUE(board_.collapsed_campaigns.at("fin"));
  EXPECT_FALSE(board_.collapsed_campaigns.at("run"));
  ASSERT_EQ(board_.columns[static_cast<std::size_t>(BoardColumn::Hailing)].missions.size(), 1u);
  EXPECT_TRUE(board_.card_positions.count("m1"));

  board_.collapsed_campaigns["fin"] = false;  // the operator opens it
  bump_mtime(campaigns_file_path(root));
  load(root);
  EXPECT_FALSE(board_.collapsed_campaigns.at("fin"));

  ASSERT_TRUE(save_campaigns(root, {campaign("run", CampaignState::Running)}));
  bump_mtime(campaigns_file_path(root));
  load(root);
  EXPECT_FALSE(board_.collapsed_campaigns.count("fin"));
}

TEST_F(BoardLoading, HygieneReportsInTwoPartsAndAMissingSelectionIsCleared) {
  HygieneReport report;
  report.idle_shells_aborted = 3;
  report.finished_archived = 1;
  EXPECT_EQ(
      board_hygiene_notice(report),
      "Board hygiene: auto-aborted 3 idle empty shells, archived 1 finished mission \xE2\x80\x94 restore "
      "anytime from the Archived filter.");
  EXPECT_FALSE(board_hygiene_notice(HygieneReport{}));

  // The real pass: an idle empty shell and a finished mission.
  const fs::path root = repo_.path();
  Quest shell;
  shell.id = "shell";
  shell.name = "Nothing in it";
  shell.created_at = "2020-01-01T00:00:00.000Z";
  Quest finished = fresh_mission("finished");
  finished.status = QuestStatus::Completed;
  finished.column = BoardColumn::Done;
  finished.completed_at = now_rfc3339();
  testing::store_quests(root, {shell, finished, fresh_mission("open")});
  board_.selected_mission = "vanished";
  board_.notice = "older notice";
  load(root);
  ASSERT_TRUE(board_.notice);
  EXPECT_EQ(
      *board_.notice,
      "Board hygiene: auto-aborted 1 idle empty shell, archived 1 finished mission \xE2\x80\x94 restore "
      "anytime from the Archived filter.");
  EXPECT_FALSE(board_.selected_mission);
  // Hygiene's own writes came before the stamps: no second reload.
  EXPECT_TRUE(refresh_board_if_stale(board_, jobs_.jobs(), root));
}

TEST_F(BoardLoading, AReadForAWorkspaceNoLongerWantedIsDropped) {
  testing::TempDir other;
  testing::store_quests(other.path(), {fresh_mission("elsewhere")});
  testing::store_quests(repo_.path(), {fresh_mission("here")});
  EXPECT_FALSE(refresh_board_if_stale(board_, jobs_.jobs(), other.path()));
  // The operator switches before the first read lands.
  EXPECT_FALSE(refresh_board_if_stale(board_, jobs_.jobs(), repo_.path()));
  load(repo_.path());
  ASSERT_EQ(board_.missions.size(), 1u);
  EXPECT_EQ(board_.missions[0].id, "here");
  EXPECT_EQ(board_.loaded_workspace, repo_.path());
}

TEST_F(BoardLoading, AChangedLiveSetMarksTheLayoutStale) {
  board_.layout_stale = false;
  board_frame_step(board_, {"m1"}, std::nullopt);
  EXPECT_TRUE(board_.layout_stale);
  board_.layout_stale = false;
  board_frame_step(board_, {"m1"}, std::string("c1"));
  EXPECT_FALSE(board_.layout_stale);
  EXPECT_EQ(board_.driven_campaign, "c1");
  board_frame_step(board_, {"m2"}, std::nullopt);
  EXPECT_TRUE(board_.layout_stale);
}

// Stands in for the window's texture uploads: a1 has no picture, a2's
// picture is on its way once and then loaded as texture `a2_texture`.
class ScriptedAvatars final : public AvatarTextureLoader {
 public:
  TextureLoad load_avatar_texture(const std::optional<fs::path>&, std::string_view key,
                                  const std::string& name) override {
    names.push_back(name);
    if (key == "a2-icon" && ++a2_tries == 1) return TextureLoad::pending();
    if (key == "a2-icon" && a2_pending_again) return TextureLoad::pending();
    if (key == "a2-icon") return TextureLoad::loaded(TextureRef{a2_texture, 32, 32});
    return TextureLoad::missing();
  }
  std::vector<std::string> names;
  int a2_tries = 0;
  std::uint64_t a2_texture = 7;
  bool a2_pending_again = false;
};

TEST_F(BoardLoading, AMissingAvatarIsTriedOnceALoadedOneFollowsTheUploadsAndGoesWithTheAgent) {
  Agent a1;
  a1.id = "a1";
  Agent a2;
  a2.id = "a2";
  board_.roster = {{"a1", a1}, {"a2", a2}};
  ScriptedAvatars loader;
  ensure_roster_avatars(board_, loader, repo_.path());
  ensure_roster_avatars(board_, loader, repo_.path());
  ensure_roster_avatars(board_, loader, repo_.path());
  EXPECT_EQ(loader.names, (std::vector<std::string>{"agent-avatar-a1", "agent-avatar-a2", "agent-avatar-a2",
                                                    "agent-avatar-a2"}));
  ASSERT_TRUE(board_.avatar_textures.count("a1") && board_.avatar_textures.count("a2"));
  EXPECT_FALSE(board_.avatar_textures.at("a1"));
  ASSERT_TRUE(board_.avatar_textures.at("a2"));
  EXPECT_EQ(board_.avatar_textures.at("a2")->id, 7u);
  // The picture read afresh is a new texture (the old one is freed): the
  // board draws the new one, and none while it is on its way.
  loader.a2_texture = 9;
  ensure_roster_avatars(board_, loader, repo_.path());
  EXPECT_EQ(board_.avatar_textures.at("a2")->id, 9u);
  loader.a2_pending_again = true;
  ensure_roster_avatars(board_, loader, repo_.path());
  EXPECT_FALSE(board_.avatar_textures.count("a2")) << "a freed texture is kept while the picture loads";
  loader.a2_pending_again = false;
  ensure_roster_avatars(board_, loader, repo_.path());
  EXPECT_EQ(board_.avatar_textures.at("a2")->id, 9u);
  // A reload whose roster lacks a1 forgets its entry.
  BoardReload read;
  read.workspace = repo_.path();
  read.roster = {{"a2", a2}};
  apply_board_reload(board_, std::move(read));
  EXPECT_FALSE(board_.avatar_textures.count("a1"));
  EXPECT_TRUE(board_.avatar_textures.count("a2"));
}

}  // namespace
}  // namespace mossvane
