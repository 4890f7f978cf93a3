// A campaign planned by the agent in the chat and run in worktrees because
// its card's "Parallel agents (worktree isolation)" box was ticked, with
// the worktree switch of the settings left off: the campaign's record keeps
// that approach, each of its two missions (the second waits on the first)
// runs in a worktree of its own against the scripted model server, which
// writes a file and completes the mission, the conductor merges each run
// into the campaign's integration branch and reports it ready for review,
// and the operator's checkout is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brain/campaign.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace seed = mossvane::testing::campaign_seed;

TEST(CardIsolationWindow, TheCardsTickRunsThisCampaignInWorktreesAndLeavesTheCheckoutAsItWas) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "tesseract");
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  seed::script_planning(server);
  // Each run completes the mission it holds, then says so.
  seed::script_completion(server, "", "one.txt", "The first file is in place.");
  seed::script_completion(server, "", "two.txt", "The second file is in place.");

  mossvane::testing::WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");
  const std::string base = ws.head();
  seed::connect(window, server);
  // Set up already: the window offers no project start over the chat.
  window.initialized_project();
  window.setting("worktree_isolation", false);

  window.run("card_isolation_script.sh");
  // What the runs told the model server, for the reason a mission stopped.
  ASSERT_FALSE(HasFatalFailure()) << seed::heard(server, 3000);
  const std::string saved = seed::saved_chats(ws);
  seed::expect_both_merged_into_integration(ws, saved, "The first file is in place.",
                                            "The second file is in place.");
  const std::vector<mossvane::Campaign> campaigns = mossvane::load_campaigns(ws.path());
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(campaigns[0].status, mossvane::CampaignState::ReadyForReview);
  EXPECT_EQ(campaigns[0].approach, mossvane::CampaignApproach::Isolated);
  // None ran in the checkout, which is left as it was.
  EXPECT_EQ(saved.find("Campaign mission running in your main checkout"), std::string::npos);
  EXPECT_EQ(ws.head(), base);
  EXPECT_EQ(ws.git({"status", "--porcelain", "--untracked-files=all"}), "");
  EXPECT_FALSE(std::filesystem::exists(ws.path() / "one.txt"));
}

}  // namespace
