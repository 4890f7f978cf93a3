// The MCP administration tools against real servers: server-everything
// over stdio and the SDK's OAuth example over HTTP.
#include "tools/product/mcp_admin.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"
#include "tools/product/dispatcher.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(BuildMcpServerConfig, ReadsTheServerArguments) {
  auto both = build_mcp_server_config(
      Json{{"name", " docs "}, {"url", " https://x.test/mcp "}, {"command", "node"}, {"transport", "stdio"}});
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_EQ(both->name, "docs");
  EXPECT_EQ(both->transport, McpTransport::Http);
  EXPECT_EQ(both->url, "https://x.test/mcp");
  EXPECT_EQ(both->command, "node");
  EXPECT_TRUE(both->enabled);
  EXPECT_TRUE(both->tools.empty());

  auto stdio = build_mcp_server_config(Json{{"name", "s"},
                                            {"command", "srv"},
                                            {"transport", "sse"},
                                            {"args", Json::array({" a ", 3, "", nullptr})},
                                            {"env", Json{{"B", "2"}, {"N", 5}, {"A", "1"}}}});
  ASSERT_TRUE(stdio) << stdio.error().text();
  EXPECT_EQ(stdio->transport, McpTransport::Stdio);
  EXPECT_EQ(stdio->args, (std::vector<std::string>{" a ", ""}));
  EXPECT_EQ(stdio->env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
  EXPECT_FALSE(stdio->url.has_value());

  struct Row {
    Json arguments;
    std::string error;
  };
  const std::vector<Row> rows = {
      {Json{{"command", "x"}}, "missing 'name'"},
      {Json{{"name", "x"}, {"transport", " HTTP "}, {"command", "y"}}, "http MCP server needs a 'url'"},
      {Json{{"name", "x"}}, "stdio MCP server needs a 'command'"},
      {Json{{"name", "x"}, {"command", "  "}}, "stdio MCP server needs a 'command'"},
  };
  for (const Row& row : rows) {
    auto built = build_mcp_server_config(row.arguments);
    ASSERT_FALSE(built) << row.arguments.dump();
    EXPECT_EQ(built.error().text(), row.error) << row.arguments.dump();
  }
}

TEST(McpLines, ListAndProbeLinesAreCutAndRedacted) {
  McpServerConfig http;
  http.name = "remote";
  http.transport = McpTransport::Http;
  http.url = "https://example.test/" + std::string(80, 'p');
  http.command = "ignored";
  McpServerConfig stdio;
  stdio.name = "local";
  stdio.command = "node";
  stdio.args = {"server.js"};
  stdio.enabled = false;
  McpServerConfig bare;
  bare.name = "bare";
  EXPECT_EQ(mcp_server_list_lines({http, stdio, bare}),
            (std::vector<std::string>{"- remote [enabled] https://example.test/" + std::string(39, 'p'),
                                      "- local [disabled] node", "- bare [enabled] "}));

  const std::string secret = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  const std::vector<std::string> lines =
      mcp_probe_tool_lines({McpServerTool{"s", "echo", std::string(70, 'd'), nullptr},
                            McpServerTool{"s", "leak", "key " + secret, nullptr}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "- echo \u2014 " + std::string(60, 'd'));
  EXPECT_EQ(lines[1].find(secret), std::string::npos) << lines[1];
}

class McpAdmin : public ::testing::Test {
 protected:
  void TearDown() override { shutdown_mcp_clients(); }

  ToolResult call(const std::string& name, const Json& arguments) {
    return dispatch_product_tool(name, arguments, context_);
  }
  std::string file_bytes() const { return dir_.read(".mossvane/mcp.json"); }
  ino_t file_inode() const {
    struct stat st {};
    ::stat(mcp_config_path(dir_.path()).c_str(), &st);
    return st.st_ino;
  }
  static McpServerConfig server(const std::string& name, const std::string& command) {
    McpServerConfig config;
    config.name = name;
    config.command = command;
    return config;
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  ToolContext context_ = headless_tool_context(dir_.path(), kSandboxAdvisory);
};

TEST_F(McpAdmin, ProbeAndAddServerEverythingOverStdio) {
  ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
  const std::string marker = "mossvane-admin-everything-" + std::to_string(::getpid());
  const McpServerConfig everything = testing::everything_stdio_config("everything", marker);
  Json arguments = {{"name", "everything"}, {"command", *everything.command}, {"args", everything.args}};
  ASSERT_TRUE(
      save_mcp_config(dir_.path(), {server("first", "a"), server("everything", "old"), server("last", "b")}));

  // Not yet approved: nothing starts.
  const ToolResult untrusted = call("McpProbe", arguments);
  EXPECT_FALSE(untrusted.ok);
  EXPECT_NE(untrusted.text.find("is not trusted"), std::string::npos) << untrusted.text;
  EXPECT_EQ(testing::count_processes_with_arg(marker), 0u);

  // What the operator's approval records.
  ASSERT_TRUE(trust_mcp_server(dir_.path(), build_mcp_server_config(arguments).value()));
  const std::string before = file_bytes();
  const ToolResult probe = call("McpProbe", arguments);
  ASSERT_TRUE(probe.ok) << probe.text;
  EXPECT_TRUE(probe.text.starts_with("MCP server 'everything' exposes ")) << probe.text;
  EXPECT_NE(probe.text.find("\n- echo \u2014 "), std::string::npos) << probe.text;
  EXPECT_EQ(file_bytes(), before);

  for (int round = 0; round < 2; ++round) {
    const ToolResult added = call("McpAdd", arguments);
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_NE(
        added.text.find("to .mossvane/mcp.json; its tools load on the next run as mcp__everything__<tool>."),
        std::string::npos)
        << added.text;
  }
  const std::vector<McpServerConfig> servers = load_mcp_config(dir_.path()).value();
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].name, "first");
  EXPECT_EQ(servers[1].name, "last");
  EXPECT_EQ(servers[2].name, "everything");
  EXPECT_EQ(servers[2].command, everything.command);
  EXPECT_TRUE(servers[2].enabled);
  ASSERT_FALSE(servers[2].tools.empty());
  const auto echo = std::find_if(servers[2].tools.begin(), servers[2].tools.end(),
                                 [](const CachedMcpTool& t) { return t.name == "echo"; });
  ASSERT_NE(echo, servers[2].tools.end());
  EXPECT_TRUE(echo->input_schema.is_object());
  EXPECT_NE(call("McpAdd", arguments).text.find("(" + std::to_string(servers[2].tools.size()) + " tools)"),
            std::string::npos);
  // The probes started private processes and stopped them again.
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);
}

