// `mossvane-headless campaign` and `mission complete` as processes over a real
// git repository: a drafted campaign is created and started, both missions
// are completed, and the ship commits the work on main.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "git_repo.hpp"
#include "program_run.hpp"

namespace {

using namespace mossvane;

// For output that holds generated ids or surrounding text, where a full comparison is not
// practical.
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Each command is a new process, so all progress passes through what is stored in the repository.
// The campaign goes from Running through ready for review to Done, and the test follows it both in
// the printed text and by loading the stored records itself.
TEST(CampaignCli, CreateStartCompleteAndShipASerialCampaign) {
  mossvane::testing::GitTestRepo repo;
  const std::string ws = repo.path().string();
  // Entries in depends_on are zero-based positions in the missions array, so [0] makes "Write
  // docs" wait for "Write hello". Only the first mission has a verify_command.
  repo.write("plan.json", R"({"title":"Greeting","goal":"Say hello","missions":[
      {"name":"Write hello","description":"Create hello.txt","verify_command":"test -f hello.txt"},
      {"name":"Write docs","description":"Describe hello.txt","depends_on":[0]}]})");
  // Committed up front, so plan.json appears neither in the shipped files nor in the final git
  // status.
  repo.commit_all("plan");
  // The operator's own work in progress, from before the campaign.
  repo.write("README.md", "my edit\n");
  // Together with the README edit this covers both kinds of foreign work: a change to a tracked
  // file and an untracked file.
  repo.write("notes.txt", "my notes\n");

  const auto created = mossvane::testing::run_headless(
      {"campaign", "create", "--draft", (repo.path() / "plan.json").string(), "--start", "--workspace", ws});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::vector<Campaign> campaigns = load_campaigns(repo.path());
  ASSERT_EQ(campaigns.size(), 1u);
  // A reference into the list loaded above. It is a snapshot that later commands do not update, so
  // only its id and the state right after the start are used.
  const Campaign& c = campaigns.front();
  EXPECT_EQ(c.status, CampaignState::Running);
  EXPECT_TRUE(c.auto_run);
  const std::vector<Quest> missions = list_campaign_missions(repo.path(), c.id);
  ASSERT_EQ(missions.size(), 2u);
  EXPECT_TRUE(has(created.out, "Created campaign " + c.id + " \"Greeting\" with 2 missions [Running]."))
      << created.out;
  // Only the first mission is expected to be dispatched here, because the second still waits for
  // it.
  EXPECT_TRUE(has(created.out, "Dispatch mission " + missions[0].id +
                                   ":\n\nYou are running the mission \"Write "
                                   "hello\" as part of the campaign \"Greeting\"."))
      << created.out;

  const auto listed = mossvane::testing::run_headless({"campaign", "list", "--workspace", ws});
  EXPECT_EQ(listed.out, c.id + " [Running] Greeting 0/2 done\n");

  // Written before the completion call, since the mission's verify_command tests for this very
  // file.
  repo.write("hello.txt", "hello\n");
  const auto first =
      mossvane::testing::run_headless({"mission", "complete", missions[0].id, "--workspace", ws});
  ASSERT_EQ(first.status, 0) << first.err;
  // Completing the dependency releases the second mission, and the same command prints its
  // dispatch.
  EXPECT_TRUE(has(first.out, "Dispatch mission " + missions[1].id)) << first.out;
  // The campaign cannot ship while a mission is open.
  const auto early = mossvane::testing::run_headless({"campaign", "ship", c.id, "--workspace", ws});
  EXPECT_EQ(early.status, 1);
  // Matched in full: the refusal names both the current state and the one that shipping needs.
  EXPECT_EQ(early.err, "Campaign 'Greeting' is Running, not ReadyForReview.\n");

  repo.write("DOCS.md", "hello.txt says hello\n");
  const auto second =
      mossvane::testing::run_headless({"mission", "complete", missions[1].id, "--workspace", ws});
  ASSERT_EQ(second.status, 0) << second.err;
  // The match stops at the report id's prefix because the rest is generated.
  EXPECT_TRUE(has(second.out, "Campaign ready for review (report art_")) << second.out;

  // The --verify command is the ship's own gate, apart from the missions' checks; its exit code is
  // reported in the output below.
  const auto shipped = mossvane::testing::run_headless(
      {"campaign", "ship", c.id, "--verify", "test -f hello.txt", "--workspace", ws});
  ASSERT_EQ(shipped.status, 0) << shipped.err;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_TRUE(shipped.out.rfind("Campaign \"Greeting\" shipped and marked Done. ", 0) == 0) << shipped.out;
  EXPECT_TRUE(has(shipped.out, "Gate: `test -f hello.txt` \u2192 exit 0")) << shipped.out;
  EXPECT_TRUE(has(shipped.out, "Files: DOCS.md, hello.txt.")) << shipped.out;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "campaign: Greeting\n");
  // The empty format drops the commit header and leaves only the file names. Exactly the two files
  // made during the missions may appear.
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "DOCS.md\nhello.txt\n");
  // The operator's edit and note are neither committed nor touched.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M README.md\n?? notes.txt\n");
  EXPECT_EQ(repo.read("README.md"), "my edit\n");
  EXPECT_EQ(repo.read("notes.txt"), "my notes\n");
  // Loaded again, because c still holds the state from the start.
  EXPECT_EQ(find_campaign(repo.path(), c.id)->status, CampaignState::Done);
  for (const Quest& q : list_campaign_missions(repo.path(), c.id))
    EXPECT_EQ(q.status, QuestStatus::Completed);
}

TEST(CampaignCli, UsageAndRefusals) {
  mossvane::testing::TempDir dir;
  // The first three calls are malformed and give 2: no workspace, no campaign id, and an unknown
  // mission action. The later ones parse but cannot be carried out, so they give 1.
  EXPECT_EQ(mossvane::testing::run_headless({"campaign", "list"}).status, 2);
  EXPECT_EQ(mossvane::testing::run_headless({"campaign", "ship", "--workspace", dir.path().string()}).status,
            2);
  EXPECT_EQ(
      mossvane::testing::run_headless({"mission", "finish", "x", "--workspace", dir.path().string()}).status,
      2);
  const auto typo =
      mossvane::testing::run_headless({"campaign", "list", "--workspace", (dir.path() / "typo").string()});
  EXPECT_EQ(typo.status, 1);
  // Even a plain listing must not create the folder it was pointed at.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "typo"));
  const auto missing =
      mossvane::testing::run_headless({"mission", "complete", "qst_x", "--workspace", dir.path().string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Mission not found.\n");
  // The shortest possible cycle: position 0 is mission A itself. Messages count from 1, so it is
  // reported as "#1 A -> #1 A".
  dir.write("bad.json", R"({"title":"T","missions":[{"name":"A","depends_on":[0]}]})");
  const auto cycle =
      mossvane::testing::run_headless({"campaign", "create", "--draft", (dir.path() / "bad.json").string(),
                                       "--workspace", dir.path().string()});
  EXPECT_EQ(cycle.status, 1);
  EXPECT_EQ(cycle.err, "CampaignDraft: dependency cycle detected: #1 A -> #1 A.\n");
  // The draft is rejected as a whole, before any campaign is stored.
  EXPECT_TRUE(load_campaigns(dir.path()).empty());
}

}  // namespace
