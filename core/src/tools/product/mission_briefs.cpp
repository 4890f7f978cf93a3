/*
 * Reads the quest, memory and campaign stores again on each call and turns the findings into text
 * or small records, keeping no state in between. The capsule and the ranking both start from
 * list_quests; the dispatch guard walks the campaigns instead and asks for the next runnable
 * mission of those that are running. Its result is the input of conductor_dispatch_refusal, which
 * needs both names. A search that finds nothing gives nullopt or an empty list rather than an
 * error, so callers must handle absence.
 */
#include "tools/product/mission_briefs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/closeout_review.hpp"
#include "brain/embed.hpp"
#include "brain/hygiene.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "memory/store.hpp"

namespace mossvane {
namespace {

constexpr std::size_t kCapsuleCheckpoints = 2;
constexpr std::size_t kResumeMatches = 5;

std::string_view todo_marker(TodoStatus status) {
  switch (status) {
    case TodoStatus::Pending:
      return "[ ]";
    case TodoStatus::InProgress:
      return "[~]";
    case TodoStatus::Done:
      return "[x]";
  }
  // Reached when the status holds a value outside the three enumerators; it then reads as not
  // started. With no default case, compilers can warn when an enumerator is added.
  return "[ ]";
}

}  // namespace

std::optional<std::string> mission_capsule_text(const std::filesystem::path& root,
                                                std::string_view mission_id) {
  const std::vector<Quest> quests = list_quests(root);
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == mission_id; });
  if (it == quests.end()) return std::nullopt;
  const Quest& quest = *it;

  std::vector<std::string> lines;
  lines.push_back(fmt::format("## Where we are — mission \"{}\"", quest.name));
  lines.push_back(
      quest.todos.empty()
          ? "Plan the work with MissionTodos before proceeding."
          : "Keep working from this checklist. After you finish a step, call MissionTodos immediately "
            "to mark it done and start the next one (exactly one in-progress). Do not re-plan or "
            "re-investigate a step that is already done.");
  // The trimmed view points into quests, which lives until the function returns. A description of
  // nothing but whitespace gives no Goal line.
  if (const std::string_view goal = trim_unicode(quest.description); !goal.empty())
    lines.push_back(fmt::format("Goal: {}", goal));
  if (quest.next_action) {
    if (const std::string_view next = trim_unicode(*quest.next_action); !next.empty())
      lines.push_back(fmt::format("Next action: {}", next));
  }
  if (!quest.acceptance_criteria.empty()) {
    lines.push_back("Acceptance criteria:");
    for (const std::string& criterion : quest.acceptance_criteria) lines.push_back("- " + criterion);
  }
  if (!quest.todos.empty()) {
    lines.push_back("Checklist so far:");
    for (const TodoItem& todo : quest.todos)
      lines.push_back(fmt::format("- {} {}", todo_marker(todo.status), todo.text));
  }
  std::vector<std::string> checkpoints;
  // Walks the log from its end, so the newest come first as long as events are appended in time
  // order. Other kinds are passed over without using up the limit: checkpoint A, checkpoint B,
  // verified, checkpoint C gives C, then B.
  for (auto e = quest.event_log.rbegin();
       e != quest.event_log.rend() && checkpoints.size() < kCapsuleCheckpoints; ++e) {
    if (e->kind == "checkpoint") checkpoints.push_back("- " + e->summary);
  }
  if (!checkpoints.empty()) {
    lines.push_back("Recent checkpoints (newest first):");
    lines.insert(lines.end(), checkpoints.begin(), checkpoints.end());
  }
  if (!quest.linked_memories.empty()) {
    // Loaded once for all the ids, and not at all for a mission that links none.
    const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
    std::vector<std::string> linked;
    for (const std::string& id : quest.linked_memories) {
      if (std::optional<std::string> line = linked_memory_line(memories, id))
        linked.push_back(std::move(*line));
    }
    // The lines are gathered apart from the capsule so that the heading is left out when none of
    // the ids resolves to a memory.
    if (!linked.empty()) {
      lines.push_back("Linked memories:");
      lines.insert(lines.end(), linked.begin(), linked.end());
    }
  }
  return join_strings(lines, "\n");
}

std::vector<RankedMission> rank_missions_by_meaning(const std::filesystem::path& root,
                                                    std::string_view query) {
  const std::vector<Quest> quests = list_quests(root);
  if (quests.empty()) return {};
  // The query takes index 0, so the mission at quests[i] has its text, and later its vector, at i
  // + 1.
  std::vector<std::string> texts{std::string(query)};
  for (const Quest& quest : quests) texts.push_back(fmt::format("{} {}", quest.name, quest.description));
  const std::vector<std::vector<float>> vectors = embed_texts_with_fallback(texts);
  if (vectors.empty()) return {};

  std::vector<RankedMission> ranked;
  // The second bound covers a result with fewer vectors than texts: with three missions and three
  // vectors, the first two missions are ranked and the third is dropped.
  for (std::size_t i = 0; i < quests.size() && i + 1 < vectors.size(); ++i)
    ranked.push_back(RankedMission{quests[i], vector_dot(vectors[0], vectors[i + 1])});
  // A stable sort keeps missions with equal scores in the order list_quests gave them.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedMission& a, const RankedMission& b) { return a.score > b.score; });
  if (ranked.size() > kResumeMatches) ranked.resize(kResumeMatches);
  return ranked;
}

std::string mission_closeout_review_text(const std::filesystem::path& root, std::string_view mission_id) {
  return memory_closeout_review(root, mission_id);
}

std::optional<PendingConductorMission> conductor_pending_dispatch(const std::filesystem::path& root) {
  // The first campaign that passes the checks wins, so the newest one is named when several are
  // about to start.
  for (const Campaign& campaign : load_campaigns_newest_first(root)) {
    if (campaign.status != CampaignState::Running || !campaign.approach) continue;
    const NextMission next = next_runnable_mission(root, campaign.id);
    if (next.kind != NextMission::Kind::Runnable || !next.mission) continue;
    const Quest& mission = *next.mission;
    // The order of the tests matters: the claim is dereferenced only once it is known to exist. A
    // claim whose expiry has passed counts as free, and a live one still counts when the
    // campaign's own conductor session holds it.
    const bool takeable = !mission.claim || !timestamp_in_future(mission.claim->expires_at) ||
                          mission.claim->session_id == kConductorSessionPrefix + campaign.id;
    // The names go into strings of the result, because the campaign list and next are gone once
    // the function returns.
    if (takeable) return PendingConductorMission{campaign.title, mission.name};
  }
  return std::nullopt;
}

std::string conductor_dispatch_refusal(const PendingConductorMission& pending) {
  return fmt::format(
      "Dispatch refused: campaign \"{}\" is starting — the Conductor will run \"{}\". Dispatching it here "
      "would "
      "orphan that mission outside the campaign. Let the campaign worker take it.",
      pending.campaign_title, pending.mission_name);
}

}  // namespace mossvane
