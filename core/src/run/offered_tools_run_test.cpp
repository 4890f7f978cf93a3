// What a whole run sends as its tools: only tools this build can run, and
// nothing held behind a LoadTools that no body answers.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "brain/campaign.hpp"
#include "config_sandbox.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tool_registries.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/github/github_tools.hpp"
#include "tools/mod.hpp"
#include "tools/verify/verify_tool.hpp"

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
                   std::shared_ptr<const ToolRegistry> registry,
                   std::shared_ptr<RunToolSources> sources = std::make_shared<OneMcpTool>()) {
  AgentRunRequest r;
  r.provider = std::make_shared<ChatCompletionsProvider>("custom", server.chat_base_url(), "sk-test", "m",
                                                         std::nullopt, ReasoningEffort::Auto);
  r.prompt = "hello";
  r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
  r.context.tool_registry = std::move(registry);
  r.services.tool_sources = std::move(sources);
  r.timings.tick = 20ms;
  return start_agent_run(std::move(r), std::make_shared<testing::RecordingSink>());
}

TEST(OfferedToolsInARun, OnlyToolsWithABodyAndNothingBehindAnUnansweredLoadTools) {
  ::unsetenv("MOSSVANE_LAZY_TOOLS");  // deferred loading on
  testing::TempDir dir;
  testing::ScriptedModelServer server;
  // A build without a LoadTools body: the deferred tools it can run are
  // offered at once rather than hidden behind a tool nothing answers.
  auto partial = std::make_shared<ToolRegistry>();
  register_reading_tool_bodies(*partial);
  register_verify_tool_body(*partial);
  register_github_tool_bodies(*partial);
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, partial);
  const std::vector<std::string> names = sent_tools(server.requests().at(0));
  for (std::string_view name : {"Read", "Verify", "CiWatch", "AskUser", "mcp__docs__search"})
    EXPECT_TRUE(has(names, name)) << name;
  for (std::string_view name : {"LoadTools", "Dispatch", "MemoryRemember", "MossvanePrepare"})
    EXPECT_FALSE(has(names, name)) << name;

  // This build answers LoadTools, so the deferred cut holds the rest back.
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, nullptr);
  const std::vector<std::string> cut = sent_tools(server.requests().at(1));
  EXPECT_TRUE(has(cut, "LoadTools"));
  EXPECT_TRUE(has(cut, "MemoryRemember"));
  EXPECT_FALSE(has(cut, "MossvanePrepare"));  // the programs register it, not the core
  EXPECT_FALSE(has(cut, "CiWatch"));
  // The operator's MCP tools are not held back: nothing behind the cut
  // would tell the model they exist.
  EXPECT_TRUE(has(cut, "mcp__docs__search"));
}

TEST(OfferedToolsInARun, AnOpenCampaignUnlocksTheDeferredToolsFromTheFirstRequest) {
  ::unsetenv("MOSSVANE_LAZY_TOOLS");
  testing::TempDir dir;
  testing::ScriptedModelServer server;
  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  ASSERT_TRUE(registry->register_body(
      "LoadTools", [](const Json&, const ToolContext&) { return ToolResult::success("unlocked"); }));
  Campaign open;
  open.id = "qst_c1";
  open.title = "Uploads";
  open.status = CampaignState::Paused;
  ASSERT_TRUE(save_campaigns(dir.path(), {open}).has_value());
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, registry);
  const std::vector<std::string> unlocked = sent_tools(server.requests().at(0));
  EXPECT_TRUE(has(unlocked, "CiWatch"));
  EXPECT_TRUE(has(unlocked, "mcp__docs__search"));

  // Once every campaign is done or aborted the cut holds again.
  open.status = CampaignState::Done;
  Campaign aborted = open;
  aborted.id = "qst_c2";
  aborted.status = CampaignState::Aborted;
  ASSERT_TRUE(save_campaigns(dir.path(), {open, aborted}).has_value());
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, registry);
  const std::vector<std::string> cut = sent_tools(server.requests().at(1));
  EXPECT_FALSE(has(cut, "CiWatch"));
  EXPECT_TRUE(has(cut, "LoadTools"));
}

