/*
 * Filters and small projections that turn lists of memories, graph edges, quests and mission
 * events into the subset, count or card a caller needs. Most walk their input from front to back
 * and copy matches into a fresh vector, so the result stays usable after the source list changes.
 * The prune search works differently: it returns one id at a time and keeps its place in an index
 * owned by the caller. The maintenance filter and the prune search share one test for episodes,
 * and board placement is left to `mission_board_column` with the time passed through.
 */
#include "brain/selection_rules.hpp"

#include "brain/embed.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/text_util.hpp"
#include "base/time.hpp"
#include "brain/memory_scores.hpp"
#include "brain/memory_search.hpp"
#include "brain/missions.hpp"
#include "memory/lifecycle.hpp"
#include "memory/timeline.hpp"

namespace mossvane {

bool is_any_episode(const MemoryRecord& memory) {
  return is_episode_memory(memory) || is_chat_season_episode(memory);
}

bool is_maintainable_memory(const MemoryRecord& memory) {
  // Ownership is tested first, so a mission's own episode is turned away as well.
  if (memory.mission_ownership) return false;
  return memory.kind != MemoryKind::Event || is_any_episode(memory);
}

std::vector<MemoryRecord> active_maintainable_memories(const std::vector<MemoryRecord>& memories) {
  std::vector<MemoryRecord> out;
  for (const auto& memory : memories) {
    if (memory.status == MemoryStatus::Active && is_maintainable_memory(memory)) out.push_back(memory);
  }
  return out;
}

std::optional<float> memory_similarity(const MemoryRecord& memory, const std::vector<std::string>& tokens) {
  // Tokens are words as written; the memory's side holds terms.
  TermSet terms;
  // The function-word test sees the word as written, before `recall_term` maps it. The set also
  // folds repeats together, so naming a word twice does not change the score.
  for (const std::string& token : tokens)
    if (!is_recall_function_word(token)) terms.insert(recall_term(token));
  return memory_overlap_score(terms, memory);
}

std::vector<std::pair<MemoryKind, std::size_t>> memory_kind_counts(
    const std::vector<MemoryKind>& kinds, const std::vector<MemoryRecord>& memories) {
  std::vector<std::pair<MemoryKind, std::size_t>> out;
  // Makes one full pass over the memories per kind; a kind listed twice is reported twice.
  for (MemoryKind kind : kinds) {
    if (kind == MemoryKind::Event) continue;
    const auto count = static_cast<std::size_t>(std::count_if(
        memories.begin(), memories.end(), [&](const MemoryRecord& m) { return m.kind == kind; }));
    if (count != 0) out.emplace_back(kind, count);
  }
  return out;
}

std::vector<Edge> edges_within(const std::vector<Edge>& edges, const std::set<std::string>& ids) {
  std::vector<Edge> out;
  for (const auto& edge : edges) {
    if (ids.count(edge.from) != 0 && ids.count(edge.to) != 0) out.push_back(edge);
  }
  return out;
}

std::optional<std::string> next_prune_candidate(const std::vector<MemoryRecord>& memories, std::size_t& next,
                                                std::chrono::system_clock::time_point now,
                                                const LinkedIds& linked_ids) {
  using namespace std::chrono;
  while (next < memories.size()) {
    // The index moves before the checks run, so a skipped record is not looked at again and the
    // next call resumes after the returned one. The list must stay unchanged between calls.
    const MemoryRecord& memory = memories[next++];
    if (memory.salience.value_or(0) != 0 || memory.recall_count != 0 || memory.outcome_count != 0) continue;
    auto updated = parse_rfc3339(memory.updated_at);
    // An unreadable date gives no proof of age, so the record is kept.
    if (!updated) continue;
    const std::int64_t elapsed = duration_cast<seconds>(now - *updated).count();
    // Whole days round down: 13 days and 23 hours is 1,209,599 seconds, which gives 13 and misses
    // the limit of 14. A date in the future counts as 0 days.
    const std::int64_t days = std::max<std::int64_t>(elapsed, 0) / 86'400;
    const bool episode = is_any_episode(memory);
    if (days < (episode ? 14 : 30)) continue;
    // Written as a negated `>=` so that a NaN score also keeps the memory.
    if (!episode && !(memory_prune_score(memory, linked_ids, now) >= kPruneCandidateScore)) continue;
    return memory.id;
  }
  return std::nullopt;
}

std::vector<Quest> quests_in_column(const std::vector<Quest>& quests, BoardColumn column,
                                    std::chrono::system_clock::time_point now) {
  std::vector<Quest> out;
  for (const auto& quest : quests) {
    if (mission_board_column(quest, now) == column) out.push_back(quest);
  }
  return out;
}

std::vector<MissionEvent> repair_attempt_events(const std::vector<MissionEvent>& events) {
  std::vector<MissionEvent> out;
  for (const auto& event : events) {
    if (event.kind == "repair-attempt") out.push_back(event);
  }
  return out;
}

std::vector<Quest> runnable_missions(const std::vector<Quest>& candidates, const std::set<std::string>& ids,
                                     const std::vector<Quest>& all) {
  std::vector<Quest> out;
  for (const auto& candidate : candidates) {
    if (candidate.status != QuestStatus::Active) continue;
    bool runnable = true;
    for (const auto& dependency : candidate.depends_on) {
      if (ids.count(dependency) == 0) continue;
      auto it = std::find_if(all.begin(), all.end(), [&](const Quest& q) { return q.id == dependency; });
      // A dependency that cannot be found is treated like an unfinished one.
      if (it == all.end() || it->status != QuestStatus::Completed) {
        runnable = false;
        break;
      }
    }
    if (runnable) out.push_back(candidate);
  }
  return out;
}

BoardCard board_card_from_quest(const Quest& quest, const std::map<std::string, std::string>& campaign_titles,
                                std::chrono::system_clock::time_point now) {
  BoardCard card;
  card.id = quest.id;
  card.title = quest.name;
  card.status = std::string(board_column_label(mission_board_column(quest, now)));
  card.deps = quest.depends_on;
  card.agent = quest.assigned_agent;
  card.campaign = quest.campaign_id;
  if (quest.campaign_id) {
    auto it = campaign_titles.find(*quest.campaign_id);
    // Without a title in the map the card still carries the campaign id.
    if (it != campaign_titles.end()) card.campaign_title = it->second;
  }
  return card;
}

}  // namespace mossvane
