// Project extension tools inside runs: what every model request offers, the
// operator's question before an untrusted or risky extension command, the
// trust record, the MCP path against server-everything, and a mission run in
// a worktree that uses its operator's extensions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answering_operator.hpp"
#include "config_sandbox.hpp"
#include "extensions/agent_tools.hpp"
#include "extensions/share_pack.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp/workspace_servers.hpp"
#include "mcp_peers.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "run/tool_gates.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChatStream;

// The tests rely on exact pieces of this text: one run swaps "Touches the marker." with sed,
// others find and replace "touch ran-marker". `echo` fixes its arguments in the action and
// `echo_any` leaves them out, which is the difference the MCP test measures.
const std::string kKitManifest = R"({"id": "kit", "name": "Kit", "tools": [
  {"name": "run", "description": "Touches the marker.",
   "action": {"type": "run-command", "command": "touch ran-marker"}},
  {"name": "clean", "description": "Cleans the build.",
   "action": {"type": "run-command", "command": "rm -rf build"}},
  {"name": "where", "description": "Says where it runs.",
   "action": {"type": "run-command", "command": "pwd > where.txt"}},
  {"name": "echo", "description": "Echoes a fixed text.",
   "action": {"type": "invoke-mcp", "server": "everything", "tool": "echo",
              "arguments": {"message": "from the action"}}},
  {"name": "echo_any", "description": "Echoes what it is given.",
   "action": {"type": "invoke-mcp", "server": "everything", "tool": "echo"}}]})";

std::vector<std::string> offered_names(const Json& body) {
  std::vector<std::string> names;
  for (const Json& tool : body.at("tools"))
    names.push_back(tool.at("function").at("name").get<std::string>());
  return names;
}

// Matches the whole name, case included, and returns a copy, so the result stays valid once the
// request body is gone.
std::optional<Json> offered_tool(const Json& body, const std::string& name) {
  for (const Json& tool : body.at("tools")) {
    if (tool.at("function").at("name") == name) return tool;
  }
  return std::nullopt;
}

bool offers_prefix(const Json& body, std::string_view prefix) {
  for (const std::string& name : offered_names(body)) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Two paths share this fixture. `call` sends one tool call through the gates with `context_` and
// records in `events_`; `run_request` prepares a whole run with a context of its own. Both use the
// same project folder and the same operator channel, so trust given on one path can matter to the
// other.
class ExtensionToolsInRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Symbolic links are resolved once here, because later checks compare this path as text with
    // the paths shown in questions and refusals.
    root_ = fs::canonical(dir_.path());
    dir_.write(".mossvane/extensions/kit/extension.json", kKitManifest);
    context_ = headless_tool_context(root_, kSandboxAdvisory);
    context_.run_id = "run-1";
    context_.operator_channel = channel_;
    // Short polling steps keep the waits for an answer from slowing down the tests.
    timings_.tick = 5ms;
    timings_.ask.poll = 5ms;
  }
  void TearDown() override { shutdown_mcp_clients(); }

  fs::path kit() const { return root_ / ".mossvane/extensions/kit"; }

  // One call through the run's gates; `answer` is the option a stand-in
  // operator picks for the first question, none for no operator thread.
  ToolResult call(const std::string& call_id, const std::string& tool, std::optional<std::size_t> answer,
                  const Json& arguments = Json::object()) {
    // The operator has to exist before the call, which blocks on its question. It is destroyed
    // only after the result has been made, so it can answer for the whole length of the call.
    std::optional<testing::AnsweringOperator> op;
    if (answer) op.emplace(channel_, *answer);
    return execute_tool_call(context_, call_id, tool, arguments, &events_, timings_);
  }

  // A running total over the test, since `events_` is never cleared. Questions asked inside a
  // whole run go to that run's own sink and are not counted here.
  std::size_t questions() const { return events_.all<remote_event::AskUser>().size(); }

  // The context is built afresh, so changes a test makes to `context_`, such as full access or
  // plan mode, do not carry over. The channel is shared, which lets an operator on `channel_`
  // answer the run.
  AgentRunRequest run_request(const testing::ScriptedModelServer& model) {
    AgentRunRequest r;
    r.provider = std::make_shared<ChatCompletionsProvider>("custom", model.chat_base_url(), "sk-test", "m",
                                                           std::nullopt, ReasoningEffort::Auto);
    r.prompt = "use the kit";
    r.context = headless_tool_context(root_, kSandboxAdvisory);
    r.context.operator_channel = channel_;
    r.timings.tick = 20ms;
    return r;
  }

  // Declared first, so it is set up before the other members and torn down after them.
  testing::ConfigSandbox config_;
  testing::TempDir dir_;
  fs::path root_;
  std::shared_ptr<OperatorChannel> channel_ = std::make_shared<OperatorChannel>();
  ToolContext context_;
  ToolGateTimings timings_;
  testing::RecordingSink events_;
};

