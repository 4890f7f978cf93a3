#include "run/run_start_worker.hpp"

#include "prompt/guidance_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "loopback_http_server.hpp"
#include "temp_dir.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

constexpr std::uint64_t kNow = 1'800'000'000'000;

// The stored ChatGPT sign-in, in memory.
struct SessionStore {
  std::mutex mu;
  std::optional<CodexSession> session;
  int saves = 0;
};

class CodexRunAuth : public ::testing::Test {
 protected:
  CodexRunAuth() {
    env.load = [this] {
      std::lock_guard lock(store.mu);
      return store.session;
    };
    env.save = [this](const CodexSession& s) -> Status {
      std::lock_guard lock(store.mu);
      store.session = s;
      store.saves += 1;
      return ok();
    };
    env.now_ms = [] { return kNow; };
    env.auth_base_url = server.base_url();
    env.client_id = "app-client";
    server.route("POST", "/oauth/token",
                 [this](const RecordedRequest&) { return ScriptedResponse::json(200, reply); });
  }

  void store_session(std::uint64_t expires_at_ms, std::optional<std::string> refresh = "rt-old") {
    CodexSession s;
    s.access_token = "at-old";
    s.refresh_token = std::move(refresh);
    s.account_id = "acct-1";
    s.expires_at_ms = expires_at_ms;
    store.session = s;
  }

  SessionStore store;
  LoopbackHttpServer server;
  CodexRunAuthEnv env;
  Json reply = Json{{"access_token", "at-new"}, {"expires_in", 3600}};
};

TEST_F(CodexRunAuth, RefreshesOnlyWithinAMinuteOfExpiry) {
  struct Row {
    std::uint64_t expires_at;
    const char* token;
    std::size_t requests;
  };
  const std::vector<Row> rows = {
      {0, "at-old", 0},
      {kNow + 60'000, "at-old", 0},
      {kNow + 59'999, "at-new", 1},
      {kNow - 5, "at-new", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expires_at);
    store_session(row.expires_at);
    auto got = codex_session_for_run(env);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->access_token, row.token);
    EXPECT_EQ(server.request_count(), row.requests);
  }
}

TEST_F(CodexRunAuth, RefreshKeepsTheOldRefreshTokenAndAccount) {
  store_session(kNow + 1000);
  auto got = codex_session_for_run(env);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->access_token, "at-new");
  EXPECT_EQ(got->refresh_token, std::optional<std::string>("rt-old"));
  EXPECT_EQ(got->account_id, std::optional<std::string>("acct-1"));
  EXPECT_EQ(store.session, got.value());
  const auto sent = server.requests_to("/oauth/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form(),
            (FormFields{
                {"grant_type", "refresh_token"}, {"refresh_token", "rt-old"}, {"client_id", "app-client"}}));
}

TEST_F(CodexRunAuth, FailuresCarryTheTextsTheOperatorSees) {
  EXPECT_EQ(codex_session_for_run(env).error().text(), kNotSignedInToChatGpt);

  store_session(kNow + 10, std::nullopt);
  EXPECT_EQ(codex_session_for_run(env).error().text(),
            "Session has no refresh_token; full re-auth required.");

  store_session(kNow + 10);
  server.route("POST", "/oauth/token", ScriptedResponse::json(400, Json{{"error", "invalid_grant"}}));
  EXPECT_EQ(codex_session_for_run(env).error().text(), "Refresh failed: HTTP 400");
  EXPECT_EQ(store.session->access_token, "at-old");
  EXPECT_EQ(store.saves, 0);
}

