// A campaign run from the chat end to end in the real window: with worktree
// isolation on, "/run-campaign" typed in the composer starts a campaign of
// two missions (the second waits on the first); each mission runs in its
// own worktree against the scripted model server, which writes a file and
// completes the mission, and the conductor merges each run into the
// campaign's integration branch and finally reports it ready for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "brain/campaign.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace seed = mossvane::testing::campaign_seed;

TEST(RunCampaignWindow, RunCampaignMergesBothIsolatedMissionsIntoTheIntegrationBranch) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  seed::script_both_missions(server, "The first file is in place.", "The second file is in place.");

  mossvane::testing::WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");
  seed::seed_two_files(ws);
  ASSERT_FALSE(HasFailure());
  seed::connect(window, server);
  window.setting("worktree_isolation", true);

  window.run("run_campaign_script.sh");
  // What the runs told the model server, for the reason a mission stopped.
  ASSERT_FALSE(HasFatalFailure()) << seed::heard(server, 3000);
  seed::expect_both_merged_into_integration(ws, seed::saved_chats(ws), "The first file is in place.",
                                            "The second file is in place.");
  EXPECT_FALSE(HasFailure()) << window.log();
  EXPECT_EQ(mossvane::find_campaign(ws.path(), seed::kCampaignId)->status,
            mossvane::CampaignState::ReadyForReview);
}

}  // namespace