TEST_F(ExtensionToolsInRun, EveryRequestOffersTheExactDefinitionAsTheManifestNowStands) {
  testing::ScriptedModelServer model;
  // The model's first reply edits the manifest through Bash while the run is going on. The path
  // goes into the JSON unescaped, so it must hold no quotes or backslashes.
  const std::string edit = R"({"command": "sed -i 's/Touches the marker./Touches the marker twice./' )" +
                           (kit() / "extension.json").string() + R"("})";
  model.push(ChatStream().tool_call(0, "call_1", "Bash", edit).finish("tool_calls").done());
  model.push(ChatStream().text("done").finish("stop").done());
  auto sink = std::make_shared<testing::RecordingSink>();
  RunResult result = start_agent_run(run_request(model), sink);
  EXPECT_EQ(result.final_text, "done");
  // The end-of-run reflection asks again after these two.
  ASSERT_GE(model.requests().size(), 2u);

  // The offered name is built as `ext__`, the extension id, `__` and the tool name, and the
  // manifest's description gets a suffix naming the extension. A run-command tool takes no
  // arguments, so its parameters are an empty object schema.
  const Json expected = parse_json(R"json({"type": "function", "function": {"name": "ext__kit__run",
      "description": "Touches the marker. (project extension `kit`)",
      "parameters": {"type": "object", "properties": {}}}})json")
                            .value();
  const Json first = model.requests()[0].json();
  const std::optional<Json> offered = offered_tool(first, "ext__kit__run");
  ASSERT_TRUE(offered) << first.at("tools").dump();
  // Comparing the serialised text also catches an extra or missing key, which checks on single
  // fields would let through.
  EXPECT_EQ(offered->dump(), expected.dump());
  for (const char* name : {"ext__kit__clean", "ext__kit__where", "ext__kit__echo", "ext__kit__echo_any"}) {
    EXPECT_TRUE(offered_tool(first, name)) << name;
  }
  // The second request was made after the sed command ran, so the new description shows that the
  // manifest is read again during a run and not just at its start.
  const std::optional<Json> edited = offered_tool(model.requests()[1].json(), "ext__kit__run");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->at("function").at("description"), "Touches the marker twice. (project extension `kit`)");
}

TEST_F(ExtensionToolsInRun, PlanModeDropsCommandToolsAndDelegatedRunsGetNone) {
  testing::ScriptedModelServer model;
  model.push(ChatStream().text("planned").finish("stop").done());
  AgentRunRequest plan = run_request(model);
  plan.context.plan_mode = true;
  start_agent_run(std::move(plan), std::make_shared<testing::RecordingSink>());
  // Exactly one request: the plan run adds no reflection call after its answer. The delegated
  // run's request is therefore at index 1 below.
  ASSERT_EQ(model.requests().size(), 1u);
  const Json planned = model.requests()[0].json();
  // The MCP tools stay on offer in plan mode even though echo does not look read-only. That
  // refusal comes when the tool is called, as the MCP test shows.
  EXPECT_TRUE(offered_tool(planned, "ext__kit__echo"));
  EXPECT_TRUE(offered_tool(planned, "ext__kit__echo_any"));
  EXPECT_FALSE(offered_tool(planned, "ext__kit__run"));
  EXPECT_FALSE(offered_tool(planned, "ext__kit__clean"));

  model.push(ChatStream().text("delegated").finish("stop").done());
  // This run enters the turn loop directly and not through `start_agent_run`, so the HTTP client,
  // log, sink, call id holder and first user message are all supplied by hand.
  TurnLoopInput in;
  in.label = "delegate:Scout";
  in.can_delegate = false;
  in.provider = std::make_shared<ChatCompletionsProvider>("custom", model.chat_base_url(), "sk-test", "m",
                                                          std::nullopt, ReasoningEffort::Auto);
  in.http = std::make_shared<const HttpClient>(HttpClient::create().value());
  in.log = open_agent_log(root_);
  in.sink = std::make_shared<testing::RecordingSink>();
  in.context = headless_tool_context(root_, kSandboxAdvisory);
  in.context.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>();
  in.messages.emplace_back().value.emplace<api_message::User>(api_message::User{"look"});
  in.prompt = "look";
  in.timings.tick = 20ms;
  RunResult delegated = run_turn_loop(std::move(in));
  EXPECT_EQ(delegated.final_text, "delegated");
  ASSERT_EQ(model.requests().size(), 2u);
  // Checks the prefix and not the kit's names, so an extension tool of any name would fail the
  // test.
  EXPECT_FALSE(offers_prefix(model.requests()[1].json(), "ext__"));
}

