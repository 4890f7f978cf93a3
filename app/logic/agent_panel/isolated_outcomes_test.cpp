// Settling finished isolated mission runs, with real git worktrees of a
// real repository, real quest stores and rosters, and the settling job on
// the panel's runtime. Each frame drains, then takes the conductor's turn,
// as the panel does.
#include "agent_panel/isolated_outcomes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/drain.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "catalog/names.hpp"
#include "config_sandbox.hpp"
#include "git/mission_worktrees.hpp"
#include "git_repo.hpp"
#include "roster/roster.hpp"
#include "sessions/evicted_log.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;
using namespace std::chrono_literals;

constexpr const char* kCampaign = "qst_7c2a0000-1111-4222-8333-444444444444";
constexpr const char* kMission = "qst_7c2a0000-0000-4000-8000-000000000001";
const std::string kTitle = "Add search";

std::vector<std::string> outcome_entries(const LiveSession& s, TurnRole role) {
  std::vector<std::string> out;
  for (const TranscriptItem& i : s.transcript) {
    if (i.role == role) out.push_back(i.text);
  }
  return out;
}

class IsolatedOutcomes : public ::testing::Test {
 protected:
  IsolatedOutcomes() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.session.work_root = root();
    panel.session.brain_root = root();
    repo.write(".gitignore", ".mossvane/\n");
    repo.commit_all("ignore product state");
  }
  ~IsolatedOutcomes() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  fs::path root() const { return repo.path(); }

  void save_mission(QuestStatus status, std::optional<std::string> assigned = std::nullopt,
                    std::optional<std::string> blocked_because = std::nullopt) {
    Campaign c;
    c.id = kCampaign;
    c.title = "Search revamp";
    c.status = CampaignState::Running;
    c.created_at = now_rfc3339();
    ASSERT_TRUE(save_campaigns(root(), {c}));
    Quest q;
    q.id = kMission;
    q.name = kTitle;
    q.description = "Index the docs";
    q.campaign_id = kCampaign;
    q.status = status;
    q.assigned_agent = std::move(assigned);
    q.created_at = now_rfc3339();
    if (blocked_because) push_mission_event(q, "blocked", *blocked_because, {});
    ASSERT_TRUE(upsert_mission(root(), q));
  }
  void make_worktrees() {
    auto integration = ensure_worktree(root(), std::string("campaign-") + kCampaign);
    ASSERT_TRUE(integration) << integration.error().text();
    integration_wt = *integration;
    auto mission = ensure_worktree(root(), "mission-search", integration_wt.branch);
    ASSERT_TRUE(mission) << mission.error().text();
    mission_wt = *mission;
  }
  void queue_outcome() {
    panel.inflight_missions[kMission] = 7;
    panel.merge_queue.push_back({kMission, kTitle, ConversationWorktree{mission_wt.path, mission_wt.branch},
                                 fs::path(integration_wt.path)});
  }
  // A finished background conversation of the mission with its last reply.
  void add_mission_conversation(const std::string& reply) {
    LiveSession s = new_live_session(2);
    s.mission_session_id = "5f0c7a52-0d7e-4b55-9a37-8a3f0c1d2e3f";
    s.campaign_run = CampaignRunInfo{kCampaign, kMission};
    s.mission_id = kMission;
    s.session_root = root();
    TranscriptItem item;
    item.role = TurnRole::Assistant;
    item.text = reply;
    s.transcript.push_back(item);
    s.api_messages.push_back(ApiMessage(api_message::Assistant{reply, {}}));
    panel.background_sessions.push_back(std::move(s));
  }
  void frame() {
    agent_drain(panel, gui.gui(), root());
    conduct_campaigns(panel, root(), gui.gui(), current_model_id(panel));
    gui.clock.advance(0.016);
    std::this_thread::sleep_for(2ms);
  }
  bool settled(std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (panel.merge_queue.empty() && !panel.isolated_outcome_running) return true;
    }
    return false;
  }
  std::string integration_git(const std::vector<std::string>& args) {
    return repo.git_in(integration_wt.path, args);
  }
  Quest mission() {
    auto q = find_mission(root(), kMission);
    EXPECT_TRUE(q) << q.error().text();
    return q ? *q : Quest{};
  }
  std::string last_block_reason() {
    const Quest q = mission();
    for (auto it = q.event_log.rbegin(); it != q.event_log.rend(); ++it) {
      if (it->kind == "blocked") return it->summary;
    }
    return {};
  }

  testing::ConfigSandbox sandbox;
  testing::GitTestRepo repo;
  AgentPanel panel;
  TestGui gui;
  CampaignWorktree integration_wt;
  CampaignWorktree mission_wt;
};

