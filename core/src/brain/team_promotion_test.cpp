#include "brain/team_promotion.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "brain/memory_use.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

MemoryRecord promotable_memory(MemoryKind kind, const std::string& text) {
  return new_memory_record(kind, text, {});
}

void credit(const TempDir& ws, const std::vector<std::string>& ids, int times) {
  for (int i = 0; i < times; ++i) {
    CreditEvent e;
    e.at = "2025-01-01T00:00:00.000Z";
    e.query = "mission";
    e.memory_ids = ids;
    ASSERT_TRUE(append_jsonl_line(credit_events_path(ws.path()), credit_event_line(e)).has_value());
  }
}

const MemoryRecord& by_id(const std::vector<MemoryRecord>& all, const std::string& id) {
  for (const auto& m : all) {
    if (m.id == id) return m;
  }
  ADD_FAILURE() << "no memory " << id;
  return all.front();
}

TEST(TeamPromotionCandidates, PinsCreditsAndBlocks) {
  TempDir ws;
  auto pinned_handoff = promotable_memory(MemoryKind::Handoff, "Continue the parser work.");
  pinned_handoff.salience = 3;
  auto plain_handoff = promotable_memory(MemoryKind::Handoff, "Nothing earned here.");
  auto two = promotable_memory(MemoryKind::Lesson, "Two credits only.");
  auto three = promotable_memory(MemoryKind::Fact, "Three credits earn a place.");
  auto pinned = promotable_memory(MemoryKind::Warning, "Never force-push main.");
  pinned.salience = 1;
  ASSERT_TRUE(
      save_project_memories(ws.path(), {pinned_handoff, plain_handoff, two, three, pinned}).has_value());
  credit(ws, {two.id, three.id}, 2);
  credit(ws, {three.id}, 1);

  auto plan = list_team_promotion_candidates(ws.path());
  ASSERT_TRUE(plan.has_value()) << plan.error().text();
  ASSERT_EQ(plan->eligible.size(), 2u);
  EXPECT_EQ(plan->eligible[0].id, three.id);
  EXPECT_EQ(plan->eligible[0].reason, (TeamPromotionReason{TeamPromotionReason::Kind::OutcomeCredited, 3}));
  EXPECT_EQ(plan->eligible[1].id, pinned.id);
  ASSERT_EQ(plan->skipped.size(), 2u);
  EXPECT_EQ(plan->skipped[0].id, pinned_handoff.id);
  EXPECT_EQ(plan->skipped[0].reason, "only lessons, facts, warnings, and skills can be shared with a team");
  EXPECT_EQ(plan->skipped[1].id, two.id);
  EXPECT_EQ(
      plan->skipped[1].reason,
      "not pinned and has fewer than 3 outcome credits; outcome credit is usage telemetry, not AI review");

  const std::string text = team_promotion_plan_text(*plan);
  EXPECT_EQ(text,
            "Eligible: " + three.id +
                " (3 outcome credits from actual completed work (usage telemetry, not AI review)), " +
                pinned.id + " (pinned by the operator). Skipped: " + pinned_handoff.id +
                " (only lessons, facts, warnings, and skills can be shared with a team), " + two.id +
                " (not pinned and has fewer than 3 outcome credits; outcome credit is usage telemetry, not "
                "AI review).");
}

TEST(TeamPromotionPlan, ExplicitSelectionIgnoresPinsAndCredits) {
  TempDir ws;
  auto lesson = promotable_memory(MemoryKind::Lesson, "Prefer small commits.");
  auto priv = promotable_memory(MemoryKind::Lesson, "My own shortcut.");
  priv.is_private = true;
  ASSERT_TRUE(save_project_memories(ws.path(), {lesson, priv}).has_value());
  auto plan = plan_team_promotion(ws.path(), {lesson.id, "mem_missing", priv.id});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(team_promotion_plan_text(*plan), "Eligible: " + lesson.id +
                                                 " (explicitly selected durable memory). Skipped: " +
                                                 "mem_missing (no project memory with this id), " + priv.id +
                                                 " (private records stay local).");
  auto none = plan_team_promotion(ws.path(), {});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(team_promotion_plan_text(*none), "Eligible: none. Skipped: none.");
}

TEST(TeamPromotion, WritesStagesAndRetiresThenIsIdempotent) {
  TempDir ws;
  auto lesson = promotable_memory(MemoryKind::Lesson, "Regenerate the lock file with npm ci.");
  ASSERT_TRUE(save_project_memories(ws.path(), {lesson}).has_value());

  auto promoted = promote_memories_to_team(ws.path(), lesson.id);
  ASSERT_TRUE(promoted.has_value()) << promoted.error().text();
  EXPECT_EQ(promoted->id, lesson.id);
  const std::string file = ".mossvane-team/" + lesson.id + ".json";
  EXPECT_EQ(ws.read(file), write_memory_record_pretty(*promoted) + "\n");
  auto outbox = load_team_outbox(ws.path());
  ASSERT_TRUE(outbox.has_value());
  ASSERT_EQ(outbox->proposals.size(), 1u);
  EXPECT_EQ(outbox->proposals[0].rel_path, file);
  EXPECT_EQ(by_id(*load_project_memories(ws.path()), lesson.id).status, MemoryStatus::Superseded);

  // Again: the team copy is found by id and the file is not written again.
  const auto before = fs::last_write_time(ws / file);
  auto again = promote_memories_to_team(ws.path(), lesson.id);
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(*again, *promoted);
  EXPECT_EQ(fs::last_write_time(ws / file), before);
  EXPECT_EQ(load_team_outbox(ws.path())->proposals.size(), 1u);
}

