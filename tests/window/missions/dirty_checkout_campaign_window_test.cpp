// A serial campaign started on a checkout that holds the operator's
// uncommitted edit, in the real window: the conductor asks before its first
// mission runs there, and while it asks nothing is running, claimed or
// written; once the operator answers "Run here" each mission runs once, is
// told it works in the main checkout on branch feature-x, and the campaign
// ends ready for review with the operator's edit left as it was, in no
// commit of the campaign. The chat's
// campaign card, the Campaigns list and the mission board (its Done filter
// clicked on) show that one state on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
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

constexpr const char* kDirtyCampaign = "qst_7c1e0000-1111-4222-8333-444444444444";
constexpr const char* kDirtyFirst = "qst_7c1e0000-0000-4000-8000-000000000001";
constexpr const char* kDirtySecond = "qst_7c1e0000-0000-4000-8000-000000000002";

mossvane::Quest dirty_checkout_mission(const std::string& id, const std::string& name,
                                       const std::string& file, std::vector<std::string> depends_on) {
  mossvane::Quest q;
  q.id = id;
  q.name = name;
  q.description = "Write " + file;
  q.campaign_id = kDirtyCampaign;
  q.depends_on = std::move(depends_on);
  // The gate makes the mission's change, so the run needs no file tool.
  q.verification_plan.push_back({"command", "printf '%s from the mission\\n' " + file + " > " + file});
  q.created_at = mossvane::now_rfc3339();
  return q;
}

