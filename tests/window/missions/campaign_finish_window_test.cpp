// A two-mission campaign on a checkout that holds the operator's own work
// (an edit of a tracked file and an untracked file), in the real window,
// shipped beside that work without it being put aside (a worktree ship is
// first refused, on the row that was clicked, for a file of the operator's
// that its merge would write),
// once run in that checkout and once moved to worktrees by the answer to
// the conductor's question. Each is driven to review and shipped from the
// Campaigns list with only its own work committed: the operator's files
// are as they were, uncommitted. Run in the checkout, the first mission's
// first edit is asked about in the chat, naming the campaign, and applied
// there. In a worktree the first mission's first run ends unfinished and
// the conductor resumes it, and the resumed run finishes the mission. The
// chat's card and the Campaigns list are read on the screen, the list
// again after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "campaign_seed.hpp"
#include "file_contents.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

namespace seed = mossvane::testing::campaign_seed;

void script_completion(ScriptedModelServer& server, const std::string& id, const std::string& file) {
  seed::script_completion(server, id, file, file + " is in place.");
}

// A run that tries a first edit of its own and ends without completing its
// mission: it answers the write's result and stops.
void script_unfinished_run(ScriptedModelServer& server) {
  Json write = {{"file_path", "draft.md"}, {"content", "a first draft\n"}};
  server.push(ChatStream()
                  .tool_call(0, "call-draft", "Write", mossvane::dump_json(write))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("I wrote a first draft.").finish("stop").done());
}

// Each case's world: the scripted model and the window on the operator's
// project, a branch holding their own work.
class CampaignFinishWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "tesseract");
    server.set_models({"scripted-model"});
  }

  // The project, with the campaign planned on it unless the agent is to
  // plan it; then the window script `script` run with `args`. Returns the
  // branch's first commit.
  std::string run_on_the_operators_branch(const std::string& script, std::vector<std::string> args,
                                          bool seeded = true) {
    const std::string base = seed::operators_branch(ws, true);
    if (seeded) seed::seed_two_files(ws);
    seed::connect(window, server);
    // Set up already: the window offers no project start over the chat.
    if (!seeded) window.initialized_project();
    if (HasFailure()) return base;
    window.run(script, std::move(args));
    return base;
  }

  ScriptedModelServer server{mossvane::testing::LoopbackHttpServer::Options{}};
  WindowFixture window;
  mossvane::testing::GitTestRepo& ws = window.project();
};

void expect_operators_work_untouched(mossvane::testing::GitTestRepo& ws) {
  EXPECT_EQ(ws.read("README.md"), "hello\nthe operator's own edit\n");
  EXPECT_EQ(ws.read("notes.txt"), "the operator's notes\n");
  EXPECT_EQ(ws.git({"rev-parse", "--abbrev-ref", "HEAD"}), "feature-x\n");
  EXPECT_EQ(ws.git({"status", "--porcelain", "--untracked-files=all"}), " M README.md\n?? notes.txt\n");
}

TEST_F(CampaignFinishWindow, RunHereCommitsOnlyTheMissionsFilesBesideTheOperatorsWork) {
  // The first mission's run makes an edit of its own first, which the
  // operator is asked about in the window.
  Json write = {{"file_path", "draft.md"}, {"content", "a first draft\n"}};
  server.push(ChatStream()
                  .tool_call(0, "call-draft", "Write", mossvane::dump_json(write))
                  .finish("tool_calls")
                  .done());
  script_completion(server, seed::kFirstId, "one.txt");
  // A run that edited is asked to reflect before it ends.
  server.push(ChatStream().text("Nothing worth keeping.").finish("stop").done());
  script_completion(server, seed::kSecondId, "two.txt");
  const std::string base = run_on_the_operators_branch("campaign_finish_script.sh", {"Run here"});
  ASSERT_FALSE(HasFailure()) << seed::heard(server);

  expect_operators_work_untouched(ws);
  // Two commits on the operator's branch, each with its mission's files
  // (the edit the operator applied too).
  EXPECT_EQ(ws.git({"log", "--format=%s", base + "..HEAD"}),
            "campaign(Two files): Second file\ncampaign(Two files): First file\n");
  EXPECT_EQ(seed::without_index_lines(ws.git({"log", "-p", "--format=%s", "--reverse", base + "..HEAD"})),
            "campaign(Two files): First file\n\n"
            "diff --git a/draft.md b/draft.md\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/draft.md\n@@ -0,0 +1 @@\n+a first draft\n"
            "diff --git a/one.txt b/one.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/one.txt\n@@ -0,0 +1 @@\n+one.txt from the mission\n"
            "campaign(Two files): Second file\n\n"
            "diff --git a/two.txt b/two.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/two.txt\n@@ -0,0 +1 @@\n+two.txt from the mission\n");
  EXPECT_EQ(mossvane::find_campaign(ws.path(), seed::kCampaignId)->status, mossvane::CampaignState::Done);
}