// A real server's tools, listed from the running program and cached in
// mcp.json, reach the model from the first request of the next run, with
// deferred loading on. A server the operator has not trusted yet is offered
// too: its first call asks for trust through the gate.
TEST(OfferedToolsInARun, TheToolsOfATrustedServerAreInTheNextRequest) {
  ::unsetenv("MOSSVANE_LAZY_TOOLS");
  ASSERT_TRUE(std::filesystem::exists(testing::everything_server_js())) << "run scripts/install-deps";
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  McpServerConfig trusted =
      testing::everything_stdio_config("loud", "mossvane-offered-" + std::to_string(::getpid()));
  McpServerConfig stranger = trusted;
  stranger.name = "stranger";
  ASSERT_TRUE(trust_mcp_server(dir.path(), trusted));
  auto listed = list_mcp_server_tools(dir.path(), trusted);
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_FALSE(listed->empty());
  for (const McpServerTool& tool : *listed) {
    trusted.tools.push_back(CachedMcpTool{tool.name, tool.description, tool.input_schema});
    stranger.tools.push_back(CachedMcpTool{tool.name, tool.description, tool.input_schema});
  }
  ASSERT_TRUE(save_mcp_config(dir.path(), {trusted, stranger}));
  ASSERT_TRUE(mcp_server_is_trusted(dir.path(), trusted));  // its cached tools are no part of the trust

  testing::ScriptedModelServer server;
  server.push(ChatStream().text("hi").finish("stop").done());
  run_with(server, dir, nullptr, std::make_shared<RunToolSources>());
  const std::vector<std::string> names = sent_tools(server.requests().at(0));
  EXPECT_TRUE(has(names, "LoadTools"));  // the deferred cut is on
  EXPECT_TRUE(has(names, "mcp__loud__echo"));
  EXPECT_TRUE(has(names, "mcp__stranger__echo"));
  // The definition carries the server's own description and schema.
  const Json body = server.requests().at(0).json();
  for (const Json& tool : body.at("tools")) {
    if (tool.at("function").at("name") != "mcp__loud__echo") continue;
    EXPECT_NE(tool.at("function").at("description").get<std::string>().find("cho"), std::string::npos);
    EXPECT_TRUE(tool.at("function").at("parameters").at("properties").contains("message"));
  }
  shutdown_mcp_clients();
}

// The texts of the last message of `request` (its user or tool content).
std::string last_message_text(const testing::ModelRequest& request) {
  const Json body = request.json();
  const Json& last = body.at("messages").back();
  return last.at("content").is_string() ? last.at("content").get<std::string>() : last.at("content").dump();
}

// A run that writes one file three times over (the third is refused as a
// repeat), then answers: the refusal and the wrap-up that follows name the
// mission and memory tools only when the registry can run them.
struct HarnessTexts {
  std::string repeat_refusal;
  std::string wrap_up;
};

HarnessTexts harness_texts(std::shared_ptr<const ToolRegistry> registry) {
  testing::TempDir dir;
  testing::ScriptedModelServer server;
  for (const char* id : {"c1", "c2", "c3"}) {
    server.push(ChatStream()
                    .tool_call(0, id, "Write", R"({"file_path":"a.txt","content":"x\n"})")
                    .finish("tool_calls")
                    .done());
  }
  server.push(ChatStream().text("Wrote a.txt.").finish("stop").done());
  server.push(ChatStream().text("Done.").finish("stop").done());
  run_with(server, dir, std::move(registry));
  EXPECT_EQ(server.requests().size(), 5u);
  if (server.requests().size() < 5) return {};
  return {last_message_text(server.requests()[3]), last_message_text(server.requests()[4])};
}

TEST(OfferedToolsInARun, HarnessTextsNameOnlyToolsTheModelIsOffered) {
  const HarnessTexts without = harness_texts(testing::registry_without_product_tools());
  EXPECT_NE(without.repeat_refusal.find("That is not progress. Try a different approach."), std::string::npos)
      << without.repeat_refusal;
  EXPECT_EQ(without.repeat_refusal.find("MissionTodos"), std::string::npos);
  EXPECT_TRUE(without.wrap_up.starts_with("Before we wrap up")) << without.wrap_up;
  EXPECT_NE(without.wrap_up.find("write the closeout"), std::string::npos);
  EXPECT_EQ(without.wrap_up.find("MemoryRemember"), std::string::npos);

  auto registry = testing::registry_without_product_tools();
  for (const char* name : {"MissionTodos", "MemoryRemember"}) {
    ASSERT_TRUE(registry->register_body(
        name, [](const Json&, const ToolContext&) { return ToolResult::success("ok"); }));
  }
  const HarnessTexts with = harness_texts(registry);
  EXPECT_NE(with.repeat_refusal.find("Tick the mission card with MissionTodos"), std::string::npos)
      << with.repeat_refusal;
  EXPECT_NE(with.wrap_up.find("with MemoryRemember"), std::string::npos) << with.wrap_up;
}

TEST(OfferedToolsInARun, ScopeNudgeNamesTheMemoryToolOnlyWhenItCanBeCalled) {
  for (std::uint32_t turn : {20u, 27u}) {
    const std::optional<std::string> with = scope_nudge(turn, 30, false, true);
    const std::optional<std::string> without = scope_nudge(turn, 30, false, false);
    ASSERT_TRUE(with && without);
    EXPECT_NE(with->find("MemoryRemember"), std::string::npos) << turn;
    EXPECT_EQ(without->find("MemoryRemember"), std::string::npos) << *without;
    EXPECT_NE(without->find("[scope check]"), std::string::npos);
  }
}

}  // namespace
}  // namespace mossvane
