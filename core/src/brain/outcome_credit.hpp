// Outcome credit: what completing a mission leaves across the brain, in one
// pass under the brain write lock: the quest marked completed, experience
// for its skills, credit for the memories that helped (with entries in the
// credit and memory-use logs), a retrospective artifact linked to the
// mission's memories, a short episode memory, and the retirement of the
// hand-off memories the mission owned.
//
// Every step can run again after a failure part-way without paying twice:
// skills remember which mission paid them, memories which missions credited
// them, and the logs, the artifact and the episode are looked up before
// they are made.
//
// Threads: the thread that runs the mission tool call (takes the brain
// write lock, re-entrantly). Failures: error texts; nothing already written
// is rolled back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/quest.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr const char* kQuestNotFound = "Quest not found.";
inline constexpr const char* kOutcomeCreditNeedsMission = "Outcome credit requires a mission id.";

// Where the final save of the quest store goes; tests put a failing one in.
struct OutcomeCreditSeams {
  std::function<Status(const std::filesystem::path& root, const QuestStoreFile& store)> save_quest_store;
};

// The awards given, one per skill slug in the quest's order; an empty list
// when the quest was already completed (only its hand-off retirement is
// retried then).
Result<std::vector<XpAward>> credit_mission_outcome(const std::filesystem::path& root,
                                                    std::string_view mission_id,
                                                    const OutcomeCreditSeams& seams = {});

// Archives the active hand-off memories the completed mission owns and asks
// to retire on completion; their ids.
Result<std::vector<std::string>> retire_mission_handoffs(const std::filesystem::path& root,
                                                         std::string_view mission_id);

std::string render_mission_retrospective(const std::string& name, const std::string& description,
                                         const std::vector<TodoItem>& todos,
                                         const std::vector<MissionEvent>& event_log,
                                         const std::vector<std::string>& skill_slugs,
                                         const std::vector<XpAward>& awards,
                                         const std::vector<std::string>& linked_memories);

Result<MemoryRecord> remember_completion_episode(const std::filesystem::path& root, std::string_view text,
                                                 const std::vector<std::string>& tags,
                                                 const std::vector<std::string>& files,
                                                 const std::vector<std::string>& related_artifacts,
                                                 std::string_view mission_id);

// A relative or absolute file path without spaces whose extension is 1 to 5
// ASCII letters or digits (not a web address, not a memory id).
bool evidence_looks_like_file(std::string_view text);

// The record's "outcomeMissionIds" strings; empty when it has none.
std::vector<std::string> outcome_mission_ids(const MemoryRecord& record);

}  // namespace mossvane
