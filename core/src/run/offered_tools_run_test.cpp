// What a whole run sends as its tools: only tools this build can run, and
// nothing held behind a LoadTools that no body answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;

class OneMcpTool final : public RunToolSources {
 public:
  std::vector<Json> mcp_tool_definitions(const ToolContext&, bool) override {
    return {Json{{"type", "function"},
                 {"function",
                  {{"name", "mcp__docs__search"},
                   {"description", "Search the docs."},
                   {"parameters", {{"type", "object"}, {"properties", Json::object()}}}}}}};
  }
};

std::vector<std::string> sent_tools(const testing::ModelRequest& request) {
  std::vector<std::string> out;
  const Json body = request.json();
  for (const Json& tool : body.at("tools")) out.push_back(tool.at("function").at("name").get<std::string>());
  return out;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

RunResult run_with(testing::ScriptedModelServer& server, const testing::TempDir& dir,
                   std::shared_ptr<const ToolRegistry> registry) {
  AgentRunRequest r;
  r.provider = std::make_shared<ChatCompletionsProvider>("custom", server.chat_base_url(), "sk-test", "m",
                                                         std::nullopt, ReasoningEffort::Auto);
  r.prompt = "hello";
  r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
  r.context.tool_registry = std::move(registry);
  r.services.tool_sources = std::make_shared<OneMcpTool>();
  r.timings.tick = 20ms;
  return start_agent_run(std::move(r), std::make_shared<testing::RecordingSink>());
}

TEST(OfferedToolsInARun, OnlyToolsWithABodyAndNothingBehindAnUnansweredLoadTools) {
  ::unsetenv("MOSSVANE_LAZY_TOOLS");  // deferred loading on
  testing::TempDir dir;
  testing::ScriptedModelServer server;
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, nullptr);
  const std::vector<std::string> names = sent_tools(server.requests().at(0));
  for (std::string_view name : {"Read", "Verify", "CiWatch", "AskUser", "mcp__docs__search"})
    EXPECT_TRUE(has(names, name)) << name;
  for (std::string_view name : {"LoadTools", "MissionClaim", "MemoryRemember", "MossvanePrepare"})
    EXPECT_FALSE(has(names, name)) << name;

  // Once LoadTools can be answered the deferred cut holds the rest back again.
  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  ASSERT_TRUE(registry->register_body(
      "LoadTools", [](const Json&, const ToolContext&) { return ToolResult::success("unlocked"); }));
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, registry);
  const std::vector<std::string> cut = sent_tools(server.requests().at(1));
  EXPECT_TRUE(has(cut, "LoadTools"));
  EXPECT_FALSE(has(cut, "CiWatch"));
  EXPECT_FALSE(has(cut, "mcp__docs__search"));
}

}  // namespace
}  // namespace mossvane
