// The agent panel as the window draws it takes what a paired phone asked:
// a phone's mode request, filed in the process's phone hub as the phone
// server files it, shows in the composer's chip and reaches the window's
// own permission mode in the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel_view.hpp"
#include "remote/client_frame.hpp"
#include "run/phone_inbox.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class PhoneRequestsView : public ::testing::Test {
 protected:
  PhoneRequestsView() {
    panel_.session = new_live_session(1);
    panel_.remote_hub = hub_;
    panel_.phone_events = new_phone_event_channel();
    panel_.gh_checked = true;
    draw_ = [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 700));
      ImGui::Begin("##agent_column_phone", nullptr, ImGuiWindowFlags_NoTitleBar);
      (void)draw_agent_panel(panel_, frame(), requests_);
      ImGui::End();
    };
  }
  ~PhoneRequestsView() override {
    if (panel_.runtime) panel_.runtime->shutdown();
  }
  AgentPanelFrame frame() {
    return AgentPanelFrame{.agent_model = model_,
                           .permission_mode = mode_,
                           .dropped_files = dropped_,
                           .window_focused = true,
                           .workspace = workspace_};
  }
  // The composer's chip names the mode last.
  std::optional<std::string> chip_text() const {
    for (const ProbedItem& item : driver_.items()) {
      if (item.label.find("\xC2\xB7 ") != std::string::npos) return item.label;
    }
    return std::nullopt;
  }

  ViewDriver driver_;
  std::shared_ptr<RemoteHub> hub_ = std::make_shared<RemoteHub>();
  AgentPanel panel_;
  std::string model_ = "grok-4.6";
  PermissionMode mode_ = PermissionMode::AcceptEdits;
  std::vector<std::filesystem::path> dropped_;
  std::optional<std::filesystem::path> workspace_;
  AgentPanelRequests requests_;
  ViewDriver::Draw draw_;
};

TEST_F(PhoneRequestsView, APhonesModeRequestShowsInTheComposerChip) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(chip_text().has_value());
  EXPECT_TRUE(chip_text()->ends_with("Accept")) << *chip_text();

  const Result<ClientFrame> request = parse_client_frame(R"({"type":"SetMode","data":{"mode":"plan"}})");
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE(record_phone_request(*hub_, *request));
  driver_.frame(draw_);
  EXPECT_EQ(mode_, PermissionMode::Plan);
  EXPECT_EQ(panel_.permission_mode, PermissionMode::Plan);
  driver_.frame(draw_);
  ASSERT_TRUE(chip_text().has_value());
  EXPECT_TRUE(chip_text()->ends_with("Plan")) << *chip_text();
  EXPECT_FALSE(hub_->pending().mode.has_value());
}

}  // namespace
}  // namespace mossvane