// Answers are option indexes: 0 denies, 1 allows once and 2 trusts the extension. The marker file
// is the evidence, since it exists only if the command really ran.
TEST_F(ExtensionToolsInRun, AnUntrustedCommandAsksAndOnlyAnAllowedOneRuns) {
  ToolResult denied = call("call_1", "ext__kit__run", 0);
  EXPECT_FALSE(denied.ok);
  // `rfind` with position 0 can match only at the very start, so this is a starts-with test that
  // leaves the rest of the message free.
  EXPECT_EQ(denied.text.rfind("[denied] The operator declined the command of the project extension `kit`", 0),
            0u)
      << denied.text;
  EXPECT_FALSE(fs::exists(root_ / "ran-marker"));
  auto asked = events_.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  // The `approve-ext-` prefix marks the trust question. The shell gate's question for a risky
  // command uses `approve-` followed directly by the call id.
  EXPECT_TRUE(asked[0].id.starts_with("approve-ext-call_1")) << asked[0].id;
  // The order matters as much as the wording, because operators answer by index.
  EXPECT_EQ(asked[0].options, (std::vector<std::string>{"Deny", "Allow once", "Trust this extension"}));
  EXPECT_NE(asked[0].question.find("`kit`"), std::string::npos) << asked[0].question;
  EXPECT_NE(asked[0].question.find(kit().string()), std::string::npos) << asked[0].question;
  EXPECT_NE(asked[0].question.find("$ touch ran-marker"), std::string::npos) << asked[0].question;

  // In a whole run: allowed once, the command runs, and asks again later.
  testing::ScriptedModelServer model;
  model.push(ChatStream().tool_call(0, "call_2", "ext__kit__run", "{}").finish("tool_calls").done());
  model.push(ChatStream().text("touched").finish("stop").done());
  auto sink = std::make_shared<testing::RecordingSink>();
  {
    // The inner block ends this operator before the next `call` puts another one on the same
    // channel.
    testing::AnsweringOperator op(channel_, 1);
    RunResult result = start_agent_run(run_request(model), sink);
    EXPECT_EQ(result.final_text, "touched");
    EXPECT_TRUE(op.answered());
  }
  EXPECT_TRUE(fs::exists(root_ / "ran-marker"));
  const auto dones = sink->all<remote_event::ToolDone>();
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_TRUE(dones[0].ok) << dones[0].result;
  // The marker is removed so that the next check speaks only for the call that follows.
  fs::remove(root_ / "ran-marker");
  // Allowing once left no trust behind: a denial can take effect only if the question was asked
  // again.
  EXPECT_FALSE(call("call_3", "ext__kit__run", 0).ok);
  EXPECT_FALSE(fs::exists(root_ / "ran-marker"));

  // Without an operator it is refused with the way to trust it.
  context_.operator_channel = nullptr;
  ToolResult alone = call("call_4", "ext__kit__run", std::nullopt);
  EXPECT_FALSE(alone.ok);
  EXPECT_NE(alone.text.find("mossvane-headless ext-trust " + kit().string()), std::string::npos)
      << alone.text;
  EXPECT_FALSE(fs::exists(root_ / "ran-marker"));
}

// Full access grants the agent's own work, not the repository's code: an
// untrusted extension command still asks, and with nobody to ask it is
// refused; a trust answer is recorded and a changed manifest asks again.
TEST_F(ExtensionToolsInRun, FullAccessStillNeedsTheTrustAnswer) {
  context_.full_access = true;
  EXPECT_FALSE(call("call_1", "ext__kit__run", 0).ok);
  EXPECT_EQ(questions(), 1u);
  EXPECT_FALSE(fs::exists(root_ / "ran-marker"));

  context_.operator_channel = nullptr;
  const ToolResult alone = call("call_2", "ext__kit__run", std::nullopt);
  EXPECT_FALSE(alone.ok);
  EXPECT_NE(alone.text.find("mossvane-headless ext-trust"), std::string::npos) << alone.text;
  EXPECT_FALSE(fs::exists(root_ / "ran-marker"));

  context_.operator_channel = channel_;
  // Option 2 does two things: it runs this command now and records the trust that the next call
  // relies on.
  ASSERT_TRUE(call("call_3", "ext__kit__run", 2).ok);
  EXPECT_TRUE(fs::exists(root_ / "ran-marker"));
  // One question for the denial and one for the trust answer. The call without an operator was
  // refused without adding any.
  EXPECT_EQ(questions(), 2u);
  fs::remove(root_ / "ran-marker");
  // No operator is waiting here, so success can only come from the recorded trust.
  EXPECT_TRUE(call("call_4", "ext__kit__run", std::nullopt).ok);
  EXPECT_EQ(questions(), 2u);

  std::string edited = kKitManifest;
  // 16 is the length of "touch ran-marker". Folder, id and tool name stay the same, so the changed
  // command alone is enough to bring the question back.
  edited.replace(edited.find("touch ran-marker"), 16, "touch other-mark");
  dir_.write(".mossvane/extensions/kit/extension.json", edited);
  EXPECT_FALSE(call("call_5", "ext__kit__run", 0).ok);
  EXPECT_EQ(questions(), 3u);
  EXPECT_FALSE(fs::exists(root_ / "other-mark"));
}

