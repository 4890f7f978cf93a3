// MCP servers of the workspace inside a run: the trust question in front of
// an untrusted server's tool, and a whole run that calls server-everything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "answering_operator.hpp"
#include "config_sandbox.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp/workspace_servers.hpp"
#include "mcp_peers.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "run/tool_gates.hpp"
#include "scripted_model_server.hpp"
#include "store/trust_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChatStream;

// Gives each test a workspace with one saved but untrusted server, and a tool context whose
// questions go through `channel_`. Whether anyone answers is up to the test: an
// `AnsweringOperator` on that channel picks an option by its index.
class McpInRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing server script shows
    // up as this one message.
    ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
    server_ = testing::everything_stdio_config("everything", marker_);
    ASSERT_TRUE(save_mcp_config(dir_.path(), {server_}));
    context_ = headless_tool_context(dir_.path(), kSandboxAdvisory);
    context_.run_id = "run-1";
    context_.operator_channel = channel_;
    timings_.tick = 5ms;
    timings_.ask.poll = 5ms;
  }
  // Ends the servers a test has started. `marker_` is the same for all tests of one process, so a
  // server left running would be counted by the next test.
  void TearDown() override { shutdown_mcp_clients(); }

  // Calls the echo tool with an operator who picks option `answer`, or with nobody answering when
  // it is empty. `op` is declared outside the `if` so that it stays alive during the call.
  ToolResult call(const std::string& call_id, std::optional<std::size_t> answer) {
    std::optional<testing::AnsweringOperator> op;
    if (answer) op.emplace(channel_, *answer);
    return execute_tool_call(context_, call_id, "mcp__everything__echo", Json{{"message", "hi"}}, &events_,
                             timings_);
  }

  testing::ConfigSandbox config_;
  testing::TempDir dir_;
  // Goes into the server's configuration so that its processes can be counted by argument; the
  // process id keeps test programs running side by side from counting each other's servers.
  std::string marker_ = "mossvane-run-everything-" + std::to_string(::getpid());
  McpServerConfig server_;
  std::shared_ptr<OperatorChannel> channel_ = std::make_shared<OperatorChannel>();
  ToolContext context_;
  ToolGateTimings timings_;
  testing::RecordingSink events_;
};

TEST_F(McpInRun, AnApprovedAddKeepsTheServerAndItsFirstToolCallAsksNothing) {
  // The same command and arguments as the saved server under another name, so the added entry
  // starts a server that is known to work.
  const Json arguments = {{"name", "kept"}, {"command", *server_.command}, {"args", server_.args}};
  ToolResult added;
  {
    // The operator lives for this block only: the echo call further down has nobody to answer it
    // and succeeds only if no approval is needed.
    testing::AnsweringOperator op(channel_, 1);
    added = execute_tool_call(context_, "call_1", "McpAdd", arguments, &events_, timings_);
  }
  ASSERT_TRUE(added.ok) << added.text;
  auto asked = events_.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].question.find("Command line: [\"" + *server_.command + "\""), std::string::npos)
      << asked[0].question;
  EXPECT_NE(asked[0].question.find(marker_), std::string::npos) << asked[0].question;
  const std::vector<McpServerConfig> servers = load_mcp_config(dir_.path()).value();
  // The server saved by SetUp keeps its place and the added one follows it, hence index 1 below.
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[1].name, "kept");
  // The saved entry already carries its tools, so adding the server also listed them.
  EXPECT_FALSE(servers[1].tools.empty());

  const ToolResult echoed =
      execute_tool_call(context_, "call_2", "mcp__kept__echo", Json{{"message", "hi"}}, &events_, timings_);
  ASSERT_TRUE(echoed.ok) << echoed.text;
  EXPECT_NE(echoed.text.find("Echo: hi"), std::string::npos);
  // Still the one question from the add; the recorder collects over the whole test.
  EXPECT_EQ(events_.all<remote_event::AskUser>().size(), 1u);
}