void script_dirty_checkout_mission(ScriptedModelServer& server, const std::string& id,
                                   const std::string& file) {
  Json complete = {{"mission_id", id}, {"evidence", Json::array({"test -f " + file + " passed"})}};
  server.push(ChatStream()
                  .tool_call(0, "call-c-" + file, "MissionComplete", mossvane::dump_json(complete))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text(file + " is in place.").finish("stop").done());
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(DirtyCheckoutCampaignWindow, TheFirstMissionAsksBeforeRunningInTheOperatorsEditsAndEachRunsOnce) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  script_dirty_checkout_mission(server, kDirtyFirst, "one.txt");
  script_dirty_checkout_mission(server, kDirtySecond, "two.txt");

  mossvane::testing::GitTestRepo ws;
  ws.write(".gitignore", ".mossvane/\n");
  ws.write("README.md", "hello\n");
  ws.commit_all("readme");
  ws.git({"checkout", "-q", "-b", "feature-x"});
  ws.write("README.md", "hello\nthe operator's own edit\n");
  mossvane::Campaign campaign;
  campaign.id = kDirtyCampaign;
  campaign.title = "Two files";
  campaign.goal = "Add one.txt and two.txt";
  campaign.status = mossvane::CampaignState::Planning;
  campaign.created_at = mossvane::now_rfc3339();
  ASSERT_TRUE(mossvane::save_campaigns(ws.path(), {campaign}));
  ASSERT_TRUE(
      mossvane::upsert_mission(ws.path(), dirty_checkout_mission(kDirtyFirst, "First file", "one.txt", {})));
  ASSERT_TRUE(mossvane::upsert_mission(
      ws.path(), dirty_checkout_mission(kDirtySecond, "Second file", "two.txt", {kDirtyFirst})));

  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  mossvane::testing::write_file_contents(
      dir / "home" / ".gitconfig", "[user]\n\tname = Campaign Tester\n\temail = tester@example.invalid\n");
  // Isolation stays off, as it is by default: the missions run serially in
  // the operator's checkout.
  mossvane::testing::write_file_contents(config / "mossvane" / "settings.json",
                                         R"({"onboarding_done": true, "agent_handles_campaigns": false})");
  Json accounts = {{"accounts", Json::array({{{"id", "scripted-1"},
                                              {"provider", "ollama"},
                                              {"mode", "Local"},
                                              {"label", "Scripted"},
                                              {"base_url", server.chat_base_url()},
                                              {"models", Json::array({"scripted-model"})},
                                              {"default_model", "scripted-model"},
                                              {"enabled", true}}})}};
  mossvane::testing::write_file_contents(config / "mossvane" / "accounts.json",
                                         mossvane::dump_json(accounts));
  mossvane::testing::write_file_contents(config / "mossvane" / "selected-account.txt",
                                         "scripted-1\tscripted-model");

  WindowRun run;
  mossvane::testing::run_window_script("dirty_checkout_campaign_script.sh",
                                       {ws.path().string(), out.string()}, dir.path(), out, {}, run);
  std::string heard;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    heard += request.body + "\n----\n";
  ASSERT_FALSE(HasFatalFailure()) << heard.substr(heard.size() > 6000 ? heard.size() - 6000 : 0);

  // While the question waited: the operator had started the campaign, so
  // its record reads running, but no mission was claimed or completed and
  // nothing was written beside the operator's edit.
  const fs::path asked = out / "asked";
  EXPECT_EQ(file_contents(asked / "status.txt"), " M README.md\n");
  const std::optional<mossvane::Campaign> waiting = mossvane::find_campaign(asked, kDirtyCampaign);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->status, mossvane::CampaignState::Running);
  std::string saved_then;
  if (fs::is_directory(asked / ".mossvane" / "sessions")) {
    for (const auto& entry : fs::directory_iterator(asked / ".mossvane" / "sessions"))
      saved_then += file_contents(entry.path());
  }
  EXPECT_EQ(saved_then.find("Campaign mission running"), std::string::npos) << "no mission run had started";
  for (const mossvane::Quest& q : mossvane::list_campaign_missions(asked, kDirtyCampaign)) {
    EXPECT_FALSE(q.claim.has_value()) << q.id;
    EXPECT_NE(q.status, mossvane::QuestStatus::Completed) << q.id;
  }

  // Each mission ran once, told where it really works.
  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() == ".json") saved += file_contents(entry.path());
  }
  for (const char* name : {"First file", "Second file"}) {
    EXPECT_EQ(
        count_of(saved,
                 std::string("Campaign mission running in your main checkout on branch feature-x: ") + name),
        1u)
        << name << "\n"
        << saved.substr(0, 6000);
  }
  EXPECT_NE(heard.find("This is an autonomous run in the operator's main checkout on branch `feature-x`"),
            std::string::npos);
  EXPECT_EQ(heard.find("isolated git worktree"), std::string::npos);
  EXPECT_EQ(saved.find("didn't finalize its run"), std::string::npos)
      << "each mission finished on its first run";

  // The work landed beside the operator's edit, which is left as it was.
  EXPECT_EQ(ws.read("one.txt"), "one.txt from the mission\n");
  EXPECT_EQ(ws.read("two.txt"), "two.txt from the mission\n");
  EXPECT_EQ(ws.read("README.md"), "hello\nthe operator's own edit\n");
  EXPECT_EQ(ws.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature-x\n");
  // Each mission's commit holds its own file and nothing of the operator's:
  // their edit is still theirs, uncommitted.
  EXPECT_EQ(ws.git({"log", "--format=%s", "-3"}),
            "campaign(Two files): Second file\ncampaign(Two files): First file\nreadme\n");
  EXPECT_EQ(ws.git({"show", "--name-only", "--format=", "HEAD~1"}), "one.txt\n");
  EXPECT_EQ(ws.git({"show", "--name-only", "--format=", "HEAD"}), "two.txt\n");
  EXPECT_EQ(ws.git({"status", "--porcelain"}), " M README.md\n");
  EXPECT_NE(ws.git({"diff", "HEAD", "--", "README.md"}).find("+the operator's own edit"), std::string::npos);
  EXPECT_EQ(mossvane::find_campaign(ws.path(), kDirtyCampaign)->status,
            mossvane::CampaignState::ReadyForReview);
  // Done, and still on the board while their campaign waits for review.
  for (const mossvane::Quest& q : mossvane::list_campaign_missions(ws.path(), kDirtyCampaign)) {
    EXPECT_EQ(q.status, mossvane::QuestStatus::Completed) << q.id;
    EXPECT_FALSE(q.archived) << q.id;
  }
}

}  // namespace
