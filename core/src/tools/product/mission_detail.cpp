/*
 * Gathers what is known about one mission into a `MissionDetail` and renders it as a Markdown
 * report. `load_mission_detail` lists the stored quests and hands them to `mission_detail`, which
 * finds the mission, copies its fields and resolves its owner, dependencies and children;
 * `format_mission_report` then works from that result alone and reads no store. A caller that
 * already holds the quest list can call `mission_detail` directly and spare the second read.
 */
#include "tools/product/mission_detail.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "roster/roster.hpp"

namespace mossvane {
namespace {

constexpr std::size_t kRecentEvents = 5;

// Gives "qst_11111111 (First draft), ..." with shortened ids, and an empty string for no
// references.
std::string references_text(const std::vector<MissionReference>& refs) {
  std::vector<std::string> items;
  for (const MissionReference& ref : refs)
    items.push_back(fmt::format("{} ({})", short_record_id(ref.id), ref.name));
  return join_strings(items, ", ");
}

}  // namespace

std::optional<MissionDetail> mission_detail(const std::filesystem::path& root,
                                            const std::vector<Quest>& missions, std::string_view mission_id) {
  auto found =
      std::find_if(missions.begin(), missions.end(), [&](const Quest& q) { return q.id == mission_id; });
  if (found == missions.end()) return std::nullopt;
  const Quest& quest = *found;

  MissionDetail d;
  d.id = quest.id;
  d.name = quest.name;
  d.description = quest.description;
  d.acceptance_criteria = quest.acceptance_criteria;
  d.verification_plan = quest.verification_plan;
  d.recalled_memories = quest.recalled_memories;
  d.linked_memories = quest.linked_memories;
  d.next_action = quest.next_action;
  d.claim = quest.claim;
  d.column = mission_board_column(quest);

  // The owner stays unset when nobody is assigned or the agent is no longer in the roster; the
  // report then drops its owner line.
  if (quest.assigned_agent) {
    for (const Agent& agent : load_agent_roster(root)) {
      if (agent.id != *quest.assigned_agent) continue;
      d.owner = agent.sigil + " " + agent.display_name;
      break;
    }
  }
  for (const std::string& dep : quest.depends_on) {
    auto it = std::find_if(missions.begin(), missions.end(), [&](const Quest& q) { return q.id == dep; });
    // A dependency missing from the list keeps its id as its name, so it still appears, for
    // example as "qst_gone (qst_gone)".
    d.depends_on.push_back(MissionReference{dep, it == missions.end() ? dep : it->name});
  }
  // Children are not stored on the parent; they are found by scanning for missions that point back
  // to it.
  for (const Quest& other : missions) {
    if (other.parent_mission && *other.parent_mission == quest.id)
      d.children.push_back(MissionReference{other.id, other.name});
  }
  // Walks the log from its end, so the last entry comes first: of seven events, the seventh down
  // to the third are kept.
  for (auto it = quest.event_log.rbegin();
       it != quest.event_log.rend() && d.recent_events.size() < kRecentEvents; ++it)
    d.recent_events.push_back(*it);
  return d;
}

std::optional<MissionDetail> load_mission_detail(const std::filesystem::path& root,
                                                 std::string_view mission_id) {
  return mission_detail(root, list_quests(root), mission_id);
}

// Keeps the prefix and up to 8 characters after the first underscore, so "qst_11111111-2222-..."
// becomes "qst_11111111". An id without an underscore is cut at 12.
std::string short_record_id(std::string_view id) {
  const std::size_t underscore = id.find('_');
  if (underscore == std::string_view::npos) return std::string(utf8_cut(id, 12));
  return std::string(id.substr(0, underscore + 1)) + std::string(utf8_cut(id.substr(underscore + 1), 8));
}

std::string format_mission_report(const MissionDetail& d) {
  std::string out =
      fmt::format("**Mission {}** — {} [{}]\n", short_record_id(d.id), d.name, board_column_label(d.column));
  if (d.owner) out += fmt::format("- Owner: {}\n", *d.owner);
  if (const std::string_view goal = trim_unicode(d.description); !goal.empty())
    out += fmt::format("- Goal: {}\n", goal);
  // A blank next action counts as none. Unlike the other optional lines, this one is always
  // printed, so the gap is visible.
  const std::string_view next = d.next_action ? trim_unicode(*d.next_action) : std::string_view();
  out += next.empty() ? std::string("- Next action: _none recorded_\n")
                      : fmt::format("- Next action: {}\n", next);
  if (!d.acceptance_criteria.empty())
    out += fmt::format("- Acceptance: {}\n", join_strings(d.acceptance_criteria, "; "));
  if (!d.verification_plan.empty()) {
    std::vector<std::string> steps;
    for (const VerificationStep& step : d.verification_plan) steps.push_back(step.kind + ": " + step.value);
    out += fmt::format("- Verification: {}\n", join_strings(steps, "; "));
  }
  if (!d.depends_on.empty()) out += fmt::format("- Blocked on: {}\n", references_text(d.depends_on));
  if (!d.children.empty()) out += fmt::format("- Child missions: {}\n", references_text(d.children));
  if (!d.recalled_memories.empty() || !d.linked_memories.empty()) {
    out += fmt::format("- Memory activity: recalled {} - linked {}\n", d.recalled_memories.size(),
                       d.linked_memories.size());
    if (!d.linked_memories.empty())
      out += fmt::format("- Linked memories: {}\n", join_strings(d.linked_memories, ", "));
  }
  // An expired claim is still shown, marked as stale, and the session id stands in when the agent
  // has no name.
  if (d.claim) {
    out += fmt::format("- Claim: {} (lease until {}, {})\n",
                       d.claim->agent_name.empty() ? d.claim->session_id : d.claim->agent_name,
                       d.claim->expires_at,
                       timestamp_in_future(d.claim->expires_at) ? "active" : "STALE — resumable");
  }
  if (!d.recent_events.empty()) {
    out += "- Recent events:\n";
    for (const MissionEvent& e : d.recent_events) out += fmt::format("  - [{}] {}\n", e.kind, e.summary);
  }
  return out;
}

}  // namespace mossvane
