/*
 * Pins the content hash, the cache lookups, the line layout, the outline and the recall note to
 * exact values and strings. The table tests hold one `lock()` handle for their whole length, since
 * the table is reached only through it. The recall tests first put a memory store into a temporary
 * root, valid or malformed, because the note is built from what is stored there.
 */
#include "tools/files/read_cache.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(ContentHasher, IsSipHash13OfTheBytesAndAFinalFF) {
  // The lengths sit around the 8-byte word: with 7, the final 0xFF completes a word exactly, and
  // with 8 it starts a new one. With 1000, the count of 1001 no longer fits in one byte and is
  // stored as 233.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u}) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(content_hash(text), siphash13(text + "\xFF")) << n;
    // Fed in uneven pieces, the result is the same.
    ContentHasher pieces;
    // Pieces of 3 do not divide a word evenly, so bytes must be carried over between calls. The
    // last piece may be shorter, as `substr` clips it.
    for (std::size_t i = 0; i < n; i += 3) pieces.update(std::string_view(text).substr(i, 3));
    EXPECT_EQ(pieces.finish(), content_hash(text)) << n;
  }
}

TEST(ReadCacheTable, Operations) {
  ReadCache cache;
  auto table = cache.lock();
  const std::string p = "/w/a.rs";
  EXPECT_FALSE(table->path_seen(p));
  // The four windows end at 2001, 150, 110 and 180. Three share hash 7; the longest one at offset
  // 100 has hash 9, so a lookup that ignored the hash would give a different end.
  table->record_read({p, 1, 2000}, 7, false);
  table->record_read({p, 100, 50}, 7, true);
  table->record_read({p, 100, 10}, 7, false);
  table->record_read({p, 100, 80}, 9, false);
  EXPECT_TRUE(table->path_seen(p));
  // This path is a prefix of the stored one and sorts just before it, so a search without an
  // equality check would report it as seen.
  EXPECT_FALSE(table->path_seen("/w/a.r"));

  EXPECT_EQ(table->find_exact({p, 1, 2000})->content_hash, 7u);
  EXPECT_FALSE(table->find_exact({p, 1, 1999}));

  auto covering = table->find_covering({p, 200, 300}, 7);
  ASSERT_TRUE(covering);
  EXPECT_EQ(covering->offset, 1u);
  EXPECT_EQ(covering->limit, 2000u);
  EXPECT_FALSE(table->find_covering({p, 200, 300}, 8));
  EXPECT_FALSE(table->find_covering({p, 1900, 200}, 7));

  EXPECT_TRUE(table->has_fresh_reread(p, 100, 7));
  EXPECT_FALSE(table->has_fresh_reread(p, 100, 9));
  // Neither the flag nor the hash is enough alone: the fresh read at offset 100 says nothing about
  // offset 1, even for the same content.
  EXPECT_FALSE(table->has_fresh_reread(p, 1, 7));
  EXPECT_EQ(table->furthest_end(p, 100, 7), 150u);
  EXPECT_EQ(table->furthest_end(p, 100, 9), 180u);
  EXPECT_FALSE(table->furthest_end(p, 5, 7));

  // Overwrite of an equal key.
  table->record_read({p, 100, 50}, 7, false);
  EXPECT_FALSE(table->find_exact({p, 100, 50})->fresh_used);
  // Five writes leave four entries, because the last one reused an existing key.
  EXPECT_EQ(table->size(), 4u);
}

TEST(ReadCacheTable, SpanEndsSaturate) {
  ReadCache cache;
  auto table = cache.lock();
  const auto max = std::numeric_limits<std::uint64_t>::max();
  table->record_read({"/f", 5, max}, 1, false);
  EXPECT_EQ((ReadCacheKey{"/f", 5, max}.end()), max);
  // Both ends saturate to the maximum and count as covering. With wrapping they would be 4 and 6,
  // and the lookup would fail.
  EXPECT_TRUE(table->find_covering({"/f", 10, max - 3}, 1));
}

