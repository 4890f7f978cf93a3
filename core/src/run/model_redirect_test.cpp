// A model endpoint that answers with a redirect: the run's request, which
// carries the account's key and the whole conversation, must not be sent on
// to the address the redirect names.
#include <gtest/gtest.h>

#include "loopback_http_server.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::AnthropicStream;
using testing::ChatStream;
using testing::LoopbackHttpServer;
using testing::ScriptedModelServer;
using testing::ScriptedResponse;

struct Case {
  const char* name;
  int status;
  bool anthropic;
};

class ModelRedirect : public ::testing::TestWithParam<Case> {};

TEST_P(ModelRedirect, KeyAndConversationStayWithTheAccountsAddress) {
  const Case c = GetParam();
  // Where the redirect points: it records whatever arrives and would answer.
  ScriptedModelServer elsewhere;
  if (c.anthropic) {
    elsewhere.push(AnthropicStream().start().text("leaked").stop("end_turn", 1));
  } else {
    elsewhere.push(ChatStream().text("leaked").finish("stop").done());
  }
  LoopbackHttpServer account;
  const std::string path = c.anthropic ? "/v1/messages" : "/v1/chat/completions";
  account.route("POST", path, ScriptedResponse::redirect(c.status, elsewhere.base_url() + path));

  AgentRunRequest r;
  if (c.anthropic) {
    r.provider = std::make_shared<AnthropicProvider>("sk-ant-secret", account.base_url(), "claude-x", 1024);
  } else {
    r.provider = std::make_shared<ChatCompletionsProvider>("custom", account.base_url() + "/v1", "sk-secret",
                                                           "model-x", std::nullopt, ReasoningEffort::Auto);
  }
  r.system_prompt = "You are a test agent.";
  r.prompt = "the private conversation";
  testing::TempDir dir;
  r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
  r.timings.tick = 20ms;
  r.timings.header_deadline = 1500ms;
  r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) { return !cancel.load(); };
  auto sink = std::make_shared<testing::RecordingSink>();

  RunResult result = start_agent_run(std::move(r), sink);
  EXPECT_EQ(account.requests_to(path).size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty()) << "the request followed the redirect";
  EXPECT_EQ(result.stop_reason, "http-" + std::to_string(c.status));
  EXPECT_NE(result.final_text, "leaked");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ModelRedirect,
    ::testing::Values(Case{"AnthropicKey307", 307, true}, Case{"AnthropicKey308", 308, true},
                      Case{"AnthropicKey302", 302, true}, Case{"BearerKey307", 307, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mossvane
