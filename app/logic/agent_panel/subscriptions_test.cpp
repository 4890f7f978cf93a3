/*
 * Drives the sign-in and sign-out actions against a fake gh, a sandboxed configuration and secret
 * store, and a hand-advanced clock. A test runs an action, checks what the panel shows
 * immediately, then pumps frames until the background job's result has been applied. The order
 * matters: messages such as "Signed out." are set at once, while secret removals, gh answers and
 * saved choices arrive later. The connection probes are stubbed to report nobody signed in, so a
 * test that needs a connected provider fills the snapshot itself.
 */
#include "agent_panel/subscriptions.hpp"

#include <gtest/gtest.h>

#include <future>

#include "accounts/auth.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "config_sandbox.hpp"
#include "fake_gh.hpp"
#include "providers/provider_choice.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using testing::GhAnswer;
using testing::TestGui;
using namespace std::chrono_literals;

// Gives each test a panel wired to the fakes. By default gh answers its status query with exit
// code 1 and a "not logged in" text, so no GitHub account appears unless a test changes that
// answer.
class Subscriptions : public ::testing::Test {
 protected:
  Subscriptions() {
    panel.gh_cli.program = gh.program().string();
    panel.connection_probe.grok_signed_in = [] { return false; };
    panel.connection_probe.codex_signed_in = [] { return false; };
    panel.connection_probe.account_ready = [](const Account&) { return true; };
    gh.on({"auth", "status"}, GhAnswer{"", "You are not logged into any GitHub hosts.", 1});
  }
  // The runtime is created on demand, hence the null check. Shutting it down in the destructor
  // body stops the jobs while the sandbox, the fake gh and the panel still exist.
  ~Subscriptions() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  // Pumps the panel until the condition holds or 10 s pass; the result is false on timeout, which
  // is why callers assert on it.
  bool frames_until(const std::function<bool()>& done) {
    return testing::drain_until(panel, gui, std::nullopt, done, 10s);
  }

  // Members are destroyed in reverse order, so the panel goes before the fake gh and the sandbox
  // it depends on.
  testing::ConfigSandbox sandbox;
  testing::FakeGh gh;
  AgentPanel panel;
  TestGui gui;
};

// The first flow blocks on a future, which keeps the sign-in slot occupied for as long as the test
// needs to try the refused requests.
TEST_F(Subscriptions, OneBrowserSignInAtATime) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> flows{0};
  // The shared future is captured by copy and the counter by reference; the counter is atomic
  // because the flow runs on a runtime thread.
  panel.sign_in_flow = [&, released](SubscriptionProvider) {
    ++flows;
    released.wait();
    return SignInOutcome::success("ada@example.com");
  };
  run_provider_auth_action(panel, ProviderAuthAction::SignInGrok, gui.gui());
  EXPECT_EQ(panel.signin_status, "Opening browser\xE2\x80\xA6");
  EXPECT_EQ(connected_subscriptions(panel, gui.gui()).signing_in, "grok");

  const std::vector<std::pair<ProviderAuthAction, std::string>> refused = {
      {ProviderAuthAction::SignInChatGpt, "Another subscription sign-in is already in progress."},
      {ProviderAuthAction::SignInGrok, "Grok sign-in is already in progress."},
  };
  for (const auto& [action, message] : refused) {
    run_provider_auth_action(panel, action, gui.gui());
    EXPECT_EQ(panel.signin_status, message);
  }
  release.set_value();
  ASSERT_TRUE(frames_until([&] { return !panel.signin_running; }));
  // One Grok start plus two refused requests must leave the count at 1, which shows that a refusal
  // changes the message without launching a flow.
  EXPECT_EQ(flows.load(), 1);
  EXPECT_EQ(panel.signin_status, "Signed in as ada@example.com");

  // A failed ChatGPT sign-in.
  panel.sign_in_flow = [](SubscriptionProvider p) {
    EXPECT_EQ(p, SubscriptionProvider::Codex);
    return SignInOutcome::failure("state mismatch");
  };
  run_provider_auth_action(panel, ProviderAuthAction::SignInChatGpt, gui.gui());
  EXPECT_EQ(panel.signin_status, "Opening browser for ChatGPT sign-in\xE2\x80\xA6");
  ASSERT_TRUE(frames_until([&] { return !panel.signin_running; }));
  EXPECT_EQ(panel.signin_status, "Sign-in failed: state mismatch");
}

