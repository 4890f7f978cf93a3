/*
 * Reads the mission claimed by a session from the quest store and turns its state into a reminder
 * text, a yes or no for the plan gate, or an end-of-run settlement. The public functions share the
 * same lookup and helpers, and a session without a claimed mission gets nothing from them. The
 * nudges and the gate only compute an answer, while finish_claimed_mission also writes to the
 * store. There the store change comes first and the events follow only if it succeeded, so the
 * sink is not told of a settlement that failed.
 */
#include "run/mission_harness.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/achievements.hpp"
#include "brain/hygiene.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "roster/roster.hpp"
#include "tools/product/mission_complete.hpp"

namespace mossvane {

namespace {

// An empty session id is answered before the store is read, so a context without a session cannot
// be matched with a mission.
std::optional<Quest> claimed_quest(const ToolContext& context) {
  if (context.session_id.empty()) return std::nullopt;
  return find_session_claimed_mission(state_root(context), context.session_id);
}

// Hailing and Assigned count too, so a claimed mission is nudged even before its card reaches
// InProgress. finish_claimed_mission is stricter and accepts InProgress alone.
bool is_active(BoardColumn column) {
  return column == BoardColumn::Hailing || column == BoardColumn::Assigned ||
         column == BoardColumn::InProgress;
}

// Everything that is not Done is open, in-progress steps included, and checklist order is kept.
// Done, InProgress, Pending returns the last two texts.
std::vector<std::string> open_steps(const Quest& quest) {
  std::vector<std::string> out;
  for (const TodoItem& item : quest.todos) {
    if (item.status != TodoStatus::Done) out.push_back(item.text);
  }
  return out;
}

// The mission's assigned agent is on the roster and has not yet mastered
// anything.
bool assigned_agent_is_novice(const std::filesystem::path& root, const Quest& quest) {
  if (!quest.assigned_agent) return false;
  for (const Agent& agent : load_agent_roster(root)) {
    if (agent.id == *quest.assigned_agent) return agent_mastery_tier(root, agent) == 0;
  }
  // An assigned id missing from the roster is not a novice, so that mission still gets the
  // continue nudge.
  return false;
}

// A null sink is allowed: the event is dropped and the store changes still happen.
void emit(RunEventSink* sink, RemoteEvent event) {
  if (sink != nullptr) sink->emit(std::move(event));
}

// The event kinds a mission may carry and still be finished by the harness.
bool settles_automatically(const MissionEvent& event) {
  return event.kind == "claimed" || event.kind == "verified" || event.kind == "completed" ||
         event.kind == "checkpoint";
}

// Returns at least one entry, because the fallback steps in when no path survives trimming. The
// paths "src/a.rs", " src/a.rs ", "" and "src/b.rs" become "src/a.rs" and "src/b.rs".
std::vector<std::string> completion_evidence(std::span<const std::string> changed_files,
                                             std::string_view fallback) {
  std::vector<std::string> evidence;
  for (const std::string& path : changed_files) {
    std::string trimmed(trim_unicode(path));
    if (trimmed.empty()) continue;
    // Only the last kept entry is compared, so neighbouring repeats merge, while a, b, a stays
    // three entries.
    if (!evidence.empty() && evidence.back() == trimmed) continue;
    evidence.push_back(std::move(trimmed));
  }
  if (evidence.empty()) evidence.emplace_back(fallback);
  return evidence;
}

}  // namespace

std::optional<std::string> mission_continue_nudge(const ToolContext& context) {
  std::optional<Quest> quest = claimed_quest(context);
  if (!quest) return std::nullopt;
  if (assigned_agent_is_novice(state_root(context), *quest)) return std::nullopt;
  if (!is_active(mission_board_column(*quest))) return std::nullopt;
  // An empty checklist must leave here: open_steps would return nothing for it, and the test below
  // would take that for a finished mission.
  if (quest->todos.empty()) return std::nullopt;
  const std::vector<std::string> open = open_steps(*quest);
  if (open.empty()) return std::string(kAllStepsDoneNudge);
  return fmt::format(
      "You are not done yet — the mission still has {} of {} step(s) left and you hold its claim. Still "
      "open: "
      "{}. Call MissionTodos NOW: mark finished steps done and set the next unfinished step to in-progress "
      "(exactly one) before more investigation. Then take that next step. When the acceptance is met and "
      "verified call MissionComplete (with evidence). If you are genuinely blocked, call MissionBlock with "
      "the "
      "reason.",
      open.size(), quest->todos.size(), join_strings(open, "; "));
}

std::optional<std::string> stale_card_nudge(const ToolContext& context) {
  std::optional<Quest> quest = claimed_quest(context);
  if (!quest || !is_active(mission_board_column(*quest))) return std::nullopt;
  if (quest->todos.empty()) return std::string(kNoChecklistNudge);
  const std::vector<std::string> open = open_steps(*quest);
  // With every step done the card is up to date; asking for the completion is left to
  // mission_continue_nudge.
  if (open.empty()) return std::nullopt;
  return fmt::format(
      "Harness: the mission card is stale — you have been investigating without ticking it. Call "
      "MissionTodos "
      "NOW: mark finished steps done and set the next unfinished step to in-progress (exactly one). Then "
      "continue that next step. Do not re-diagnose a done step. Still open: {}.",
      join_strings(open, "; "));
}

bool plan_gate_applies(const ToolContext& context) {
  std::optional<Quest> quest = claimed_quest(context);
  // The order guards the dereferences and puts the roster lookup last, so a mission with a
  // checklist never loads the roster.
  return quest && quest->todos.empty() && assigned_agent_is_novice(state_root(context), *quest);
}

void finish_claimed_mission(const ToolContext& context, RunEventSink* sink,
                            std::span<const std::string> changed_files, bool edited, bool diagnostics_failed,
                            bool cancelled, const MissionHarnessServices& services) {
  if (cancelled || context.session_id.empty()) return;
  const std::filesystem::path& root = state_root(context);
  const bool job_running = services.job_running ? services.job_running(root) : background_job_running(root);
  if (job_running) return;
  std::optional<Quest> quest = claimed_quest(context);
  if (!quest) return;
  if (quest->campaign_id || mission_board_column(*quest) != BoardColumn::InProgress) return;
  // A remaining verification command stops the abort of an empty shell as well as a completion.
  if (!mission_verify_commands(*quest).empty()) return;
  // One event of another kind anywhere in the log is enough to leave the mission alone; an empty
  // log passes.
  if (!std::all_of(quest->event_log.begin(), quest->event_log.end(), settles_automatically)) return;

  auto complete = [&](std::string_view fallback, std::string_view notice) {
    const std::vector<std::string> evidence = completion_evidence(changed_files, fallback);
    const Status done = services.complete_mission ? services.complete_mission(root, quest->id, evidence)
                                                  : complete_mission_status(root, quest->id, evidence);
    // Returning here keeps a mission whose completion failed from being archived or announced.
    if (!done) return;
    // Closed by the harness, not marked done by anyone: the achievements
    // leave it out of the completed missions.
    (void)log_adventure_event(root, kAutoCompletedEventKind, "Quest closed automatically: " + quest->name);
    (void)set_mission_archived(root, quest->id, true);
    emit(sink, remote_event::Notice{std::string(notice)});
    refresh_mission_card(sink, root, quest->id);
  };

  if (!quest->todos.empty()) {
    const bool all_done = std::all_of(quest->todos.begin(), quest->todos.end(),
                                      [](const TodoItem& item) { return item.status == TodoStatus::Done; });
    if (all_done && edited && !diagnostics_failed) {
      complete("All mission todos completed", kAutoCompletedChecklistNotice);
    }
    // A mission with a checklist never reaches the shell rules below, so one with open steps is
    // neither aborted nor completed.
    return;
  }
  if (!is_empty_mission_shell(*quest)) return;
  // The abort ignores diagnostics_failed; that flag only holds back completions.
  if (!edited) {
    if (!abort_mission(root, quest->id, kAutoAbortedShellReason)) return;
    emit(sink, remote_event::Notice{std::string(kAutoAbortedShellNotice)});
    refresh_mission_card(sink, root, quest->id);
    return;
  }
  if (!diagnostics_failed) complete("Clean agent run made workspace changes", kAutoCompletedUnplannedNotice);
}

}  // namespace mossvane
