// The account manager's content in headless frames, clicked through as an
// operator would: the sidebar and overview, each subscription page's
// buttons, and an account form taken through Test, Save and Remove against
// a loopback model server.
#include "account_manager/view.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "secrets/secrets.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Every test gets its own fixture, so the counters and lists start empty. Each frame drains
// finished manager jobs, draws the manager once in a window of its own and records what that frame
// returned or opened; tests then check the records, manager_ and the stored accounts.
class AccountManagerView : public ::testing::Test {
 protected:
  AccountManagerView() {
    // Jobs run on the calling thread, so a request started by a click is finished when the click
    // returns, and the next draw_ drains its result. No test has to wait or poll.
    env_.jobs = ManagerJobs{[](std::function<void()> job) {
                              job();
                              return true;
                            },
                            nullptr};
    env_.open_url = [this](const std::string& url) { opened_.push_back(url); };
    env_.grok_usage_url = "https://usage.example/grok";
    env_.gh_cli_install_url = "https://cli.example/";
    draw_ = [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      (void)drain_manager_results(manager_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // 500 + 20 = 520 points tall; width_ starts at 780 + 20 = 800, and one test narrows it to
      // 700.
      ImGui::SetNextWindowSize(ImVec2(width_, kAccountManagerHeight + 20));
      ImGui::Begin("##am_test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
      const AccountManagerFrame frame = show_account_manager(manager_, subs_, env_);
      // Idle frames return None and are skipped, so the size of actions_ counts requests however
      // many frames a click takes.
      if (frame.action != ProviderAuthAction::None) actions_.push_back(frame.action);
      // Counts frames that asked to close, not clicks. Nothing here stops drawing afterwards, so a
      // test can try another button.
      closes_ += frame.close ? 1 : 0;
      ImGui::End();
    };
    reload_accounts(manager_, env_.jobs);
  }

  bool click(std::string_view label) { return driver_.click(label, draw_); }
  // Scrolls the page column to its end, as the wheel would.
  void scroll_page_to_end() {
    // ImGui sends the wheel to the window under the pointer, so the pointer must rest on the page
    // column and not on the sidebar.
    driver_.move_to(ImVec2(500, 300));
    for (int i = 0; i < 8; ++i) {
      // ImGui clears the wheel at the end of a frame, so it is set again before each one; eight
      // frames make 160 steps down.
      ImGui::GetIO().MouseWheel = -20;
      driver_.frame(draw_);
    }
    // One frame without wheel input, so the positions read next belong to a page at rest.
    driver_.frame(draw_);
  }

  // Declared first, so it is built before the other members and destroyed after them.
  testing::ConfigSandbox sandbox_;
  ViewDriver driver_;
  AccountManager manager_;
  SubscriptionStatus subs_;
  AccountManagerEnv env_;
  std::vector<ProviderAuthAction> actions_;
  std::vector<std::string> opened_;
  int closes_ = 0;
  float width_ = kAccountManagerWidth + 20;
  ViewDriver::Draw draw_;
};

// Closing a form with unsaved changes asks at the top of the manager,
// above the fold whatever the form's scroll, with its three answers on one
// row inside the window at the manager's width and in the least window.
TEST_F(AccountManagerView, TheUnsavedQuestionStandsAtTheTopAndSaveAndCloseKeepsTheAccount) {
  for (const float width : {kAccountManagerWidth + 20, 700.0f}) {
    SCOPED_TRACE(width);
    width_ = width;
    // No answer is clicked inside the loop, so the first pass ends with the question up and the
    // form changed; the second starts from a reload.
    reload_accounts(manager_, env_.jobs);
    driver_.frames(2, draw_);
    ASSERT_TRUE(click("Ollama (local)"));
    driver_.frames(2, draw_);
    // Changing the form directly makes it differ from the stored account, which is why the close
    // request below is refused.
    manager_.form.models.push_back("scripted");
    EXPECT_FALSE(request_manager_close(manager_));
    driver_.frames(2, draw_);
    const auto question = driver_.find("Unsaved account changes");
    const auto overview = driver_.find("Overview");
    ASSERT_TRUE(question && overview);
    EXPECT_LT(question->rect.y1, overview->rect.y0) << "above the sidebar and the form";
    // Holds the right edge of the previous answer. A button wrapped onto a new row would start
    // back at the left and fail the x0 check, so this proves both the order and the single row.
    float right = 0;
    for (const char* answer : {"Save and close", "Discard changes", "Keep editing"}) {
      const auto button = driver_.find(answer);
      ASSERT_TRUE(button) << answer;
      EXPECT_GT(button->rect.x0, right) << answer << " stands clear of the one before";
      EXPECT_LE(button->rect.x1, width) << answer << " inside the window";
      right = button->rect.x1;
    }
  }
  // Only the last pass, at 700 points, is answered. The account is then read back from storage
  // rather than from the form.
  ASSERT_TRUE(click("Save and close"));
  driver_.frames(2, draw_);
  EXPECT_FALSE(manager_.open);
  const std::optional<Account> saved = find_account_by_provider(load_accounts(), "ollama");
  ASSERT_TRUE(saved);
  EXPECT_NE(std::find(saved->models.begin(), saved->models.end(), "scripted"), saved->models.end());
}

TEST_F(AccountManagerView, TheSidebarListsEveryProviderAndDoneCloses) {
  driver_.frames(2, draw_);
  for (const ProviderInfo& p : provider_table()) EXPECT_TRUE(driver_.find(p.label)) << p.label;
  ASSERT_TRUE(click("OpenAI API"));
  EXPECT_EQ(manager_.selected_provider, "openai");
  ASSERT_TRUE(click("Overview"));
  // An empty selection stands for the overview page.
  EXPECT_FALSE(manager_.selected_provider.has_value());
  ASSERT_TRUE(click("Done"));
  // At least one rather than exactly one, because closes_ counts frames.
  EXPECT_GE(closes_, 1);
  const int before = closes_;
  ASSERT_TRUE(click("Close"));
  EXPECT_GT(closes_, before);
}

TEST_F(AccountManagerView, SubscriptionPagesOfferTheRightButtons) {
  // One page state: the sidebar label to click, the change made to a blank status, the button
  // expected there, labels that must not appear, and the action the button raises.
  struct Row {
    std::string provider;
    std::function<void(SubscriptionStatus&)> state;
    std::string button;
    std::vector<std::string> absent;
    ProviderAuthAction action;
  };
  const std::vector<Row> rows = {
      {"xAI Grok",
       [](SubscriptionStatus&) {},
       "Sign in to Grok",
       {"Disconnect"},
       ProviderAuthAction::SignInGrok},
      {"xAI Grok",
       [](SubscriptionStatus& s) { s.grok = "ada@example.com"; },
       "Disconnect",
       {"Re-sign in"},
       ProviderAuthAction::SignOutGrok},
      {"xAI Grok",
       [](SubscriptionStatus& s) {
         // The name stays set while the sign-in has expired. The page then offers a new sign-in,
         // which raises the same action as the first one.
         s.grok = "ada@example.com";
         s.grok_expired = true;
       },
       "Re-sign in",
       {},
       ProviderAuthAction::SignInGrok},
      {"ChatGPT (Codex)",
       [](SubscriptionStatus&) {},
       "Sign in with ChatGPT",
       {},
       ProviderAuthAction::SignInChatGpt},
      {"ChatGPT (Codex)",
       [](SubscriptionStatus& s) { s.codex = "pro"; },
       "Disconnect",
       {},
       ProviderAuthAction::SignOutChatGpt},
      {"GitHub Copilot",
       [](SubscriptionStatus& s) { s.gh_available = true; },
       "Connect GitHub",
       {},
       ProviderAuthAction::SignInCopilot},
      {"GitHub Copilot",
       [](SubscriptionStatus& s) {
         s.gh_available = true;
         s.copilot = "octo";
       },
       "Disconnect GitHub",
       {"Install GitHub CLI"},
       ProviderAuthAction::SignOutCopilot},
  };
  for (const Row& row : rows) {
    // A fresh status for each row keeps one row's state, such as grok_expired, from reaching the
    // next; clearing actions_ likewise makes the count of one below belong to this row alone.
    subs_ = SubscriptionStatus{};
    row.state(subs_);
    actions_.clear();
    driver_.frames(2, draw_);
    ASSERT_TRUE(click(row.provider)) << row.provider;
    for (const std::string& absent : row.absent) EXPECT_FALSE(driver_.find(absent)) << absent;
    ASSERT_TRUE(click(row.button)) << row.button;
    ASSERT_EQ(actions_.size(), 1u) << row.button;
    EXPECT_EQ(actions_[0], row.action) << row.button;
  }
}

TEST_F(AccountManagerView, PagesThatOnlyWaitOrOpenAPage) {
  for (const ProviderInfo& p : provider_table()) {
    if (p.id == "grok") manager_.selected_provider = p.id;
  }
  // With a sign-in under way neither button shows, even though an account name is set.
  subs_.signing_in = "grok";
  subs_.grok = "ada@example.com";
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Sign in to Grok"));
  EXPECT_FALSE(driver_.find("Disconnect"));
  subs_ = SubscriptionStatus{};
  subs_.grok = "ada@example.com";
  driver_.frames(1, draw_);
  ASSERT_TRUE(click("Check usage"));
  // gh_available is still false here, so the page offers the install link in place of Connect
  // GitHub.
  manager_.selected_provider = "copilot";
  driver_.frames(1, draw_);
  ASSERT_TRUE(click("Install GitHub CLI"));
  // Both addresses arrive in click order through open_url, and neither click raises a sign-in
  // action.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://usage.example/grok", "https://cli.example/"}));
  EXPECT_TRUE(actions_.empty());
}

TEST_F(AccountManagerView, AFormTakenThroughTestSaveAndRemove) {
  testing::LoopbackHttpServer server;
  // The form's base URL ends in /v1, so the connection test reaches this route by adding /models.
  server.route(
      "GET", "/v1/models",
      testing::ScriptedResponse::json(200, Json{{"data", {{{"id", "qwen-coder"}}, {{"id", "llama-3"}}}}}));
  driver_.frames(2, draw_);
  ASSERT_TRUE(click("Custom endpoint"));
  ASSERT_EQ(manager_.selected_provider, "custom");
  ASSERT_TRUE(driver_.find("##am_api_key"));  // the custom provider takes a key
  manager_.form.base_url = server.base_url() + "/v1";
  manager_.form.api_key = "sk-local";
  ASSERT_TRUE(click("Test connection"));
  // The click already ran the request; this frame drains the result into the status and the model
  // rows.
  driver_.frames(1, draw_);
  EXPECT_EQ(manager_.status, "Connected \xE2\x80\x94 found 2 models (2 new, checked). Save to keep.");
  EXPECT_TRUE(driver_.find("check qwen-coder"));
  ASSERT_TRUE(click("llama-3"));  // checked, so it becomes the default
  EXPECT_EQ(manager_.form.default_model, "llama-3");

  // Scrolling first means a missing Remove is not just one below the fold: it is absent because
  // the account has not been saved yet.
  scroll_page_to_end();
  EXPECT_FALSE(driver_.find("Remove"));
  ASSERT_TRUE(click("Save"));
  driver_.frames(1, draw_);
  EXPECT_EQ(manager_.status, "Saved.");
  const std::vector<Account> saved = load_accounts();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].base_url, server.base_url() + "/v1");
  // The stored order differs from the server's reply, which listed qwen-coder first.
  EXPECT_EQ(saved[0].models, (std::vector<std::string>{"llama-3", "qwen-coder"}));
  EXPECT_EQ(saved[0].default_model, "llama-3");
  // The key is read from the secret store, under a name derived from the account's id.
  EXPECT_EQ(read_secret(account_secret_name(saved[0].id)), "sk-local");

  scroll_page_to_end();
  ASSERT_TRUE(click("Remove"));
  driver_.frames(2, draw_);
  EXPECT_EQ(manager_.status, "Account removed.");
  EXPECT_TRUE(load_accounts().empty());
  EXPECT_FALSE(driver_.find("Remove"));
}

TEST_F(AccountManagerView, LocalProvidersHaveNoKeyRowAndAddTakesANewId) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(click("Ollama (local)"));
  EXPECT_FALSE(driver_.find("##am_api_key"));
  // Filled in directly instead of typed. The form has no models yet, so the added one also becomes
  // the default.
  manager_.form.new_model_id = "qwen3:8b";
  ASSERT_TRUE(click("Add"));
  EXPECT_EQ(manager_.form.models, std::vector<std::string>{"qwen3:8b"});
  EXPECT_EQ(manager_.form.default_model, "qwen3:8b");
}

}  // namespace
}  // namespace mossvane
