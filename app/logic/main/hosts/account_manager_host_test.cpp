/*
 * Tests the host with real jobs, a sandboxed configuration and a fake `gh` program. Results arrive
 * from other threads, so the tests run frames until a condition holds instead of expecting it
 * right after a call.
 */
#include "main/hosts/account_manager_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "accounts/selected_account.hpp"
#include "config_sandbox.hpp"
#include "fake_gh.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Shared setup plus a small frame loop. The sandbox and the fake program are declared before
// `app`, so they are destroyed after it.
class AccountManagerHost : public ::testing::Test {
 protected:
  AccountManagerHost() {
    app.agent_panel.gh_cli.program = gh.program().string();
    // Fixed answers keep the sign-ins of the machine running the tests out of the results.
    app.agent_panel.connection_probe.grok_signed_in = [] { return false; };
    app.agent_panel.connection_probe.codex_signed_in = [] { return false; };
  }
  ~AccountManagerHost() override {
    // Runs before the members are destroyed; the runtime may be unset when a test needed none.
    if (app.agent_panel.runtime) app.agent_panel.runtime->shutdown();
  }

  // Frames of the host (and the app's message queue) until `done` holds.
  bool frames_until(const std::function<bool()>& done, ProviderAuthAction action = ProviderAuthAction::None) {
    // Only an upper limit: the loop returns as soon as `done` holds, and false means the time ran
    // out.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (app.account_manager.open) (void)account_manager_frame_start(app);
      // The exchange hands the action to the first frame only; otherwise each round would start
      // another sign-in.
      account_manager_frame_end(app, std::exchange(action, ProviderAuthAction::None));
      // Messages are applied before `done` is asked, so a condition can rely on what they changed
      // in this round.
      for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv())
        (*got.value)(app);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  testing::ConfigSandbox sandbox;
  testing::FakeGh gh;
  App app;
};

// `enabled` keeps its default, which `SelectionRules` needs to be true.
Account openai_account() {
  Account a;
  a.id = "openai-1";
  a.provider = "openai";
  a.label = "Work";
  a.models = {"gpt-5.5"};
  a.default_model = "gpt-5.5";
  return a;
}

// Follows a removal through the manager, the panel and the file of the saved choice, which all
// start out holding the same account.
TEST_F(AccountManagerHost, RemovingTheSelectedAccountDeletesItsFile) {
  ASSERT_TRUE(save_accounts({openai_account()}).has_value());
  ASSERT_TRUE(write_secret(account_secret_name("openai-1"), "sk").has_value());
  const AccountSelection selection{"openai-1", "gpt-5.5"};
  save_selected_account(selection);
  ASSERT_TRUE(std::filesystem::exists(*selected_account_path()));
  app.agent_panel.selected_account = selection;
  app.agent_panel.accounts = {openai_account()};

  app.agent_panel.account_manager_request = true;
  take_account_manager_request(app);
  EXPECT_FALSE(app.agent_panel.account_manager_request);
  ASSERT_TRUE(app.account_manager.open);
  // The stored accounts have to be loaded before the form is synced to one of them.
  ASSERT_TRUE(frames_until([&] { return !app.account_manager.loading; }));

  app.account_manager.selected_provider = "openai";
  sync_account_form(app.account_manager);
  remove_account(app.account_manager, account_manager_jobs(app));
  // The list and the choice are updated by the same app message, so the empty list can be checked
  // below without another wait.
  ASSERT_TRUE(frames_until([&] { return !app.agent_panel.selected_account.has_value(); }));
  EXPECT_EQ(app.account_manager.status, "Account removed.");
  EXPECT_FALSE(app.account_manager.accounts_changed);  // taken by the host
  EXPECT_TRUE(app.agent_panel.accounts.empty());
  // The file is removed by a further job which that message starts, hence the separate wait.
  ASSERT_TRUE(frames_until([&] { return !std::filesystem::exists(*selected_account_path()); }));
}

// Adding an account must leave a choice that still works alone. The chosen model "llama" isn't in
// the account's model list, which is fine because the host's check looks only at the account.
TEST_F(AccountManagerHost, ASavedAccountJoinsThePanelAndAUsableChoiceStays) {
  app.agent_panel.selected_account = AccountSelection{"groq-1", "llama"};
  Account groq = openai_account();
  groq.id = "groq-1";
  groq.provider = "groq";
  ASSERT_TRUE(save_accounts({groq}).has_value());
  // Without a stored key the account would not be ready, and the reload would drop the choice.
  ASSERT_TRUE(write_secret(account_secret_name("groq-1"), "k").has_value());
  open_account_manager(app);
  ASSERT_TRUE(frames_until([&] { return !app.account_manager.loading; }));
  app.account_manager.selected_provider = "openai";
  sync_account_form(app.account_manager);
  app.account_manager.form.api_key = "sk-new";
  save_account_form(app.account_manager, account_manager_jobs(app));
  // Two accounts: the stored "groq-1" and the one just saved from the form.
  ASSERT_TRUE(frames_until([&] { return app.agent_panel.accounts.size() == 2; }));
  EXPECT_EQ(app.account_manager.status, "Saved.");
  EXPECT_EQ(app.agent_panel.selected_account, (AccountSelection{"groq-1", "llama"}));
}

TEST_F(AccountManagerHost, SelectionRules) {
  Account a = openai_account();
  const std::vector<Account> accounts = {a};
  const AccountSelection pick{"openai-1", "gpt-5.5"};
  EXPECT_TRUE(account_selection_usable(std::nullopt, accounts, {}));
  EXPECT_TRUE(account_selection_usable(pick, accounts, {"openai-1"}));
  EXPECT_FALSE(account_selection_usable(pick, accounts, {}));  // its key is gone
  EXPECT_FALSE(account_selection_usable(AccountSelection{"gone", "m"}, accounts, {"openai-1"}));
  // Changes only `a`; `accounts` holds an earlier copy, so the check below passes a new list.
  a.enabled = false;
  EXPECT_FALSE(account_selection_usable(pick, {a}, {"openai-1"}));
}

// The window is closed during the first wait, which shows that the action runs at the end of any
// frame. The sign-in's result is drained only at the start of an open window's frame, so the
// window is opened before waiting for the final text.
TEST_F(AccountManagerHost, TheRequestedSignInIsCarriedOut) {
  app.agent_panel.sign_in_flow = [](SubscriptionProvider) { return SignInOutcome::success("ada"); };
  ASSERT_TRUE(frames_until([&] { return app.agent_panel.signin_status.has_value(); },
                           ProviderAuthAction::SignInGrok));
  open_account_manager(app);
  ASSERT_TRUE(frames_until([&] { return app.agent_panel.signin_status == "Signed in as ada"; }));
}

}  // namespace
}  // namespace mossvane
