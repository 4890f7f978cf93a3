/*
 * Checks the admission gates, the traffic snapshot, the deferral notes and the mission concurrency
 * rule. The gate test feeds hand-made traffic values straight to `check_run_admission`, so no
 * panel or machine setting affects it. The snapshot and note tests build an `AgentPanel` by hand
 * and read the result back both directly and through `traffic_report`, which takes its own
 * snapshot. The concurrency test passes the environment text and the parallelism as arguments,
 * which keeps it independent of the process environment.
 */
#include "agent_panel/traffic.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

namespace rr = run_request;
using DR = DeferReason;

// The order must stay that of the alternatives in `RunRequest`: the expected lists in the matrix
// and `kind_name` both depend on position. Only the first three kinds carry the flag; the other
// four come out the same for true and false.
std::vector<RunRequest> every_kind(bool isolated) {
  return {
      rr::OperatorPrompt{isolated}, rr::OperatorQueue{isolated}, rr::CampaignMission{"cmp", "qst", isolated},
      rr::BackgroundWakeup{"key"},  rr::PhonePrompt{},           rr::PendingKickoff{},
      rr::AutomationFire{"auto"}};
}

// Looks the name up by the variant's index, so a new or moved alternative in `RunRequest` needs
// the same change here. The names serve only the failure messages.
const char* kind_name(const RunRequest& r) {
  static const char* names[] = {"operator prompt", "operator queue", "campaign",  "wakeup",
                                "phone",           "kickoff",        "automation"};
  return names[r.index()];
}

TEST(Admission, TheMatrixOfGatesPerKind) {
  struct Row {
    const char* situation;
    AgentTraffic traffic;
    // Expected reason per kind, in the order of `every_kind(false)`.
    std::vector<std::optional<DR>> main_tree;
    // The three kinds that can be isolated, isolated.
    std::vector<std::optional<DR>> isolated;
  };
  // The defaults give one writer slot and one worktree slot, both free. Each situation below
  // changes a copy of this, so a deferral can be traced to one gate.
  AgentTraffic idle;
  AgentTraffic writer = idle;
  writer.writers = 1;
  AgentTraffic kickoff = idle;
  kickoff.pending_kickoffs = 1;
  AgentTraffic queued = idle;
  // The gate asks only whether the count is non-zero; two prompts act like one.
  queued.queued_prompts = 2;
  AgentTraffic pick = idle;
  pick.pending_dispatches = 1;
  AgentTraffic slots_full = idle;
  // One worktree in use meets the default limit of one (1 <= 1), so the slots count as exhausted.
  slots_full.worktrees = 1;
  AgentTraffic backlog = idle;
  backlog.pending_merges = 1;
  AgentTraffic backlog_wide = backlog;
  // With two slots the backlog gate no longer holds (2 < 2 is false), and no worktree is in use,
  // so isolated runs pass.
  backlog_wide.worktree_limit = 2;
  // An empty optional is how admission says "may start".
  const std::optional<DR> ok;
  // The columns follow the kinds, counted from 0. Column 5, the kickoff, passes while a kickoff
  // waits, since it must not wait for itself. Column 4, the phone prompt, passes the agent pick
  // gate but not the queue gate.
  const std::vector<Row> rows = {
      {"idle", idle, {ok, ok, ok, ok, ok, ok, ok}, {ok, ok, ok}},
      {"a main-tree writer runs",
       writer,
       {DR::MainTreeWriterBusy, DR::MainTreeWriterBusy, DR::MainTreeWriterBusy, DR::MainTreeWriterBusy,
        DR::MainTreeWriterBusy, DR::MainTreeWriterBusy, DR::MainTreeWriterBusy},
       {ok, ok, ok}},
      {"a kickoff waits",
       kickoff,
       {DR::PendingKickoffWaiting, DR::PendingKickoffWaiting, DR::PendingKickoffWaiting,
        DR::PendingKickoffWaiting, DR::PendingKickoffWaiting, ok, DR::PendingKickoffWaiting},
       {ok, ok, ok}},
      {"prompts are queued",
       queued,
       {ok, ok, DR::OperatorPromptWaiting, DR::OperatorPromptWaiting, DR::OperatorPromptWaiting, ok,
        DR::OperatorPromptWaiting},
       {ok, ok, ok}},
      {"an agent pick waits",
       pick,
       {DR::DispatchConfirmationWaiting, DR::DispatchConfirmationWaiting, DR::DispatchConfirmationWaiting,
        DR::DispatchConfirmationWaiting, ok, ok, DR::DispatchConfirmationWaiting},
       {ok, ok, ok}},
      {"the worktree slot is taken",
       slots_full,
       {ok, ok, ok, ok, ok, ok, ok},
       {DR::IsolatedWorktreeSlotsExhausted, DR::IsolatedWorktreeSlotsExhausted,
        DR::IsolatedWorktreeSlotsExhausted}},
      {"a merge waits with one slot",
       backlog,
       {ok, ok, ok, ok, ok, ok, ok},
       {DR::MergeBacklogSerializesWorktrees, DR::MergeBacklogSerializesWorktrees,
        DR::MergeBacklogSerializesWorktrees}},
      {"a merge waits with two slots", backlog_wide, {ok, ok, ok, ok, ok, ok, ok}, {ok, ok, ok}},
  };
  for (const Row& row : rows) {
    const auto kinds = every_kind(false);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      EXPECT_EQ(check_run_admission(row.traffic, kinds[i]), row.main_tree[i])
          << row.situation << " / " << kind_name(kinds[i]);
    }
    const auto isolated = every_kind(true);
    // Stops at three because the remaining kinds have no isolated form and `row.isolated` has
    // three entries; going on would read past its end.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(check_run_admission(row.traffic, isolated[i]), row.isolated[i])
          << row.situation << " / isolated " << kind_name(isolated[i]);
    }
  }
}

