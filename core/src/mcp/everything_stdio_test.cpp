// The manager and bridge against the real server-everything over stdio.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/json.hpp"
#include "config_sandbox.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every test starts with one stdio server configured and trusted in a fresh temporary directory,
// and ends with the clients shut down and the limits put back. The tests count server processes by
// looking for marker_ among process arguments.
class EverythingStdioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
    saved_ = mcp_limits();
    config_ = testing::everything_stdio_config("everything", marker_);
    // The child gets MOSSVANE_PROBE with whatever MOSSVANE_PROBE_SOURCE holds in this process.
    // MOSSVANE_NOT_PASSED is set as well but named nowhere in the config, so it must not reach the
    // server.
    config_.env = {{"MOSSVANE_PROBE", "${env:MOSSVANE_PROBE_SOURCE}"}};
    ::setenv("MOSSVANE_PROBE_SOURCE", "from-the-parent", 1);
    ::setenv("MOSSVANE_NOT_PASSED", "secret-ish", 1);
    ASSERT_TRUE(save_mcp_config(dir_.path(), {config_}));
    // Trust is given for config_ as saved, so every change to config_, such as its env, has to
    // come before these two steps.
    ASSERT_TRUE(trust_mcp_server(dir_.path(), config_));
  }
  void TearDown() override {
    // All tests in one run share the same marker, so a server left alive here would be counted by
    // the next test.
    shutdown_mcp_clients();
    set_mcp_limits(saved_);
    ::unsetenv("MOSSVANE_PROBE_SOURCE");
    ::unsetenv("MOSSVANE_NOT_PASSED");
  }
  McpOutcome call(const std::string& tool, const Json& arguments, const std::atomic<bool>* cancel = nullptr) {
    // The middle part of the tool name is the server name given in SetUp; the two must stay equal.
    return call_mcp_tool(dir_.path(), "mcp__everything__" + tool, arguments, cancel);
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  // The process id keeps test runs going on at the same time from counting each other's servers.
  std::string marker_ = "mossvane-everything-" + std::to_string(::getpid());
  McpServerConfig config_;
  McpLimits saved_;
};

TEST_F(EverythingStdioTest, CallsToolsAndKeepsOneProcess) {
  const McpOutcome echo = call("echo", {{"message", "hello there"}});
  ASSERT_TRUE(echo.ok) << echo.text;
  EXPECT_EQ(echo.text, "Echo: hello there");

  const McpOutcome sum = call("get-sum", {{"a", 2}, {"b", 40}});
  ASSERT_TRUE(sum.ok) << sum.text;
  EXPECT_NE(sum.text.find("42"), std::string::npos) << sum.text;

  // Image items add nothing to the text.
  const McpOutcome image = call("get-tiny-image", Json::object());
  ASSERT_TRUE(image.ok) << image.text;
  // A PNG in base64 starts with iVBOR, so its absence shows that the image data was left out,
  // while the next check shows that the other text was kept.
  EXPECT_EQ(image.text.find("iVBOR"), std::string::npos);
  EXPECT_FALSE(image.text.empty());

  // Three calls were made, so a count of one proves that the client is reused.
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 1u);
  EXPECT_TRUE(mcp_client_manager().process_ids.contains({dir_.path(), "everything"}));
}

TEST_F(EverythingStdioTest, TheServerSeesOnlyTheFixedVariablesAndItsOwn) {
  const McpOutcome env = call("get-env", Json::object());
  ASSERT_TRUE(env.ok) << env.text;
  const Json seen = parse_json(env.text).value();
  Json expected = Json::object();
  // Names unset in this process are left out of the expected map as well, so the test does not
  // depend on the machine it runs on.
  for (std::string_view name : mcp_inherited_env_names()) {
    if (const char* value = std::getenv(std::string(name).c_str())) expected[std::string(name)] = value;
  }
  expected["MOSSVANE_PROBE"] = "from-the-parent";
  std::map<std::string, std::string> got, want;
  for (auto& [k, v] : seen.items()) got[k] = v.get<std::string>();
  for (auto& [k, v] : expected.items()) want[k] = v.get<std::string>();
  // Besides, the mark by which what the server starts is found and ended.
  EXPECT_EQ(got["MOSSVANE_MCP_SERVER_ID"].size(), 36u);
  got.erase("MOSSVANE_MCP_SERVER_ID");
  // Comparing whole maps also catches a variable too many, such as MOSSVANE_NOT_PASSED.
  EXPECT_EQ(got, want);
}