TEST(TeamPromotion, RefusalsWriteNothing) {
  TempDir ws;
  auto same_text = promotable_memory(MemoryKind::Lesson, "Cache the toolchain.");
  auto secret = promotable_memory(MemoryKind::Fact,
                                  "Use GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789 for CI.");
  auto handoff = promotable_memory(MemoryKind::Handoff, "Pick up the review.");
  auto active_dup = promotable_memory(MemoryKind::Lesson, "Run tests in parallel.");
  ASSERT_TRUE(save_project_memories(ws.path(), {same_text, secret, handoff, active_dup}).has_value());
  auto archived_copy = promotable_memory(MemoryKind::Lesson, "  Cache the toolchain.\n");
  archived_copy.status = MemoryStatus::Archived;
  auto active_copy = promotable_memory(MemoryKind::Lesson, "Run tests in parallel.");
  ws.write(".mossvane-team/" + archived_copy.id + ".json", write_memory_record_pretty(archived_copy) + "\n");
  ws.write(".mossvane-team/" + active_copy.id + ".json", write_memory_record_pretty(active_copy) + "\n");

  auto inactive = promote_memories_to_team(ws.path(), same_text.id);
  ASSERT_FALSE(inactive.has_value());
  EXPECT_EQ(inactive.error().text(),
            "Team has an inactive copy of " + same_text.id + "'s text; explicit review is required.");
  auto leaked = promote_memories_to_team(ws.path(), secret.id);
  ASSERT_FALSE(leaked.has_value());
  EXPECT_EQ(leaked.error().text(), "Cannot promote " + secret.id + ": " + kShareBlockSecret + ".");
  auto kind = promote_memories_to_team(ws.path(), handoff.id);
  ASSERT_FALSE(kind.has_value());
  EXPECT_EQ(kind.error().text(),
            "Cannot promote " + handoff.id +
                ": only lessons, facts, warnings, and skills can be shared with a team.");
  auto unknown = promote_memories_to_team(ws.path(), "mem_nothing");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "No project memory with id mem_nothing.");
  EXPECT_EQ(std::distance(fs::directory_iterator(ws / ".mossvane-team"), fs::directory_iterator()), 2);
  EXPECT_TRUE(load_team_outbox(ws.path())->proposals.empty());

  // An active team copy with the same text takes the project memory's place.
  auto merged = promote_memories_to_team(ws.path(), active_dup.id);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->id, active_copy.id);
  EXPECT_EQ(by_id(*load_project_memories(ws.path()), active_dup.id).status, MemoryStatus::Superseded);
  EXPECT_FALSE(fs::exists(ws / (".mossvane-team/" + active_dup.id + ".json")));
}

TEST(GlobalPromotion, Table) {
  TempDir ws;
  TempDir global;
  auto priv = promotable_memory(MemoryKind::Lesson, "Private lesson.");
  priv.is_private = true;
  auto handoff = promotable_memory(MemoryKind::Handoff, "Hand this over to tomorrow.");
  auto secret =
      promotable_memory(MemoryKind::Lesson, "Sign in to the console.\nPASSWORD=correcthorsebattery");
  ASSERT_TRUE(save_project_memories(ws.path(), {priv, handoff, secret}).has_value());

  auto refused = promote_memory_to_global(ws.path(), global.path(), priv.id);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Cannot promote " + priv.id + ": private records stay local.");
  auto leaked = promote_memory_to_global(ws.path(), global.path(), secret.id);
  ASSERT_FALSE(leaked.has_value());
  EXPECT_EQ(leaked.error().text(), "Cannot promote " + secret.id + ": " + kShareBlockSecret + ".");

  auto promoted = promote_memory_to_global(ws.path(), global.path(), handoff.id);
  ASSERT_TRUE(promoted.has_value()) << promoted.error().text();
  EXPECT_EQ(promoted->kind, GlobalPromotionOutcome::Kind::Promoted);
  EXPECT_EQ(promoted->record.scope, Json("global"));
  EXPECT_EQ(promoted->record.provenance.source, "migrate:project");
  auto stored = load_project_memories(global.path());
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0], promoted->record);
  EXPECT_EQ(by_id(*load_project_memories(ws.path()), handoff.id).status, MemoryStatus::Superseded);

  // The project copy is retired now: promoting it again is refused.
  auto twice = promote_memory_to_global(ws.path(), global.path(), handoff.id);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().text(), "Cannot promote " + handoff.id + ": inactive project memory.");
}

TEST(ProjectRetirementNotice, NotFoundAndSuccess) {
  TempDir ws;
  auto lesson = promotable_memory(MemoryKind::Lesson, "Keep it.");
  ASSERT_TRUE(save_project_memories(ws.path(), {lesson}).has_value());
  EXPECT_EQ(
      project_retirement_notice(ws.path(), "mem_gone", "mem_team"),
      "Team copy mem_team is saved; project retirement pending for mem_gone (not found). Safe to retry; team "
      "content will be preserved.");
  EXPECT_EQ(load_project_memories(ws.path())->front(), lesson);
  EXPECT_EQ(project_retirement_notice(ws.path(), lesson.id, lesson.id), std::nullopt);
  EXPECT_EQ(load_project_memories(ws.path())->front().status, MemoryStatus::Superseded);
}

}  // namespace
}  // namespace mossvane
