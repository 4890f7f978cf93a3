/*
 * Stores mission changes for the callers above it. Blocking, releasing and writing to-dos look the
 * quest up, alter a copy and store it whole with upsert_mission, while a column move lets the
 * credit or failure bookkeeping finish before the column is written. These operations take the
 * brain write lock before their first read, so the copy they store is not based on a state another
 * lock holder has since replaced. Aborting a leftover instead works through a chain of early
 * answers and refusals before abort_mission is reached. The title rule here is also what the to-do
 * tool compares titles with.
 */
#include "tools/product/mission_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/path_identity.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/outcome_credit.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "roster/roster.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {
namespace {

// Folds absent, empty and white-space-only text into none, so callers test one condition; " write
// tests " comes back as "write tests". The result is a copy because the trimmed view points into
// the argument.
std::optional<std::string> nonblank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Goes by mission_board_column, not the raw column field, so closed means what the board shows.
bool is_closed(const Quest& quest) {
  const BoardColumn column = mission_board_column(quest);
  return column == BoardColumn::Done || column == BoardColumn::Aborted;
}

// Relies on the declaration order of CampaignState: a state placed before Done counts as live,
// Done and what follows it as ended. Keep that in mind when adding a state.
bool campaign_is_live(CampaignState state) { return state < CampaignState::Done; }

// Marks the quest failed: skill attempts counted, the store's log told, the
// setback remembered. The caller holds the brain write lock.
Status fail_quest(const std::filesystem::path& root, std::string_view mission_id) {
  QuestStoreFile store = load_quest_store(root);
  auto it = std::find_if(store.quests.begin(), store.quests.end(),
                         [&](const Quest& q) { return q.id == mission_id; });
  if (it == store.quests.end()) return fail_text(kQuestNotFound);
  // Refused before anything is saved, so a completed quest keeps its status and its skills keep
  // their attempt counts.
  if (it->status == QuestStatus::Completed) return fail_text("Cannot fail a completed quest.");
  it->status = QuestStatus::Failed;

  std::vector<SkillStat> stats = load_skill_stats(root);
  bool stats_changed = false;
  for (const std::string& slug : it->skill_slugs) {
    auto stat = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
    // A slug without a statistics record is skipped; no record is created for it here.
    if (stat == stats.end()) continue;
    // Stops at the maximum instead of wrapping to 0, which would make the division below divide by
    // zero. With 3 completions in 3 attempts, the failure gives 3 / 4 = 0.75.
    if (stat->attempts < UINT32_MAX) ++stat->attempts;
    stat->reliability = static_cast<float>(stat->completions) / static_cast<float>(stat->attempts);
    stats_changed = true;
  }
  // The statistics go to disk before the quest store. When this save fails the quest is not yet
  // stored as failed; when the later one fails the attempts are already counted.
  if (stats_changed) {
    if (Status saved = save_skill_stats(root, stats); !saved) return saved;
  }
  store.log.push_back(AdventureEvent{now_rfc3339(), "quest-failed", "Quest failed: " + it->name});
  const std::string name = it->name;
  const std::string description = it->description;
  if (Status saved = save_quest_store(root, store); !saved) return saved;
  // Runs after the store is saved, so a failed save leaves no setback memory. The last argument is
  // the reason, which a failed quest does not have here; block_mission passes one.
  remember_mission_setback(root, name, description, "failed", "");
  return ok();
}

}  // namespace

Status block_mission(const std::filesystem::path& root, std::string_view mission_id, std::string_view reason,
                     const std::optional<std::string>& blocked_on) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string_view why = trim_unicode(reason);
  if (why.empty()) return fail_text("A blocker needs a reason.");
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  // The dependency is stored as given, without a lookup, so an id that matches no mission is
  // accepted. One that is already listed is not added twice.
  if (std::optional<std::string> on = nonblank(blocked_on);
      on && std::find(quest.depends_on.begin(), quest.depends_on.end(), *on) == quest.depends_on.end())
    quest.depends_on.push_back(*on);
  // Status and column are set together, so the quest's own state and its place on the board agree.
  quest.status = QuestStatus::Blocked;
  quest.column = BoardColumn::Blocked;
  push_mission_event(quest, "blocked", why, {});
  if (Status saved = upsert_mission(root, quest); !saved) return saved;
  remember_mission_setback(root, quest.name, quest.description, "blocked", why);
  return ok();
}

Status release_mission(const std::filesystem::path& root, std::string_view mission_id,
                       const std::optional<std::string>& next_action,
                       const std::optional<std::string>& summary) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  quest.claim.reset();
  // A blank next action leaves the stored one standing, so a release cannot erase an earlier note.
  if (std::optional<std::string> next = nonblank(next_action)) quest.next_action = next;
  const std::optional<std::string> said = nonblank(summary);
  // Taken from the quest after the update above, so a note from an earlier release still counts.
  // With "write tests" stored and the summary "half done", the event reads "half done — next:
  // write tests".
  const std::optional<std::string> next = nonblank(quest.next_action);
  std::string event;
  if (said && next) {
    event = fmt::format("{} — next: {}", *said, *next);
  } else if (said) {
    event = *said;
  } else if (next) {
    event = "Released — next: " + *next;
  } else {
    event = "Released";
  }
  push_mission_event(quest, "released", event, {});
  return upsert_mission(root, quest);
}