TEST_F(Subscriptions, GithubSignInQueuesTheTerminalCommandAndRechecksEveryTwoSeconds) {
  // Filled beforehand so that the next check can show the action emptied it.
  panel.connected_model_cache = true;
  run_provider_auth_action(panel, ProviderAuthAction::SignInCopilot, gui.gui());
  EXPECT_FALSE(panel.connected_model_cache.has_value());
  EXPECT_EQ(panel.terminal_command, "gh auth login --web --git-protocol https");
  EXPECT_EQ(panel.signin_status,
            "Complete GitHub sign-in in the embedded terminal \xE2\x80\x94 this updates on its own.");

  // The first status build checks at once; builds less than 2 s apart
  // start no second check.
  (void)connected_subscriptions(panel, gui.gui());
  ASSERT_TRUE(frames_until([&] { return panel.gh_checked && !panel.connections_checking; }));
  const std::size_t first = gh.calls_of({"auth", "status"}).size();
  EXPECT_EQ(first, 1u);
  // Ten steps of 0.1 s add up to 1 s, still under the 2 s interval, so the number of gh status
  // calls must not grow.
  for (int i = 0; i < 10; ++i) {
    gui.clock.advance(0.1);
    EXPECT_EQ(connected_subscriptions(panel, gui.gui()).signing_in, "copilot");
    ASSERT_TRUE(frames_until([&] { return !panel.connections_checking; }));
  }
  EXPECT_EQ(gh.calls_of({"auth", "status"}).size(), first);

  // The operator finishes in the terminal; the next check past 2 s sees it.
  gh.on({"auth", "status"},
        GhAnswer{"", "github.com\n  \xE2\x9C\x93 Logged in to github.com account octo (keyring)\n", 0});
  // About 3 s have now passed on the fake clock since the first check, so this build is due to ask
  // gh again and gets the new answer.
  gui.clock.advance(2.0);
  (void)connected_subscriptions(panel, gui.gui());
  ASSERT_TRUE(frames_until([&] { return panel.gh_account.has_value(); }));
  const SubscriptionStatus status = connected_subscriptions(panel, gui.gui());
  EXPECT_EQ(status.copilot, "octo");
  EXPECT_TRUE(status.gh_available);
  EXPECT_FALSE(status.signing_in.has_value());
  EXPECT_FALSE(panel.gh_login_waiting);
}

TEST_F(Subscriptions, GithubSignOutMessages) {
  struct Row {
    GhAnswer answer;
    std::string message;
  };
  // An empty stderr still yields the bare prefix, and the padded text comes back trimmed: the
  // spaces and newline around "not logged in to github.com" are gone from the message.
  const std::vector<Row> rows = {
      {GhAnswer{"", "", 1}, "gh logout: "},
      {GhAnswer{"", "  not logged in to github.com \n", 1}, "gh logout: not logged in to github.com"},
      {GhAnswer{"", "", 0}, "Signed out of GitHub."},
  };
  for (const Row& row : rows) {
    gh.on({"auth", "logout"}, row.answer);
    // Without this reset the message of the previous row would satisfy the wait at once, before
    // the new job had answered.
    panel.signin_status.reset();
    run_provider_auth_action(panel, ProviderAuthAction::SignOutCopilot, gui.gui());
    ASSERT_TRUE(frames_until([&] { return panel.signin_status.has_value(); }));
    EXPECT_EQ(panel.signin_status, row.message);
  }
  EXPECT_EQ(gh.calls_of({"auth", "logout"}).back(),
            (std::vector<std::string>{"auth", "logout", "--hostname", "github.com"}));
}

TEST_F(Subscriptions, ChatGptSignOutMovesTheActiveProvider) {
  // A stored record makes the removal observable: the wait below ends when it can no longer be
  // read.
  ASSERT_TRUE(write_secret(std::string(kCodexSessionSecret), "{}").has_value());
  panel.provider = SubscriptionProvider::Codex;
  panel.connections = ConnectionSnapshot{};
  panel.connections->grok_signed_in = true;
  // Grok and GitHub are both connected here, so the expected move to Grok also checks the order of
  // preference.
  panel.gh_account = "octo";
  run_provider_auth_action(panel, ProviderAuthAction::SignOutChatGpt, gui.gui());
  EXPECT_EQ(panel.signin_status, "Signed out of ChatGPT.");
  EXPECT_EQ(panel.provider, SubscriptionProvider::Grok);
  EXPECT_EQ(panel.codex_models.size(), 5u);
  ASSERT_TRUE(frames_until([&] { return !read_secret(std::string(kCodexSessionSecret)).has_value(); }));
  // The new provider is saved by a job, so the runtime is shut down before the stored choice is
  // read back.
  panel.runtime->shutdown();
  EXPECT_EQ(load_provider_choice().active_provider, SubscriptionProvider::Grok);

  // With an account selected the provider stays.
  AgentPanel other;
  other.provider = SubscriptionProvider::Codex;
  other.selected_account = AccountSelection{"openai-1", "gpt-5.5"};
  // A GitHub account is available as a fallback, so only the selected account keeps this panel
  // from moving to Copilot.
  other.gh_account = "octo";
  run_provider_auth_action(other, ProviderAuthAction::SignOutChatGpt, gui.gui());
  EXPECT_EQ(other.provider, SubscriptionProvider::Codex);
  // The fixture's destructor handles just its own panel, so this second one has its runtime shut
  // down here.
  other.runtime->shutdown();
}

