// A campaign run from the chat end to end in the real window: with worktree
// isolation on, "/run-campaign" typed in the composer starts a campaign of
// two missions (the second waits on the first); each mission runs in its
// own worktree against the scripted model server, which writes a file and
// completes the mission, and the conductor merges each run into the
// campaign's integration branch and finally reports it ready for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

constexpr const char* kCampaign = "qst_9d3b0000-1111-4222-8333-444444444444";
constexpr const char* kFirst = "qst_9d3b0000-0000-4000-8000-000000000001";
constexpr const char* kSecond = "qst_9d3b0000-0000-4000-8000-000000000002";

mossvane::Quest campaign_mission(const std::string& id, const std::string& name, const std::string& file,
                                 std::vector<std::string> depends_on) {
  mossvane::Quest q;
  q.id = id;
  q.name = name;
  q.description = "Write " + file;
  q.campaign_id = kCampaign;
  q.depends_on = std::move(depends_on);
  // The gate makes the mission's change, so the run needs no file tool.
  q.verification_plan.push_back({"command", "printf '%s from the mission\\n' " + file + " > " + file});
  q.created_at = mossvane::now_rfc3339();
  return q;
}

// One mission's run: it completes the mission (whose gate writes the
// mission's file in its worktree) and says so.
void script_mission(ScriptedModelServer& server, const std::string& id, const std::string& file,
                    const std::string& summary) {
  Json complete = {{"mission_id", id}, {"evidence", Json::array({"test -f " + file + " passed"})}};
  server.push(ChatStream()
                  .tool_call(0, "call-c-" + file, "MissionComplete", mossvane::dump_json(complete))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text(summary).finish("stop").done());
}

TEST(RunCampaignWindow, RunCampaignMergesBothIsolatedMissionsIntoTheIntegrationBranch) {
  for (const char* tool : {"xvfb-run", "xdotool", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  script_mission(server, kFirst, "one.txt", "The first file is in place.");
  script_mission(server, kSecond, "two.txt", "The second file is in place.");

  mossvane::testing::GitTestRepo ws;
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("ignore product state");
  mossvane::Campaign campaign;
  campaign.id = kCampaign;
  campaign.title = "Two files";
  campaign.goal = "Add one.txt and two.txt";
  campaign.status = mossvane::CampaignState::Planning;
  campaign.created_at = mossvane::now_rfc3339();
  ASSERT_TRUE(mossvane::save_campaigns(ws.path(), {campaign}));
  ASSERT_TRUE(mossvane::upsert_mission(ws.path(), campaign_mission(kFirst, "First file", "one.txt", {})));
  ASSERT_TRUE(
      mossvane::upsert_mission(ws.path(), campaign_mission(kSecond, "Second file", "two.txt", {kFirst})));

  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // The program commits the missions' work as the operator would.
  mossvane::testing::write_file_contents(dir / "home" / ".gitconfig",
             "[user]\n\tname = Campaign Tester\n\temail = tester@example.invalid\n");
  mossvane::testing::write_file_contents(config / "mossvane" / "settings.json",
             R"({"onboarding_done": true, "worktree_isolation": true, "agent_handles_campaigns": false})");
  Json accounts = {{"accounts", Json::array({{{"id", "scripted-1"},
                                              {"provider", "ollama"},
                                              {"mode", "Local"},
                                              {"label", "Scripted"},
                                              {"base_url", server.chat_base_url()},
                                              {"models", Json::array({"scripted-model"})},
                                              {"default_model", "scripted-model"},
                                              {"enabled", true}}})}};
  mossvane::testing::write_file_contents(config / "mossvane" / "accounts.json", mossvane::dump_json(accounts));
  mossvane::testing::write_file_contents(config / "mossvane" / "selected-account.txt", "scripted-1\tscripted-model");

  WindowRun run;
  mossvane::testing::run_window_script("run_campaign_script.sh", {ws.path().string(), out.string()},
                                       dir.path(), out, {}, run);
  if (HasFatalFailure()) {
    // What the runs told the model server, for the reason a mission stopped.
    std::string heard;
    for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
      heard += request.body.substr(request.body.size() > 3000 ? request.body.size() - 3000 : 0) + "\n----\n";
    FAIL() << heard;
  }
  const std::string& log = run.log;

  // The chat holds both merge notes and the review announcement.
  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json") saved += file_contents(entry.path());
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
  EXPECT_EQ(mossvane::find_campaign(ws.path(), kCampaign)->status, mossvane::CampaignState::ReadyForReview);
}

}  // namespace
