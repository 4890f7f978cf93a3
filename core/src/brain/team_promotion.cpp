#include "brain/team_promotion.hpp"

#include <algorithm>
#include <map>

#include "base/text_format.hpp"
#include "brain/memory_lifecycle.hpp"
#include "brain/memory_use.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

bool is_pinned(const MemoryRecord& m) { return m.salience.value_or(0) > 0; }

std::string plan_entries(const std::vector<std::string>& entries) {
  return entries.empty() ? "none" : join_strings(entries, ", ");
}

const MemoryRecord* find_by_id(const std::vector<MemoryRecord>& records, std::string_view id) {
  auto it = std::find_if(records.begin(), records.end(), [&](const MemoryRecord& m) { return m.id == id; });
  return it == records.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> project_retirement_notice(const fs::path& root, std::string_view project_id,
                                                     std::string_view team_id) {
  auto marked = mark_memory_superseded(root, project_id);
  if (marked && *marked) return std::nullopt;
  const std::string head = "Team copy " + std::string(team_id) +
                           " is saved; project retirement pending for " + std::string(project_id);
  const std::string tail = ". Safe to retry; team content will be preserved.";
  if (marked) return head + " (not found)" + tail;
  return head + ": " + marked.error().text() + tail;
}

Result<TeamPromotionPlan> list_team_promotion_candidates(const fs::path& root) {
  std::map<std::string, std::uint32_t> credits;
  for (const auto& event : read_credit_events(root)) {
    for (const auto& id : event.memory_ids) {
      auto& n = credits[id];
      if (n < UINT32_MAX) ++n;
    }
  }
  auto memories = load_project_memories(root);
  if (!memories) return fail_text(memories.error().text());
  TeamPromotionPlan plan;
  for (const auto& m : *memories) {
    const auto it = credits.find(m.id);
    const std::uint32_t count = it == credits.end() ? 0 : it->second;
    const auto block = team_share_block_reason(m);
    if (!block) {
      if (is_pinned(m)) {
        plan.eligible.push_back({m.id, {TeamPromotionReason::Kind::Pinned, 0}});
      } else if (count >= kPromotionCreditThreshold) {
        plan.eligible.push_back({m.id, {TeamPromotionReason::Kind::OutcomeCredited, count}});
      } else {
        plan.skipped.push_back(
            {m.id, "not pinned and has fewer than " + std::to_string(kPromotionCreditThreshold) +
                       " outcome credits; outcome credit is usage telemetry, not AI review"});
      }
    } else if (is_pinned(m) || count > 0) {
      plan.skipped.push_back({m.id, *block});
    }
  }
  return plan;
}

Result<TeamPromotionPlan> plan_team_promotion(const fs::path& root, const std::vector<std::string>& ids) {
  auto memories = load_project_memories(root);
  if (!memories) return fail_text(memories.error().text());
  TeamPromotionPlan plan;
  for (const auto& id : ids) {
    const MemoryRecord* m = find_by_id(*memories, id);
    if (!m) {
      plan.skipped.push_back({id, "no project memory with this id"});
    } else if (auto block = team_share_block_reason(*m)) {
      plan.skipped.push_back({id, *block});
    } else {
      plan.eligible.push_back({id, {TeamPromotionReason::Kind::ExplicitlySelected, 0}});
    }
  }
  return plan;
}

std::string team_promotion_plan_text(const TeamPromotionPlan& plan) {
  std::vector<std::string> eligible;
  for (const auto& c : plan.eligible) eligible.push_back(c.id + " (" + promotion_reason_text(c.reason) + ")");
  std::vector<std::string> skipped;
  for (const auto& s : plan.skipped) skipped.push_back(s.id + " (" + s.reason + ")");
  return "Eligible: " + plan_entries(eligible) + ". Skipped: " + plan_entries(skipped) + ".";
}

Result<MemoryRecord> promote_memories_to_team(const fs::path& root, std::string_view id) {
  const fs::path team_dir = team_brain_dir(root);
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return fail_text(guard.error().text());
  if (auto linked = check_team_dir_not_linked(team_dir); !linked) return linked.error();

  auto memories = load_project_memories(root);
  if (!memories) return fail_text(memories.error().text());
  const MemoryRecord* found = find_by_id(*memories, id);
  if (!found) return fail_text("No project memory with id " + std::string(id) + ".");
  MemoryRecord memory = *found;

  auto team = load_memory_record_dir(team_dir);
  if (!team) return fail_text(team.error().text());

  if (const MemoryRecord* existing = find_by_id(*team, id)) {
    if (memory.status == MemoryStatus::Active) {
      if (auto notice = project_retirement_notice(root, memory.id, existing->id)) return fail_text(*notice);
    }
    (void)queue_team_memory_proposal(team_dir, existing->id);
    return *existing;
  }

  if (auto block = team_share_block_reason(memory)) {
    return fail_text("Cannot promote " + std::string(id) + ": " + *block + ".");
  }
  make_memory_record_portable(memory, root);
  // The portable rewrite can change the text; the secret check must see what
  // would be written.
  if (memory_holds_secret(memory)) {
    return fail_text("Cannot promote " + std::string(id) + ": " + kShareBlockSecret + ".");
  }

  if (inactive_copy_with_same_text(*team, memory.text)) {
    return fail_text("Team has an inactive copy of " + std::string(id) +
                     "'s text; explicit review is required.");
  }
  if (auto same = find_memory_by_text(*team, memory.text)) {
    if (auto notice = project_retirement_notice(root, memory.id, same->id)) return fail_text(*notice);
    (void)queue_team_memory_proposal(team_dir, same->id);
    return *same;
  }

  if (auto written = write_team_memory_file(team_dir, memory); !written) return written.error();
  if (auto queued = queue_team_memory_proposal(team_dir, memory.id); !queued) return queued.error();
  if (auto notice = project_retirement_notice(root, memory.id, memory.id)) return fail_text(*notice);
  return memory;
}

Result<GlobalPromotionOutcome> promote_memory_to_global(const fs::path& root, const fs::path& global_root,
                                                        std::string_view id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return fail_text(guard.error().text());
  auto global_guard = brain_write_lock(global_root);
  if (!global_guard.ok()) return fail_text(global_guard.error().text());

  auto memories = load_project_memories(root);
  if (!memories) return fail_text(memories.error().text());
  const MemoryRecord* found = find_by_id(*memories, id);
  if (!found) return fail_text("No project memory with id " + std::string(id) + ".");
  MemoryRecord copy = *found;
  const std::string refused = "Cannot promote " + std::string(id) + ": ";
  if (copy.status != MemoryStatus::Active) return fail_text(refused + kShareBlockInactive + ".");
  if (copy.is_private.value_or(false)) return fail_text(refused + kShareBlockPrivate + ".");
  if (copy.sensitivity == MemorySensitivity::Sensitive)
    return fail_text(refused + kShareBlockSensitive + ".");

  make_memory_record_portable(copy, root);
  if (memory_holds_secret(copy)) return fail_text(refused + kShareBlockSecret + ".");
  copy.scope = Json("global");
  copy.provenance = MemoryProvenance{"agent", "migrate:project", {}};

  auto global = load_project_memories(global_root);
  if (!global) return fail_text(global.error().text());

  auto retire = [&]() -> Status {
    auto marked = mark_memory_superseded(root, id);
    if (!marked) return fail_text(marked.error().text());
    return ok();
  };
  if (const MemoryRecord* same_id = find_by_id(*global, id)) {
    if (auto st = retire(); !st) return st.error();
    return GlobalPromotionOutcome{GlobalPromotionOutcome::Kind::AlreadyPresent, *same_id};
  }
  if (inactive_copy_with_same_text(*global, copy.text)) {
    return fail_text("Global has an inactive copy of " + std::string(id) +
                     "'s text; explicit review is required.");
  }
  if (auto same = find_memory_by_text(*global, copy.text)) {
    if (auto st = retire(); !st) return st.error();
    return GlobalPromotionOutcome{GlobalPromotionOutcome::Kind::AlreadyPresent, *same};
  }
  copy.status = MemoryStatus::Active;
  copy.invalidated_at.reset();
  global->push_back(copy);
  if (auto saved = save_project_memories(global_root, *global); !saved)
    return fail_text(saved.error().text());
  if (auto st = retire(); !st) return st.error();
  return GlobalPromotionOutcome{GlobalPromotionOutcome::Kind::Promoted, copy};
}

}  // namespace mossvane
