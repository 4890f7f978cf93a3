/*
 * Checks the closeout review from single words up to whole stores on disk. The early tests call
 * the extraction and matching functions on values built by finished and older, whose default times
 * lie one second apart so that a memory just qualifies. The fixture tests save real store files in
 * a temporary directory and go through memory_closeout_review. Many cases sit exactly at a limit
 * or one past it, so changing a limit in the code means changing the counts here.
 */
#include "brain/closeout_review.hpp"

#include <gtest/gtest.h>

#include "brain/quest_store.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A separate copy of the rendered wording, so a change to the text in render_closeout_review fails
// these tests until both agree.
constexpr const char* kHeading =
    "\n\nMemory closeout review (suggestions only; no memories changed):\n"
    "Review older claims, if listed, against recorded mission evidence. Overlap is not contradiction; "
    "inspect "
    "the current source and claim before correcting anything. Do not supersede based on this list alone.\n";
constexpr const char* kBoundedLine =
    "Bounded review: some inputs/results were omitted; this is not an exhaustive stale-claim audit.\n";

// One completed mission with a single event that holds all the evidence. Its creation time is the
// instant that memory dates are compared with.
Quest finished(std::vector<std::string> evidence) {
  Quest q;
  q.id = "qst_done";
  q.name = "Done";
  q.status = QuestStatus::Completed;
  q.created_at = "2026-05-01T12:00:00Z";
  q.event_log.push_back(MissionEvent{"t", "verify", "ok", std::move(evidence)});
  return q;
}

// Defaults to one second before the mission is created. Clearing valid_from makes created_at the
// date that decides, unless a test sets valid_from again.
MemoryRecord older(std::string id, std::string text, const char* created = "2026-05-01T11:59:59Z") {
  MemoryRecord m = new_memory_record(MemoryKind::Fact, text, {});
  m.id = std::move(id);
  m.text = std::move(text);
  m.created_at = m.updated_at = created;
  m.valid_from.clear();
  return m;
}

// Each row pairs a raw word with its normalized form, or with nothing when it is refused. The last
// row is 305 bytes long, over the 256-byte word limit, though its shape is that of a valid path.
TEST(EvidenceRefs, WordTable) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"`src/lib.rs:42`,", "src/lib.rs"},
      {".\\src\\main.rs", "src/main.rs"},
      {"src/main.rs:12:5", "src/main.rs"},
      {"(mem_x)", "mem_x"},
      {"mem_01J9-A_b", "mem_01J9-A_b"},
      {"mem_a.b", std::nullopt},
      {"https://example.com/a", "https://example.com/a"},
      {"http://x", "http://x"},
      {"README.md", std::nullopt},
      {"src/", std::nullopt},
      {"../x/y.rs", std::nullopt},
      {"/abs/x.rs", std::nullopt},
      {"-v", std::nullopt},
      {"docs/*.md", std::nullopt},
      {"docs/guide.md...", "docs/guide.md"},
      {std::string(300, 'a') + "/b.rs", std::nullopt},
  };
  for (const auto& [word, ref] : rows) EXPECT_EQ(normalize_evidence_ref(word), ref) << word;
  // The comma after src/a.rs is stripped, the repeated src/b.rs collapses in the set, and the
  // plain words are refused for having no slash.
  EXPECT_EQ(collect_evidence_refs("see src/b.rs and src/a.rs, then src/b.rs"),
            (std::set<std::string>{"src/a.rs", "src/b.rs"}));
}

TEST(EvidenceRefs, BoundsOfOneText) {
  // The function only raises the flag, so it is reset by hand before each new case.
  bool bounded = false;
  evidence_refs_bounded("a few plain words", bounded);
  EXPECT_FALSE(bounded);
  std::string words;
  // 33 words, one over the limit, with the trailing space adding no empty word.
  for (int i = 0; i < 33; ++i) words += "w ";
  evidence_refs_bounded(words, bounded);
  EXPECT_TRUE(bounded);
  bounded = false;
  evidence_refs_bounded(std::string(4097, 'x'), bounded);
  EXPECT_TRUE(bounded);
  bounded = false;
  // Only the second word, at 257 bytes, breaks a limit here; the text is short and has two words.
  evidence_refs_bounded("short " + std::string(257, 'y'), bounded);
  EXPECT_TRUE(bounded);
  bounded = false;
  std::string refs;
  // 32 distinct paths make exactly 32 words, which is within the word limit, so the flag can come
  // only from the full reference set.
  for (int i = 0; i < 32; ++i) refs += "d/f" + std::to_string(i) + ".rs ";
  EXPECT_EQ(evidence_refs_bounded(refs, bounded).size(), 32u);
  EXPECT_TRUE(bounded);
  // The sixth character is U+0085, a control character of two bytes, which becomes the final
  // space. The next line shows that the limit counts characters, not bytes.
  EXPECT_EQ(display_prefix("a\nb\tc\u0085d\u00e9f", 6), "a b c ");
  EXPECT_EQ(display_prefix("h\u00e9llo", 2), "h\u00e9");
}

