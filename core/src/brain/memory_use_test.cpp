/*
 * Checks the memory-use logs through real files in temporary folders and through literal text
 * given to the parsers. The cases cover what recording normalises, how appending treats existing
 * content, and which lines the readers keep. Several compare exact bytes, so a change in key order
 * or spacing of the written JSON breaks them.
 */
#include "brain/memory_use.hpp"

#include <gtest/gtest.h>

#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(MemoryUse, RecordTrimsCutsAndSkipsBlank) {
  testing::TempDir tmp;
  // With only blank ids the call stops before writing, so not even an empty log may appear.
  record_memory_use(tmp.path(), MemoryUseKind::Surfaced, {"  ", ""}, std::nullopt, std::nullopt,
                    std::nullopt);
  EXPECT_FALSE(fs::exists(memory_use_events_path(tmp.path())));
  record_memory_use(tmp.path(), MemoryUseKind::ExplicitRecall, {" mem_a ", "", "mem_a"},
                    std::string(200, 'm'), std::string("   "), std::string("MemoryRecall"));
  auto events = load_memory_use_events(tmp.path());
  ASSERT_EQ(events.size(), 1u);
  // Both ids trim to the same text and both stay, because duplicates are kept.
  EXPECT_EQ(events[0].memory_ids, (std::vector<std::string>{"mem_a", "mem_a"}));
  EXPECT_EQ(events[0].mission_id, std::string(120, 'm'));
  EXPECT_FALSE(events[0].query.has_value());
  EXPECT_EQ(events[0].source, "MemoryRecall");
  EXPECT_EQ(events[0].kind, MemoryUseKind::ExplicitRecall);
  // The comparison starts at "kind" because the "at" value before it comes from the clock and
  // differs on each run.
  const std::string text = tmp.read(".mossvane/brain/memory-use-events.jsonl");
  EXPECT_EQ(text.substr(text.find("\"kind\"")),
            "\"kind\":\"explicit-recall\",\"memoryIds\":[\"mem_a\",\"mem_a\"],\"missionId\":\"" +
                std::string(120, 'm') + "\",\"query\":null,\"source\":\"MemoryRecall\"}\n");
}

// The input is 2100 characters in 4200 bytes. A cut counted in bytes would leave 2000 bytes, or
// 1000 characters, instead of the 4000 bytes expected here.
TEST(MemoryUse, CharactersNotBytesAreCounted) {
  testing::TempDir tmp;
  std::string query;
  for (int i = 0; i < 2100; ++i) query += "é";
  record_memory_use(tmp.path(), MemoryUseKind::Surfaced, {"mem_a"}, std::nullopt, query, std::nullopt);
  auto events = load_memory_use_events(tmp.path());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].query->size(), 4000u);  // 2000 two-byte characters
}

TEST(MemoryUse, AppendEndsAnUnterminatedLine) {
  testing::TempDir tmp;
  const fs::path path = tmp.path() / "log.jsonl";
  tmp.write("log.jsonl", "{\"a\":1}");
  ASSERT_TRUE(append_jsonl_line(path, "{\"b\":2}"));
  EXPECT_EQ(tmp.read("log.jsonl"), "{\"a\":1}\n{\"b\":2}\n");
  // A missing file is created, and the line gets its line feed without a blank line before it.
  ASSERT_TRUE(append_jsonl_line(tmp.path() / "new.jsonl", "x"));
  EXPECT_EQ(tmp.read("new.jsonl"), "x\n");
  // These bytes are not valid UTF-8, so the append must report an error and leave the file exactly
  // as it was.
  tmp.write("bad.jsonl", "\xff\xfe\n");
  EXPECT_FALSE(append_jsonl_line(tmp.path() / "bad.jsonl", "x").has_value());
  EXPECT_EQ(tmp.read("bad.jsonl"), "\xff\xfe\n");
}