TEST_F(EverythingStdioTest, ALongToolIsCutByTheDeadlineAndByStop) {
  ASSERT_TRUE(call("echo", {{"message", "warm"}}).ok);  // node's start-up is not what is timed
  McpLimits limits = saved_;
  limits.request_timeout = 1000ms;
  limits.tick = 50ms;
  set_mcp_limits(limits);
  const Json slow = {{"duration", 30}, {"steps", 3}};
  auto start = std::chrono::steady_clock::now();
  const McpOutcome timed_out = call("trigger-long-running-operation", slow);
  EXPECT_FALSE(timed_out.ok);
  // server-everything writes a start-up line on its standard error.
  EXPECT_EQ(timed_out.text.rfind("MCP 'tools/call' timed out", 0), 0u) << timed_out;
  // The tool was asked to run for 30 seconds, so an answer within 5 can only come from the 1000 ms
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  start = std::chrono::steady_clock::now();
  const McpOutcome cancelled = call("trigger-long-running-operation", slow, &cancel);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(cancelled, McpOutcome::failure(std::string(kMcpCancelledText)));
  // Stop comes after about 300 ms and the request limit is 1000 ms, so ending below 800 ms shows
  // that the stop ended the call and not the deadline.
  EXPECT_LT(waited, 800ms);

  // The abandoned replies are skipped by the next request.
  const McpOutcome echo = call("echo", {{"message", "after"}});
  EXPECT_EQ(echo, McpOutcome::success("Echo: after"));
}

// Both threads find no running client and race to start one. Each writes only its own outcome,
// read after the joins, so no lock is needed.
TEST_F(EverythingStdioTest, TwoFirstCallsAtOnceLeaveOneProcess) {
  McpOutcome a, b;
  std::thread first([&] { a = call("echo", {{"message", "a"}}); });
  std::thread second([&] { b = call("echo", {{"message", "b"}}); });
  first.join();
  second.join();
  EXPECT_EQ(a, McpOutcome::success("Echo: a"));
  EXPECT_EQ(b, McpOutcome::success("Echo: b"));
  EXPECT_EQ(testing::wait_for_process_count(marker_, 1), 1u);
}

TEST_F(EverythingStdioTest, ListingUsesAPrivateProcessThatEnds) {
  auto tools = list_mcp_server_tools(dir_.path(), config_);
  ASSERT_TRUE(tools) << tools.error().text();
  std::vector<std::string> names;
  for (const McpServerTool& tool : *tools) {
    EXPECT_EQ(tool.server, "everything");
    names.push_back(tool.name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "get-sum"), names.end());
  // Listing must leave no entry in the manager, and its own process must be gone afterwards.
  EXPECT_FALSE(mcp_client_manager().process_ids.contains({dir_.path(), "everything"}));
  EXPECT_EQ(testing::wait_for_process_count(marker_, 0), 0u);
}

TEST(McpToolList, ParsesDefinitionsLeniently) {
  const Json result = parse_json(R"({"tools":[{"description":"no name"},
      {"name":"a","description":7},
      {"name":"b","description":"B","inputSchema":null},
      {"name":"a","inputSchema":{"type":"object","required":["x"]}}]})")
                          .value();
  const std::vector<McpServerTool> tools = parse_mcp_tool_list(result, "srv");
  // Of four entries the nameless one is dropped, and the second "a" is kept as a duplicate, which
  // leaves three.
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0], (McpServerTool{"srv", "a", "", Json{{"type", "object"}}}));
  // An inputSchema of null stays null, whereas a missing one, as in the first "a", becomes an
  // object schema.
  EXPECT_EQ(tools[1], (McpServerTool{"srv", "b", "B", Json()}));
  EXPECT_EQ(tools[2].input_schema, parse_json(R"({"type":"object","required":["x"]})").value());
  EXPECT_TRUE(parse_mcp_tool_list(parse_json(R"({"tools":{}})").value(), "srv").empty());
}

}  // namespace
}  // namespace mossvane
