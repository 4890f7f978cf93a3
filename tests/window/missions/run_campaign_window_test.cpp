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
  const std::string& log = window.log();

  // The chat holds both merge notes and the review announcement.
  std::string saved;
  for (const auto& entry : std::filesystem::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json") saved += mossvane::testing::file_contents(entry.path());
  }
  EXPECT_NE(saved.find("\xE2\x86\x92 First file \xE2\x80\x94 The first file is in place."), std::string::npos)
      << saved.substr(0, 6000);
  EXPECT_NE(saved.find("\xE2\x86\x92 Second file \xE2\x80\x94 The second file is in place."),
            std::string::npos)
      << saved.substr(0, 6000);
  EXPECT_NE(saved.find("Campaign ready for review \xE2\x80\x94 "), std::string::npos) << log;

  // The integration branch holds both missions' work and merges.
  const std::string branches = ws.git({"for-each-ref", "--format=%(refname:short)", "refs/heads/mossvane/"});
  std::string integration;
  std::istringstream lines(branches);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("campaign-") != std::string::npos) integration = line;
  }
  ASSERT_FALSE(integration.empty()) << branches << log;
  const std::string subjects = ws.git({"log", "--format=%s", integration});
  EXPECT_NE(subjects.find("campaign: merge mission \"First file\""), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("campaign: merge mission \"Second file\""), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("campaign mission: First file"), std::string::npos) << subjects;
  EXPECT_NE(subjects.find("campaign mission: Second file"), std::string::npos) << subjects;
  EXPECT_EQ(ws.git({"show", integration + ":one.txt"}), "one.txt from the mission\n");
  EXPECT_EQ(ws.git({"show", integration + ":two.txt"}), "two.txt from the mission\n");
  EXPECT_EQ(saved.find("didn't finalize its run"), std::string::npos)
      << "each mission finished on its first run";
  EXPECT_EQ(mossvane::find_campaign(ws.path(), seed::kCampaignId)->status, mossvane::CampaignState::ReadyForReview);
}

}  // namespace