TEST(NumberLines, LayoutAndWindow) {
  std::vector<std::string_view> lines = {"a", "b", "c"};
  EXPECT_EQ(number_lines(lines, 2, 5), "    2\tb\n    3\tc");
  // A window that starts past the last line gives empty text, not an error.
  EXPECT_EQ(number_lines(lines, 4, 5), "");
  std::string wide;
  append_numbered_line(wide, 123456, "x");
  EXPECT_EQ(wide, "123456\tx");
}

TEST(SplitTextLines, DropsCrBeforeLfAndNoTrailingEmptyLine) {
  EXPECT_EQ(split_text_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(split_text_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  // The carriage return stays because no line feed follows it.
  EXPECT_EQ(split_text_lines("x\r"), (std::vector<std::string_view>{"x\r"}));
  EXPECT_TRUE(split_text_lines("").empty());
}

TEST(FileOutline, PicksItemsAndHeadings) {
  // `lines` holds views into these strings, so `owned` must stay alive and unchanged. Four spaces
  // of indentation still qualify and five do not, which is why entry 6 is missing from the
  // expected text; entry 10 loses its spaces on both sides.
  std::vector<std::string> owned = {"# Title",          "#hashtag",       "### Usage",     "fn main() {",
                                    "    fn four() {}", "     fn five()", "pub struct S;", "impl S {",
                                    "let x = 1;",       "  mod inner;   "};
  std::vector<std::string_view> lines(owned.begin(), owned.end());
  EXPECT_EQ(build_file_outline(lines),
            "\n\nOutline \u2014 read a section with offset=N:\n"
            "      1: # Title\n"
            "      3: ### Usage\n"
            "      4: fn main() {\n"
            "      5: fn four() {}\n"
            "      7: pub struct S;\n"
            "      8: impl S {\n"
            "     10: mod inner;");
  EXPECT_EQ(build_file_outline({}), "");
}

TEST(FileOutline, ListsFiftyAndCountsTheRest) {
  std::vector<std::string> owned;
  for (int i = 0; i < 60; ++i) owned.push_back("fn f" + std::to_string(i) + "() {}");
  // This is the 61st matching line, which makes 11 beyond the 50 listed.
  owned.push_back("fn " + std::string(100, 'x'));
  std::vector<std::string_view> lines(owned.begin(), owned.end());
  const std::string outline = build_file_outline(lines);
  EXPECT_NE(outline.find("     50: fn f49() {}"), std::string::npos);
  EXPECT_EQ(outline.find("fn f50"), std::string::npos);
  const std::string tail = "\n  \u2026+11 more";
  ASSERT_GT(outline.size(), tail.size());
  EXPECT_EQ(outline.substr(outline.size() - tail.size()), tail);
}

TEST(FileOutline, CutsEntriesAtSeventySixCharacters) {
  const std::string line = "fn " + std::string(90, 'y');
  std::vector<std::string_view> lines = {line};
  // "fn " uses 3 of the 76 characters, leaving 73 for the name.
  EXPECT_EQ(build_file_outline(lines),
            "\n\nOutline \u2014 read a section with offset=N:\n      1: fn " + std::string(73, 'y'));
}

// `text` is derived from the id, so an expected note shows whether it was built from the summary
// or from the text.
MemoryRecord memory(const std::string& id, MemoryKind kind, MemoryStatus status,
                    std::vector<std::string> files, std::uint32_t recalls, const std::string& updated,
                    const std::string& summary) {
  MemoryRecord r;
  r.id = id;
  r.kind = kind;
  r.status = status;
  r.summary = summary;
  r.text = "text of " + id;
  r.related_files = std::move(files);
  r.recall_count = recalls;
  r.updated_at = updated;
  r.created_at = updated;
  return r;
}

TEST(ProactiveRecall, MatchesByFileNameRanksAndKeepsThree) {
  testing::TempDir root;
  const std::string long_summary(200, 's');
  // `m3` and `m2` tie at 5 recalls and the newer `m3` goes first; `m8` follows with 2, which
  // pushes out `m1` and `m6`. `m4` and `m5` have more recalls but drop out as an event and an
  // archived record, and `m7` belongs to another file.
  std::vector<MemoryRecord> records = {
      memory("m1", MemoryKind::Lesson, MemoryStatus::Active, {"src/App.rs"}, 1, "2024-01-01T00:00:00Z",
             "one"),
      memory("m2", MemoryKind::Fact, MemoryStatus::Active, {"other/app.rs"}, 5, "2024-01-01T00:00:00Z",
             "two"),
      memory("m3", MemoryKind::Warning, MemoryStatus::Active, {"x\\APP.RS"}, 5, "2024-02-01T00:00:00Z",
             "  three  "),
      memory("m4", MemoryKind::Event, MemoryStatus::Active, {"app.rs"}, 9, "2024-01-01T00:00:00Z", "event"),
      memory("m5", MemoryKind::Fact, MemoryStatus::Archived, {"app.rs"}, 9, "2024-01-01T00:00:00Z",
             "archived"),
      memory("m6", MemoryKind::OpenQuestion, MemoryStatus::Active, {"app.rs"}, 0, "2024-03-01T00:00:00Z", ""),
      memory("m7", MemoryKind::Fact, MemoryStatus::Active, {"lib.rs"}, 50, "2024-03-01T00:00:00Z",
             "unrelated"),
      memory("m8", MemoryKind::Skill, MemoryStatus::Active, {"app.rs"}, 2, "2024-03-01T00:00:00Z",
             long_summary),
  };
  ASSERT_TRUE(save_project_memories(root.path(), records).has_value());

  auto note = proactive_recall_note(root.path(), "lib/app.rs");
  ASSERT_TRUE(note);
  EXPECT_EQ(*note,
            "\n\n\u2014 Proactive recall: 3 prior memories tied to this file \u2014"
            "\n- [warning] three (m3)"
            "\n- [fact] two (m2)"
            "\n- [skill] " +
                std::string(140, 's') + " (m8)");

  // The upper-case name finds the record stored as `lib.rs`, and a single match switches the
  // heading to "memory".
  auto single = proactive_recall_note(root.path(), "LIB.RS");
  ASSERT_TRUE(single);
  EXPECT_EQ(*single,
            "\n\n\u2014 Proactive recall: 1 prior memory tied to this file \u2014\n- [fact] unrelated (m7)");
  EXPECT_FALSE(proactive_recall_note(root.path(), "none.rs"));
  // Nothing follows the slash, so there is no file name to match and no note.
  EXPECT_FALSE(proactive_recall_note(root.path(), "dir/"));
}

TEST(ProactiveRecall, BlankSummaryFallsBackToText) {
  testing::TempDir root;
  // The summary holds only spaces, so it counts as empty once trimmed and the text is shown in its
  // place.
  ASSERT_TRUE(save_project_memories(root.path(), {memory("q1", MemoryKind::OpenQuestion, MemoryStatus::Active,
                                                         {"a.md"}, 0, "2024-01-01T00:00:00Z", "   ")})
                  .has_value());
  EXPECT_EQ(proactive_recall_note(root.path(), "a.md"),
            "\n\n\u2014 Proactive recall: 1 prior memory tied to this file \u2014\n- [open-question] text of "
            "q1 (q1)");
}

TEST(ProactiveRecall, UnreadableStoreGivesNothing) {
  testing::TempDir root;
  // Malformed JSON must lead to no note rather than an error, so a damaged store cannot make the
  // recall fail.
  root.write(".mossvane/brain/memories.json", "{not json");
  EXPECT_FALSE(proactive_recall_note(root.path(), "a.md"));
}

}  // namespace
}  // namespace mossvane
