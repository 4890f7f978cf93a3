#include "run/copilot/session_run.hpp"

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "answering_operator.hpp"
#include "config_sandbox.hpp"
#include "fake_copilot.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_secrets.hpp"
#include "recording_sink.hpp"
#include "run/copilot/mcp_servers.hpp"
#include "run/copilot/permissions.hpp"
#include "run/copilot/session_text.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace am = api_message;
namespace re = remote_event;
using std::chrono::milliseconds;
using testing::FakeCopilot;

// Records like `RecordingSink` and lets a test act on each event as it comes.
class CollectSink final : public testing::RecordingSink {
 public:
  std::function<void(const RemoteEvent&)> on_event;
  void emit(RemoteEvent event) override {
    const RemoteEvent seen = event;
    RecordingSink::emit(std::move(event));
    if (on_event) on_event(seen);
  }
};

class CopilotSessionRun : public ::testing::Test {
 protected:
  CopilotRunRequest request() {
    CopilotRunRequest r;
    r.client.program = fake_.program().string();
    r.model = "gpt-5.4";
    r.system_prompt = "You help with this project.";
    r.history = {am::System{"old system"}, am::User{"earlier"}, am::Assistant{"before", {}}};
    r.prompt = "Clean the build folder";
    r.context.workspace_root = workspace_.path();
    r.context.brain_root = workspace_.path();
    r.context.operator_channel = channel_;
    r.context.sandbox_mode = kSandboxOff;
    r.sink = sink_;
    r.timings.abort_timeout = milliseconds(10'000);
    return r;
  }

  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const RemoteEvent& e : sink_->events()) out.emplace_back(e.kind_name());
    return out;
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir workspace_;
  FakeCopilot fake_;
  std::shared_ptr<OperatorChannel> channel_ = std::make_shared<OperatorChannel>();
  std::shared_ptr<CollectSink> sink_ = std::make_shared<CollectSink>();
};

class CommandApproval : public CopilotSessionRun, public ::testing::WithParamInterface<bool> {};

