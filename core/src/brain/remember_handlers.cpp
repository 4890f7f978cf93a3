// The remember paths besides the ordinary capture: corrections that retire
// older memories, mission-owned handoffs and memories staged in the team
// brain folder.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/consolidate.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "memory/ops.hpp"
#include "memory/portable.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The trimmed text with its paths made portable against `root`; the empty
// text is refused.
Result<std::string> portable_memory_text(std::string_view text, const fs::path& root) {
  // The text is tested again after the paths are rewritten, in case only blanks are left. That
  // second trim is just a test: the rewritten text is returned as it is.
  std::string portable = make_memory_text_portable(trim_unicode(text), root);
  if (trim_unicode(portable).empty()) return fail_text(kEmptyMemoryTextMessage);
  return portable;
}

}  // namespace

// Stores a correction and retires the memories it replaces in a single save. All ids are checked
// before a record is touched, so one unknown id refuses the whole call. The ids are cleaned like
// tags: " mem_old ", "mem_other", "mem_old" and "" leave mem_old and mem_other.
Result<SupersedeOutcome> remember_with_supersedes(const fs::path& root, MemoryKind kind,
                                                  std::string_view text, const std::vector<std::string>& tags,
                                                  const std::vector<std::string>& ids) {
  // Held until the function returns, so no other holder of the lock can change the memories
  // between the load and the save.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  auto portable = portable_memory_text(text, root);
  if (!portable) return portable.error();
  const std::vector<std::string> retired = normalize_memory_tags(ids);
  // Tested after the cleaning, so a list of nothing but blanks is refused too.
  if (retired.empty()) return fail_text("A replacement must supersede at least one memory.");
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();
  for (const std::string& id : retired) {
    const bool known =
        std::any_of(memories->begin(), memories->end(), [&](const MemoryRecord& m) { return m.id == id; });
    if (!known) return fail_text(fmt::format("Memory {} to supersede was not found.", id));
  }

  // Made before the loop, because each retired record has to carry the new record's id.
  MemoryRecord record = new_memory_record(kind, *portable, tags);
  record.supersedes = retired;
  record.provenance = MemoryProvenance{"agent", "correction", retired};
  const std::string now = now_rfc3339();
  for (MemoryRecord& m : *memories) {
    if (std::find(retired.begin(), retired.end(), m.id) == retired.end()) continue;
    m.status = MemoryStatus::Superseded;
    m.updated_at = now;
    m.superseded_by = record.id;
    // A memory invalidated earlier keeps its first date; only updated_at moves.
    if (!m.invalidated_at) m.invalidated_at = now;
  }
  // Copied and not moved, as the record is still needed for the return value.
  memories->push_back(record);
  if (Status saved = save_project_memories(root, *memories); !saved) return saved.error();
  (void)run_brain_consolidation(root);
  // The outcome of the consolidation is not passed on: the correction is saved by then and counts
  // as done.
  return SupersedeOutcome{std::move(record), retired};
}

Result<MemoryRecord> capture_mission_handoff(const fs::path& root, std::string_view session_id,
                                             std::string_view text, const std::vector<std::string>& tags) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::optional<Quest> claimed = find_session_claimed_mission(root, session_id);
  if (!claimed)
    return fail_text("Temporary handoff capture requires an active mission claimed by this session.");
  // The claim supplies only the mission's id; status and archived flag are judged on the entry in
  // this list.
  const std::vector<Quest> quests = list_quests(root);
  auto quest =
      std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == claimed->id; });
  if (quest == quests.end()) return fail_text("Handoff owner mission not found.");
  // A claim can outlast archiving, so holding one is not enough to add a handoff.
  if (quest->status != QuestStatus::Active || quest->archived)
    return fail_text("Temporary handoff capture requires an active, unarchived mission.");
  auto portable = portable_memory_text(text, root);
  if (!portable) return portable.error();

  MemoryRecord record = new_memory_record(MemoryKind::Handoff, *portable, tags);
  // The `true` is retire_on_completion, which ties the note's life to the mission that owns it.
  record.mission_ownership = MissionMemoryOwnership{quest->id, true, std::nullopt};
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();
  memories->push_back(record);
  if (Status saved = save_project_memories(root, *memories); !saved) return saved.error();
  (void)run_brain_consolidation(root);
  return record;
}

// Stores the memory as a file in the team folder, or returns an active one with the same text.
// Both ways queue the id as a proposal, so calling again after a failed queueing finds the file
// already written and queues it then.
Result<RememberOutcome> remember_team_memory(const fs::path& team_dir, MemoryKind kind, std::string_view text,
                                             const std::vector<std::string>& tags) {
  // The lock and the portable paths belong to the folder above the team folder; a path without a
  // parent stands for itself.
  const fs::path root = team_dir.has_parent_path() ? team_dir.parent_path() : team_dir;
  auto portable = portable_memory_text(text, root);
  if (!portable) return portable.error();
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  if (Status usable = check_team_dir_not_linked(team_dir); !usable) return usable.error();
  auto existing = load_memory_record_dir(team_dir);
  if (!existing) return existing.error();
  for (const MemoryRecord& m : *existing) {
    // Only the text decides. Kind and tags are not compared, and the tags of this call are not
    // added to a reused record. An archived or superseded twin does not count, so its text gets a
    // new record.
    if (m.status != MemoryStatus::Active || trim_unicode(m.text) != *portable) continue;
    if (Status queued = queue_team_memory_proposal(team_dir, m.id); !queued) return queued.error();
    return RememberOutcome{RememberOutcome::Kind::Reused, m};
  }

  MemoryRecord record = new_memory_record(kind, *portable, tags);
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(team_dir, ec);
  if (ec) return fail_text(ec.message());
  // The file is written before the id is queued, so a failed write leaves no proposal behind.
  if (Status written = write_team_memory_file(team_dir, record); !written) return written.error();
  if (Status queued = queue_team_memory_proposal(team_dir, record.id); !queued) return queued.error();
  return RememberOutcome{RememberOutcome::Kind::Stored, std::move(record)};
}

}  // namespace mossvane
