/*
 * Tests the evicted-messages log on real files in a temporary folder. One test appends two batches
 * and compares the file's exact bytes and permission bits. The other passes an id that climbs out
 * of the folder and expects an error with nothing created.
 */
#include "sessions/evicted_log.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sessions/session_file.hpp"
#include "sessions/session_records.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(EvictedLog, AppendsBatchesInOrderAsCompactLines) {
  testing::TempDir ws;
  // Succeeds, yet not even the state folder is created.
  EXPECT_TRUE(append_evicted_messages(ws.path(), "abcdef01", {}));
  EXPECT_FALSE(fs::exists(ws.path() / ".mossvane"));

  using namespace api_message;
  // The line feed in the text must be written as an escape, or this one message would take two
  // lines of the file.
  const auto first = serialize_api_messages({User{"one\ntwo"}});
  const auto more = serialize_api_messages({Assistant{"a", {}}, Tool{"c", "r"}});
  ASSERT_TRUE(append_evicted_messages(ws.path(), "abcdef01", first));
  ASSERT_TRUE(append_evicted_messages(ws.path(), "abcdef01", more));
  EXPECT_EQ(ws.read(".mossvane/sessions/abcdef01.evicted.jsonl"),
            "{\"role\":\"user\",\"content\":\"one\\ntwo\"}\n"
            "{\"role\":\"assistant\",\"content\":\"a\"}\n"
            "{\"role\":\"tool\",\"tool_call_id\":\"c\",\"content\":\"r\"}\n");
  struct stat st {};
  ASSERT_EQ(::stat((ws.path() / ".mossvane/sessions/abcdef01.evicted.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EvictedLog, RefusesAnIdThatIsNoSessionId) {
  testing::TempDir ws;
  const auto s = append_evicted_messages(ws.path(), "../../x", {Json::object()});
  ASSERT_FALSE(s);
  EXPECT_FALSE(fs::exists(ws.path() / ".mossvane"));
}

}  // namespace
}  // namespace mossvane