TEST_F(CampaignFinishWindow, AWorktreeCampaignResumesAnUnfinishedRunAndCommitsOnlyItsOwnWork) {
  script_unfinished_run(server);
  seed::script_both_missions(server, "one.txt is in place.", "two.txt is in place.");
  const std::string base = run_on_the_operators_branch("campaign_finish_script.sh", {"Run in a worktree"});
  ASSERT_FALSE(HasFailure()) << seed::heard(server);

  // The operator's checkout: their branch and files as they were, and the
  // ship's merge brought only the missions' files.
  expect_operators_work_untouched(ws);
  EXPECT_EQ(ws.git({"diff", "--name-only", base, "HEAD"}), "one.txt\ntwo.txt\n");
  EXPECT_EQ(ws.read("one.txt"), "one.txt from the mission\n");
  EXPECT_EQ(ws.git({"stash", "list"}), "");
  // The history the ship brought: each mission's commit and its merge
  // (the first run's write was refused by its agent's posture, never
  // answered on anyone's behalf, so it left nothing).
  const std::string subjects = ws.git({"log", "--format=%s", "--reverse", base + "..HEAD"});
  for (const char* subject : {"campaign mission: First file", "campaign: merge mission \"First file\"",
                              "campaign mission: Second file", "campaign: merge mission \"Second file\"",
                              "Promote campaign: Two files"})
    EXPECT_NE(subjects.find(subject), std::string::npos) << subject << " in\n" << subjects;
  EXPECT_EQ(seed::without_index_lines(
                ws.git({"log", "-p", "--format=", "--no-merges", "--reverse", base + "..HEAD"})),
            "diff --git a/one.txt b/one.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/one.txt\n@@ -0,0 +1 @@\n+one.txt from the mission\n"
            "diff --git a/two.txt b/two.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/two.txt\n@@ -0,0 +1 @@\n+two.txt from the mission\n")
      << seed::heard(server);
  EXPECT_EQ(server.requests_to(ScriptedModelServer::kChatPath).size(), 6u) << seed::heard(server);
  EXPECT_EQ(mossvane::find_campaign(ws.path(), seed::kCampaignId)->status, mossvane::CampaignState::Done);
}

// The campaign planned by the agent in the chat and started with the
// card's Start; the first mission's run is cut off by the window closing
// while it waits on the model, and after the restart the Campaigns list's
// Resume runs it again to the end. The mission strip and the board's
// card are read on the screen while the mission runs and once it is done.
TEST_F(CampaignFinishWindow, APlannedCampaignStartedFromItsCardResumesAfterTheWindowClosedMidRun) {
  seed::script_planning(server);
  // The first mission's first run waits on the model until the window
  // closes.
  server.push(ChatStream().hang());
  // The mission ids are the plan's own: each run completes the mission it
  // holds.
  for (const char* file : {"one.txt", "two.txt"}) script_completion(server, "", file);
  const std::string base = run_on_the_operators_branch("campaign_plan_resume_script.sh", {}, false);
  ASSERT_FALSE(HasFailure()) << seed::heard(server);

  const std::vector<mossvane::Campaign> campaigns = mossvane::load_campaigns(ws.path());
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(campaigns[0].title, seed::kTitle);
  EXPECT_EQ(campaigns[0].status, mossvane::CampaignState::ReadyForReview);
  expect_operators_work_untouched(ws);
  EXPECT_EQ(ws.git({"log", "--format=%s", base + "..HEAD"}),
            "campaign(Two files): Second file\ncampaign(Two files): First file\n");
  EXPECT_EQ(ws.read("one.txt"), "one.txt from the mission\n");
  EXPECT_EQ(ws.read("two.txt"), "two.txt from the mission\n");
  // The plan, its answer, the run cut off, and two runs of two turns.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  EXPECT_EQ(requests.size(), 7u) << seed::heard(server);
  // The chat says which button ships the serial campaign's work.
  const std::vector<std::string> said = window.saved_texts("assistant");
  EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& text) {
    return text.find("Campaign ready for review") != std::string::npos &&
           text.find("press Commit / finalize on the campaign card or in Campaigns") != std::string::npos;
  })) << seed::heard(server);
  // The model heard that nothing runs before the operator's Start.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(
      requests[1].body.find("Nothing runs yet: its first mission starts when the operator presses Start"),
      std::string::npos)
      << seed::heard(server);
}

}  // namespace