std::string read_worktree_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_worktree_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(IsolatedOutcomes, ACompletedMissionIsCommittedMergedAndItsWorktreeAndConversationGo) {
  ASSERT_NO_FATAL_FAILURE(save_mission(QuestStatus::Completed));
  ASSERT_NO_FATAL_FAILURE(make_worktrees());
  write_worktree_file(fs::path(mission_wt.path) / "search.txt", "search\n");
  const std::string reply(300, 'r');
  add_mission_conversation(reply);
  LiveSession other = new_live_session(3);
  panel.background_sessions.push_back(std::move(other));
  queue_outcome();
  ASSERT_TRUE(settled());

  EXPECT_EQ(outcome_entries(panel.session, TurnRole::Note),
            std::vector<std::string>{"\xE2\x86\x92 " + kTitle + " \xE2\x80\x94 " + std::string(220, 'r') +
                                     "\xE2\x80\xA6"});
  EXPECT_EQ(integration_git({"log", "-1", "--format=%s"}), "campaign: merge mission \"Add search\"\n");
  EXPECT_EQ(integration_git({"log", "-1", "--format=%s", "HEAD^2"}), "campaign mission: Add search\n");
  EXPECT_EQ(integration_git({"show", "HEAD:search.txt"}), "search\n");
  EXPECT_FALSE(fs::exists(mission_wt.path));
  EXPECT_FALSE(repo.try_git({"rev-parse", "--verify", "--quiet", mission_wt.branch}).code == 0);
  EXPECT_TRUE(panel.inflight_missions.empty());
  EXPECT_FALSE(panel.mission_retries.count(kMission));
  ASSERT_EQ(panel.background_sessions.size(), 1u) << "only the mission's conversation goes";
  EXPECT_EQ(panel.background_sessions[0].seq, 3u);
  auto archive = evicted_log_path(root(), "5f0c7a52-0d7e-4b55-9a37-8a3f0c1d2e3f");
  ASSERT_TRUE(archive);
  EXPECT_TRUE(fs::exists(*archive)) << "the finished conversation's history is kept";
}

TEST_F(IsolatedOutcomes, AConflictBlocksTheMissionNamingThePathsAndKeepsTheWorktree) {
  ASSERT_NO_FATAL_FAILURE(save_mission(QuestStatus::Completed));
  ASSERT_NO_FATAL_FAILURE(make_worktrees());
  write_worktree_file(fs::path(integration_wt.path) / "a", "integration a\n");
  write_worktree_file(fs::path(integration_wt.path) / "b", "integration b\n");
  integration_git({"add", "-A"});
  integration_git({"commit", "-m", "other mission"});
  write_worktree_file(fs::path(mission_wt.path) / "a", "mission a\n");
  write_worktree_file(fs::path(mission_wt.path) / "b", "mission b\n");
  queue_outcome();
  ASSERT_TRUE(settled());

  EXPECT_EQ(outcome_entries(panel.session, TurnRole::Assistant),
            std::vector<std::string>{
                "Campaign paused \xE2\x80\x94 merging \"Add search\" hit conflicts; blocked for review."});
  EXPECT_EQ(mission().status, QuestStatus::Blocked);
  EXPECT_EQ(
      last_block_reason(),
      fmt::format("merging into the campaign integration branch conflicted in 2 file(s): a, b. Resolve in "
                  "the mission worktree ({}), then resume the campaign.",
                  mission_wt.path));
  EXPECT_TRUE(fs::exists(fs::path(mission_wt.path) / "a"));
  EXPECT_EQ(integration_git({"log", "-1", "--format=%s"}), "other mission\n") << "the merge was aborted";
  EXPECT_TRUE(integration_git({"status", "--porcelain"}).empty());
}

