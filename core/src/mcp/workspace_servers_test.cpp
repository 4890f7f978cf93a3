/*
 * Checks the active workspace and the two operations that depend on it, using the real
 * process-wide client manager and real files in temporary directories. Tests in one process share
 * that workspace, so the fixture saves it before a test and puts it back afterwards. Client
 * entries hold a fake handle that counts its release, and the file tests compare the mcp.json
 * contents before and after a call.
 */
#include "mcp/workspace_servers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mcp/config.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> tool_names(const std::vector<CachedMcpTool>& tools) {
  std::vector<std::string> out;
  for (const auto& tool : tools) out.push_back(tool.name);
  return out;
}

// Binary mode leaves line endings untranslated, so two reads compare byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Restores the process-wide workspace when a test ends.
class ActiveWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = active_workspace(); }
  void TearDown() override { set_active_workspace(saved_); }

 private:
  std::optional<fs::path> saved_;
};

TEST(ActiveWorkspaceStart, NoneBeforeAnyWorkspaceOpens) {
  // A fresh process, so no earlier test has set it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through its exit code: 0 when no workspace is set, 1 otherwise. The
  // "threadsafe" style starts the test binary again for the child instead of only forking, which
  // gives it untouched statics.
  EXPECT_EXIT(std::exit(active_workspace().has_value() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST_F(ActiveWorkspaceTest, SetReplaceAndClear) {
  set_active_workspace(fs::path("/srv/a"));
  EXPECT_EQ(active_workspace(), fs::path("/srv/a"));
  set_active_workspace(fs::path("/srv/b"));
  EXPECT_EQ(active_workspace(), fs::path("/srv/b"));
  set_active_workspace(std::nullopt);
  EXPECT_EQ(active_workspace(), std::nullopt);
}

// A stand-in client handle whose end of use is observable.
std::shared_ptr<McpStdioClient> tracked_client(int& ended) {
  static int storage = 0;
  // The pointer only has to be non-null and is not dereferenced in these tests. The deleter frees
  // nothing; it runs when the last owner lets go and raises the counter, so `ended` must outlive
  // every copy of the handle.
  return std::shared_ptr<McpStdioClient>(reinterpret_cast<McpStdioClient*>(&storage),
                                         [&ended](McpStdioClient*) { ++ended; });
}

TEST_F(ActiveWorkspaceTest, ForgetMcpClientRemovesBothEntriesOfTheActiveWorkspaceOnly) {
  McpClientManager& manager = mcp_client_manager();
  int ended_here = 0;
  int ended_other = 0;
  const McpClientKey here{"/srv/here", "files"};
  // Same server name under another workspace: only the path half of the key tells the two entries
  // apart.
  const McpClientKey other_root{"/srv/other", "files"};
  {
    std::lock_guard lock(manager.clients.mutex);
    manager.clients.entries[here] = tracked_client(ended_here);
    manager.clients.entries[other_root] = tracked_client(ended_other);
  }
  {
    std::lock_guard lock(manager.process_ids.mutex);
    manager.process_ids.entries[here] = 4242;
    manager.process_ids.entries[other_root] = 4343;
  }

  // With no workspace there is no key to build, so even a matching name removes nothing.
  set_active_workspace(std::nullopt);
  forget_mcp_client("files");
  EXPECT_TRUE(manager.clients.contains(here));

  set_active_workspace(fs::path("/srv/here"));
  forget_mcp_client("other-server");
  EXPECT_TRUE(manager.clients.contains(here));

  forget_mcp_client("files");
  EXPECT_FALSE(manager.clients.contains(here));
  EXPECT_FALSE(manager.process_ids.contains(here));
  // The table held the only reference, so removing the entry ends the client at once; another
  // remaining owner would have left this at 0.
  EXPECT_EQ(ended_here, 1);
  EXPECT_TRUE(manager.clients.contains(other_root));
  EXPECT_TRUE(manager.process_ids.contains(other_root));
  EXPECT_EQ(ended_other, 0);

  // The manager outlives this test but `ended_other` does not, so the entry whose deleter refers
  // to it has to go before the test returns.
  manager.clients.remove(other_root);
  manager.process_ids.remove(other_root);
  EXPECT_EQ(ended_other, 1);
}

McpServerConfig server(std::string name, std::vector<CachedMcpTool> tools = {}) {
  McpServerConfig s;
  s.name = std::move(name);
  s.command = "node";
  s.args = {"server.js"};
  s.tools = std::move(tools);
  return s;
}

TEST_F(ActiveWorkspaceTest, CacheMcpServerToolsUpdatesTheFirstServerOfThatName) {
  testing::TempDir dir;
  // The two entries named "dup" show that only the first is updated, and "alpha" shows that a
  // server before the match keeps its tools.
  const std::vector<McpServerConfig> before = {
      server("alpha", {CachedMcpTool{"old", "", Json()}}),
      server("dup", {CachedMcpTool{"old1", "d", Json()}}),
      server("dup", {CachedMcpTool{"old2", "d", Json()}}),
  };
  ASSERT_TRUE(save_mcp_config(dir.path(), before));
  set_active_workspace(dir.path());

  const std::vector<McpServerTool> listed = {
      {"dup", "read_file", "Reads a file", Json{{"type", "object"}, {"properties", Json::object()}}},
      {"dup", "list", "", Json()},
  };
  cache_mcp_server_tools("dup", listed);

  auto after = load_mcp_config(dir.path());
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ(tool_names((*after)[0].tools), (std::vector<std::string>{"old"}));
  ASSERT_EQ((*after)[1].tools.size(), 2u);
  EXPECT_EQ((*after)[1].tools[0].name, "read_file");
  EXPECT_EQ((*after)[1].tools[0].description, "Reads a file");
  EXPECT_EQ((*after)[1].tools[0].input_schema, listed[0].input_schema);
  EXPECT_EQ((*after)[1].tools[1].name, "list");
  EXPECT_EQ(tool_names((*after)[2].tools), (std::vector<std::string>{"old2"}));
  // The rest of the updated entry has to survive the rewrite, here its command.
  EXPECT_EQ((*after)[1].command, std::optional<std::string>("node"));
}

TEST_F(ActiveWorkspaceTest, CacheMcpServerToolsWritesNothingWhenItCannotApply) {
  testing::TempDir dir;
  ASSERT_TRUE(save_mcp_config(dir.path(), {server("alpha")}));
  const fs::path file = mcp_config_path(dir.path());
  const std::string original = read_file(file);
  const std::vector<McpServerTool> listed = {{"alpha", "t", "", Json()}};

  set_active_workspace(std::nullopt);
  cache_mcp_server_tools("alpha", listed);
  EXPECT_EQ(read_file(file), original);

  set_active_workspace(dir.path());
  cache_mcp_server_tools("Alpha", listed);  // names compare exactly
  EXPECT_EQ(read_file(file), original);

  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the next call reads it.
  std::ofstream(file, std::ios::trunc) << "{ not json";
  cache_mcp_server_tools("alpha", listed);
  EXPECT_EQ(read_file(file), "{ not json");

  // A workspace without an mcp.json must not gain one through a failed update.
  testing::TempDir empty;
  set_active_workspace(empty.path());
  cache_mcp_server_tools("alpha", listed);
  EXPECT_FALSE(fs::exists(mcp_config_path(empty.path())));
}

}  // namespace
}  // namespace mossvane
