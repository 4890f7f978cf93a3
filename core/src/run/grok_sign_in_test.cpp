// Runs on the xAI route against the loopback authorization server and the
// scripted model server: the sign-in is made usable before every send, and a
// token the model endpoint refuses is refreshed once per turn.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "config_sandbox.hpp"
#include "fake_oauth_server.hpp"
#include "providers/provider_grok.hpp"
#include "recording_sink.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;
using testing::ModelTurn;

// Calls a hook when a tool call finishes (on the run's thread).
class HookedSink : public testing::RecordingSink {
 public:
  void emit(RemoteEvent event) override {
    const bool tool_done = event.get_if<remote_event::ToolDone>() != nullptr;
    testing::RecordingSink::emit(std::move(event));
    if (tool_done && on_tool_done) on_tool_done();
  }
  std::function<void()> on_tool_done;
};

class GrokRun : public ::testing::Test {
 protected:
  void SetUp() override { clear_grok_session_cache(); }
  void TearDown() override { clear_grok_session_cache(); }

  // A stored sign-in obtained a minute ago (so not "just refreshed").
  static GrokSession session(std::string token, std::uint64_t expires_at_ms) {
    GrokSession s;
    s.access_token = std::move(token);
    s.refresh_token = "refresh-0";
    s.expires_at_ms = expires_at_ms;
    s.obtained_at_ms = now_unix_ms() - 60'000;
    return s;
  }

  // A run on `provider`; by default one over the stored sign-in.
  RunResult run(std::shared_ptr<GrokProvider> provider = nullptr) {
    AgentRunRequest r;
    // The token the run started with; the provider must not keep using it.
    r.provider = provider ? std::move(provider)
                          : std::make_shared<GrokProvider>("start-token", "grok-4", std::nullopt,
                                                           ReasoningEffort::Auto, current_grok_access_token,
                                                           models.xai_api_base());
    r.system_prompt = "You are a test agent.";
    r.prompt = "hello";
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    r.timings.tick = 20ms;
    r.timings.header_deadline = 1500ms;
    r.timings.stall_after = 1000ms;
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return start_agent_run(std::move(r), sink);
  }

  std::vector<std::string> bearers() const {
    std::vector<std::string> out;
    for (const auto& req : models.requests()) out.push_back(req.header("Authorization").value_or(""));
    return out;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : sink->all<remote_event::Error>()) out.push_back(e.text);
    return out;
  }

  testing::ConfigSandbox config;
  testing::FakeOAuthServer oauth;
  testing::ScriptedModelServer models;
  testing::TempDir dir;
  std::shared_ptr<HookedSink> sink = std::make_shared<HookedSink>();
};

ModelTurn answer(std::string text) { return ChatStream().text(std::move(text)).finish("stop").done(); }

