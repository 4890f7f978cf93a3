// `MissionComplete` gate by gate against a real quest store, real `sh`
// verification commands, real background jobs and trusted hook scripts in a
// temporary workspace.
#include "tools/product/mission_complete.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "git/worktree.hpp"
#include "git_repo.hpp"
#include "roster/roster.hpp"
#include "scoped_env.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"
#include "tools/hooks/hook_trust.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The fixture tests and both commit tests store their mission under this one id. They don't
// collide, because each test works in its own temporary workspace or repository.
constexpr const char* kId = "qst_11111111-2222-4333-8444-555555555555";

// Drives the tool the way a run would: `seed` stores a mission and claims it for session "sess-1",
// `complete` calls the tool with a context of that same session, and `stored` reads back what was
// persisted. Each test gets a fresh workspace and configuration. The seeded mission passes the
// gates once evidence is given, so a test adds just the one condition it wants to see refused.
class MissionCompleteGate : public ::testing::Test {
 protected:
  // The session id has to be the one `seed` claims with. With another id the call would be a
  // foreign session reaching for a mission under a live claim, and would be refused before the
  // gate under test.
  void SetUp() override {
    context = headless_tool_context(dir.path(), kSandboxAdvisory);
    context.session_id = "sess-1";
  }
  // A claimed mission with these changes, named so that nothing in its
  // wording reads as code work unless a test says so.
  void seed(const std::function<void(Quest&)>& mutate = {}) {
    Quest q;
    q.id = kId;
    q.name = "Tidy the meeting notes";
    q.created_at = now_rfc3339();
    q.skill_slugs = {"writing"};
    if (mutate) mutate(q);
    ASSERT_TRUE(upsert_mission(dir.path(), q));
    // The claim makes its agent the mission's assignee.
    ASSERT_TRUE(claim_mission(dir.path(), kId, "sess-1", q.assigned_agent.value_or("agt"), "Ada", 0, false));
  }
  // Reads the store again on each call, so a check sees the persisted state and not a copy from
  // before the tool ran. A mission that cannot be found comes back as a default Quest instead of
  // stopping the test.
  Quest stored() { return find_mission(dir.path(), kId).value_or(Quest{}); }
  // Without arguments the call names no mission and the tool takes the one the session holds.
  // Verification commands get ten seconds here instead of the default timeout; the hook limits
  // stay at their defaults.
  ToolResult complete(Json args = Json::object()) {
    return mission_complete_tool(args, context, MissionCompleteLimits{10s, {}});
  }
  void trust_hooks(const std::vector<Json>& hooks) {
    Json doc{{"hooks", Json::array()}};
    for (const Json& h : hooks) doc["hooks"].push_back(h);
    const fs::path path = hooks_config_path(dir.path());
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // read below depends on that.
    std::ofstream(path) << doc.dump(2);
    auto document = read_workspace_hooks(dir.path());
    ASSERT_TRUE(document && *document);
    // Trust is granted to the document as parsed from disk, not to the Json built above, so
    // writing, reading and allowing have to stay in this order.
    ASSERT_TRUE(allow_workspace_hooks(dir.path(), **document));
  }

  // Declared first, so the configuration sandbox is in place before the other members are built
  // and is removed after them.
  testing::ConfigSandbox config;
  testing::TempDir dir;
  ToolContext context;
};

TEST_F(MissionCompleteGate, ARunningBackgroundJobHoldsTheMissionOpen) {
  seed();
  // The job belongs to "run-1" while the context's session is "sess-1": the gate looks at the
  // project's jobs, not at who started them. Thirty seconds is far longer than the call needs, so
  // the job is still alive when the gate looks.
  Result<std::uint64_t> job = spawn_background_job(dir.path(), dir.path(), "run-1", "sleep 30", std::nullopt);
  ASSERT_TRUE(job) << job.error().text();
  const ToolResult refused = complete(Json{{"evidence", {"notes.md"}}});
  // Killed straight after the call and before the checks, so the sleep does not outlive the test
  // whatever the checks say.
  kill_background_job(*job);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(
      refused.text.starts_with("MissionComplete blocked — this run still has a background job running."))
      << refused.text;
  EXPECT_NE(stored().status, QuestStatus::Completed);
}

