#include "agent_panel/isolated_outcomes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "git/worktree.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "sessions/evicted_log.hpp"
#include "sessions/session_records.hpp"
#include "store/brain_lock.hpp"
#include "tools/files/read_guards.hpp"
#include "tools/product/mission_state.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMergedSummaryChars = 220;

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The reason a mission was blocked with: the newest "blocked" event's
// summary, else its next action.
std::string block_reason_of(const Quest& quest) {
  for (auto it = quest.event_log.rbegin(); it != quest.event_log.rend(); ++it) {
    if (it->kind == "blocked") return it->summary;
  }
  return quest.next_action.value_or(std::string());
}

MissionOwner owner_of(const fs::path& root, const Quest& quest) {
  if (!quest.assigned_agent) return MissionOwner::Unknown;
  for (const Agent& agent : load_agent_roster(root)) {
    if (agent.id != *quest.assigned_agent) continue;
    return can_edit_and_run_shell(root, agent.agent_class, agent.posture_override)
               ? MissionOwner::WriteCapable
               : MissionOwner::ReadOnly;
  }
  return MissionOwner::Unknown;
}

std::string attempt_text(std::uint32_t attempts) {
  return fmt::format("(attempt {}/{})", attempts + 1, kIsolatedResumeLimit);
}

// Makes a failed or blocked mission active again with no board column;
// failures leave it as it is.
void reactivate(const fs::path& root, const std::string& mission_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  Result<Quest> quest = find_mission(root, mission_id);
  if (!quest) return;
  quest->status = QuestStatus::Active;
  quest->column.reset();
  (void)upsert_mission(root, *quest);
}

// Frees the mission for a writer and assigns the best one; false when any
// step failed or no agent may write.
bool reassign_to_writer(const fs::path& root, const std::string& mission_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return false;
  Result<Quest> quest = find_mission(root, mission_id);
  if (!quest) return false;
  const std::string ranking =
      is_blank_text(quest->description) ? quest->name : quest->name + "\n" + quest->description;
  quest->status = QuestStatus::Active;
  quest->column.reset();
  quest->assigned_agent.reset();
  if (!upsert_mission(root, *quest)) return false;
  const std::optional<Agent> writer = pick_write_capable_agent(root, ranking);
  if (!writer) return false;
  return static_cast<bool>(assign_mission_to_agent(root, quest->id, writer->id));
}

SettledOutcome merge_outcome(const fs::path& root, const PendingMerge& outcome,
                             const std::optional<std::string>& last_reply, GitRunner& runner) {
  SettledOutcome out;
  out.mission_id = outcome.mission_id;
  out.route = OutcomeRoute::Merge;
  const std::string& title = outcome.mission_title;
  const auto blocked = [&](const std::string& reason, TurnRole role, std::string text) {
    (void)block_mission(root, outcome.mission_id, reason, std::nullopt);
    out.role = role;
    out.text = std::move(text);
    return out;
  };
  // Merging what the commit left behind would remove the worktree with
  // the rest of the work in it.
  Result<bool> committed = commit_worktree_work(outcome.worktree.path, "campaign mission: " + title, runner);
  if (!committed) {
    const std::string error = "committing the mission worktree failed: " + committed.error().text();
    return blocked(
        error, TurnRole::Error,
        fmt::format("Campaign paused \xE2\x80\x94 merging {} failed: {}", in_quotes(title), error));
  }
  Result<MergeResult> merge = merge_branch_no_ff(outcome.repo, outcome.worktree.branch,
                                                 "campaign: merge mission " + in_quotes(title), runner);
  if (!merge) {
    const std::string error = merge.error().text();
    return blocked(
        "the merge-back failed: " + error, TurnRole::Error,
        fmt::format("Campaign paused \xE2\x80\x94 merging {} failed: {}", in_quotes(title), error));
  }
  if (!merge->merged) {
    const std::string reason = fmt::format(
        "merging into the campaign integration branch conflicted in {} file(s): {}. Resolve in the mission "
        "worktree ({}), then resume the campaign.",
        merge->conflicted.size(), join_strings(merge->conflicted, ", "), outcome.worktree.path.string());
    return blocked(reason, TurnRole::Assistant,
                   fmt::format("Campaign paused \xE2\x80\x94 merging {} hit conflicts; blocked for review.",
                               in_quotes(title)));
  }
  // Run in the integration checkout, whose HEAD now holds the branch, so
  // the merged branch goes too. A worktree still holding files (a
  // credential file left out of the commit) is kept rather than discarded.
  (void)remove_worktree_and_branch(outcome.repo,
                                   CampaignWorktree{outcome.worktree.path.string(), outcome.worktree.branch},
                                   DiscardWork::No, runner);
  out.merged = true;
  out.role = TurnRole::Note;
  out.text = merged_mission_note(title, last_reply);
  return out;
}

}  // namespace