TEST_F(ExtensionToolsInRun, ATrustedExtensionMeetsTheShellGateOfBash) {
  // The folder is there so that its survival or removal shows whether `rm -rf build` ran.
  fs::create_directories(root_ / "build");
  ASSERT_TRUE(call("call_1", "ext__kit__run", 2).ok);
  EXPECT_TRUE(fs::exists(root_ / "ran-marker"));
  EXPECT_EQ(questions(), 1u);

  // Trusted now: a plain command runs unasked.
  fs::remove(root_ / "ran-marker");
  // Makes sure command approval is switched on; otherwise the unasked run below would prove
  // nothing about trust.
  ASSERT_TRUE(context_.command_approval);
  ASSERT_TRUE(call("call_2", "ext__kit__run", std::nullopt).ok);
  EXPECT_TRUE(fs::exists(root_ / "ran-marker"));
  EXPECT_EQ(questions(), 1u);

  // A risky one asks as Bash does.
  ToolResult refused = call("call_3", "ext__kit__clean", 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.rfind("[denied] The operator declined this command", 0), 0u) << refused.text;
  EXPECT_TRUE(fs::exists(root_ / "build"));
  auto asked = events_.all<remote_event::AskUser>();
  ASSERT_EQ(asked.size(), 2u);
  // The id lacks the `ext-` part, so this is the shell gate's question and not a second trust
  // question.
  EXPECT_TRUE(asked[1].id.starts_with("approve-call_3")) << asked[1].id;
  EXPECT_NE(asked[1].question.find("$ rm -rf build"), std::string::npos) << asked[1].question;

  // An allowlisted one runs.
  ASSERT_TRUE(remember_allowed_command(root_, command_allowlist_key("rm -rf build")));
  ToolResult cleaned = call("call_4", "ext__kit__clean", std::nullopt);
  ASSERT_TRUE(cleaned.ok) << cleaned.text;
  EXPECT_FALSE(fs::exists(root_ / "build"));
  EXPECT_EQ(questions(), 2u);
}