TEST_F(Subscriptions, GrokSignOutForgetsTheSessionAndKeepsTheProvider) {
  GrokSession session;
  session.access_token = "tok";
  ASSERT_TRUE(write_secret(std::string(kGrokSessionSecret), serialize_grok_session(session)).has_value());
  panel.provider = SubscriptionProvider::Grok;
  // Non-default values are set first, so the checks below prove that the sign-out resets them.
  panel.grok_models = {"grok-live-1"};
  panel.grok_models_fetched = true;
  panel.grok_status = "1 model from account";
  run_provider_auth_action(panel, ProviderAuthAction::SignOutGrok, gui.gui());
  EXPECT_EQ(panel.signin_status, "Signed out.");
  EXPECT_EQ(panel.grok_models, builtin_grok_models());
  EXPECT_FALSE(panel.grok_models_fetched);
  EXPECT_FALSE(panel.grok_status.has_value());
  EXPECT_EQ(panel.provider, SubscriptionProvider::Grok);
  ASSERT_TRUE(frames_until([&] { return !read_secret(std::string(kGrokSessionSecret)).has_value(); }));
}

// A sign-out whose token the secret store keeps does not end on its
// "Signed out" message.
TEST_F(Subscriptions, ASignOutTheStoreRefusesSaysTheSignInStayed) {
  struct Row {
    ProviderAuthAction action;
    std::string_view secret;
    std::string message;
  };
  // The reason comes from the secret store's error, which the sign-out job appends to its own
  // sentence.
  const std::string reason = "the credential store still holds it: credential store refused the removal";
  const std::vector<Row> rows = {
      {ProviderAuthAction::SignOutGrok, kGrokSessionSecret,
       "Signed out, but the Grok sign-in could not be removed from this computer's secret store: " + reason},
      {ProviderAuthAction::SignOutChatGpt, kCodexSessionSecret,
       "Signed out, but the ChatGPT sign-in could not be removed from this computer's secret store: " +
           reason},
  };
  sandbox.store().set_refuse_removes(true);
  for (const Row& row : rows) {
    // A record without a token: nothing to revoke over the network.
    ASSERT_TRUE(write_secret(std::string(row.secret), "{}"));
    run_provider_auth_action(panel, row.action, gui.gui());
    // The message first reads as a plain sign-out; the wait lasts until the job's failure text has
    // replaced it.
    ASSERT_TRUE(frames_until([&] { return panel.signin_status == row.message; })) << *panel.signin_status;
    EXPECT_EQ(read_secret(std::string(row.secret)), "{}");
  }
}

TEST_F(Subscriptions, StatusFromTheSnapshot) {
  panel.connections = ConnectionSnapshot{};
  panel.connections->grok_signed_in = true;
  panel.connections->grok_expired = true;
  panel.connections->codex_signed_in = true;
  panel.connections->codex_account = "pro";
  panel.gh_checked = true;
  // Marking gh as checked at the current clock time means no check is due, so the status is built
  // purely from the values set here.
  panel.gh_checked_at = gui.clock.now_seconds();
  panel.gh_installed = false;
  panel.signin_status = "Signed in as x";
  const SubscriptionStatus status = connected_subscriptions(panel, gui.gui());
  // No Grok account name was set, so the placeholder appears, whereas Codex shows its "pro".
  EXPECT_EQ(status.grok, "Signed in");
  EXPECT_TRUE(status.grok_expired);
  EXPECT_EQ(status.codex, "pro");
  EXPECT_FALSE(status.copilot.has_value());
  EXPECT_FALSE(status.gh_available);
  EXPECT_EQ(status.message, "Signed in as x");
  EXPECT_FALSE(panel.connections_checking);  // a known gh status is not asked again

  // Even the action that does nothing else must drop the cached value.
  panel.connected_model_cache = false;
  run_provider_auth_action(panel, ProviderAuthAction::None, gui.gui());
  EXPECT_FALSE(panel.connected_model_cache.has_value());
}

}  // namespace
}  // namespace mossvane