// An item in progress counts as open just like a pending one. The expected list leaves out the
// done item, keeps the stored order and shows " Merge duplicates " trimmed.
TEST_F(MissionCompleteGate, UntickedItemsAreListed) {
  seed([](Quest& q) {
    q.todos = {{"Read the notes", TodoStatus::Done},
               {" Merge duplicates ", TodoStatus::InProgress},
               {"Send summary", TodoStatus::Pending}};
  });
  const ToolResult refused = complete(Json{{"evidence", {"notes.md"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text,
      "MissionComplete blocked — the mission checklist still has unticked item(s):\n\n- Merge duplicates\n- "
      "Send summary\n\nFinish the work and tick completed items off via MissionTodos, or revise the "
      "checklist via MissionTodos if an item no longer applies, then call MissionComplete again.");
}

// The plan is run in order: the touch succeeds, the manual step is not executed, and the third
// step writes "broke" to stderr and exits 4. Only that failing command is quoted in the refusal,
// with its output and exit code.
TEST_F(MissionCompleteGate, TheFirstFailingCommandIsQuotedAndNothingIsRecorded) {
  seed([](Quest& q) {
    q.verification_plan = {
        {"command", "touch first-ran"}, {"manual", "look"}, {"command", "echo broke >&2; exit 4"}};
  });
  // Taken after `seed`, so the claim is part of the snapshot. Comparing whole quests later also
  // catches a stray event or a changed field, not just a changed status.
  const Quest before = stored();
  const ToolResult refused = complete(Json{{"evidence", {"notes.md"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text,
      "MissionComplete blocked — a verification command failed:\n\n$ echo broke >&2; exit 4\nFAIL\nstderr:\n"
      "broke\n[exit 4]\n\nThe mission stays open until every verification command exits 0. Fix the failure "
      "and retry MissionComplete directly. To replace a broken command, use Verify mode:'register'. An "
      "intermediate Verify run is optional.");
  // The relative path shows two things: the earlier command did run, and it ran in the workspace
  // root.
  EXPECT_TRUE(fs::exists(dir.path() / "first-ran"));
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(read_change_log(dir.path()).empty());
}

TEST_F(MissionCompleteGate, CodeWorkWithoutACommandIsRefused) {
  // No file was changed here; the wording "Fix" alone makes this code work. The evidence "tests
  // pass" is present and still does not stand in for a registered command.
  seed([](Quest& q) { q.name = "Fix the parser crash"; });
  const ToolResult refused = complete(Json{{"evidence", {"tests pass"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with(
      "MissionComplete blocked — this chat mission mutated the workspace and has no verify command."))
      << refused.text;
}

// A hook asks for approval by printing a decision and exiting 0, and blocks by exiting 2 with its
// reason on stderr. The asking hook comes first on purpose: if the first answer were final, the
// block from the second would be lost.
TEST_F(MissionCompleteGate, ABlockingHookWinsOverAnApprovalDemand) {
  seed();
  trust_hooks({Json{{"event", "PreMissionComplete"},
                    {"name", "ask"},
                    {"command", "echo '{\"decision\":\"ask\",\"reason\":\"sign-off\"}'"}},
               Json{{"event", "PreMissionComplete"},
                    {"name", "stop"},
                    {"command", "echo 'policy says no' >&2; exit 2"}}});
  const ToolResult refused = complete(Json{{"evidence", {"notes.md"}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text,
      "MissionComplete blocked by a PreMissionComplete hook after verification passed:\n\n[blocked by hook "
      "\"stop\"] policy says no\n\nThe mission stays open until the hook policy passes; this does not bypass "
      "the mission's executable verification gate.");
  EXPECT_NE(stored().status, QuestStatus::Completed);
}

// The hooks file claims "allowed" for itself, but `allow_workspace_hooks` was not called for it,
// and a file cannot grant its own trust. Had the hook run, it would show twice: the exit code 2
// would block the completion and hook-ran would exist.
TEST_F(MissionCompleteGate, UntrustedHooksDoNotRun) {
  seed();
  const fs::path path = hooks_config_path(dir.path());
  fs::create_directories(path.parent_path());
  std::ofstream(path)
      << Json{{"allowed", true},
              {"hooks", {Json{{"event", "PreMissionComplete"}, {"command", "touch hook-ran; exit 2"}}}}}
             .dump();
  const ToolResult done = complete(Json{{"evidence", {"notes.md"}}});
  EXPECT_TRUE(done.ok) << done.text;
  EXPECT_FALSE(fs::exists(dir.path() / "hook-ran"));
}

TEST_F(MissionCompleteGate, ANoviceUnderTheReviewGateGoesToReviewWithItsEvidence) {
  Agent novice;
  novice.id = "agt_novice";
  novice.display_name = "Nova";
  // The default-built agent is the novice. The gate needs this roster entry, the mission assigned
  // to the same id and `quality_gate` on the context, all three before the call.
  ASSERT_TRUE(save_agent_roster(dir.path(), {novice}));
  seed([](Quest& q) { q.assigned_agent = "agt_novice"; });
  context.quality_gate = true;
  const ToolResult sent = complete(Json{{"evidence", {" notes.md ", ""}}});
  // Being sent to Review is a successful tool result, not a refusal, though the mission is not
  // completed.
  ASSERT_TRUE(sent.ok) << sent.text;
  EXPECT_EQ(sent.text, std::string("Verification passed. Mission ") + kId +
                           " sent to REVIEW for operator/reviewer sign-off (the quality gate is on for this "
                           "supervised agent) — it completes, and XP is awarded, once a reviewer approves.");
  const Quest q = stored();
  EXPECT_EQ(q.column, BoardColumn::Review);
  EXPECT_NE(q.status, QuestStatus::Completed);
  ASSERT_FALSE(q.event_log.empty());
  EXPECT_EQ(q.event_log.back().kind, "verified");
  // The evidence is cleaned before it is logged: " notes.md " is trimmed and the empty string
  // dropped, which leaves one entry.
  EXPECT_EQ(q.event_log.back().evidence, (std::vector<std::string>{"notes.md"}));
}

TEST_F(MissionCompleteGate, SuccessWritesOneChangeLineAndARetryEarnsNothing) {
  seed([](Quest& q) {
    q.name = "Document the API";
    q.verification_plan = {{"command", "true"}};
  });
  const ToolResult done = complete(Json{{"evidence", {"docs/api.md", "mem_"}}});
  ASSERT_TRUE(done.ok) << done.text;
  // The match ends before the award itself, so a change in the amounts does not break this test.
  EXPECT_TRUE(done.text.starts_with(std::string("Mission completed and verified. Mission ") + kId +
                                    ". 1 verification command(s) passed. Awarded "))
      << done.text;
  const Quest q = stored();
  EXPECT_EQ(q.status, QuestStatus::Completed);
  EXPECT_EQ(q.column, BoardColumn::Done);
  EXPECT_FALSE(q.claim);
  const std::vector<ChangeRecord> log = read_change_log(dir.path());
  ASSERT_EQ(log.size(), 1u);
  // "Document the API" is classified as docs, and no files are listed because the run recorded no
  // changes.
  EXPECT_EQ(log[0].type, ChangeType::Docs);
  EXPECT_EQ(log[0].summary, "Document the API");
  EXPECT_TRUE(log[0].files.empty());
  EXPECT_TRUE(log[0].on_board);

  // Completion released the claim, so the retry names the mission explicitly. It brings no
  // evidence and still succeeds, and the change log stays at one line.
  const ToolResult again = complete(Json{{"mission_id", kId}});
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_TRUE(again.text.starts_with(
      std::string(
          "Mission was already durably completed; handoff cleanup verified (no additional XP). Mission ") +
      kId + "."))
      << again.text;
  EXPECT_EQ(read_change_log(dir.path()).size(), 1u);
}

TEST_F(MissionCompleteGate, EvidenceIsNeededHereOrInAnEarlierCheckpoint) {
  seed();
  // Blank strings count as no evidence at all, so this equals a call without any.
  const ToolResult refused = complete(Json{{"evidence", {"  ", ""}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text,
      "Completion needs verification evidence. Attach a command result, test, screenshot, or memory id (here "
      "or via a prior MissionCheckpoint) that proves the acceptance criteria are met.");
  ASSERT_TRUE(checkpoint_mission(dir.path(), kId, "drafted", std::nullopt, {"notes.md"}));
  // The refusal left the mission open, and the checkpoint has since logged notes.md. That entry
  // alone satisfies the gate, as this call passes no arguments.
  EXPECT_TRUE(complete().ok);
}

// Whose mission a call may complete, and when: a run completes only the
// mission it holds, and only once the missions it depends on are done. A
// refusal leaves both missions as they were and writes no change line.
TEST_F(MissionCompleteGate, ARunCompletesOnlyItsOwnMissionAndOnlyAfterItsDependencies) {
  constexpr const char* kFirst = "qst_aaaaaaaa-0000-4000-8000-000000000001";
  constexpr const char* kSecond = "qst_aaaaaaaa-0000-4000-8000-000000000002";
  struct Case {
    const char* name;
    const char* claimed_by_us;            // the mission this session holds, if any
    const char* claimed_by_them;          // the mission another session holds, if any
    const char* named;                    // the call's mission_id; null: none
    bool first_done;                      // the first mission is completed beforehand
    bool second_depends_on_missing;       // the second depends on a mission gone from the store
    const char* refusal;                  // the answer's start; null: it completes
    std::vector<std::string> also_named;  // texts the refusal names
  };
  // In the row with the open dependency, the setup below lets "sess-0" hold the first mission,
  // which is why the refusal reports its column as "In progress". In the row with the missing
  // dependency the first mission is open too, but the second depends on "qst_gone" instead, so
  // nothing holds it up.
  const std::vector<Case> cases = {
      {"another mission than the claim",
       kFirst,
       nullptr,
       kSecond,
       false,
       false,
       "MissionComplete refused — this run holds mission ",
       {kFirst, "\"First draft\"", kSecond, "\"Second draft\"", "without mission_id"}},
      {"a mission another run holds",
       nullptr,
       kSecond,
       kSecond,
       true,
       false,
       "MissionComplete refused — mission ",
       {kSecond, "claimed by another run (Bo)"}},
      {"its own mission before its dependency",
       kSecond,
       nullptr,
       nullptr,
       false,
       false,
       "MissionComplete refused — mission ",
       {"depends on", kFirst, "\"First draft\"", "In progress"}},
      {"its own mission named, dependency done", kSecond, nullptr, kSecond, true, false, nullptr, {}},
      {"its own mission, dependency gone from the store",
       kSecond,
       nullptr,
       nullptr,
       false,
       true,
       nullptr,
       {}},
      {"its own first mission", kFirst, nullptr, nullptr, false, false, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets its own workspace, so claims and change lines do not leak into the next. The
    // context is tied to a path and has to be rebuilt with it.
    testing::TempDir workspace;
    context = headless_tool_context(workspace.path(), kSandboxAdvisory);
    context.session_id = "sess-1";
    for (const char* id : {kFirst, kSecond}) {
      Quest q;
      q.id = id;
      // This compares pointers, not text. It works because the loop copies the very pointers
      // `kFirst` and `kSecond`.
      q.name = id == kFirst ? "First draft" : "Second draft";
      q.created_at = now_rfc3339();
      if (id == kSecond)
        q.depends_on = {c.second_depends_on_missing ? std::string("qst_gone") : std::string(kFirst)};
      ASSERT_TRUE(upsert_mission(workspace.path(), q));
    }
    if (c.first_done) {
      ASSERT_TRUE(claim_mission(workspace.path(), kFirst, "sess-0", "agt", "Cy", 0, false));
      // Calls the completion directly and so skips the gates; the row only needs the dependency to
      // be done.
      ASSERT_TRUE(complete_mission(workspace.path(), kFirst, {"first.md"}));
    } else if (!c.claimed_by_us || std::string(c.claimed_by_us) != kFirst) {
      // The first mission is underway elsewhere.
      ASSERT_TRUE(claim_mission(workspace.path(), kFirst, "sess-0", "agt", "Cy", 0, false));
    }
    if (c.claimed_by_them) {
      ASSERT_TRUE(claim_mission(workspace.path(), c.claimed_by_them, "sess-2", "agt-2", "Bo", 0, true));
    }
    if (c.claimed_by_us) {
      ASSERT_TRUE(claim_mission(workspace.path(), c.claimed_by_us, "sess-1", "agt", "Ada", 0, true));
    }
    // Counted after the setup, because completing the first mission may already have written a
    // line. The refusal must add none to that.
    const std::size_t lines_before = read_change_log(workspace.path()).size();

    Json args{{"evidence", {"draft.md"}}};
    if (c.named) args["mission_id"] = c.named;
    const ToolResult answer = mission_complete_tool(args, context, MissionCompleteLimits{10s, {}});
    // A row must set `named` or `claimed_by_us`; with both null, this would build a string from a
    // null pointer.
    const std::string target = c.named ? c.named : c.claimed_by_us;
    if (!c.refusal) {
      ASSERT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(find_mission(workspace.path(), target)->status, QuestStatus::Completed);
      continue;
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.text.starts_with(c.refusal)) << answer.text;
    for (const std::string& part : c.also_named) EXPECT_NE(answer.text.find(part), std::string::npos) << part;
    EXPECT_NE(find_mission(workspace.path(), target)->status, QuestStatus::Completed);
    EXPECT_NE(find_mission(workspace.path(), target)->column, BoardColumn::Done);
    EXPECT_EQ(read_change_log(workspace.path()).size(), lines_before);
  }
}

// Some names match more than one list, and the earlier list wins: "Add docs page" is docs although
// "Add" alone gives feat, as "Add search" shows. A name without any keyword falls through to
// chore.
TEST(ChangeTypes, FollowTheKeywordOrder) {
  const std::vector<std::pair<std::string, ChangeType>> rows = {
      {"Fix flaky test", ChangeType::Fix},
      {"Add docs page", ChangeType::Docs},
      {"Document the API", ChangeType::Docs},
      {"Rename the module", ChangeType::Refactor},
      {"Investigate the slowdown", ChangeType::Spike},
      {"Add search", ChangeType::Feat},
      {"Tidy the meeting notes", ChangeType::Chore},
  };
  for (const auto& [name, type] : rows) EXPECT_EQ(classify_change_type(name), type) << name;
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// A campaign mission finished in the operator's checkout: its commit holds
// what its run changed, never what the operator had changed before.
TEST(CampaignMissionCommit, TakesOnlyTheRunsFilesOfADirtyCheckout) {
  testing::GitTestRepo repo;
  // The sandbox moves HOME away from the test git identity.
  testing::ConfigSandbox config;
  testing::ScopedEnv author("GIT_AUTHOR_NAME", "Mossvane Test"),
      author_mail("GIT_AUTHOR_EMAIL", "t@x.invalid"), committer("GIT_COMMITTER_NAME", "Mossvane Test"),
      committer_mail("GIT_COMMITTER_EMAIL", "t@x.invalid");
  repo.write("calc.py", "def add(a, b):\n    return a - b\n");
  repo.write("test_calc.py", "assert True\n");
  repo.commit_all("base");
  Campaign campaign;
  campaign.id = "qst_c1";
  campaign.title = "Fix calc";
  campaign.status = CampaignState::Running;
  ASSERT_TRUE(save_campaigns(repo.path(), {campaign}).has_value());
  Quest q;
  q.id = kId;
  q.name = "Fix add";
  q.created_at = now_rfc3339();
  q.campaign_id = campaign.id;
  // "Fix add" reads as code work, so without a registered command the mission would be refused and
  // no commit made.
  q.verification_plan = {{"command", "true"}};
  ASSERT_TRUE(upsert_mission(repo.path(), q));
  ASSERT_TRUE(claim_mission(repo.path(), kId, "sess-1", "agt", "Ada", 0, false));

  // The operator's, before the campaign began.
  repo.write("test_calc.py", "assert add(1, 2) == 3\n");
  repo.write("notes.txt", "my notes\n");
  // The snapshot has to fall between the operator's edits and the run's. Taken here it holds
  // test_calc.py and notes.txt; taken after the next write it would also hold calc.py, and the
  // run's own fix would be left out of the commit.
  ASSERT_TRUE(note_operator_files(repo.path(), campaign.id, *uncommitted_paths(repo.path())).has_value());
  // The run's: calc.py, and test_calc.py which the operator had changed too.
  repo.write("calc.py", "def add(a, b):\n    return a + b\n");
  ToolContext context = headless_tool_context(repo.path(), kSandboxAdvisory);
  context.session_id = "sess-1";
  // test_calc.py is now on both lists, the operator's and the run's. The operator's wins: the file
  // stays out of the commit and the answer names it.
  context.run_changed_files->set({"calc.py", "test_calc.py"});

  const ToolResult done =
      mission_complete_tool(Json{{"evidence", {"pytest passed"}}}, context, MissionCompleteLimits{10s, {}});
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_NE(done.text.find("Left out of the campaign's commit, because the operator had changed them before "
                           "the campaign began: test_calc.py."),
            std::string::npos)
      << done.text;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "campaign(Fix calc): Fix add\n");
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "calc.py\n");
  // The leading space in " M" means changed in the working tree but not staged, so the commit left
  // nothing behind in the index. The store's own .mossvane folder is excluded because its files
  // would show up as well.
  EXPECT_EQ(repo.git({"status", "--porcelain", "--", ":/", ":(exclude).mossvane"}),
            " M test_calc.py\n?? notes.txt\n");
  EXPECT_EQ(repo.read("test_calc.py"), "assert add(1, 2) == 3\n");
  EXPECT_EQ(repo.read("notes.txt"), "my notes\n");
}

// The workspace is a folder inside the repository: the run names its files
// from the workspace, the commit takes them from the repository's top.
TEST(CampaignMissionCommit, AWorkspaceInsideTheRepositoryCommitsItsFilesFromTheTop) {
  testing::GitTestRepo repo;
  testing::ConfigSandbox config;
  testing::ScopedEnv author("GIT_AUTHOR_NAME", "Mossvane Test"),
      author_mail("GIT_AUTHOR_EMAIL", "t@x.invalid"), committer("GIT_COMMITTER_NAME", "Mossvane Test"),
      committer_mail("GIT_COMMITTER_EMAIL", "t@x.invalid");
  repo.write("README.md", "top\n");
  repo.write("app/calc.py", "def add(a, b):\n    return a - b\n");
  repo.write("app/test_calc.py", "assert True\n");
  repo.commit_all("base");
  const std::filesystem::path workspace = repo.path() / "app";
  Campaign campaign;
  campaign.id = "qst_c1";
  campaign.title = "Fix calc";
  campaign.status = CampaignState::Running;
  ASSERT_TRUE(save_campaigns(workspace, {campaign}).has_value());
  Quest q;
  q.id = kId;
  q.name = "Fix add";
  q.created_at = now_rfc3339();
  q.campaign_id = campaign.id;
  q.verification_plan = {{"command", "true"}};
  ASSERT_TRUE(upsert_mission(workspace, q));
  ASSERT_TRUE(claim_mission(workspace, kId, "sess-1", "agt", "Ada", 0, false));

  repo.write("README.md", "the operator's\n");
  repo.write("app/test_calc.py", "assert add(1, 2) == 3\n");
  repo.write("app/notes.txt", "my notes\n");
  // The paths cover the whole repository, so README.md counts as the operator's though it lies
  // outside the workspace.
  ASSERT_TRUE(note_operator_files(workspace, campaign.id, *uncommitted_paths(workspace)).has_value());
  repo.write("app/calc.py", "def add(a, b):\n    return a + b\n");
  // A new, untracked file of the run has to be committed too, not only edits to tracked ones.
  repo.write("app/util.py", "X = 1\n");
  ToolContext context = headless_tool_context(workspace, kSandboxAdvisory);
  context.session_id = "sess-1";
  // Edits name files from the workspace; a shell command's look at the
  // checkout names them from the top.
  context.run_changed_files->set({"calc.py", "test_calc.py", "app/util.py"});

  const ToolResult done =
      mission_complete_tool(Json{{"evidence", {"pytest passed"}}}, context, MissionCompleteLimits{10s, {}});
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_NE(done.text.find("the campaign began: app/test_calc.py."), std::string::npos) << done.text;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "campaign(Fix calc): Fix add\n");
  // Both ways of naming a file end up at the same form: "calc.py" becomes "app/calc.py", and
  // "app/util.py" is not prefixed a second time.
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "app/calc.py\napp/util.py\n");
  EXPECT_EQ(
      repo.git({"status", "--porcelain", "--untracked-files=all", "--", ":/", ":(exclude)app/.mossvane"}),
      " M README.md\n M app/test_calc.py\n?? app/notes.txt\n");
  // The campaign remembers all the files its run touched, by their path from the top, including
  // app/test_calc.py, which the commit left out.
  EXPECT_EQ(load_campaign_checkout(workspace, campaign.id).own_files,
            (std::vector<std::string>{"app/calc.py", "app/test_calc.py", "app/util.py"}));
}

}  // namespace
}  // namespace mossvane