TEST_F(ExtensionToolsInRun, AManifestEditedDuringTheQuestionRunsTheApprovedCommandAndAsksAgain) {
  // A hand-written operator is needed because the manifest must change after the question opens
  // and before it is answered. It polls up to 4000 times at 5 ms, about 20 seconds, and then gives
  // up.
  std::thread op([&] {
    for (int i = 0; i < 4000; ++i) {
      if (std::optional<std::string> id = channel_->open_question()) {
        std::string edited = kKitManifest;
        edited.replace(edited.find("touch ran-marker"), 16, "touch new-marker");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the answer lets the call go on.
        std::ofstream(kit() / "extension.json", std::ios::trunc) << edited;
        channel_->answer(OperatorAnswer{*id, "", 2});
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  ToolResult ran = call("call_1", "ext__kit__run", std::nullopt);
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the whole process.
  op.join();
  ASSERT_TRUE(ran.ok) << ran.text;
  EXPECT_TRUE(fs::exists(root_ / "ran-marker"));
  EXPECT_FALSE(fs::exists(root_ / "new-marker"));

  // The trust covered the manifest that was shown, not the edited one.
  EXPECT_FALSE(call("call_2", "ext__kit__run", 0).ok);
  EXPECT_EQ(questions(), 2u);
  EXPECT_FALSE(fs::exists(root_ / "new-marker"));
}

TEST_F(ExtensionToolsInRun, McpToolsGoToServerEverythingWithTheRightArguments) {
  ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
  // The process id keeps the marker apart from other test processes, so counting processes by this
  // argument finds only this test's server.
  const std::string marker = "mossvane-ext-everything-" + std::to_string(::getpid());
  const McpServerConfig server = testing::everything_stdio_config("everything", marker);
  ASSERT_TRUE(save_mcp_config(root_, {server}));

  // The server's own trust question comes first.
  ToolResult untrusted = call("call_1", "ext__kit__echo", 0);
  EXPECT_FALSE(untrusted.ok);
  EXPECT_EQ(untrusted.text.rfind("[denied] MCP operation was not approved", 0), 0u) << untrusted.text;
  // The refusal came before any server process was started.
  EXPECT_EQ(testing::count_processes_with_arg(marker), 0u);
  ASSERT_TRUE(trust_mcp_server(root_, server));

  // The arguments fixed in the action win over those the model sent.
  ToolResult fixed = call("call_2", "ext__kit__echo", std::nullopt, Json{{"message", "from the model"}});
  ASSERT_TRUE(fixed.ok) << fixed.text;
  EXPECT_NE(fixed.text.find("Echo: from the action"), std::string::npos) << fixed.text;
  ToolResult given = call("call_3", "ext__kit__echo_any", std::nullopt, Json{{"message", "from the model"}});
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_NE(given.text.find("Echo: from the model"), std::string::npos) << given.text;
  // Neither: an empty object goes, which the server refuses for its
  // missing message.
  ToolResult neither = call("call_4", "ext__kit__echo_any", std::nullopt, Json::array({"x"}));
  EXPECT_FALSE(neither.ok);
  EXPECT_NE(neither.text.find("message"), std::string::npos) << neither.text;

  // echo is no read-shaped verb: plan mode and read+web refuse it unsent.
  ASSERT_FALSE(mcp_tool_looks_read_only("mcp__everything__echo", ""));
  context_.plan_mode = true;
  EXPECT_EQ(
      call("call_5", "ext__kit__echo", std::nullopt).text,
      "[error] Refused: ext__kit__echo (MCP proxy) looks mutating and is blocked in plan (read-only) mode.");
  // Reset so that the next refusals come from the tool posture alone.
  context_.plan_mode = false;
  context_.tool_posture = ToolPosture::ReadWeb;
  EXPECT_EQ(call("call_6", "ext__kit__echo", std::nullopt).text,
            "[error] Refused: this agent's tool posture (read+web) does not permit mutating MCP tools.");
  EXPECT_EQ(call("call_7", "ext__kit__run", std::nullopt).text,
            "[error] Refused: this agent's tool posture (read+web) does not permit ext__kit__run.");
  // Only the server's trust question was ever asked. The kit itself was never trusted, yet its MCP
  // tools raised no question of their own, and the plan mode and posture refusals came without
  // asking.
  EXPECT_EQ(questions(), 1u);
}

TEST_F(ExtensionToolsInRun, OnlyTheExactNameOfAProjectToolIsFound) {
  const std::optional<fs::path> global = global_extensions_dir();
  ASSERT_TRUE(global);
  fs::create_directories(*global / "glob");
  std::ofstream(*global / "glob/extension.json") << R"({"id": "glob", "name": "Glob", "tools": [
    {"name": "run", "description": "Global.", "action": {"type": "run-command", "command": "touch g"}}]})";
  for (const char* name : {"EXT__kit__run", "ext__glob__run"}) {
    // The operator stands ready to allow, so a name that was wrongly matched would run and leave
    // its file. The refusal must therefore come from the lookup.
    ToolResult result = call("call_x", name, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find("Unknown tool: " + std::string(name)), std::string::npos) << result.text;
  }
  EXPECT_EQ(questions(), 0u);
  EXPECT_FALSE(fs::exists(root_ / "g"));
}

// Two roots are set apart: the extension and its trust belong to the project folder, while the
// command's working directory is the worktree.
TEST_F(ExtensionToolsInRun, AWorktreeRunUsesTheProjectsExtensionAndRunsInTheWorktree) {
  testing::TempDir worktree_dir;
  const fs::path worktree = fs::canonical(worktree_dir.path());
  ASSERT_TRUE(trust_extension_folder(kit()));
  context_.workspace_root = worktree;
  context_.brain_root = root_;
  ToolResult ran = call("call_1", "ext__kit__where", std::nullopt);
  ASSERT_TRUE(ran.ok) << ran.text;
  // The command writes to a relative path, so both the file's place and its content show the
  // working directory. The newline is the one `pwd` prints.
  EXPECT_EQ(worktree_dir.read("where.txt"), worktree.string() + "\n");
  EXPECT_FALSE(fs::exists(root_ / "where.txt"));
  EXPECT_EQ(questions(), 0u);
}

}  // namespace
}  // namespace mossvane