// Of the five lines, the first (CRLF, no ids) and the fourth (an unknown "extra" key) survive. The
// unknown kind, the blank line and the truncated last line are skipped without stopping the
// reader.
TEST(MemoryUse, LenientLineReading) {
  const auto events = parse_memory_use_events(
      "{\"at\":\"t\",\"kind\":\"surfaced\"}\r\n"
      "{\"at\":\"t\",\"kind\":\"remembered\"}\n"
      "\n"
      "{\"at\":\"t\",\"kind\":\"completion-credited\",\"memoryIds\":[\"mem_x\"],\"extra\":1,\"missionId\":"
      "\"q\"}\n"
      "{\"at\":\"t\",\"kind\":\"surf");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            (MemoryUseEvent{"t", MemoryUseKind::Surfaced, {}, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(events[1].mission_id, "q");
  EXPECT_EQ(events[1].kind, MemoryUseKind::CompletionCredited);

  // The second credit lacks "query", which is required, so only the first is kept.
  const auto credits = parse_credit_events(
      "{\"at\":\"t\",\"query\":\"Q\",\"memoryIds\":[\"mem_a\"]}\n"
      "{\"at\":\"t\",\"memoryIds\":[\"mem_a\"],\"missionId\":\"m\"}\n");
  ASSERT_EQ(credits.size(), 1u);
  EXPECT_FALSE(credits[0].mission_id.has_value());
  EXPECT_EQ(credit_event_line(CreditEvent{"t", "Q", {"mem_a"}, std::string("m")}),
            "{\"at\":\"t\",\"query\":\"Q\",\"memoryIds\":[\"mem_a\"],\"missionId\":\"m\"}");
}

TEST(MemoryUse, UnreadableLogsReadEmptyAndAnUnwritableBrainWritesNothing) {
  testing::TempDir tmp;
  // The invalid byte makes the read of the whole file fail, so the result is empty rather than a
  // partial list.
  tmp.write(".mossvane/brain/credit-events.jsonl", "\xff{\"at\":\"t\",\"query\":\"Q\",\"memoryIds\":[]}\n");
  EXPECT_TRUE(read_credit_events(tmp.path()).empty());
  // The brain folder cannot be created where a file stands in its way.
  testing::TempDir blocked;
  blocked.write(".mossvane/brain", "not a folder");
  // The call must return normally although nothing can be stored, since recording swallows its
  // failures.
  record_memory_use(blocked.path(), MemoryUseKind::Surfaced, {"mem_a"}, std::nullopt, std::nullopt,
                    std::nullopt);
  EXPECT_TRUE(load_memory_use_events(blocked.path()).empty());
}

// Order is kept and the surrounding spaces are gone; the path entry fails because "mem_" is not at
// its start.
TEST(MemoryUse, IdsInEvidence) {
  EXPECT_EQ(memory_ids_in_evidence({" mem_a ", "src/mem_b", "mem_", "mem_c", "x"}),
            (std::vector<std::string>{"mem_a", "mem_", "mem_c"}));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The log is read back whole: damaged lines are skipped one by one, line
// ends may be CRLF, and a last line without a line feed counts.
TEST(MemoryUse, LogReaderCases) {
  testing::TempDir tmp;
  EXPECT_TRUE(load_memory_use_events(tmp.path()).empty());
  const std::string a = "{\"at\":\"t1\",\"kind\":\"surfaced\",\"memoryIds\":[\"mem_a\"]}";
  const std::string b = "{\"at\":\"t2\",\"kind\":\"explicit-recall\",\"memoryIds\":[\"mem_b\"]}";
  // The broken third line sits between two good ones, and the last has no line feed, so reading
  // must both resume after damage and accept an open end.
  tmp.write(".mossvane/brain/memory-use-events.jsonl", a + "\n\n{\"at\":\"t\",\"ki\n" + b);
  const auto lf = load_memory_use_events(tmp.path());
  ASSERT_EQ(lf.size(), 2u);
  EXPECT_EQ(lf[0].at, "t1");
  EXPECT_EQ(lf[1].at, "t2");
  EXPECT_EQ(lf[1].kind, MemoryUseKind::ExplicitRecall);
  // The same events with CRLF ends must compare equal, field by field, to those read with plain
  // line feeds.
  tmp.write(".mossvane/brain/memory-use-events.jsonl", a + "\r\n\r\n{\"at\":\"t\",\"ki\r\n" + b + "\r\n");
  EXPECT_EQ(load_memory_use_events(tmp.path()), lf);
}

}  // namespace
}  // namespace mossvane