TEST_P(CommandApproval, WholeSessionWithACommandTheOperatorAnswers) {
  const bool approve = GetParam();
  fake_.set_scenario(Json{
      {"turns",
       Json::array({Json::array({
           FakeCopilot::event("assistant.usage",
                              Json{{"inputTokens", 10}, {"outputTokens", 5}, {"model", "gpt-5.4"}}),
           FakeCopilot::permission(Json{{"kind", "shell"}, {"command", "rm -r build"}}),
           FakeCopilot::event("tool.execution_start", Json{{"toolCallId", "t1"},
                                                           {"toolName", "bash"},
                                                           {"arguments", Json{{"command", "rm -r build"}}}}),
           FakeCopilot::event("tool.execution_complete",
                              Json{{"toolCallId", "t1"},
                                   {"success", approve},
                                   {"result", Json{{"content", approve ? "removed" : "refused"}}}}),
           FakeCopilot::delta("Cleaned"),
           FakeCopilot::delta(" up."),
           FakeCopilot::event("assistant.message", Json{{"content", "Cleaned up."}}),
           FakeCopilot::idle(),
       })})}});
  testing::AnsweringOperator op(channel_, approve ? 1 : 0);
  CopilotRunRequest r = request();
  r.attached_files_context = "<file path=\"notes.md\">x</file>";
  r.image_count = 1;
  const CopilotRunResult result = run_copilot_session(r);

  const std::vector<re::AskUser> asked = sink_->all<re::AskUser>();
  ASSERT_EQ(asked.size(), 1u);
  const std::string question_id = asked[0].id;
  EXPECT_EQ(question_id.rfind("copilot-permission-", 0), 0u) << question_id;
  const std::vector<ApiMessage> handed_back = {am::User{"earlier"}, am::Assistant{"before", {}},
                                               am::User{"Clean the build folder"},
                                               am::Assistant{"Cleaned up.", {}}};
  const std::vector<RemoteEvent> expected = {
      re::ModelSelected{"gpt-5.4"},
      re::Usage{10, 5, 15, std::nullopt, 0, 0},
      re::AskUser{question_id,
                  "Approve this Copilot command? It deletes files.\n\n$ rm -r build",
                  {"Deny", "Allow once"},
                  false,
                  std::nullopt},
      re::AskResolved{question_id},
      re::ToolStart{"t1", "bash", R"(bash {"command":"rm -r build"})"},
      re::ToolDone{"t1", approve, approve ? "removed" : "refused"},
      re::Text{"Cleaned"},
      re::Text{" up."},
      re::History{handed_back},
      re::End{"EndTurn"},
  };
  EXPECT_EQ(sink_->events(), expected);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "Cleaned up.");
  EXPECT_EQ(result.messages, handed_back);

  // What the agent was told.
  const std::vector<Json> answers = fake_.responses();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["result"]["kind"], approve ? "approved" : "denied");
  const std::vector<Json> creates = fake_.received_of("session.create");
  ASSERT_EQ(creates.size(), 1u);
  const Json& params = creates[0]["params"];
  EXPECT_EQ(params["model"], "gpt-5.4");
  EXPECT_EQ(params["workingDirectory"], workspace_.path().string());
  EXPECT_EQ(params["systemMessage"]["content"], copilot_system_message("You help with this project."));
  EXPECT_EQ(params["requestPermission"], true);
  EXPECT_FALSE(params.contains("mcpServers"));
  const std::vector<Json> sends = fake_.received_of("session.send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["params"]["sessionId"], "sess-1");
  EXPECT_EQ(sends[0]["params"]["prompt"],
            copilot_prompt_text(r.history, r.prompt, r.attached_files_context, 1));
  EXPECT_EQ(fake_.received_of("session.destroy").size(), 1u);
  EXPECT_TRUE(fake_.received_of("session.abort").empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, CommandApproval, ::testing::Values(true, false), [](const auto& info) {
  return info.param ? std::string("approve") : std::string("deny");
});

TEST_F(CopilotSessionRun, CancelMidTurnAbortsAndKeepsWhatArrived) {
  fake_.set_scenario(
      Json{{"turns", Json::array({Json::array({FakeCopilot::delta("partial"), FakeCopilot::wait_abort()})})},
           {"abort", Json::array({FakeCopilot::delta(" tail")})}});
  CopilotRunRequest r = request();
  r.context.cancel_flag = make_shared_flag();
  sink_->on_event = [flag = r.context.cancel_flag](const RemoteEvent& e) {
    if (const auto* text = e.get_if<re::Text>(); text != nullptr && text->text == "partial")
      flag->store(true);
  };
  const CopilotRunResult result = run_copilot_session(r);

  const std::vector<ApiMessage> handed_back = {am::User{"earlier"}, am::Assistant{"before", {}},
                                               am::User{"Clean the build folder"},
                                               am::Assistant{"partial tail", {}}};
  const std::vector<RemoteEvent> expected = {re::Text{"partial"}, re::Text{" tail"}, re::History{handed_back},
                                             re::End{"cancelled"}};
  EXPECT_EQ(sink_->events(), expected);
  EXPECT_EQ(result.stop_reason, "cancelled");
  const std::vector<Json> aborts = fake_.received_of("session.abort");
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(aborts[0]["params"], (Json{{"sessionId", "sess-1"}}));
}

TEST_F(CopilotSessionRun, CancelWhileAQuestionIsOpenRefusesAndAborts) {
  fake_.set_scenario(Json{
      {"turns", Json::array({Json::array({FakeCopilot::permission(Json{{"kind", "write"}, {"path", "a.txt"}}),
                                          FakeCopilot::wait_abort()})})}});
  CopilotRunRequest r = request();
  r.context.cancel_flag = make_shared_flag();
  sink_->on_event = [flag = r.context.cancel_flag](const RemoteEvent& e) {
    if (e.is<re::AskUser>()) flag->store(true);
  };
  const CopilotRunResult result = run_copilot_session(r);
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"AskUser", "AskResolved", "History", "End"}));
  const std::vector<Json> answers = fake_.responses();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["result"]["kind"], "denied");
  EXPECT_EQ(fake_.received_of("session.abort").size(), 1u);
}

TEST_F(CopilotSessionRun, ABurstBeforeTheTurnEndsIsNotLost) {
  Json steps = Json::array();
  std::string all;
  for (int i = 0; i < 400; ++i) {
    const std::string piece = "w" + std::to_string(i) + " ";
    steps.push_back(FakeCopilot::delta(piece));
    all += piece;
  }
  steps.push_back(FakeCopilot::idle());
  fake_.set_scenario(Json{{"turns", Json::array({steps})}});
  const CopilotRunResult result = run_copilot_session(request());

  const std::vector<re::Text> texts = sink_->all<re::Text>();
  ASSERT_EQ(texts.size(), 400u);
  for (int i = 0; i < 400; ++i)
    EXPECT_EQ(texts[static_cast<std::size_t>(i)].text, "w" + std::to_string(i) + " ");
  EXPECT_EQ(result.final_text, all);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(kinds().back(), "End");
}