TEST_F(CodexRunAuth, TwoRunsStartingTogetherSpendTheRefreshTokenOnce) {
  store_session(kNow + 10);
  // A rotating server: each refresh token is good once.
  std::mutex mu;
  std::set<std::string> spent;
  server.route("POST", "/oauth/token", [&](const RecordedRequest& r) {
    std::string token;
    for (const auto& [k, v] : r.form()) {
      if (k == "refresh_token") token = v;
    }
    std::lock_guard lock(mu);
    if (!spent.insert(token).second) return ScriptedResponse::json(400, Json{{"error", "invalid_grant"}});
    return ScriptedResponse::json(
        200, Json{{"access_token", "at-" + token}, {"refresh_token", token + "+"}, {"expires_in", 3600}});
  });
  std::vector<Result<CodexSession>> results(4, fail_text("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = codex_session_for_run(env); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->access_token, "at-rt-old");
  }
  EXPECT_EQ(server.request_count(), 1u);
}

// ---- the restart hand-off -----------------------------------------------------

class FixedPromptBuilder final : public PromptBuilder {
 public:
  explicit FixedPromptBuilder(std::string text) : text_(std::move(text)) {}
  Result<PromptBuildOutput> build(const PromptBuildInput&) override { return PromptBuildOutput{text_, {}}; }

 private:
  std::string text_;
};

struct Recorder final : RunEventSink {
  void emit(RemoteEvent e) override {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  }
  std::mutex mu;
  std::vector<RemoteEvent> events;
};

class RestartHandoff : public ::testing::Test {
 protected:
  void write_note(const std::string& text) {
    const auto path = restart_handoff_path(dir.path());
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  bool note_exists() const { return std::filesystem::exists(restart_handoff_path(dir.path())); }

  // Runs the worker on the Copilot route, whose seam ends the run at once.
  std::vector<RemoteEvent> run(std::shared_ptr<PromptBuilder> builder) {
    RunStartServices services;
    services.prompt_builder = std::move(builder);
    services.run_copilot = [this](CopilotRunRequest r) {
      const std::shared_ptr<RunEventSink> sink = r.sink;
      prompt_seen = r.system_prompt;
      sink->emit(re::End{"completed"});
    };
    RunStartRequest request;
    request.project_folder = dir.path();
    request.working_folder = dir.path();
    request.provider = SubscriptionProvider::Copilot;
    auto recorder = std::make_shared<Recorder>();
    request.sink = recorder;
    run_start_worker(runtime, std::move(request), services);
    return recorder->events;
  }

  testing::TempDir dir;
  AgentRuntime runtime;
  std::string prompt_seen;
};

TEST_F(RestartHandoff, ANoteIsRetiredOnlyWhenThePromptCarriesIt) {
  write_note("  Next: finish the parser.\n");
  const auto events = run(std::make_shared<FixedPromptBuilder>("a prompt for another folder"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].is<re::Recalled>());
  EXPECT_TRUE(note_exists());

  run(std::make_shared<WorkspacePromptBuilder>());
  EXPECT_NE(prompt_seen.find(*restart_handoff_block("Next: finish the parser.")), std::string::npos);
  EXPECT_FALSE(note_exists());
}

TEST_F(RestartHandoff, ABlankNoteStays) {
  write_note(" \n\t ");
  run(std::make_shared<WorkspacePromptBuilder>());
  EXPECT_TRUE(note_exists());
  EXPECT_EQ(prompt_seen.find("## Last Restart"), std::string::npos);
}

TEST(RunStartWorker, RestartHeadingIsTheSharedText) {
  // 702 characters (three of them em dashes).
  const std::string_view heading = prompt::texts::kRestartHeader;
  const auto characters = std::count_if(
      heading.begin(), heading.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  EXPECT_EQ(characters, 702);
  EXPECT_EQ(*restart_handoff_block(" note \n"), prompt::restart_handoff_block("note"));
  EXPECT_TRUE(restart_handoff_block(" note \n")->starts_with(std::string(heading) + "\n\n"));
  EXPECT_FALSE(restart_handoff_block("   ").has_value());
}

TEST(RunStartWorker, ACopilotAgentThatCannotStartEndsTheRunWithAnError) {
  testing::TempDir dir;
  AgentRuntime runtime;
  RunStartRequest request;
  request.project_folder = dir.path();
  request.working_folder = dir.path();
  request.provider = SubscriptionProvider::Copilot;
  auto recorder = std::make_shared<Recorder>();
  request.sink = recorder;
  RunStartServices services;
  services.run_copilot = [](CopilotRunRequest r) {
    r.client.program = (std::filesystem::path(r.context.workspace_root) / "no-such-agent").string();
    (void)run_copilot_session(std::move(r));
  };
  run_start_worker(runtime, std::move(request), services);
  ASSERT_GE(recorder->events.size(), 3u);
  EXPECT_TRUE(recorder->events[0].is<re::Recalled>());
  EXPECT_TRUE(recorder->events[1].is<re::Error>());
  EXPECT_TRUE(recorder->events.back().is<re::End>());
}

}  // namespace
}  // namespace mossvane
