#include "agent_panel/connections.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "agent_panel/panel_test_support.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "fake_gh.hpp"
#include "providers/model_lists.hpp"

namespace mossvane {
namespace {

using testing::TestGui;
using namespace std::chrono_literals;

class Connections : public ::testing::Test {
 protected:
  Connections() {
    panel.gh_cli.program = gh.program().string();
    panel.connection_probe.grok_signed_in = [this] { return grok_signed_in.load(); };
    panel.connection_probe.codex_signed_in = [] { return false; };
    panel.connection_probe.account_ready = [](const Account& a) { return a.id != "acc-cold"; };
  }
  ~Connections() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  bool wait_for_check() {
    return testing::drain_until(
        panel, gui, std::nullopt, [&] { return !panel.connections_checking; }, 10s);
  }

  testing::ConfigSandbox sandbox;
  testing::FakeGh gh;
  AgentPanel panel;
  TestGui gui;
  std::atomic<bool> grok_signed_in{false};
};

TEST_F(Connections, TheSnapshotComesFromAJobAndFeedsHasConnectedModel) {
  gh.on({"auth", "status"},
        testing::GhAnswer{"", "github.com\n  \xE2\x9C\x93 Logged in to github.com account octo (keyring)\n",
                          0});
  // The first question starts the check; the interface never waits for gh.
  EXPECT_FALSE(has_connected_model(panel));
  EXPECT_TRUE(panel.connections_checking);
  ASSERT_TRUE(wait_for_check());
  EXPECT_TRUE(panel.gh_checked);
  EXPECT_TRUE(panel.gh_installed);
  EXPECT_EQ(panel.gh_account, "octo");
  EXPECT_FALSE(panel.connected_model_cache.has_value());  // emptied by the check
  EXPECT_TRUE(has_connected_model(panel));
  EXPECT_FALSE(gh.calls_of({"--version"}).empty());

  // gh signs out; a re-check empties the cache and the answer follows.
  gh.on({"auth", "status"}, testing::GhAnswer{"", "You are not logged into any GitHub hosts.", 1});
  panel.gh_login_waiting = true;
  refresh_gh_cli_status(panel);
  ASSERT_TRUE(wait_for_check());
  EXPECT_FALSE(panel.gh_account.has_value());
  EXPECT_TRUE(panel.gh_login_waiting);
  EXPECT_FALSE(has_connected_model(panel));

  // A ready account connects; a cold one does not.
  Account cold;
  cold.id = "acc-cold";
  cold.enabled = true;
  panel.accounts = {cold};
  refresh_gh_cli_status(panel);
  ASSERT_TRUE(wait_for_check());
  ASSERT_EQ(panel.connections->accounts.size(), 1u);
  EXPECT_FALSE(panel.connections->accounts[0].ready);
  EXPECT_FALSE(has_connected_model(panel));
  Account warm = cold;
  warm.id = "acc-warm";
  panel.accounts.push_back(warm);
  refresh_gh_cli_status(panel);
  ASSERT_TRUE(wait_for_check());
  ASSERT_EQ(panel.connections->accounts.size(), 2u);
  EXPECT_TRUE(panel.connections->accounts[1].ready);
  EXPECT_TRUE(has_connected_model(panel));
}

TEST_F(Connections, GrokModelResultsAndTheCacheFile) {
  panel.grok_models = {"grok-old"};
  // Signed out: a refresh changes nothing, not even the status line.
  refresh_grok_models(panel, gui.gui());
  EXPECT_FALSE(panel.grok_refreshing);
  EXPECT_FALSE(panel.grok_status.has_value());

  panel.grok_refreshing = true;
  ASSERT_TRUE(
      panel.grok_model_results.sender.send(GrokModelResult{{"grok-a", "grok-b", "grok-c"}, "ignored"}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_FALSE(panel.grok_refreshing);
  EXPECT_TRUE(panel.grok_models_fetched);
  EXPECT_EQ(panel.grok_status, "3 models from account");
  EXPECT_EQ(panel.grok_models, (std::vector<std::string>{"grok-a", "grok-b", "grok-c"}));
  const auto path = grok_models_cache_path();
  ASSERT_TRUE(path.has_value());
  std::vector<std::string> cached;
  (void)testing::eventually([&] {
    cached = read_grok_model_cache(*path);
    return cached.size() == 3;
  });
  EXPECT_EQ(cached, (std::vector<std::string>{"grok-a", "grok-b", "grok-c"}));

  ASSERT_TRUE(panel.grok_model_results.sender.send(GrokModelResult{{}, std::nullopt}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_EQ(panel.grok_status, "No models returned \xE2\x80\x94 using offline list");
  EXPECT_EQ(panel.grok_models.size(), 3u);
  ASSERT_TRUE(panel.grok_model_results.sender.send(
      GrokModelResult{{}, "Grok model refresh: no chat models returned"}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_EQ(panel.grok_status, "Grok model refresh: no chat models returned");
  EXPECT_FALSE(drain_model_refresh_results(panel));

  // One model is not "models".
  ASSERT_TRUE(panel.grok_model_results.sender.send(GrokModelResult{{"grok-a"}, std::nullopt}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_EQ(panel.grok_status, "1 model from account");
  (void)testing::eventually([&] {
    cached = read_grok_model_cache(*path);
    return cached.size() == 1;
  });
  EXPECT_EQ(cached, (std::vector<std::string>{"grok-a"}));
}

TEST_F(Connections, CopilotModelResults) {
  panel.copilot_model = "gpt-5.4";
  CopilotModel a;
  a.id = "gpt-5.4";
  CopilotModel b;
  b.id = "claude-x";
  ASSERT_TRUE(panel.copilot_model_results.sender.send(CopilotModelResult{{b, a}, std::nullopt}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_EQ(panel.copilot_status, "2 Copilot models available");
  EXPECT_EQ(panel.copilot_model, "gpt-5.4");  // still listed

  ASSERT_TRUE(panel.copilot_model_results.sender.send(CopilotModelResult{{b}, std::nullopt}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_EQ(panel.copilot_status, "1 Copilot model available");
  EXPECT_EQ(panel.copilot_model, "claude-x");
  const auto file = sandbox.config_dir() / "copilot-model.txt";
  std::string saved;
  (void)testing::eventually([&] {
    std::ifstream in(file);
    std::getline(in, saved);
    return saved.find("claude-x") != std::string::npos;
  });
  EXPECT_NE(saved.find("claude-x"), std::string::npos);

  ASSERT_TRUE(panel.copilot_model_results.sender.send(CopilotModelResult{{}, std::nullopt}));
  ASSERT_TRUE(panel.copilot_model_results.sender.send(CopilotModelResult{{}, "agent not found"}));
  EXPECT_TRUE(drain_model_refresh_results(panel));
  EXPECT_EQ(panel.copilot_status, "agent not found");
  EXPECT_EQ(panel.copilot_models.size(), 1u);
}

TEST_F(Connections, SignInResultsTellPhonesAfterTheNextCheck) {
  panel.phone_events = new_phone_event_channel();
  auto phone = panel.phone_events->subscribe();
  panel.signin_running = true;
  panel.signin_provider = 0;
  grok_signed_in = true;
  ASSERT_TRUE(panel.signin_results.sender.send(SignInResult{std::string("Ada"), std::nullopt}));
  agent_drain(panel, gui.gui(), std::nullopt);
  EXPECT_FALSE(panel.signin_running);
  EXPECT_EQ(panel.signin_provider, 255);
  EXPECT_EQ(panel.signin_status, "Signed in as Ada");
  ASSERT_TRUE(wait_for_check());
  auto got = phone.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(got.text->find("ProviderAuthStatus"), std::string::npos);
  EXPECT_NE(got.text->find("\"connected\":true"), std::string::npos) << *got.text;
  // xAI is connected now: its model list is being refreshed.
  EXPECT_TRUE(panel.grok_refreshing || panel.grok_models_fetched);

  // A failed sign-in for another provider tells phones nothing.
  panel.signin_provider = 1;
  ASSERT_TRUE(panel.signin_results.sender.send(SignInResult{std::nullopt, std::string("denied")}));
  agent_drain(panel, gui.gui(), std::nullopt);
  EXPECT_EQ(panel.signin_status, "Sign-in failed: denied");
  ASSERT_TRUE(wait_for_check());
  for (auto r = phone.try_recv(); r.kind == PhoneRecv::Kind::Message; r = phone.try_recv()) {
    EXPECT_EQ(r.text->find("ProviderAuthStatus"), std::string::npos);
  }
}

TEST_F(Connections, AnAwaitedGhSignInIsCheckedEveryTwoSeconds) {
  gh.on({"auth", "status"}, testing::GhAnswer{"", "You are not logged into any GitHub hosts.", 1});
  panel.gh_login_waiting = true;
  EXPECT_TRUE(recheck_gh_login(panel, gui.gui()));  // never checked yet
  ASSERT_TRUE(wait_for_check());
  EXPECT_FALSE(recheck_gh_login(panel, gui.gui()));  // just checked
  gui.clock.advance(2.5);
  gh.on({"auth", "status"}, testing::GhAnswer{"", "Logged in to github.com account octo (keyring)", 0});
  EXPECT_TRUE(recheck_gh_login(panel, gui.gui()));
  ASSERT_TRUE(wait_for_check());
  EXPECT_EQ(panel.gh_account, "octo");
  EXPECT_FALSE(panel.gh_login_waiting);
  gui.clock.advance(5);
  EXPECT_FALSE(recheck_gh_login(panel, gui.gui()));  // no longer awaited
  EXPECT_EQ(gh.calls_of({"auth", "status"}).size(), 2u);

  // An account saved: the cached answer goes and a check starts.
  EXPECT_TRUE(has_connected_model(panel));
  connections_changed(panel);
  EXPECT_FALSE(panel.connected_model_cache.has_value());
  EXPECT_TRUE(panel.connections_checking);
  ASSERT_TRUE(wait_for_check());
}

}  // namespace
}  // namespace mossvane