OutcomeRoute route_isolated_outcome(const OutcomeFacts& facts) {
  if (facts.status == QuestStatus::Completed) return OutcomeRoute::Merge;
  if (!facts.status || facts.status == QuestStatus::Active) {
    return facts.attempts >= kIsolatedResumeLimit ? OutcomeRoute::GiveUp : OutcomeRoute::Resume;
  }
  if (facts.attempts >= kIsolatedResumeLimit || facts.route_error) return OutcomeRoute::PausedByAgent;
  if (facts.owner == MissionOwner::ReadOnly) return OutcomeRoute::Reassign;
  return OutcomeRoute::Resume;
}

std::string merged_mission_note(std::string_view title, const std::optional<std::string>& last_reply) {
  const std::string_view reply = last_reply ? trim_unicode(*last_reply) : std::string_view();
  if (reply.empty())
    return fmt::format("\xE2\x86\x92 Merged {} into the campaign integration branch.", in_quotes(title));
  const std::size_t newline = reply.find('\n');
  std::string_view line = trim_unicode(reply.substr(0, newline));
  const std::string_view kept = utf8_cut(line, kMergedSummaryChars);
  const bool more = kept.size() < line.size() || newline != std::string_view::npos;
  return fmt::format("\xE2\x86\x92 {} \xE2\x80\x94 {}{}", title, kept, more ? "\xE2\x80\xA6" : "");
}

Result<bool> commit_worktree_work(const fs::path& folder, const std::string& message, GitRunner& runner) {
  Result<std::string> untracked =
      git_stdout(git_query_args({"ls-files", "-z", "--others", "--exclude-standard"}), folder, runner);
  if (!untracked) return untracked.error();
  std::string pathspecs = ":/";
  pathspecs.push_back('\0');
  for (const std::string& path : split_nul(*untracked)) {
    if (!is_secret_path(path, canonical_or_given(folder / path))) continue;
    // A name git printed with a replaced byte cannot be matched: no commit
    // rather than the file slipping in.
    if (path.find("\xEF\xBF\xBD") != std::string::npos)
      return fail_text("a file name in the worktree could not be read: " + path);
    pathspecs += ":(exclude,literal)" + path;
    pathspecs.push_back('\0');
  }
  GitRequest add;
  add.args = program_commit_args({"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"});
  add.folder = folder;
  add.stdin_bytes = std::move(pathspecs);
  if (Status s = git_result_from_output(run_git(add, runner)); !s) return s.error();
  if (run_git(git_query_args({"diff", "--cached", "--quiet", "--no-ext-diff"}), folder, runner).code == 0)
    return false;
  if (auto s = git_stdout(program_commit_args({"commit", "-m", message}), folder, runner); !s)
    return s.error();
  return true;
}

SettledOutcome settle_isolated_outcome(const fs::path& root, const PendingMerge& outcome,
                                       std::uint32_t attempts, const std::optional<std::string>& last_reply,
                                       GitRunner& runner) {
  const std::string& id = outcome.mission_id;
  const std::string title = in_quotes(outcome.mission_title);
  OutcomeFacts facts;
  facts.attempts = attempts;
  std::string reason;
  std::optional<Quest> quest;
  for (Quest& q : list_quests(root)) {
    if (q.id == id) {
      quest = std::move(q);
      break;
    }
  }
  if (quest) {
    facts.status = quest->status;
    reason = block_reason_of(*quest);
    facts.owner = owner_of(root, *quest);
  }
  facts.route_error = classify_model_route_error(reason);

  SettledOutcome out;
  out.mission_id = id;
  out.route = route_isolated_outcome(facts);
  switch (out.route) {
    case OutcomeRoute::Merge:
      return merge_outcome(root, outcome, last_reply, runner);
    case OutcomeRoute::Resume:
      out.attempts = attempts + 1;
      if (facts.status == QuestStatus::Failed || facts.status == QuestStatus::Blocked) reactivate(root, id);
      // The run that held the claim has ended: left in place, its lease would
      // refuse the resumed run's claim for an hour, and the campaign would
      // wait on nothing.
      if (quest && quest->claim) (void)release_mission(root, id, std::nullopt, std::nullopt);
      out.role = TurnRole::Assistant;
      out.text = fmt::format("Mission {} didn't finalize its run \xE2\x80\x94 resuming it {}.", title,
                             attempt_text(attempts));
      return out;
    case OutcomeRoute::Reassign:
      out.attempts = attempts + 1;
      out.role = TurnRole::Assistant;
      out.text = reassign_to_writer(root, id)
                     ? fmt::format(
                           "Mission {} blocked on a read-only owner \xE2\x80\x94 reassigned to a "
                           "write-capable agent and re-dispatching {}.",
                           title, attempt_text(attempts))
                     : fmt::format(
                           "Mission {} blocked on a read-only owner and no write-capable agent could "
                           "take it \xE2\x80\x94 review it on the board.",
                           title);
      return out;
    case OutcomeRoute::PausedByAgent:
      out.role = TurnRole::Assistant;
      out.text = fmt::format(
          "Campaign paused \xE2\x80\x94 {} was blocked by the agent; review it on the board.", title);
      return out;
    case OutcomeRoute::GiveUp:
      (void)block_mission(root, id,
                          fmt::format("the isolated run ended without completing the mission after {} "
                                      "attempts. Inspect its worktree ({}), finish or split the work, then "
                                      "resume the campaign.",
                                      kIsolatedResumeLimit + 1, outcome.worktree.path.string()),
                          std::nullopt);
      out.role = TurnRole::Assistant;
      out.text = fmt::format(
          "Campaign paused \xE2\x80\x94 {} didn't complete after {} attempts; blocked for "
          "review.",
          title, kIsolatedResumeLimit + 1);
      return out;
  }
  return out;
}

