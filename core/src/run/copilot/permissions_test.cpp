#include "run/copilot/permissions.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "answering_operator.hpp"
#include "config_sandbox.hpp"
#include "recording_sink.hpp"
#include "run/run_services.hpp"
#include "temp_dir.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {
namespace {

using std::chrono::milliseconds;

class CopilotPermissions : public ::testing::Test {
 protected:
  CopilotPermissions() {
    context_.workspace_root = dir_.path();
    context_.brain_root = dir_.path();
    context_.cancel_flag = make_shared_flag();
    context_.operator_channel = std::make_shared<OperatorChannel>();
    context_.sandbox_mode = kSandboxOff;
  }

  CopilotPermissionDecision decide(Json request, CopilotPermissionPolicy policy = {}) {
    return decide_copilot_permission(parse_copilot_permission_request(Json{{"permissionRequest", request}}),
                                     policy, context_, &sink_, "copilot-permission-1", timings_);
  }

  std::size_t questions() const {
    std::size_t n = 0;
    for (const RemoteEvent& e : sink_.events()) n += e.is<remote_event::AskUser>() ? 1 : 0;
    return n;
  }

  testing::TempDir dir_;
  ToolContext context_;
  testing::RecordingSink sink_;
  AskTimings timings_{milliseconds(2), {}, {}};
};

TEST(PlanModePermissionHandler, OnlyReadsAndUrlsPassInPlanMode) {
  for (const char* kind : {"shell", "write", "mcp", "custom-tool", "memory", "hook", "unknown"}) {
    const CopilotPermissionDecision d = plan_mode_permission_handler(true, kind);
    EXPECT_FALSE(d.approved) << kind;
    EXPECT_EQ(d.feedback, kCopilotPlanModeFeedback);
    EXPECT_TRUE(plan_mode_permission_handler(false, kind).approved) << kind;
  }
  EXPECT_TRUE(plan_mode_permission_handler(true, "read").approved);
  EXPECT_TRUE(plan_mode_permission_handler(true, "url").approved);
}

TEST(CopilotPermissionRequestParse, KindAndDetailsOrUnknown) {
  const CopilotPermissionRequest shell = parse_copilot_permission_request(
      Json{{"permissionRequest", Json{{"kind", "shell"}, {"command", "ls"}}}});
  EXPECT_EQ(shell.kind, "shell");
  EXPECT_EQ(shell.details["command"], "ls");
  EXPECT_EQ(parse_copilot_permission_request(Json{{"other", 1}}).kind, "unknown");
  EXPECT_EQ(parse_copilot_permission_request(Json{{"permissionRequest", Json{{"kind", 3}}}}).kind, "unknown");
  EXPECT_EQ(copilot_permission_answer({true, {}}), (Json{{"kind", "approved"}}));
  EXPECT_EQ(copilot_permission_answer({false, "no"}), (Json{{"kind", "denied"}, {"feedback", "no"}}));
}

TEST_F(CopilotPermissions, PlanPolicyRefusesWritesWithoutAsking) {
  const CopilotPermissionDecision write = decide(Json{{"kind", "write"}, {"path", "a.txt"}}, {true, true});
  EXPECT_FALSE(write.approved);
  EXPECT_EQ(write.feedback, kCopilotPlanModeFeedback);
  EXPECT_TRUE(decide(Json{{"kind", "read"}, {"path", "a.txt"}}, {true, false}).approved);
  EXPECT_EQ(questions(), 0u);
}

TEST_F(CopilotPermissions, ReadsUrlsAndMemoryPassWithoutAnOperator) {
  context_.operator_channel.reset();
  for (const char* kind : {"read", "url", "memory"})
    EXPECT_TRUE(decide(Json{{"kind", kind}}).approved) << kind;
}

TEST_F(CopilotPermissions, ARiskyCommandIsAskedAndOnlyAllowOnceApproves) {
  for (const std::size_t option : {std::size_t{1}, std::size_t{0}}) {
    testing::AnsweringOperator op(context_.operator_channel, option);
    const CopilotPermissionDecision d = decide(Json{{"kind", "shell"}, {"command", "rm -r build"}});
    EXPECT_TRUE(op.answered());
    EXPECT_EQ(d.approved, option == 1);
    if (option == 0) {
      EXPECT_EQ(d.feedback, "The operator declined this request.");
    }
  }
  const std::vector<RemoteEvent> events = sink_.events();
  ASSERT_FALSE(events.empty());
  const auto* ask = events.front().get_if<remote_event::AskUser>();
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(ask->id.starts_with("copilot-permission-1-")) << ask->id;
  EXPECT_EQ(ask->question, "Approve this Copilot command? It deletes files.\n\n$ rm -r build");
  EXPECT_EQ(ask->options, (std::vector<std::string>{"Deny", "Allow once"}));
  EXPECT_EQ(ask->recommended, std::nullopt);
}

TEST_F(CopilotPermissions, HarmlessCommandsPassUnaskedAndCatastrophicOnesNeverPass) {
  EXPECT_TRUE(decide(Json{{"kind", "shell"}, {"command", "ls -la"}}).approved);
  const CopilotPermissionDecision wipe =
      decide(Json{{"kind", "shell"}, {"command", "rm -rf /"}}, {false, true});
  EXPECT_FALSE(wipe.approved);
  EXPECT_NE(wipe.feedback.find("catastrophic"), std::string::npos) << wipe.feedback;
  EXPECT_EQ(questions(), 0u);
}

TEST_F(CopilotPermissions, NetworkCommandsAreRefusedWhileTheSandboxIsOn) {
  context_.sandbox_mode = kSandboxAdvisory;
  const CopilotPermissionDecision d =
      decide(Json{{"kind", "shell"}, {"command", "curl https://example.com"}});
  EXPECT_FALSE(d.approved);
  EXPECT_NE(d.feedback.find("sandbox is on"), std::string::npos) << d.feedback;
}

TEST_F(CopilotPermissions, TrustedAllowlistAndApprovalSwitchSkipTheQuestion) {
  testing::ConfigSandbox sandbox;
  context_.operator_channel.reset();  // would refuse if asked
  EXPECT_FALSE(decide(Json{{"kind", "shell"}, {"command", "rm -r build"}}).approved);
  ASSERT_TRUE(save_command_allowlist(dir_.path(), {"rm"}));
  EXPECT_TRUE(decide(Json{{"kind", "shell"}, {"command", "rm -r build"}}).approved);
  ASSERT_TRUE(save_command_allowlist(dir_.path(), {}));
  context_.command_approval = false;
  EXPECT_TRUE(decide(Json{{"kind", "shell"}, {"command", "rm -r build"}}).approved);
}

TEST_F(CopilotPermissions, WritesMcpCustomToolsHooksAndUnknownKindsAreAsked) {
  const std::vector<Json> requests = {
      Json{{"kind", "write"}, {"path", "src/a.cpp"}},
      Json{{"kind", "mcp"}, {"serverName", "db"}, {"toolName", "drop"}, {"arguments", Json{{"t", "x"}}}},
      Json{{"kind", "custom-tool"}, {"toolName", "deploy"}},
      Json{{"kind", "hook"}, {"hookName", "pre-commit"}},
      Json{{"kind", "teleport"}},
  };
  for (const Json& request : requests) {
    testing::AnsweringOperator op(context_.operator_channel, 0);
    EXPECT_FALSE(decide(request).approved) << request.dump();
    EXPECT_TRUE(op.answered()) << request.dump();
  }
  EXPECT_EQ(questions(), requests.size());
  // Full access approves them without a question.
  for (const Json& request : requests) EXPECT_TRUE(decide(request, {false, true}).approved) << request.dump();
  EXPECT_EQ(questions(), requests.size());
}

TEST_F(CopilotPermissions, WithoutAnOperatorAskedRequestsAreRefused) {
  context_.operator_channel.reset();
  const CopilotPermissionDecision d = decide(Json{{"kind", "write"}, {"path", "a"}});
  EXPECT_FALSE(d.approved);
  EXPECT_NE(d.feedback.find("no operator"), std::string::npos) << d.feedback;
}

TEST_F(CopilotPermissions, AQuestionThatTimesOutIsRefused) {
  context_.ask_timeout_secs = 30;
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  timings_.now = [clock] { return *clock; };
  timings_.sleep = [clock](std::chrono::milliseconds) { *clock += std::chrono::seconds(10); };
  const CopilotPermissionDecision d = decide(Json{{"kind", "write"}, {"path", "a"}});
  EXPECT_FALSE(d.approved);
  EXPECT_EQ(questions(), 1u);
}

TEST_F(CopilotPermissions, CancelEndsAnOpenQuestionWithARefusal) {
  context_.cancel_flag->store(true);
  const CopilotPermissionDecision d = decide(Json{{"kind", "write"}, {"path", "a"}});
  EXPECT_FALSE(d.approved);
  EXPECT_NE(d.feedback.find("cancelled"), std::string::npos) << d.feedback;
}

TEST_F(CopilotPermissions, SecretsInTheQuestionAreRedacted) {
  testing::AnsweringOperator op(context_.operator_channel, 1);
  const std::string token = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_TRUE(decide(Json{{"kind", "shell"}, {"command", "GH_AUTH=" + token + " rm -r build"}}).approved);
  const std::vector<RemoteEvent> events = sink_.events();
  ASSERT_FALSE(events.empty());
  const auto* ask = events.front().get_if<remote_event::AskUser>();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->question.find(token), std::string::npos) << ask->question;
  EXPECT_NE(ask->question.find("[REDACTED]"), std::string::npos) << ask->question;
}

}  // namespace
}  // namespace mossvane
