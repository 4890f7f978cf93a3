/*
 * Checks the index cache on real files in a temporary workspace, from the JSON of a single entry
 * up to a whole listing. Session files are written as raw text, so damaged ones can be set up
 * beside good ones, and results are read back through `load_session_index` or from the list
 * itself. The steps of the listing test build on each other: each starts from the folder and index
 * that the step before it left.
 */
#include "sessions/session_index.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sessions/session_file.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The text is joined without JSON escaping, so the arguments must not contain quotes or
// backslashes. The single turn is what gives a turn count of 1.
void write_session(const testing::TempDir& ws, const std::string& id, const std::string& updated,
                   const std::string& title = "t") {
  ws.write(".mossvane/sessions/" + id + ".json",
           R"({"id":")" + id +
               R"(","agentKind":"grok","createdAt":"2026-01-01T00:00:00.000Z","updatedAt":")" + updated +
               R"(","firstUserPrompt":")" + title + R"(","turns":[{"role":"user","text":"x"}]})");
}

std::vector<std::string> ids_of(const std::vector<SessionSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id);
  return out;
}

TEST(SessionIndex, SummaryGoldenAndStrictReading) {
  const SessionSummary s{"abcdef01", "grok", "c", "u", "title", 4};
  const std::string golden =
      R"({"id":"abcdef01","agentKind":"grok","createdAt":"c","updatedAt":"u","firstUserPrompt":"title","turnCount":4})";
  EXPECT_EQ(dump_json(session_summary_json(s)), golden);
  EXPECT_EQ(read_session_summary(parse_json(golden).value()).value(), s);
  EXPECT_EQ(read_session_summary(parse_json(R"(["abcdef01","grok","c","u","title",4])").value()).value(), s);
  EXPECT_FALSE(read_session_summary(parse_json(R"({"id":"abcdef01","agentKind":"grok"})").value()));

  testing::TempDir ws;
  ws.write(".mossvane/sessions/index.json", R"({"abcdef01":)" + golden + "}");
  EXPECT_EQ(load_session_index(ws.path()).size(), 1u);
  ws.write(".mossvane/sessions/index.json",
           R"({"abcdef01":{"id":"abcdef01","id":"x","agentKind":"grok",)"
           R"("createdAt":"c","updatedAt":"u","firstUserPrompt":"t","turnCount":1}})");
  // `id` stands twice inside the entry. That fails the read rather than letting the last value
  // win, and so empties the whole map.
  EXPECT_TRUE(load_session_index(ws.path()).empty());
}

TEST(UpdateSessionIndex, ReplacesTheFileOnlyWhenTheEntryChanges) {
  testing::TempDir ws;
  const fs::path file = session_index_path(ws.path());
  // An atomic save puts a new file under the name, so the inode number tells a rewrite from a file
  // left alone, even where the contents would be equal.
  const auto inode_of = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_ino;
  };
  SessionSummary s{"abcdef01", "grok", "c", "u1", "title", 2};
  update_session_index(ws.path(), s);
  const auto first = inode_of();
  update_session_index(ws.path(), s);
  EXPECT_EQ(inode_of(), first);
  s.updated_at = "u2";
  s.turn_count = 3;
  update_session_index(ws.path(), s);
  EXPECT_NE(inode_of(), first);
  EXPECT_EQ(load_session_index(ws.path()).at("abcdef01"), s);
}

TEST(ListSessionSummaries, RebuildsAStaleIndexAndSortsNewestFirst) {
  testing::TempDir ws;
  EXPECT_TRUE(list_session_summaries(ws.path()).empty());
  EXPECT_FALSE(fs::exists(sessions_dir(ws.path())));

  write_session(ws, "aaaaaaa1", "2026-01-01T10:00:00.500Z");
  write_session(ws, "aaaaaaa2", "2026-01-01T10:00:00Z");
  write_session(ws, "aaaaaaa3", "2026-01-01T09:00:00.000Z");
  // `aaaaaaa4` is a valid session id, so this file counts among the ids although it gives no
  // summary.
  ws.write(".mossvane/sessions/aaaaaaa4.json", "not json");
  ws.write(".mossvane/sessions/aaaaaaag.json", R"({"id":"aaaaaaa9"})");  // stem is no session id
  ws.write(".mossvane/sessions/aaaaaaa1.evicted.jsonl", "{}\n");
  // An index entry without turnCount spoils the whole index.
  ws.write(
      ".mossvane/sessions/index.json",
      R"({"aaaaaaa1":{"id":"aaaaaaa1","agentKind":"grok","createdAt":"c","updatedAt":"u","firstUserPrompt":"t"}})");

  const auto list = list_session_summaries(ws.path());
  // "Z" sorts after ".", so whole seconds come before the same second with
  // milliseconds.
  EXPECT_EQ(ids_of(list), (std::vector<std::string>{"aaaaaaa2", "aaaaaaa1", "aaaaaaa3"}));
  EXPECT_EQ(list[0].turn_count, 1u);
  EXPECT_EQ(load_session_index(ws.path()).size(), 3u);

  // With an up-to-date index a listing trusts it without opening files.
  ws.write(".mossvane/sessions/aaaaaaa3.json", "damaged");
  // `aaaaaaa3` no longer parses, so its place in the list can only come from its index entry.
  EXPECT_EQ(ids_of(list_session_summaries(ws.path())), ids_of(list));

  // A removed file disappears from the list, and from the index once the
  // index holds more entries than there are session files.
  fs::remove(ws.path() / ".mossvane/sessions/aaaaaaa1.json");
  // The folder now has ids ending in 2, 3 and 4, while the index holds 1, 2 and 3. As 3 is not
  // more than 3, nothing is pruned.
  EXPECT_EQ(ids_of(list_session_summaries(ws.path())), (std::vector<std::string>{"aaaaaaa2", "aaaaaaa3"}));
  EXPECT_EQ(load_session_index(ws.path()).size(), 3u);  // three files still carry session names
  fs::remove(ws.path() / ".mossvane/sessions/aaaaaaa4.json");
  // Now 3 entries stand against 2 files, so this listing drops `aaaaaaa1` and saves the index.
  EXPECT_EQ(ids_of(list_session_summaries(ws.path())), (std::vector<std::string>{"aaaaaaa2", "aaaaaaa3"}));
  const auto index = load_session_index(ws.path());
  EXPECT_EQ(index.size(), 2u);
  EXPECT_FALSE(index.contains("aaaaaaa1"));
}

}  // namespace
}  // namespace mossvane