namespace {

bool runs_mission(const LiveSession& s, std::string_view mission_id) {
  if (s.campaign_run && s.campaign_run->mission_id == mission_id) return true;
  return s.mission_id && *s.mission_id == mission_id;
}

std::optional<std::string> last_assistant_text(const LiveSession& s) {
  for (auto it = s.transcript.rbegin(); it != s.transcript.rend(); ++it) {
    if (it->role == TurnRole::Assistant && !is_blank_text(it->text)) return it->text;
  }
  return std::nullopt;
}

// A finished mission conversation's model history, kept when it goes.
struct HistoryArchive {
  fs::path root;
  std::string key;
  std::vector<Json> messages;
};

}  // namespace

bool settle_next_isolated_outcome(AgentPanel& panel, const fs::path& root, const PanelGui& gui) {
  if (panel.isolated_outcome_running) return true;
  if (panel.merge_queue.empty()) return false;
  PendingMerge outcome = panel.merge_queue.front();
  const std::uint32_t attempts = [&] {
    const auto it = panel.mission_retries.find(outcome.mission_id);
    return it == panel.mission_retries.end() ? 0u : it->second;
  }();
  // The newest finished conversation of the mission gives the summary;
  // every finished one is archived when the mission merges.
  std::optional<std::string> last_reply;
  std::vector<HistoryArchive> archives;
  for (const LiveSession& s : panel.background_sessions) {
    if (s.running || !runs_mission(s, outcome.mission_id)) continue;
    last_reply = last_assistant_text(s);
    std::string key = !s.mission_session_id.empty() ? s.mission_session_id : s.session_id.value_or("");
    if (!key.empty() && !s.api_messages.empty())
      archives.push_back(
          {conversation_root(s).value_or(root), std::move(key), serialize_api_messages(s.api_messages)});
  }
  panel.isolated_outcome_running = true;
  const bool started = post_panel_job(
      panel, gui,
      [root, outcome, attempts, last_reply = std::move(last_reply),
       archives = std::move(archives)]() -> PanelUpdate {
        SettledOutcome settled;
        try {
          settled = settle_isolated_outcome(root, outcome, attempts, last_reply);
          if (settled.merged) {
            for (const HistoryArchive& a : archives) (void)append_evicted_messages(a.root, a.key, a.messages);
          }
        } catch (const std::exception& e) {
          settled.mission_id = outcome.mission_id;
          settled.attempts = attempts;
          settled.role = TurnRole::Error;
          settled.text =
              fmt::format("Couldn't settle the mission {}: {}", in_quotes(outcome.mission_title), e.what());
        }
        return [settled = std::move(settled)](AgentPanel& panel, const PanelGui&) mutable {
          panel.isolated_outcome_running = false;
          const std::string& id = settled.mission_id;
          const auto queued = std::find_if(panel.merge_queue.begin(), panel.merge_queue.end(),
                                           [&](const PendingMerge& m) { return m.mission_id == id; });
          if (queued != panel.merge_queue.end()) panel.merge_queue.erase(queued);
          panel.inflight_missions.erase(id);
          if (settled.attempts) {
            panel.mission_retries[id] = *settled.attempts;
          } else {
            panel.mission_retries.erase(id);
          }
          if (settled.merged) {
            std::erase_if(panel.background_sessions,
                          [&](const LiveSession& s) { return !s.running && runs_mission(s, id); });
          }
          post_message(panel, settled.role, std::move(settled.text));
          panel.board_dirty = true;
        };
      });
  if (!started) panel.isolated_outcome_running = false;
  return started;
}

}  // namespace mossvane
