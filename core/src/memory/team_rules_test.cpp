/*
 * Pins down which memory records may be shared with a team, how the reason for a promotion is
 * worded, how a record loses its machine-bound paths, and how records are found by their text.
 * Records come from one small helper and are then altered field by field, so a case shows just
 * what it sets. Messages are compared in full, so rewording one in the rules breaks a row here.
 */
#include "memory/team_rules.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "memory/ops.hpp"

namespace mossvane {
namespace {

MemoryRecord memory(MemoryKind kind, const std::string& text) { return new_memory_record(kind, text, {}); }

struct BlockRow {
  std::string name;
  MemoryRecord record;
  std::optional<std::string> reason;
};

TEST(TeamShareBlockReason, Table) {
  // Three blocks apply to this record at once: archived, private and sensitive. The expected
  // reason names only the first, which shows that the status is judged before the others.
  auto archived = memory(MemoryKind::Lesson, "Old lesson.");
  archived.status = MemoryStatus::Archived;
  archived.is_private = true;
  archived.sensitivity = MemorySensitivity::Sensitive;
  // The kind and the private flag would each block this record; the message about kinds must win.
  auto private_handoff = memory(MemoryKind::Handoff, "Continue the refactor.");
  private_handoff.is_private = true;
  auto private_sensitive = memory(MemoryKind::Fact, "The staging host is internal.");
  private_sensitive.is_private = true;
  private_sensitive.sensitivity = MemorySensitivity::Sensitive;
  auto internal = memory(MemoryKind::Warning, "Never run the migration twice.");
  internal.sensitivity = MemorySensitivity::Internal;
  // Copied from `internal` so that only the sensitivity differs. The two rows together place the
  // limit: Internal may be shared, Sensitive may not.
  auto sensitive = internal;
  sensitive.sensitivity = MemorySensitivity::Sensitive;
  auto retrospective = memory(MemoryKind::Lesson, "We shipped late.");
  retrospective.tags = {"retrospective"};
  auto secret_text = memory(MemoryKind::Fact, "Deploy with sk-abcdefghijklmnopqrstuvwxyz0123");
  // The text holds no secret; only the related file entry does. The row fails if the check looks
  // at the text alone.
  auto secret_file = memory(MemoryKind::Fact, "The deploy script reads its token from a file.");
  secret_file.related_files = {"SECRET_TOKEN=hunter2hunter2"};
  const std::vector<BlockRow> rows = {
      {"archived wins", archived, "inactive project memory"},
      {"kind before private", private_handoff,
       "only lessons, facts, warnings, and skills can be shared with a team"},
      {"private before sensitive", private_sensitive, "private records stay local"},
      {"internal is shareable", internal, std::nullopt},
      {"sensitive", sensitive, "sensitive records cannot be published; git history is not a delete"},
      {"episode", retrospective, "episode/history memories stay local until distilled"},
      {"secret in text", secret_text, kShareBlockSecret},
      {"secret in related file", secret_file, kShareBlockSecret},
      {"plain skill", memory(MemoryKind::Skill, "Use the release checklist."), std::nullopt},
  };
  // The row name is streamed out because the loop puts all rows on one line, and a failure would
  // not tell them apart.
  for (const auto& row : rows) EXPECT_EQ(team_share_block_reason(row.record), row.reason) << row.name;
}

TEST(PromotionReasonText, CreditsArePluralExceptOne) {
  using K = TeamPromotionReason::Kind;
  EXPECT_EQ(promotion_reason_text({K::ExplicitlySelected, 0}), "explicitly selected durable memory");
  EXPECT_EQ(promotion_reason_text({K::Pinned, 0}), "pinned by the operator");
  EXPECT_EQ(promotion_reason_text({K::OutcomeCredited, 1}),
            "1 outcome credit from actual completed work (usage telemetry, not AI review)");
  // Zero takes the plural too, so the wording must test for exactly one, not for more than one.
  EXPECT_EQ(promotion_reason_text({K::OutcomeCredited, 0}),
            "0 outcome credits from actual completed work (usage telemetry, not AI review)");
  EXPECT_EQ(promotion_reason_text({K::OutcomeCredited, 3}),
            "3 outcome credits from actual completed work (usage telemetry, not AI review)");
}

TEST(PortableRecord, TextChangeRebuildsSummaryElseSummaryIsRewritten) {
  // Only home, volume and drive paths are rewritten; the workspace rule is
  // textual, so the folder need not exist.
  const std::filesystem::path ws = "/home/ann/proj";
  const std::string root = ws.string();

  // The path in the text makes the text change, and the handwritten summary must then give way to
  // one rebuilt from the new text, here its first sentence.
  auto changed = memory(MemoryKind::Lesson, "Build with " + root + "/scripts/build.sh first. Then test.");
  changed.summary = "A summary written by hand";
  // The second entry is relative already and must come through as it is.
  changed.related_files = {root + "/src/main.cpp", "docs/readme.md"};
  make_memory_record_portable(changed, ws);
  EXPECT_EQ(changed.text, "Build with scripts/build.sh first. Then test.");
  EXPECT_EQ(changed.summary, "Build with scripts/build.sh first.");
  EXPECT_EQ(changed.related_files, (std::vector<std::string>{"src/main.cpp", "docs/readme.md"}));

  auto summary_only = memory(MemoryKind::Lesson, "Keep builds hermetic.");
  summary_only.summary = "See " + root + "/notes.md";
  // Taken before the call: rewriting only the summary must not count as an update of the record.
  const std::string updated = summary_only.updated_at;
  make_memory_record_portable(summary_only, ws);
  EXPECT_EQ(summary_only.text, "Keep builds hermetic.");
  EXPECT_EQ(summary_only.summary, "See notes.md");
  EXPECT_EQ(summary_only.updated_at, updated);
}

TEST(MemoryTextMatching, TrimsEndsOnly) {
  auto active = memory(MemoryKind::Lesson, "Use the cache.");
  auto archived = memory(MemoryKind::Lesson, "Pin the toolchain.\n");
  archived.status = MemoryStatus::Archived;
  const std::vector<MemoryRecord> records = {active, archived};

  // The stored text ends in a line end and the query has blanks on both sides; they match once
  // both are trimmed.
  EXPECT_TRUE(inactive_copy_with_same_text(records, "  Pin the toolchain.  "));
  // The text matches, but that record is active, so it is no inactive copy.
  EXPECT_FALSE(inactive_copy_with_same_text(records, "Use the cache.  "));
  EXPECT_FALSE(inactive_copy_with_same_text(records, "pin the toolchain."));
  // The doubled blank lies inside the text, where nothing is folded.
  EXPECT_FALSE(memory_texts_match("Use  the cache.", "Use the cache."));

  auto found = find_memory_by_text(records, "\tPin the toolchain.");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, archived.id);
  EXPECT_FALSE(find_memory_by_text(records, "USE THE CACHE.").has_value());

  // A copy is handed over, so `records` itself stays whole.
  auto taken = take_memory_by_text(std::vector<MemoryRecord>(records), "Use the cache.");
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->id, active.id);
}

}  // namespace
}  // namespace mossvane
