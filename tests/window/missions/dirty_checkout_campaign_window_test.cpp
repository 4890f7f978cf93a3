// A serial campaign started on a checkout that holds the operator's
// uncommitted edit, in the real window: the conductor asks before its first
// mission runs there, and while it asks nothing is running, claimed or
// written; once the operator answers "Run here" each mission runs once, is
// told it works in the main checkout on branch feature-x, and the campaign
// ends ready for review with the operator's edit left as it was, in no
// commit of the campaign. The first mission's run first tries to complete
// the second mission, which depends on it: that is refused, telling the
// run which mission is its own, and the second mission stays open for its
// own run. The chat's
// campaign card, the Campaigns list and the mission board (its Done filter
// clicked on) show that one state on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;
namespace seed = mossvane::testing::campaign_seed;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(DirtyCheckoutCampaignWindow, TheFirstMissionAsksBeforeRunningInTheOperatorsEditsAndEachRunsOnce) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "tesseract");
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  // The first mission's run names the second mission first.
  const mossvane::Json mixed_up = {{"mission_id", seed::kSecondId},
                                   {"evidence", mossvane::Json::array({"test -f two.txt passed"})}};
  server.push(ChatStream()
                  .tool_call(0, "call-mixed-up", "MissionComplete", mossvane::dump_json(mixed_up))
                  .finish("tool_calls")
                  .done());
  seed::script_both_missions(server, "one.txt is in place.", "two.txt is in place.");

  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
  seed::operators_branch(ws, false);
  seed::seed_two_files(ws);
  ASSERT_FALSE(HasFailure());
  // Isolation stays off, as it is by default: the missions run serially in
  // the operator's checkout.
  seed::connect(window, server);

  window.run("dirty_checkout_campaign_script.sh");
  const fs::path out = window.out();
  std::string heard;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    heard += request.body + "\n----\n";
  ASSERT_FALSE(HasFatalFailure()) << heard.substr(heard.size() > 6000 ? heard.size() - 6000 : 0);

  // While the question waited: the operator had started the campaign, so
  // its record reads running, but no mission was claimed or completed and
  // nothing was written beside the operator's edit.
  const fs::path asked = out / "asked";
  EXPECT_EQ(file_contents(asked / "status.txt"), " M README.md\n");
  const std::optional<mossvane::Campaign> waiting = mossvane::find_campaign(asked, seed::kCampaignId);
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->status, mossvane::CampaignState::Running);
  std::string saved_then;
  if (fs::is_directory(asked / ".mossvane" / "sessions")) {
    for (const auto& entry : fs::directory_iterator(asked / ".mossvane" / "sessions"))
      saved_then += file_contents(entry.path());
  }
  EXPECT_EQ(saved_then.find("Campaign mission running"), std::string::npos) << "no mission run had started";
  for (const mossvane::Quest& q : mossvane::list_campaign_missions(asked, seed::kCampaignId)) {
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
  // The mixed-up completion was refused with what the run can do instead.
  EXPECT_NE(heard.find(std::string("MissionComplete refused \u2014 this run holds mission ") +
                       seed::kFirstId + " (\\\"First file\\\"), not " + seed::kSecondId),
            std::string::npos)
      << heard.substr(heard.size() > 6000 ? heard.size() - 6000 : 0);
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
  EXPECT_EQ(mossvane::find_campaign(ws.path(), seed::kCampaignId)->status,
            mossvane::CampaignState::ReadyForReview);
  // Done, and still on the board while their campaign waits for review.
  for (const mossvane::Quest& q : mossvane::list_campaign_missions(ws.path(), seed::kCampaignId)) {
    EXPECT_EQ(q.status, mossvane::QuestStatus::Completed) << q.id;
    EXPECT_FALSE(q.archived) << q.id;
  }
}

}  // namespace