TEST_F(McpAdmin, AddOfAnOAuthServerSavesItWithoutToolsAndNamesWhatItAdvertises) {
  ASSERT_TRUE(fs::exists(testing::sdk_server_example_js("simpleStreamableHttp.js")))
      << "run scripts/install-deps";
  testing::SdkOAuthServer peer;
  ASSERT_TRUE(peer.ready());
  const Json arguments = {{"name", "demo"}, {"url", *peer.config("demo").url}};

  const ToolResult probe = call("McpProbe", arguments);
  ASSERT_TRUE(probe.ok) << probe.text;
  EXPECT_TRUE(
      probe.text.starts_with("MCP server 'demo' requires browser OAuth advertised by the server (scopes "))
      << probe.text;
  EXPECT_FALSE(fs::exists(mcp_config_path(dir_.path())));

  const ToolResult added = call("McpAdd", arguments);
  ASSERT_TRUE(added.ok) << added.text;
  EXPECT_NE(added.text.find("scopes mcp:tools; dynamic registration"), std::string::npos) << added.text;
  EXPECT_TRUE(added.text.starts_with("Added MCP server 'demo' to .mossvane/mcp.json (requires browser OAuth"))
      << added.text;
  EXPECT_TRUE(added.text.ends_with("). Tools load after the operator Connect / Sign in.")) << added.text;
  const std::vector<McpServerConfig> servers = load_mcp_config(dir_.path()).value();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].transport, McpTransport::Http);
  EXPECT_TRUE(servers[0].tools.empty());
}

TEST_F(McpAdmin, FailuresAndUnknownNamesLeaveTheFileAsItWas) {
  ASSERT_TRUE(
      save_mcp_config(dir_.path(), {server("twice", "a"), server("Keep", "k"), server("twice", "b")}));
  const std::string before = file_bytes();
  const ino_t inode = file_inode();

  const Json cannot_start = {{"name", "broken"}, {"command", (dir_ / "no-such-program").string()}};
  ASSERT_TRUE(trust_mcp_server(dir_.path(), build_mcp_server_config(cannot_start).value()));
  const ToolResult failed = call("McpAdd", cannot_start);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.text.empty());
  EXPECT_EQ(call("McpDisable", Json{{"name", "ghost"}}).text, "No MCP server named 'ghost'.");
  EXPECT_EQ(call("McpEnable", Json{{"name", "keep"}}).text, "No MCP server named 'keep'.");
  EXPECT_EQ(call("McpRemove", Json{{"name", "ghost"}}).text, "No MCP server named 'ghost'.");
  EXPECT_EQ(call("McpEnable", Json{{"name", " "}}).text, "McpEnable: missing name");
  EXPECT_EQ(call("McpDisable", Json::object()).text, "McpDisable: missing name");
  EXPECT_EQ(call("McpRemove", Json::object()).text, "McpRemove: missing name");
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(file_inode(), inode);

  EXPECT_EQ(call("McpList", Json::object()).text,
            "- twice [enabled] a\n- Keep [enabled] k\n- twice [enabled] b");
  EXPECT_EQ(call("McpDisable", Json{{"name", "Keep"}}).text, "MCP server 'Keep' disabled.");
  EXPECT_EQ(call("McpEnable", Json{{"name", "Keep"}}).text, "MCP server 'Keep' enabled.");
  EXPECT_EQ(file_bytes(), before);  // every other field unchanged
  EXPECT_EQ(call("McpRemove", Json{{"name", "twice"}}).text,
            "Removed MCP server 'twice' from .mossvane/mcp.json.");
  EXPECT_EQ(call("McpList", Json::object()).text, "- Keep [enabled] k");
  EXPECT_EQ(fs::status(mcp_config_path(dir_.path())).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(call("McpRemove", Json{{"name", "Keep"}}).text,
            "Removed MCP server 'Keep' from .mossvane/mcp.json.");
  EXPECT_EQ(call("McpList", Json::object()).text, "No MCP servers configured for this workspace.");
}

}  // namespace
}  // namespace mossvane