TEST(CloseoutCandidates, FiltersDatesAndOrder) {
  // The evidence holds one reference of each sort: a memory id in brackets, a path and a web
  // address.
  Quest q = finished({"(mem_named) src/lib.rs https://docs.example/x"});
  MemoryRecord named = older("mem_named", "shares nothing");
  // Dated at the exact instant the mission was created, so the strict comparison drops it.
  MemoryRecord same_instant = older("mem_same", "src/lib.rs", "2026-05-01T12:00:00Z");
  MemoryRecord valid_later = older("mem_later", "src/lib.rs");
  // created_at is still older than the mission, but valid_from wins and lies one second after it.
  valid_later.valid_from = "2026-05-01T12:00:01Z";
  MemoryRecord handoff = older("mem_handoff", "src/lib.rs");
  handoff.kind = MemoryKind::Handoff;
  MemoryRecord owned = older("mem_owned", "src/lib.rs");
  owned.mission_ownership = MissionMemoryOwnership{"qst_done", false, std::nullopt};
  MemoryRecord archived = older("mem_archived", "src/lib.rs");
  archived.status = MemoryStatus::Archived;
  MemoryRecord files = older("mem_files", "line one\nline two");
  files.related_pages = {"https://docs.example/x"};
  files.related_files = {"src/lib.rs"};
  // Five of the seven share src/lib.rs yet fail a filter, and files is passed before named. No
  // limit is reached, so the flag stays down.
  const CloseoutReview review =
      review_closeout_candidates({same_instant, valid_later, handoff, owned, archived, files, named}, q);
  EXPECT_FALSE(review.bounded);
  ASSERT_EQ(review.candidates.size(), 2u);
  // The line break in the text shows as a space. References come in ascending order, so the web
  // address precedes the path although related files are read first.
  EXPECT_EQ(review.candidates[0],
            (CloseoutCandidate{"mem_files", "line one line two", {"https://docs.example/x", "src/lib.rs"}}));
  EXPECT_EQ(review.candidates[1], (CloseoutCandidate{"mem_named", "shares nothing", {"mem_named"}}));
  EXPECT_EQ(render_closeout_review(review),
            std::string(kHeading) +
                "- mem_files: line one line two\n"
                "  Evidence reference(s): https://docs.example/x, src/lib.rs\n"
                "- mem_named: shares nothing\n"
                "  Evidence reference(s): mem_named\n");

  // The same evidence and a matching memory give nothing while the mission is still active, and
  // the rendered text is empty too.
  Quest active = q;
  active.status = QuestStatus::Active;
  EXPECT_TRUE(review_closeout_candidates({named}, active).candidates.empty());
  EXPECT_EQ(render_closeout_review(review_closeout_candidates({named}, active)), "");
}

TEST(CloseoutCandidates, CountBounds) {
  // 33 events without evidence: the heading lines and the bounded line only.
  Quest many;
  many.id = "q";
  many.status = QuestStatus::Completed;
  many.created_at = "2026-05-01T12:00:00Z";
  many.event_log.assign(33, MissionEvent{"t", "checkpoint", "s", {}});
  EXPECT_EQ(render_closeout_review(review_closeout_candidates({}, many)),
            std::string(kHeading) + kBoundedLine);
  // At exactly 32 events nothing was left out, so the block vanishes altogether.
  many.event_log.resize(32);
  EXPECT_EQ(render_closeout_review(review_closeout_candidates({}, many)), "");

  // Six qualifying memories: five, in id order, and the bounded line.
  Quest q = finished({"src/lib.rs"});
  std::vector<MemoryRecord> six;
  for (const char* id : {"mem_f", "mem_b", "mem_e", "mem_a", "mem_d", "mem_c"})
    six.push_back(older(id, "src/lib.rs"));
  // mem_f comes first in the input but is the one dropped, because the sort runs before the cut to
  // five.
  CloseoutReview review = review_closeout_candidates(six, q);
  EXPECT_TRUE(review.bounded);
  ASSERT_EQ(review.candidates.size(), 5u);
  EXPECT_EQ(review.candidates.front().memory_id, "mem_a");
  EXPECT_EQ(review.candidates.back().memory_id, "mem_e");
  // Removes mem_c, the last one pushed, which leaves five matches and nothing to cut.
  six.pop_back();
  EXPECT_FALSE(review_closeout_candidates(six, q).bounded);

  // A reviewed memory whose text has 33 words sets bounded even without a shared reference.
  std::string long_text;
  for (int i = 0; i < 33; ++i) long_text += "word ";
  EXPECT_TRUE(review_closeout_candidates({older("mem_long", long_text)}, q).bounded);
  // 200 characters show their first 160.
  review = review_closeout_candidates({older("mem_wide", "src/lib.rs " + std::string(189, 'z'))}, q);
  ASSERT_EQ(review.candidates.size(), 1u);
  EXPECT_EQ(review.candidates[0].excerpt.size(), 160u);
}