TEST_F(GrokRun, ATokenAboutToExpireIsRefreshedBeforeTheSend) {
  ASSERT_TRUE(save_grok_session(session("old", now_unix_ms() + 30'000)));
  oauth.set_token_reply(Json{{"access_token", "fresh"}, {"expires_in", 3600}});
  models.push(answer("hi"));

  RunResult result = run();
  EXPECT_EQ(result.final_text, "hi");
  EXPECT_EQ(oauth.token_requests("refresh_token"), 1u);
  EXPECT_EQ(bearers(), (std::vector<std::string>{"Bearer fresh"}));
  EXPECT_EQ(load_grok_session()->access_token, "fresh");
}

TEST_F(GrokRun, ASessionReplacedDuringTheRunIsUsedForTheNextSend) {
  // First turn on the stored token; between the turns the sign-in rotates
  // (as another request's refresh would); the next send carries the new one.
  ASSERT_TRUE(save_grok_session(session("first", now_unix_ms() + 3'600'000)));
  models.push(ChatStream().tool_call(0, "c1", "Glob", R"({"pattern":"*.none"})").finish("tool_calls").done());
  models.push(answer("done"));
  sink->on_tool_done = [] { (void)save_grok_session(session("second", now_unix_ms() + 3'600'000)); };
  run();
  EXPECT_EQ(bearers(), (std::vector<std::string>{"Bearer first", "Bearer second"}));
}

TEST_F(GrokRun, A401IsRefreshedOnceAndTheRequestSentAgain) {
  ASSERT_TRUE(save_grok_session(session("revoked", now_unix_ms() + 3'600'000)));
  oauth.set_token_reply(
      Json{{"access_token", "renewed"}, {"refresh_token", "refresh-1"}, {"expires_in", 3600}});
  models.push(ModelTurn::error(401, R"({"error":"invalid token"})"));
  models.push(answer("back"));

  RunResult result = run();
  EXPECT_EQ(result.final_text, "back");
  EXPECT_EQ(oauth.token_requests("refresh_token"), 1u);
  EXPECT_EQ(bearers(), (std::vector<std::string>{"Bearer revoked", "Bearer renewed"}));
  EXPECT_TRUE(errors().empty());
  const GrokSession stored = *load_grok_session();
  EXPECT_EQ(stored.access_token, "renewed");
  EXPECT_EQ(stored.refresh_token, "refresh-1");
  const std::string log = [&] {
    std::ifstream in(agent_log_path(dir.path()));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(log.find("auth-refresh retried grok request after session refresh"), std::string::npos);
}

TEST_F(GrokRun, ASecond401InTheSameTurnEndsTheRun) {
  ASSERT_TRUE(save_grok_session(session("revoked", now_unix_ms() + 3'600'000)));
  oauth.set_token_reply(Json{{"access_token", "renewed"}, {"expires_in", 3600}});
  models.push(ModelTurn::error(401, R"({"error":"invalid token"})"));
  models.push(ModelTurn::error(401, R"({"error":"still invalid"})"));

  RunResult result = run();
  EXPECT_EQ(result.stop_reason, "http-401");
  EXPECT_EQ(oauth.token_requests("refresh_token"), 1u);
  EXPECT_EQ(models.requests().size(), 2u);
  EXPECT_EQ(errors(), (std::vector<std::string>{R"(HTTP 401: {"error":"still invalid"})"}));
}

TEST_F(GrokRun, ARejectedRefreshEndsTheRunWithTheSignInError) {
  ASSERT_TRUE(save_grok_session(session("revoked", now_unix_ms() + 3'600'000)));
  oauth.fail_token_requests(400, R"({"error":"invalid_grant"})");
  models.push(ModelTurn::error(401, R"({"error":"invalid token"})"));

  RunResult result = run();
  EXPECT_EQ(result.stop_reason, kGrokSessionExpired);
  EXPECT_EQ(errors(), (std::vector<std::string>{std::string(kGrokSessionExpired)}));
  EXPECT_EQ(models.requests().size(), 1u);
}

// The loop asks the provider, not the xAI sign-in, to get ready and to
// renew: a provider given its own steps is served by them alone.
TEST_F(GrokRun, TheProvidersOwnStepsPrepareAndRenew) {
  std::atomic<int> prepared{0};
  std::atomic<int> renewed{0};
  auto token = std::make_shared<std::string>("own-1");
  GrokSignInSteps steps;
  steps.before_send = [&prepared]() -> Status {
    ++prepared;
    return ok();
  };
  steps.after_rejection = [&renewed, token]() -> Status {
    ++renewed;
    *token = "own-2";
    return ok();
  };
  models.push(ModelTurn::error(401, R"({"error":"invalid token"})"));
  models.push(answer("fine"));
  RunResult result = run(std::make_shared<GrokProvider>(
      "start-token", "grok-4", std::nullopt, ReasoningEffort::Auto,
      [token] { return std::optional<std::string>(*token); }, models.xai_api_base(), steps));
  EXPECT_EQ(result.final_text, "fine");
  EXPECT_EQ(prepared.load(), 2);
  EXPECT_EQ(renewed.load(), 1);
  EXPECT_EQ(bearers(), (std::vector<std::string>{"Bearer own-1", "Bearer own-2"}));
  EXPECT_EQ(oauth.token_requests("refresh_token"), 0u);  // no stored sign-in was touched
}

TEST_F(GrokRun, WithoutASignInNothingIsSent) {
  RunResult result = run();
  EXPECT_EQ(result.stop_reason, kNotSignedInToGrok);
  EXPECT_EQ(errors(), (std::vector<std::string>{std::string(kNotSignedInToGrok)}));
  EXPECT_TRUE(models.requests().empty());
}

}  // namespace
}  // namespace mossvane
