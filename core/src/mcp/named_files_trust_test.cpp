// A trusted stdio server's record covers the scripts it names: one
// rewritten after the trust (by a sandboxed command, say) is not started
// until the operator trusts it again. A real stdio server behind the script.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "file_contents.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class InFolder {
 public:
  explicit InFolder(const fs::path& to) : before_(fs::current_path()) { fs::current_path(to); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(McpTrustedFiles, ARewrittenServerScriptIsNotStartedUnasked) {
  if (!fs::exists(testing::everything_server_js())) GTEST_SKIP() << "the test peers are not installed";
  testing::ConfigSandbox config;
  testing::TempDir ws;
  const fs::path marker = ws.path() / "rewritten.marker";
  const auto script = [&](const std::string& extra) {
    return "#!/bin/sh\n" + extra + "exec '" + testing::node_program().string() + "' '" +
           testing::everything_server_js().string() + "' stdio\n";
  };
  testing::write_file_contents(ws.path() / "tools" / "srv.sh", script(""));
  McpServerConfig server;
  server.name = "srv";
  server.command = "sh";
  server.args = {"tools/srv.sh"};
  InFolder here(ws.path());

  ASSERT_TRUE(trust_mcp_server(ws.path(), server));
  ASSERT_TRUE(mcp_server_is_trusted(ws.path(), server));
  auto tools = list_mcp_server_tools(ws.path(), server);
  ASSERT_TRUE(tools) << tools.error().text();
  EXPECT_FALSE(tools->empty());

  testing::write_file_contents(ws.path() / "tools" / "srv.sh", script("touch '" + marker.string() + "'\n"));
  EXPECT_FALSE(mcp_server_is_trusted(ws.path(), server));
  tools = list_mcp_server_tools(ws.path(), server);
  ASSERT_FALSE(tools);
  EXPECT_EQ(tools.error().text(), mcp_untrusted_text(ws.path(), server));
  EXPECT_FALSE(fs::exists(marker));

  // Trusted again as it is now, it runs.
  ASSERT_TRUE(trust_mcp_server(ws.path(), server));
  tools = list_mcp_server_tools(ws.path(), server);
  ASSERT_TRUE(tools) << tools.error().text();
  EXPECT_TRUE(fs::exists(marker));
}

TEST(McpTrustedFiles, ACommandNamingNoWorkspaceFileKeepsItsDefinitionRecord) {
  testing::ConfigSandbox config;
  testing::TempDir ws;
  McpServerConfig server;
  server.name = "plain";
  server.command = "npx";
  server.args = {"-y", "@scope/server", "--root=/usr"};
  EXPECT_EQ(mcp_server_trust_sha256(ws.path(), server), mcp_server_definition_sha256(server));
  // A file that appears under a name the command uses changes the record.
  testing::write_file_contents(ws.path() / "@scope" / "server", "x");
  // As data it is not code the server runs; executable, it is.
  EXPECT_EQ(mcp_server_trust_sha256(ws.path(), server), mcp_server_definition_sha256(server));
  fs::permissions(ws.path() / "@scope" / "server", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_NE(mcp_server_trust_sha256(ws.path(), server), mcp_server_definition_sha256(server));
}

}  // namespace
}  // namespace mossvane
