// The run settings popup and the model and account menu in headless frames:
// the three menus of the popup clicked through, and the menu body's items
// raising their requests.
#include "agent_panel/run_settings_popup.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "agent_panel/account_menu.hpp"
#include "agent_panel/run_settings.hpp"
#include "config_sandbox.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class RunSettingsPopup : public ::testing::Test {
 protected:
  RunSettingsPopup() {
    Account work;
    work.id = "openai-1";
    work.provider = "openai";
    work.label = "Work";
    work.models = {"gpt-5.5", "o3"};
    panel_.accounts = {work};
    panel_.connections = ConnectionSnapshot{};
    panel_.connections->grok_signed_in = true;
    panel_.connections->accounts = {{work, true}};
    panel_.gh_checked = true;
    panel_.grok_models = {"grok-4.6", "grok-build"};
    panel_.grok_models_fetched = true;  // no refresh from the network
    draw_ = [this](const std::function<void()>& body) {
      return [this, body] {
        set_widget_theme(chrome_colours(builtin_themes().front()),
                         WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kRunSettingsPopupWidth, 780));
        ImGui::Begin("##popup_test", nullptr, ImGuiWindowFlags_NoTitleBar);
        body();
        ImGui::End();
      };
    };
    popup_ = draw_(
        [this] { closed_ = run_settings_popup(panel_, PanelGui{}, grok_model_, mode_, 800) || closed_; });
  }
  ~RunSettingsPopup() override {
    if (panel_.runtime) panel_.runtime->shutdown();
  }
  bool click(std::string_view label) { return driver_.click(label, popup_); }

  testing::ConfigSandbox sandbox_;
  ViewDriver driver_;
  AgentPanel panel_;
  std::string grok_model_ = "grok-4.6";
  PermissionMode mode_ = PermissionMode::AcceptEdits;
  bool closed_ = false;
  std::function<ViewDriver::Draw(const std::function<void()>&)> draw_;
  ViewDriver::Draw popup_;
};

TEST_F(RunSettingsPopup, ModeEffortAndModelAreChosenInOnePass) {
  driver_.frames(2, popup_);
  ASSERT_TRUE(driver_.find("grok-build"));  // the Grok tab is shown first

  ASSERT_TRUE(click("Mode"));
  ASSERT_TRUE(click("Plan"));
  EXPECT_EQ(mode_, PermissionMode::Plan);

  ASSERT_TRUE(click("Effort"));
  ASSERT_TRUE(click("High"));
  EXPECT_EQ(panel_.reasoning_effort, ReasoningEffort::High);

  ASSERT_TRUE(click("Model"));
  ASSERT_TRUE(click("tab Work"));
  driver_.frames(1, popup_);
  ASSERT_TRUE(click("o3"));
  EXPECT_EQ(panel_.selected_account, (AccountSelection{"openai-1", "o3"}));
  EXPECT_EQ(panel_.provider, SubscriptionProvider::Grok);
  // An account takes no effort: the row stays shut.
  ASSERT_TRUE(click("Effort"));
  EXPECT_EQ(panel_.run_settings_menu, static_cast<std::uint8_t>(RunSettingsMenu::Model));

  // Choosing a Grok model that takes an effort moves on to the effort menu.
  ASSERT_TRUE(click("tab Grok"));
  driver_.frames(1, popup_);
  ASSERT_TRUE(click("grok-4.6"));
  EXPECT_FALSE(panel_.selected_account.has_value());
  EXPECT_EQ(panel_.run_settings_menu, static_cast<std::uint8_t>(RunSettingsMenu::Effort));
  driver_.frames(1, popup_);
  ASSERT_TRUE(click("Done"));
  EXPECT_TRUE(closed_);
}

// The tab row: the Effort tab of a model without effort shows "-" and only
// its hover text; clicking the selected tab keeps it; Manage opens the
// Account Manager and closes the popup in the same frame.
TEST_F(RunSettingsPopup, TheTabRowAndTheModelHeader) {
  driver_.frames(2, popup_);
  ASSERT_TRUE(click("tab Work"));
  driver_.frames(1, popup_);
  ASSERT_TRUE(click("o3"));
  driver_.frames(1, popup_);
  ASSERT_TRUE(click("Model"));
  EXPECT_EQ(panel_.run_settings_menu, static_cast<std::uint8_t>(RunSettingsMenu::Model));
  const std::optional<ProbedItem> effort = driver_.find("Effort");
  ASSERT_TRUE(effort);
  driver_.move_to(ImVec2((effort->rect.x0 + effort->rect.x1) / 2, (effort->rect.y0 + effort->rect.y1) / 2));
  driver_.frames(2, popup_);
  EXPECT_TRUE(ImGui::FindWindowByName("##Tooltip_00") && ImGui::FindWindowByName("##Tooltip_00")->WasActive);
  ASSERT_TRUE(click("Effort"));
  EXPECT_EQ(panel_.run_settings_menu, static_cast<std::uint8_t>(RunSettingsMenu::Model));
  EXPECT_FALSE(closed_);
  ASSERT_TRUE(click("Open the Account Manager"));
  EXPECT_TRUE(panel_.account_manager_request);
  EXPECT_TRUE(closed_);
}

TEST_F(RunSettingsPopup, SearchAndTheEmptyState) {
  driver_.frames(2, popup_);
  panel_.model_search = "O3";
  driver_.frames(1, popup_);
  ASSERT_TRUE(driver_.find("o3"));
  EXPECT_FALSE(driver_.find("grok-build"));
  panel_.model_search = "nothing-like-this";
  driver_.frames(1, popup_);
  EXPECT_FALSE(driver_.find("o3"));

  panel_.model_search.clear();
  panel_.connections = ConnectionSnapshot{};
  driver_.frames(1, popup_);
  ASSERT_TRUE(click("Open Account Manager"));
  EXPECT_TRUE(panel_.account_manager_request);
  EXPECT_TRUE(closed_);
}

TEST_F(RunSettingsPopup, TheMenuBodyRaisesItsRequests) {
  const ViewDriver::Draw menu = draw_([this] { show_model_account_menu(panel_, std::nullopt, grok_model_); });
  driver_.frames(2, menu);
  ASSERT_TRUE(panel_.account_manager_item_rect.has_value());
  const std::vector<std::pair<std::string, bool*>> items = {
      {"Account Manager", &panel_.account_manager_request},
      {"Activity", &panel_.activity_request},
      {"Progress & achievements", &panel_.progress_request},
  };
  for (const auto& [label, flag] : items) {
    EXPECT_FALSE(*flag) << label;
    ASSERT_TRUE(driver_.click(label, menu)) << label;
    EXPECT_TRUE(*flag) << label;
  }
}

}  // namespace
}  // namespace mossvane