// Saves both stores before each test, so a test damages only the file it is about and the other
// stays readable.
struct CloseoutReviewFiles : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    QuestStoreFile store;
    store.quests = {finished({"src/lib.rs"})};
    ASSERT_TRUE(save_quest_store(dir.path(), store).has_value());
    ASSERT_TRUE(save_project_memories(dir.path(), {older("mem_a", "about src/lib.rs")}).has_value());
  }
  fs::path quests() const { return dir.path() / ".mossvane/brain/quests.json"; }
};

TEST_F(CloseoutReviewFiles, ReadsBothStoresAndSkipsWhatItCannotRead) {
  const std::string review = memory_closeout_review(dir.path(), "qst_done");
  EXPECT_EQ(review,
            std::string(kHeading) + "- mem_a: about src/lib.rs\n  Evidence reference(s): src/lib.rs\n");
  EXPECT_EQ(memory_closeout_review(dir.path(), "qst_do"), kCloseoutSkipped);  // a prefix is no match
  // quests.json still holds the mission, so the skipped text comes from the missing memories file
  // alone.
  fs::remove(dir.path() / ".mossvane/brain/memories.json");
  dir.write(".mossvane/memories.json",
            R"({"schemaVersion":1,"memories":[]})");  // the legacy file is not read
  EXPECT_EQ(memory_closeout_review(dir.path(), "qst_done"), kCloseoutSkipped);
}

TEST_F(CloseoutReviewFiles, TheFourMebibyteLimit) {
  // The padding is computed from the saved text, so the file lands on the limit whatever the
  // length of the stored mission.
  const std::string text = dir.read(".mossvane/brain/quests.json");
  // Pad with trailing white space (still a valid document) to the limit and one past it.
  std::string at_limit = text + std::string(kCloseoutStoreLimit - text.size(), ' ');
  dir.write(".mossvane/brain/quests.json", at_limit);
  ASSERT_EQ(fs::file_size(quests()), 4'194'304u);
  EXPECT_TRUE(read_store_bytes_bounded(quests()).has_value());
  EXPECT_NE(memory_closeout_review(dir.path(), "qst_done"), kCloseoutSkipped);
  // A single extra space is refused by size alone, as the content would still parse.
  dir.write(".mossvane/brain/quests.json", at_limit + " ");
  ASSERT_EQ(fs::file_size(quests()), 4'194'305u);
  EXPECT_FALSE(read_store_bytes_bounded(quests()).has_value());
  EXPECT_EQ(memory_closeout_review(dir.path(), "qst_done"), kCloseoutSkipped);
  EXPECT_FALSE(read_store_bytes_bounded(dir.path() / "missing.json").has_value());
}

TEST_F(CloseoutReviewFiles, OneBadRecordMakesTheDocumentMalformed) {
  // The record has the requested id, yet it cannot be read as a quest, so the lookup fails instead
  // of passing over it. The second document has no quests field at all.
  dir.write(".mossvane/brain/quests.json",
            R"({"quests":[{"id":"qst_done","name":"n","status":"finished"}],"log":[]})");
  EXPECT_EQ(memory_closeout_review(dir.path(), "qst_done"), kCloseoutSkipped);
  dir.write(".mossvane/brain/quests.json", R"({"log":[]})");
  EXPECT_EQ(memory_closeout_review(dir.path(), "qst_done"), kCloseoutSkipped);
}

}  // namespace
}  // namespace mossvane