// The commit is git's to refuse (here: no author name). A hook in the
// repository is not what refuses it: the program's own commits run no
// hook, which a run could have written.
TEST_F(IsolatedOutcomes, ARefusedCommitKeepsTheWorkAndBlocksTheMissionAndRunsNoHook) {
  ASSERT_NO_FATAL_FAILURE(save_mission(QuestStatus::Completed));
  ASSERT_NO_FATAL_FAILURE(make_worktrees());
  write_worktree_file(fs::path(mission_wt.path) / "search.txt", "search\n");
  const fs::path hooks = root().parent_path() / (root().filename().string() + "-hooks");
  const fs::path ran = hooks / "ran";
  write_worktree_file(hooks / "pre-commit",
                      "#!/bin/sh\ntouch '" + ran.string() + "'\necho 'lint failed' >&2\nexit 1\n");
  fs::permissions(hooks / "pre-commit", fs::perms::owner_all, fs::perm_options::add);
  repo.git({"config", "core.hooksPath", hooks.string()});
  repo.git({"config", "user.name", ""});
  queue_outcome();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(fs::exists(ran));
  fs::remove_all(hooks);

  const std::vector<std::string> errors = outcome_entries(panel.session, TurnRole::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with(
      "Campaign paused \xE2\x80\x94 merging \"Add search\" failed: committing the mission worktree failed: "))
      << errors[0];
  EXPECT_NE(errors[0].find("empty ident name"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[0].find("lint failed"), std::string::npos) << errors[0];
  EXPECT_EQ(mission().status, QuestStatus::Blocked);
  EXPECT_TRUE(last_block_reason().starts_with("committing the mission worktree failed: "))
      << last_block_reason();
  EXPECT_EQ(read_worktree_file(fs::path(mission_wt.path) / "search.txt"), "search\n");
  EXPECT_EQ(repo.try_git({"rev-parse", "--verify", "--quiet", mission_wt.branch}).code, 0);
  EXPECT_EQ(integration_git({"log", "-1", "--format=%s"}).find("merge"), std::string::npos);
}

TEST_F(IsolatedOutcomes, ACredentialFileMadeInTheWorktreeNeverReachesACommit) {
  ASSERT_NO_FATAL_FAILURE(save_mission(QuestStatus::Completed));
  ASSERT_NO_FATAL_FAILURE(make_worktrees());
  write_worktree_file(fs::path(mission_wt.path) / "search.txt", "search\n");
  write_worktree_file(fs::path(mission_wt.path) / ".env", "API_KEY=sk-live-123\n");
  write_worktree_file(fs::path(mission_wt.path) / "config" / "server.pem", "-----BEGIN PRIVATE KEY-----\n");
  queue_outcome();
  ASSERT_TRUE(settled());

  const std::string tree = integration_git({"ls-tree", "-r", "--name-only", "HEAD"});
  EXPECT_NE(tree.find("search.txt"), std::string::npos) << tree;
  EXPECT_EQ(tree.find(".env"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("server.pem"), std::string::npos) << tree;
  EXPECT_EQ(integration_git({"log", "--all", "--format=%H", "--", ".env"}), "");
  EXPECT_TRUE(fs::exists(fs::path(mission_wt.path) / ".env"))
      << "the worktree holding it is kept, not discarded";
}

TEST_F(IsolatedOutcomes, ACredentialFileTheRepositoryTracksIsCommittedAsAnyOther) {
  ASSERT_NO_FATAL_FAILURE(make_worktrees());
  write_worktree_file(fs::path(mission_wt.path) / ".env", "PORT=1\n");
  repo.git_in(mission_wt.path, {"add", "-f", ".env"});
  repo.git_in(mission_wt.path, {"commit", "-m", "track env"});
  write_worktree_file(fs::path(mission_wt.path) / ".env", "PORT=2\n");
  auto committed = commit_worktree_work(mission_wt.path, "campaign mission: x");
  ASSERT_TRUE(committed) << committed.error().text();
  EXPECT_TRUE(*committed);
  EXPECT_EQ(repo.git_in(mission_wt.path, {"show", "HEAD:.env"}), "PORT=2\n");
  auto again = commit_worktree_work(mission_wt.path, "campaign mission: x");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "a clean worktree makes no commit";
}

TEST(IsolatedOutcomeRoute, DecidesByStatusAttemptsRouteErrorAndOwner) {
  using S = QuestStatus;
  using O = MissionOwner;
  using R = OutcomeRoute;
  struct Case {
    std::optional<S> status;
    bool route_error;
    std::uint32_t attempts;
    O owner;
    R want;
  };
  const Case cases[] = {
      {S::Completed, true, 5, O::ReadOnly, R::Merge},
      {std::nullopt, false, 0, O::Unknown, R::Resume},
      {std::nullopt, false, 1, O::Unknown, R::Resume},
      {std::nullopt, false, 2, O::Unknown, R::GiveUp},
      {S::Active, false, 2, O::WriteCapable, R::GiveUp},
      {S::Blocked, true, 0, O::WriteCapable, R::PausedByAgent},
      {S::Failed, false, 2, O::ReadOnly, R::PausedByAgent},
      {S::Blocked, false, 0, O::ReadOnly, R::Reassign},
      {S::Blocked, false, 1, O::WriteCapable, R::Resume},
      {S::Failed, false, 0, O::Unknown, R::Resume},
  };
  for (const Case& c : cases) {
    OutcomeFacts facts{c.status, c.route_error, c.attempts, c.owner};
    EXPECT_EQ(route_isolated_outcome(facts), c.want)
        << (c.status ? static_cast<int>(*c.status) : -1) << " " << c.route_error << " " << c.attempts;
  }
}

TEST(MergedMissionNote, CutsTheFirstLineAt220Characters) {
  struct Case {
    std::optional<std::string> reply;
    std::string want;
  };
  const std::string t = "\xE2\x86\x92 Fix \xE2\x80\x94 ";
  const Case cases[] = {
      {std::nullopt, "\xE2\x86\x92 Merged \"Fix\" into the campaign integration branch."},
      {"   ", "\xE2\x86\x92 Merged \"Fix\" into the campaign integration branch."},
      {"Done: tests pass", t + "Done: tests pass"},
      {std::string(220, 'x'), t + std::string(220, 'x')},
      {std::string(300, 'x'), t + std::string(220, 'x') + "\xE2\x80\xA6"},
      {"First line\nSecond line", t + "First line\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(merged_mission_note("Fix", c.reply), c.want);
}

// Step-4 cases that read the stores and the roster: each row queues the
// mission's outcome once more and settles it.
class IsolatedOutcomeCases : public IsolatedOutcomes {
 protected:
  std::string settle_once() {
    queue_outcome();
    EXPECT_TRUE(settled());
    const std::vector<std::string> said = outcome_entries(panel.session, TurnRole::Assistant);
    return said.empty() ? std::string() : said.back();
  }
  void write_roster(std::vector<std::pair<std::string, std::optional<ToolPosture>>> agents) {
    std::vector<Agent> roster;
    for (auto& [name, posture] : agents) {
      Agent a;
      a.id = "agt_" + name;
      a.display_name = name;
      a.agent_class = AgentClass::Engineer;
      a.color = "#336699";
      a.sigil = "x";
      a.posture_override = posture;
      roster.push_back(a);
    }
    ASSERT_TRUE(save_agent_roster(root(), roster));
  }
};

TEST_F(IsolatedOutcomeCases, AMissingMissionIsResumedTwiceThenGivenUp) {
  mission_wt = {(root() / "gone").string(), "mossvane/gone"};
  integration_wt = {root().string(), "main"};
  EXPECT_EQ(settle_once(),
            "Mission \"Add search\" didn't finalize its run \xE2\x80\x94 resuming it (attempt 1/2).");
  EXPECT_EQ(panel.mission_retries[kMission], 1u);
  EXPECT_TRUE(panel.inflight_missions.empty());
  EXPECT_EQ(settle_once(),
            "Mission \"Add search\" didn't finalize its run \xE2\x80\x94 resuming it (attempt 2/2).");
  EXPECT_EQ(
      settle_once(),
      "Campaign paused \xE2\x80\x94 \"Add search\" didn't complete after 3 attempts; blocked for review.");
  EXPECT_FALSE(panel.mission_retries.count(kMission));
}

// The run that ended unfinished still held the mission's claim: resuming
// gives it back, so the next run's claim holds and the campaign drives on.
TEST_F(IsolatedOutcomeCases, AResumedMissionIsNoLongerClaimedByTheRunThatEnded) {
  ASSERT_NO_FATAL_FAILURE(save_mission(QuestStatus::Active));
  ASSERT_TRUE(claim_mission(root(), kMission, "finished-run", "agt", "Ada", 3600, false));
  ASSERT_NO_FATAL_FAILURE(make_worktrees());
  EXPECT_EQ(settle_once(),
            "Mission \"Add search\" didn't finalize its run \xE2\x80\x94 resuming it (attempt 1/2).");
  EXPECT_FALSE(mission().claim);
  Result<Quest> next = claim_mission(root(), kMission, "next-run", "agt", "Ada", 3600, false);
  EXPECT_TRUE(next.has_value()) << next.error().text();
}

TEST_F(IsolatedOutcomeCases, AModelRouteBlockPausesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(save_mission(QuestStatus::Blocked, std::nullopt,
                                       "the run failed: HTTP 401 unauthorized. Connect or fix the account"));
  mission_wt = {(root() / "wt").string(), "mossvane/wt"};
  integration_wt = {root().string(), "main"};
  EXPECT_EQ(settle_once(),
            "Campaign paused \xE2\x80\x94 \"Add search\" was blocked by the agent; review it on the board.");
  EXPECT_EQ(mission().status, QuestStatus::Blocked) << "left as the agent left it";
  EXPECT_FALSE(panel.mission_retries.count(kMission));
}

TEST_F(IsolatedOutcomeCases, ABlockedMissionOfAReadOnlyOwnerIsReassignedOrLeftWithoutAWriter) {
  for (const bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "a writer" : "no writer");
    panel.session.transcript.clear();
    panel.mission_retries.clear();
    if (writer) {
      ASSERT_NO_FATAL_FAILURE(write_roster({{"Reader", ToolPosture::ReadOnly}, {"Builder", std::nullopt}}));
    } else {
      ASSERT_NO_FATAL_FAILURE(
          write_roster({{"Reader", ToolPosture::ReadOnly}, {"Docs", ToolPosture::DocsOnly}}));
    }
    ASSERT_NO_FATAL_FAILURE(
        save_mission(QuestStatus::Blocked, "agt_Reader", "needs a shell to run the tests"));
    mission_wt = {(root() / "wt").string(), "mossvane/wt"};
    integration_wt = {root().string(), "main"};
    const std::string said = settle_once();
    const Quest q = mission();
    EXPECT_EQ(q.status, QuestStatus::Active);
    EXPECT_FALSE(q.column.has_value());
    if (writer) {
      EXPECT_EQ(
          said,
          "Mission \"Add search\" blocked on a read-only owner \xE2\x80\x94 reassigned to a write-capable "
          "agent and re-dispatching (attempt 1/2).");
      EXPECT_EQ(q.assigned_agent, std::optional<std::string>("agt_Builder"));
    } else {
      EXPECT_EQ(
          said,
          "Mission \"Add search\" blocked on a read-only owner and no write-capable agent could take it "
          "\xE2\x80\x94 review it on the board.");
      EXPECT_FALSE(q.assigned_agent.has_value());
    }
    EXPECT_EQ(panel.mission_retries[kMission], 1u);
  }
}

TEST_F(IsolatedOutcomes, ACampaignMissionRunEndQueuesItsOutcomeInsteadOfAChatMergeBack) {
  LiveSession& s = panel.session;
  s.running = true;
  s.isolated = true;
  s.merge_pending = true;
  s.mission_id = kMission;
  s.mission_title = kTitle;
  s.campaign_run = CampaignRunInfo{kCampaign, kMission};
  s.worktree = ConversationWorktree{root() / "wt", "mossvane/wt"};
  s.worktree_repo = root();
  s.session_id = "ses-isolated";
  Sender<RemoteEvent> events = testing::attach_events(s);
  ASSERT_TRUE(events.send(RemoteEvent(remote_event::End{"end_turn"})));
  agent_drain(panel, gui.gui(), root());
  ASSERT_EQ(panel.merge_queue.size(), 1u);
  EXPECT_EQ(panel.merge_queue[0].mission_id, kMission);
  EXPECT_EQ(panel.merge_queue[0].mission_title, kTitle);
  EXPECT_FALSE(panel.session.worktree.has_value());
  EXPECT_FALSE(panel.session.merge_pending);
}

}  // namespace
}  // namespace mossvane
