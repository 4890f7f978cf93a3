// One mission gathered with what surrounds it (dependencies with their
// names, sub-missions, newest events, claim, shown column and the roster
// agent that owns it), the Markdown report made from it, and the short form
// in which mission texts print record ids.
//
// Threads: any worker thread (reads the quest store and the roster).
// Failures: none; a mission that is not found gives none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/quest.hpp"

namespace mossvane {

struct MissionReference {
  std::string id;
  std::string name;  // the referenced mission's name, or its id when it is gone
  bool operator==(const MissionReference&) const = default;
};

struct MissionDetail {
  std::string id;
  std::string name;
  std::string description;
  std::vector<std::string> acceptance_criteria;
  std::vector<VerificationStep> verification_plan;
  std::vector<MissionReference> depends_on;
  std::vector<MissionReference> children;
  std::vector<std::string> recalled_memories;
  std::vector<std::string> linked_memories;
  std::vector<MissionEvent> recent_events;  // the last five, newest first
  // The owning roster agent as "<sigil> <display name>".
  std::optional<std::string> owner;
  std::optional<std::string> next_action;
  std::optional<MissionClaim> claim;
  BoardColumn column = BoardColumn::Hailing;  // as the board shows it
};

// The mission with exactly `mission_id` among `missions`, gathered; none
// when no mission has that id (prefixes do not match).
std::optional<MissionDetail> mission_detail(const std::filesystem::path& root,
                                            const std::vector<Quest>& missions, std::string_view mission_id);
// The same over the workspace's quest store.
std::optional<MissionDetail> load_mission_detail(const std::filesystem::path& root,
                                                 std::string_view mission_id);

// "qst_1a2b3c4d" for "qst_" and a UUID: the part before the first "_", the
// "_" and at most eight characters after it; without "_" the first twelve.
std::string short_record_id(std::string_view id);

// The Markdown report that follows a claim, one "\n"-ended line per fact.
std::string format_mission_report(const MissionDetail& detail);

}  // namespace mossvane
