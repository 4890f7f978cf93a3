// The Missions tab's campaign page in the real window, on a git workspace
// holding a serial campaign whose missions are all done (ready for review,
// its work uncommitted on main) and a leftover campaign worktree: Remove
// asks first and its confirmation takes the worktree and its branch away;
// "Commit / finalize" commits the work on main, marks the campaign done in
// the store and tells the chat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

constexpr const char* kTidyCampaign = "qst_7c1e0000-1111-4222-8333-444444444444";

TEST(MissionsTabWindow, ALeftoverWorktreeIsRemovedAfterItsConfirmationAndASerialCampaignCommitsToMain) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  mossvane::testing::TempDir elsewhere;
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");

  // A campaign that ended without its worktree being removed.
  const fs::path dead = elsewhere / "wt-dead";
  ws.git({"worktree", "add", "-b", "mossvane/campaign-dead", dead.string()});
  ASSERT_NE(ws.git({"worktree", "list"}).find("wt-dead"), std::string::npos);

  // The serial campaign's missions left their work on main, uncommitted,
  // and their runs recorded the file as theirs.
  mossvane::testing::campaign_seed::seed_tidied_notes_for_review(ws, kTidyCampaign,
                                                                 "qst_7c1e0000-0000-4000-8000-000000000001");
  ASSERT_FALSE(HasFailure());

  mossvane::testing::campaign_seed::commit_identity(window);

  ASSERT_NO_FATAL_FAILURE(window.run("missions_tab_window_script.sh"));
  const std::string& log = window.log();
  const fs::path out = window.out();

  // The confirmation was asked before anything went.
  EXPECT_NE(file_contents(out / "question.txt").find("Leftover removal question"), std::string::npos) << log;
  EXPECT_EQ(ws.git({"worktree", "list"}).find("wt-dead"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_NE(ws.try_git({"rev-parse", "--verify", "mossvane/campaign-dead"}).code, 0);

  const std::optional<mossvane::Campaign> shipped = mossvane::find_campaign(ws.path(), kTidyCampaign);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(shipped->status, mossvane::CampaignState::Done) << log;
  EXPECT_NE(file_contents(ws.path() / ".mossvane" / "brain" / "campaigns.json").find("\"done\""),
            std::string::npos);
  EXPECT_EQ(ws.git({"show", "HEAD:notes.txt"}), "tidied\n") << "the work is committed on main";
  EXPECT_EQ(ws.git({"status", "--porcelain", "--", "notes.txt"}), "");

  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json") saved += file_contents(entry.path());
  }
  EXPECT_NE(saved.find("Campaign \\\"Tidy the notes\\\" shipped and marked Done."), std::string::npos)
      << saved.substr(0, 6000);
}

}  // namespace
