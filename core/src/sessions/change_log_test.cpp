#include "sessions/change_log.hpp"

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(ChangeLog, AppendsAndReadsBackTheGoldenLine) {
  testing::TempDir ws;
  ChangeRecord r{"qst_1",     ChangeType::Fix, "fixed it", {"a.cpp", "b.cpp"},
                 "completed", "lead",          true,       "2026-01-01T00:00:00.000Z"};
  EXPECT_EQ(
      dump_json(change_record_json(r)),
      R"({"id":"qst_1","type":"fix","summary":"fixed it","files":["a.cpp","b.cpp"],"outcome":"completed",)"
      R"("agent":"lead","onBoard":true,"at":"2026-01-01T00:00:00.000Z"})");
  append_change_record(ws.path(), r);
  append_change_record(ws.path(), r);
  EXPECT_EQ(read_change_log(ws.path()), (std::vector<ChangeRecord>{r, r}));
  const std::string id = new_change_record_id();
  EXPECT_TRUE(id.starts_with("qst_"));
  EXPECT_TRUE(looks_like_uuid(id.substr(4)));
}

TEST(ChangeLog, ReaderSkipsDamagedLines) {
  testing::TempDir ws;
  ws.write(".mossvane/brain/changes.jsonl",
           "{\"id\":\"a\",\"summary\":\"s\",\"at\":\"t\"}\r\n"                  // no type: chore
           "{\"id\":\"b\",\"type\":\"Feat\",\"summary\":\"s\",\"at\":\"t\"}\n"  // wrong case
           "{\"id\":\"c\",\"summary\":\"s\",\"files\":null,\"at\":\"t\"}\n"     // null files
           "\n"
           "{\"id\":\"d\",\"summary\":\"s\",\"at\":\"t\",\"at\":\"u\"}\n"               // repeated key
           "{\"id\":\"e\",\"summary\":\"s\"}\n"                                         // no time
           "{\"id\":\"f\",\"type\":\"docs\",\"summary\":\"s\",\"at\":\"t\",\"x\":1}");  // last line, no feed
  const auto records = read_change_log(ws.path());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "a");
  EXPECT_EQ(records[0].type, ChangeType::Chore);
  EXPECT_TRUE(records[0].files.empty());
  EXPECT_FALSE(records[0].on_board);
  EXPECT_EQ(records[1].type, ChangeType::Docs);
  testing::TempDir empty;
  EXPECT_TRUE(read_change_log(empty.path()).empty());
}

TEST(MentionsCodeWork, Table) {
  const struct {
    const char* title;
    const char* description;
    bool code;
  } rows[] = {{"Prefix", "", true},
              {"Update the README", "", false},
              {"Notes", "mention the latest release", true},
              {"", "BUILD it", true},
              {"\xC3\x89TUDE", "\xEF\xBC\xA2UILD", false},  // non-ASCII capitals stay as they are
              {"", "", false},
              {"docs", "see src/main", true}};
  for (const auto& row : rows)
    EXPECT_EQ(mentions_code_work(row.title, row.description), row.code) << row.title;
}

}  // namespace
}  // namespace mossvane
