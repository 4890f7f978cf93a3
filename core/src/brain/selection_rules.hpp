// Small selection rules over other subsystems' lists, kept in one place
// because they are easy to get subtly wrong: which memories brain
// maintenance counts and may prune, how similar a memory is to a set of
// words, which kinds the memory centre lists, which graph edges stay inside
// a selection, which missions sit in a board column or may start, and what
// card the phone's mission board shows for a mission. Each keeps the order
// of the list it walks and copies what it returns.
//
// Threads: any. Pure apart from the clock the caller passes. Nothing fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brain/memory_scores.hpp"
#include "brain/quest.hpp"
#include "memory/edges.hpp"
#include "memory/record.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

// ---- memories --------------------------------------------------------------

// An episode by `is_episode_memory` or `is_chat_season_episode`.
bool is_any_episode(const MemoryRecord& memory);

// Not owned by a mission, and either not an event or an episode
// (`is_any_episode`).
bool is_maintainable_memory(const MemoryRecord& memory);

// The active memories that are maintainable, in store order.
std::vector<MemoryRecord> active_maintainable_memories(const std::vector<MemoryRecord>& memories);

// The Jaccard index of the memory's tokens (text, summary and tags) and
// `tokens`, plus 0.1 per point of salience up to 3; none when either set is
// empty or they share nothing.
std::optional<float> memory_similarity(const MemoryRecord& memory, const std::vector<std::string>& tokens);

// (kind, count) for each kind of `kinds` in order, leaving out the event
// kind and kinds with no memory.
std::vector<std::pair<MemoryKind, std::size_t>> memory_kind_counts(const std::vector<MemoryKind>& kinds,
                                                                   const std::vector<MemoryRecord>& memories);

// The edges both of whose ends are in `ids`.
std::vector<Edge> edges_within(const std::vector<Edge>& edges, const std::set<std::string>& ids);

// From `next` on, the id of the first memory that may be pruned: no
// salience (0 counts as none), never recalled or credited, last updated at
// least 14 whole days ago for an episode (30 otherwise), and, unless an
// episode, `memory_prune_score` (given the ids linked in the memory graph)
// of at least 0.6. `next` moves past it (or to the end).
std::optional<std::string> next_prune_candidate(const std::vector<MemoryRecord>& memories, std::size_t& next,
                                                std::chrono::system_clock::time_point now,
                                                const LinkedIds& linked_ids);

// ---- missions ----------------------------------------------------------------

// The quests drawn in `column` (see `mission_board_column`).
std::vector<Quest> quests_in_column(
    const std::vector<Quest>& quests, BoardColumn column,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The events of kind exactly "repair-attempt", in log order.
std::vector<MissionEvent> repair_attempt_events(const std::vector<MissionEvent>& events);

// The active candidates each of whose dependencies inside `ids` names a
// completed quest of `all`; a dependency in `ids` that is not in `all`
// blocks, one outside `ids` is ignored.
std::vector<Quest> runnable_missions(const std::vector<Quest>& candidates, const std::set<std::string>& ids,
                                     const std::vector<Quest>& all);

// One card of the phone's mission board.
using BoardCard = remote_event::BoardEntry;

// The card of one quest: its id, name, dependencies, agent and campaign as
// they stand, the label of its board column, and the title of its campaign
// from `campaign_titles` (none when it has no campaign or the map no entry).
BoardCard board_card_from_quest(const Quest& quest, const std::map<std::string, std::string>& campaign_titles,
                                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace mossvane