TEST(Admission, SnapshotCountsTheCurrentWorkspaceOnly) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  // The conversation in front counts as a writer while it runs without a worktree, whether or not
  // its run has claimed the checkout.
  panel.session.running = true;
  panel.session.queue.push_back(QueuedPrompt{});
  panel.session.pending_kickoff = PendingKickoff{"a", "b"};
  panel.background_sessions.push_back(new_live_session(2));
  panel.background_sessions.back().running = true;
  // Having a worktree moves this running conversation from the writers to the worktrees.
  panel.background_sessions.back().worktree = ConversationWorktree{"/w", "b"};
  panel.background_sessions.push_back(new_live_session(3));  // idle
  panel.parked_projects.push_back(ParkedProject{new_live_session(4), {}});
  // A running conversation in a parked project must not show up in any count: the snapshot reads
  // only `session` and `background_sessions`.
  panel.parked_projects.back().session.running = true;
  panel.merge_queue.push_back(PendingMerge{});
  panel.inflight_missions["qst_1"] = 1;
  panel.active_campaign = "cmp";

  const AgentTraffic t = snapshot_agent_traffic(panel);
  EXPECT_EQ(t.writers, 1u);
  EXPECT_EQ(t.worktrees, 1u);
  EXPECT_EQ(t.running_sessions, 2u);
  // Two background conversations plus the one in front; the idle one counts as open but not as
  // running.
  EXPECT_EQ(t.open_sessions, 3u);
  EXPECT_EQ(t.queued_prompts, 1u);
  EXPECT_EQ(t.pending_kickoffs, 1u);
  EXPECT_EQ(t.pending_merges, 1u);
  EXPECT_EQ(t.inflight_missions, 1u);
  EXPECT_TRUE(t.conductor_active);
  EXPECT_EQ(t.writer_limit, 1u);
  // The limit comes from the panel setting, the environment and the machine's parallelism, so only
  // its lower bound can be relied on.
  EXPECT_GE(t.worktree_limit, 1u);

  const auto report = traffic_report(panel);
  EXPECT_EQ(report.writers, 1u);
  EXPECT_EQ(report.queued_prompts, 1u);
  EXPECT_TRUE(report.deferrals.empty());
}

TEST(Admission, TrafficNotesSkipRepeatsAndKeepTheNewestEight) {
  AgentPanel panel;
  note_deferred_run(panel, "operator prompt", DR::MainTreeWriterBusy);
  note_deferred_run(panel, "operator prompt", DR::MainTreeWriterBusy);
  ASSERT_EQ(panel.traffic_notes.size(), 1u);
  EXPECT_EQ(panel.traffic_notes.front(), "operator prompt deferred: main-tree writer busy");
  note_deferred_run(panel, "phone prompt", DR::OperatorPromptWaiting);
  // Repeats the first note, yet is kept, because only the newest note is compared and that is now
  // the phone prompt's.
  note_deferred_run(panel, "operator prompt", DR::MainTreeWriterBusy);
  EXPECT_EQ(panel.traffic_notes.size(), 3u);

  AgentPanel many;
  // Nine labels, one more than the notes hold, so "a" is dropped and "b" becomes the oldest.
  const char* labels[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (const char* label : labels) note_deferred_run(many, label, DR::MergeBacklogSerializesWorktrees);
  const auto report = traffic_report(many);
  ASSERT_EQ(report.deferrals.size(), 8u);
  EXPECT_EQ(report.deferrals.front(), "b deferred: merge backlog serializes worktrees");
  EXPECT_EQ(report.deferrals.back(), "i deferred: merge backlog serializes worktrees");
}

TEST(Admission, EffectiveMissionConcurrency) {
  EXPECT_EQ(effective_mission_concurrency(3, nullptr, 8), 3u);
  EXPECT_EQ(effective_mission_concurrency(0, nullptr, 8), 1u);
  // Outer spaces are trimmed and one plus sign is dropped before the digits are read.
  EXPECT_EQ(effective_mission_concurrency(3, " +5 ", 8), 5u);
  // Zero, like text that is not a plain decimal, leaves the setting in force instead of being
  // raised to 1.
  EXPECT_EQ(effective_mission_concurrency(3, "0", 8), 3u);
  EXPECT_EQ(effective_mission_concurrency(3, "two", 8), 3u);
  EXPECT_EQ(effective_mission_concurrency(3, "-2", 8), 3u);
  // The cap applies last, to the environment value as well: min(64, 8) = 8.
  EXPECT_EQ(effective_mission_concurrency(3, "64", 8), 8u);
}

}  // namespace
}  // namespace mossvane