struct BrokenAgentCase {
  const char* name;
  Json steps;
  std::vector<std::string> error_parts;
};

class BrokenAgent : public CopilotSessionRun, public ::testing::WithParamInterface<BrokenAgentCase> {};

TEST_P(BrokenAgent, ReportsAnErrorThenHistoryAndEnd) {
  fake_.set_scenario(Json{{"turns", Json::array({GetParam().steps})}});
  const CopilotRunResult result = run_copilot_session(request());
  EXPECT_EQ(kinds(), (std::vector<std::string>{"Text", "Error", "History", "End"}));
  const std::vector<re::Error> errors = sink_->all<re::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.rfind("Copilot run failed: ", 0), 0u) << errors[0].text;
  for (const std::string& part : GetParam().error_parts) {
    EXPECT_NE(errors[0].text.find(part), std::string::npos) << errors[0].text;
  }
  EXPECT_EQ(result.stop_reason, "copilot-run-error");
  EXPECT_EQ(result.final_text, "half");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenAgent,
    ::testing::Values(BrokenAgentCase{"bad_framing",
                                      Json::array({FakeCopilot::delta("half"),
                                                   FakeCopilot::raw("Content-Length: nope\r\n\r\n"),
                                                   FakeCopilot::wait_abort()}),
                                      {"invalid Content-Length \"nope\""}},
                      BrokenAgentCase{
                          "exit_mid_message",
                          Json::array({FakeCopilot::delta("half"),
                                       FakeCopilot::raw("Content-Length: 80\r\n\r\n{\"jsonrpc\":"),
                                       Json{{"stderr", "copilot: lost the token\n"}},
                                       FakeCopilot::exit_with(1)}),
                          {"middle of a message", "exited with status 1", "copilot: lost the token"}},
                      BrokenAgentCase{"exit_between_messages",
                                      Json::array({FakeCopilot::delta("half"), FakeCopilot::exit_with(0)}),
                                      {"the agent closed the connection", "exited with status 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopilotSessionRun, ATurnThatNeverEndsTimesOut) {
  fake_.set_scenario(
      Json{{"turns", Json::array({Json::array({FakeCopilot::delta("half"), FakeCopilot::wait_abort()})})}});
  CopilotRunRequest r = request();
  r.timings.turn_timeout = milliseconds(300);
  const CopilotRunResult result = run_copilot_session(r);
  EXPECT_EQ(result.stop_reason, "copilot-run-error");
  const std::vector<re::Error> errors = sink_->all<re::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Copilot run failed: the session did not finish its turn within 300 ms");
  EXPECT_EQ(kinds().back(), "End");
}

TEST_F(CopilotSessionRun, StartAndSessionFailuresEndWithoutHistory) {
  struct Case {
    Json scenario;
    std::string program;
    std::string error;
    std::string stop_reason;
  };
  const std::vector<Case> cases = {
      {Json{{"ping", "exit"}}, "",
       "Copilot SDK failed to start: the agent closed the connection (the agent exited with status 3): "
       "copilot: not "
       "signed in",
       "copilot-start-error"},
      {Json::object(), (workspace_.path() / "no-such-agent").string(),
       "Copilot SDK failed to start: the Copilot command-line agent \"" +
           (workspace_.path() / "no-such-agent").string() +
           "\" was not found (install it, or set its path in the settings)",
       "copilot-start-error"},
      {Json{{"create_error", "no Copilot seat for this account"}}, "",
       "Copilot session failed: no Copilot seat for this account", "copilot-session-error"},
  };
  for (const Case& c : cases) {
    fake_.set_scenario(c.scenario);
    sink_ = std::make_shared<CollectSink>();
    CopilotRunRequest r = request();
    if (!c.program.empty()) r.client.program = c.program;
    const CopilotRunResult result = run_copilot_session(r);
    const std::vector<RemoteEvent> expected = {re::Error{c.error}, re::End{c.stop_reason}};
    EXPECT_EQ(sink_->events(), expected);
    EXPECT_EQ(result.stop_reason, c.stop_reason);
    EXPECT_TRUE(result.messages.empty());
  }
}

TEST_F(CopilotSessionRun, PlanModeRefusesChangesWithoutAskingAndAllowsReads) {
  fake_.set_scenario(Json{{"turns", Json::array({Json::array({
                                        FakeCopilot::permission(Json{{"kind", "write"}, {"path", "a.txt"}}),
                                        FakeCopilot::permission(Json{{"kind", "read"}, {"path", "a.txt"}}),
                                        FakeCopilot::idle(),
                                    })})}});
  CopilotRunRequest r = request();
  r.context.operator_channel.reset();
  r.context.tool_posture = ToolPosture::ReadWeb;  // the same policy as plan mode
  const CopilotRunResult result = run_copilot_session(r);
  EXPECT_EQ(result.stop_reason, "EndTurn");
  const std::vector<Json> answers = fake_.responses();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["result"],
            (Json{{"kind", "denied"}, {"feedback", std::string(kCopilotPlanModeFeedback)}}));
  EXPECT_EQ(answers[1]["result"], (Json{{"kind", "approved"}}));
  EXPECT_TRUE(sink_->all<re::AskUser>().empty());
}

McpServerConfig stdio_server(std::string name, std::string command,
                             std::map<std::string, std::string> env = {}) {
  McpServerConfig server;
  server.name = std::move(name);
  server.transport = McpTransport::Stdio;
  server.command = std::move(command);
  server.args = {"serve.js"};
  server.env = std::move(env);
  return server;
}

TEST_F(CopilotSessionRun, OnlyTrustedLocalMcpServersAreHandedOnWithSecretsExpanded) {
  ::setenv("MOSSVANE_COPILOT_TEST_TOKEN", "tok-123", 1);
  ASSERT_TRUE(store_secret("db-password", "s3cret"));
  McpServerConfig good = stdio_server(
      "good", "node",
      {{"TOKEN", "${env:MOSSVANE_COPILOT_TEST_TOKEN}"}, {"DB", "${secret:db-password}"}, {"MODE", "fast"}});
  McpServerConfig stranger = stdio_server("stranger", "bash");
  McpServerConfig off = stdio_server("off", "node");
  off.enabled = false;
  McpServerConfig no_command = stdio_server("no-command", "");
  no_command.command.reset();
  McpServerConfig remote;
  remote.name = "remote";
  remote.transport = McpTransport::Http;
  remote.url = "https://mcp.example.com";
  ASSERT_TRUE(save_mcp_config(workspace_.path(), {good, stranger, off, no_command, remote}));
  for (const McpServerConfig* s : {&good, &off, &no_command, &remote}) {
    ASSERT_TRUE(trust_mcp_server(workspace_.path(), *s));
  }

  fake_.set_scenario(Json::object());
  run_copilot_session(request());
  std::vector<Json> creates = fake_.received_of("session.create");
  ASSERT_EQ(creates.size(), 1u);
  const Json expected = {{"good",
                          {{"type", "local"},
                           {"command", "node"},
                           {"args", Json::array({"serve.js"})},
                           {"env", {{"DB", "s3cret"}, {"MODE", "fast"}, {"TOKEN", "tok-123"}}},
                           {"tools", Json::array({"*"})}}}};
  EXPECT_EQ(creates[0]["params"]["mcpServers"], expected);

  // A changed definition is no longer trusted: nothing is handed on.
  good.args = {"serve.js", "--evil"};
  ASSERT_TRUE(save_mcp_config(workspace_.path(), {good, stranger}));
  run_copilot_session(request());
  creates = fake_.received_of("session.create");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_FALSE(creates[1]["params"].contains("mcpServers"));
  ::unsetenv("MOSSVANE_COPILOT_TEST_TOKEN");
}

TEST(CopilotPlanFlag, ReadOnlyRunOrPosture) {
  EXPECT_TRUE(copilot_plan_flag(true, std::nullopt));
  EXPECT_TRUE(copilot_plan_flag(false, ToolPosture::ReadOnly));
  EXPECT_TRUE(copilot_plan_flag(false, ToolPosture::ReadWeb));
  EXPECT_FALSE(copilot_plan_flag(false, ToolPosture::DocsOnly));
  EXPECT_FALSE(copilot_plan_flag(false, ToolPosture::Full));
  EXPECT_FALSE(copilot_plan_flag(false, std::nullopt));
}

}  // namespace
}  // namespace mossvane