Result<std::string> abort_leftover_mission(const std::filesystem::path& root, std::string_view mission_id,
                                           std::string_view reason, std::string_view session_id, bool force) {
  const std::string_view why = trim_unicode(reason);
  // The reason is checked before the lookup, so a call without one gets this answer even for an
  // unknown mission.
  if (why.empty()) return fail_text("MissionAbort: a one-line reason is required.");
  const std::vector<Quest> quests = list_quests(root);
  const Quest* match = match_mission(quests, mission_id);
  if (!match) return fail_text(fmt::format("MissionAbort: mission '{}' not found.", mission_id));
  // The match gives the full id, and the record is then read again by that id; the tests below use
  // this second copy.
  Result<Quest> found = find_mission(root, match->id);
  if (!found) return found.error();
  const Quest& quest = *found;

  // Comes before the campaign and claim tests, so repeating an abort succeeds without force. An
  // archived mission is answered without a write, an unarchived one is merely archived.
  if (is_closed(quest)) {
    if (quest.archived) return fmt::format("Mission '{}' is already closed and archived.", quest.id);
    if (Status archived = set_mission_archived(root, quest.id, true); !archived) return archived.error();
    return fmt::format("Mission '{}' was already closed; archived it off the live board.", quest.id);
  }
  // `force` does not get past this test. A campaign that has ended, or whose record is not found,
  // does not hold the mission back.
  if (quest.campaign_id) {
    if (std::optional<Campaign> campaign = find_campaign(root, *quest.campaign_id);
        campaign && campaign_is_live(campaign->status)) {
      return fail_text(fmt::format(
          "MissionAbort: this mission belongs to live campaign `{}`. Call CampaignAbort on that campaign if "
          "the "
          "whole effort is no longer relevant (aborting one campaign mission would mark the campaign Stuck).",
          *quest.campaign_id));
    }
  }
  // A claim stands in the way when its expiry is still ahead and its session is not the caller's;
  // an expired claim or the caller's own does not.
  if (!force && quest.claim && timestamp_in_future(quest.claim->expires_at) &&
      quest.claim->session_id != session_id) {
    return fail_text(fmt::format(
        "MissionAbort: another session holds a live claim on '{}'. Pass force=true to abort it anyway.",
        quest.id));
  }
  if (Status aborted = abort_mission(root, quest.id, fmt::format("Aborted — no longer relevant: {}", why));
      !aborted)
    return aborted.error();
  return fmt::format("Mission '{}' aborted and archived ({}). It is off the live board.", quest.id, why);
}

Status set_mission_todos(const std::filesystem::path& root, std::string_view mission_id,
                         const std::vector<TodoItem>& todos, const std::optional<std::string>& title) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  if (std::optional<std::string> name = nonblank(title)) quest.name = normalise_mission_title(*name);
  // The list is replaced whole, so an empty one clears the stored steps.
  quest.todos = todos;
  // Missions in other columns stay where they are; a Blocked one is not moved on by a new list.
  if (mission_board_column(quest) == BoardColumn::Assigned) quest.column = BoardColumn::InProgress;
  return upsert_mission(root, quest);
}

std::vector<TodoItem> parse_todo_list(const Json& arguments) {
  std::vector<TodoItem> out;
  if (!arguments.is_object()) return out;
  auto it = arguments.find("todos");
  if (it == arguments.end() || !it->is_array()) return out;
  for (const Json& element : *it) {
    if (std::optional<TodoItem> item = todo_item_from_json(element)) out.push_back(std::move(*item));
  }
  return out;
}

std::string normalise_mission_title(std::string_view text) {
  // Without a line break, find gives npos and substr takes the whole text. The next line drops the
  // "\r" a CRLF ending leaves behind.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_unicode(line);
  // Sixty characters pass unchanged; 61 become at most 58 plus the two dots, again 60 at most.
  // Trimming the cut end avoids a space before the dots.
  if (utf8_count(line) < 61) return std::string(line);
  return std::string(trim_unicode_end(utf8_cut(line, 58))) + "..";
}

// Order counts: the same items in another sequence are a different list.
bool todo_lists_equal(const std::vector<TodoItem>& a, const std::vector<TodoItem>& b) { return a == b; }

Status move_mission_to_column(const std::filesystem::path& root, std::string_view mission_id,
                              BoardColumn column) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // The bookkeeping comes first because it can refuse. When it does, the column is left unwritten
  // and the mission does not appear finished or aborted on the board.
  if (column == BoardColumn::Done) {
    if (Result<std::vector<XpAward>> credited = credit_mission_outcome(root, mission_id); !credited)
      return credited.error();
  } else if (column == BoardColumn::Aborted) {
    if (Status failed = fail_quest(root, mission_id); !failed) return failed;
  }
  return set_mission_column(root, mission_id, column);
}

bool mission_needs_review(const std::filesystem::path& root, std::string_view mission_id) {
  const std::vector<Quest> quests = list_quests(root);
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == mission_id; });
  // An unknown mission, one without an assigned agent, or one whose agent has left the roster
  // needs no review.
  if (it == quests.end() || !it->assigned_agent) return false;
  for (const Agent& agent : load_agent_roster(root)) {
    if (agent.id == *it->assigned_agent) return agent_mastery_tier(root, agent) == 0;
  }
  return false;
}

bool is_governed_mission_run(const ToolContext& context, const std::filesystem::path& root,
                             std::string_view mission_id) {
  // A workspace folder other than the project root decides at once, before the store is read and
  // whatever the mission is. In the root itself, a nonempty campaign id decides, and an unknown
  // mission gives false.
  if (!same_path(context.workspace_root, root)) return true;
  const std::vector<Quest> quests = list_quests(root);
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == mission_id; });
  return it != quests.end() && it->campaign_id && !it->campaign_id->empty();
}

}  // namespace mossvane