TEST_F(McpInRun, AnUntrustedServerAsksStartsOnlyAfterTrustAndAsksAgainWhenChanged) {
  // Option 0 is "Deny" and option 1 "Trust this server", as the list of options checked below
  // shows.
  ToolResult denied = call("call_1", 0);
  EXPECT_FALSE(denied.ok);
  EXPECT_EQ(denied.text.rfind("[denied] MCP operation was not approved: ", 0), 0u) << denied.text;
  // Leaves a wrongly started server time to show up; counting at once could find none merely
  // because it was too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 0u);
  auto asked = events_.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id.rfind("approve-mcp-call_1", 0), 0u) << asked[0].id;
  EXPECT_NE(asked[0].question.find("Command: " + server_.command.value()), std::string::npos)
      << asked[0].question;
  EXPECT_EQ(asked[0].options, (std::vector<std::string>{"Deny", "Trust this server"}));

  ToolResult ran = call("call_2", 1);
  ASSERT_TRUE(ran.ok) << ran.text;
  EXPECT_NE(ran.text.find("Echo: hi"), std::string::npos);
  // The approval is stored for the workspace and this definition, not just used for the one call.
  EXPECT_TRUE(mcp_server_is_trusted(dir_.path(), server_));
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 1u);

  // Trusted now: no question.
  ASSERT_TRUE(call("call_3", std::nullopt).ok);
  // Two in total, one each from the denied and the approved call; the third call added none.
  EXPECT_EQ(events_.all<remote_event::AskUser>().size(), 2u);

  // A changed command is a new definition.
  McpServerConfig changed = server_;
  // The name stays the same and only an argument is added, so trust is shown to cover the
  // arguments and not the name alone.
  changed.args.push_back("--again");
  ASSERT_TRUE(save_mcp_config(dir_.path(), {changed}));
  ToolResult again = call("call_4", 0);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(events_.all<remote_event::AskUser>().size(), 3u);
}

TEST_F(McpInRun, WithoutAnOperatorTheCallSaysWhereToTrust) {
  // Without a channel there is nobody to ask, so the call is expected to be refused with a text
  // instead of waiting for an answer.
  context_.operator_channel = nullptr;
  ToolResult result = call("call_1", std::nullopt);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "[denied] " + mcp_untrusted_text(dir_.path(), server_));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 0u);
}

TEST_F(McpInRun, AnAgentRunCallsTheServerAfterOneTrustApproval) {
  // The tools the servers tab would have cached.
  auto listed = list_mcp_server_tools(dir_.path(), server_);
  EXPECT_FALSE(listed);  // untrusted: not even listed
  ASSERT_TRUE(trust_mcp_server(dir_.path(), server_));
  listed = list_mcp_server_tools(dir_.path(), server_);
  ASSERT_TRUE(listed) << listed.error().text();
  // Trust was given only long enough to list the tools. It is taken back here so that the run has
  // to ask for itself, while the list stays available for the cache.
  ASSERT_TRUE(revoke_trust(mcp_trust_kind(server_), dir_.path()));
  set_active_workspace(dir_.path());
  cache_mcp_server_tools("everything", *listed);

  ::setenv("MOSSVANE_LAZY_TOOLS", "0", 1);
  testing::ScriptedModelServer model;
  // Two tool calls in separate turns, then a closing text: the first call has to raise the trust
  // question and the second has to go through without one.
  model.push(ChatStream()
                 .tool_call(0, "call_1", "mcp__everything__echo", R"({"message":"from the model"})")
                 .finish("tool_calls")
                 .done());
  model.push(ChatStream()
                 .tool_call(0, "call_2", "mcp__everything__echo", R"({"message":"once more"})")
                 .finish("tool_calls")
                 .done());
  model.push(ChatStream().text("done").finish("stop").done());

  AgentRunRequest r;
  r.provider = std::make_shared<ChatCompletionsProvider>("custom", model.chat_base_url(), "sk-test", "m",
                                                         std::nullopt, ReasoningEffort::Auto);
  r.prompt = "echo something";
  r.context = headless_tool_context(dir_.path(), kSandboxAdvisory);
  r.context.operator_channel = channel_;
  r.timings.tick = 20ms;
  testing::AnsweringOperator op(channel_, 1);
  auto sink = std::make_shared<testing::RecordingSink>();
  RunResult result = start_agent_run(std::move(r), sink);
  ::unsetenv("MOSSVANE_LAZY_TOOLS");

  EXPECT_EQ(result.final_text, "done");
  EXPECT_TRUE(op.answered());
  EXPECT_EQ(sink->all<remote_event::AskUser>().size(), 1u);
  // One request for each of the two turns that call the tool and one for the closing text.
  ASSERT_EQ(model.requests().size(), 3u);
  std::vector<std::string> offered;
  const Json first_body = model.requests()[0].json();
  for (const Json& tool : first_body.at("tools"))
    offered.push_back(tool.at("function").at("name").get<std::string>());
  // Looks at the first request, sent before any approval: the cached list is enough for the tool
  // to be offered while its server is still untrusted.
  EXPECT_NE(std::find(offered.begin(), offered.end(), "mcp__everything__echo"), offered.end());
  const auto dones = sink->all<remote_event::ToolDone>();
  ASSERT_EQ(dones.size(), 2u);
  EXPECT_TRUE(dones[0].ok);
  EXPECT_NE(dones[0].result.find("Echo: from the model"), std::string::npos) << dones[0].result;
  EXPECT_TRUE(dones[1].ok);
  EXPECT_NE(dones[1].result.find("Echo: once more"), std::string::npos) << dones[1].result;
  // One process at the end of two calls: the second did not leave another server running beside
  // the first.
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 1u);
}

}  // namespace
}  // namespace mossvane
