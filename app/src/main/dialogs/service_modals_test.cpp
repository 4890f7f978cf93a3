// The dashboards' and the connect-phone dialog's hosts inside the drawn
// frame: a request opens its dialog with its contents, Escape
// closes either dashboard, and the phone dialog's save slot reaches the
// settings.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "main/frame/frame_view.hpp"
#include "main/start/services_test_support.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::ViewDriver;

// Tests here set flags on app_ and run the whole app_ui pass, so they cover the hosts' wiring and
// not just the dialogs. The settings store starts from defaults and its save callback does
// nothing.
class ServiceModals : public ::testing::Test {
 protected:
  ServiceModals() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    // The time is read again for each frame, so anything in the pass that compares times sees it
    // advance.
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  // This runs before the members are destroyed, so the jobs are stopped while app_ still exists.
  ~ServiceModals() override { testing::stop_jobs(app_); }

  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  ViewDriver::Draw draw_;
};

TEST_F(ServiceModals, RequestsOpenTheDashboardsAndEscapeClosesThem) {
  DashboardHosts& d = app_.window_services.dashboards;
  // With nothing open there is no "Close" item, so finding one later proves that the requested
  // dashboard was drawn.
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Close"));

  d.open_usage_request = true;
  driver_.frames(3, draw_);
  EXPECT_TRUE(d.usage_open);
  EXPECT_TRUE(driver_.find("Close"));
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frames(1, draw_);
  EXPECT_FALSE(d.usage_open);

  // The agent panel's menu asks through its own flag.
  app_.agent_panel.progress_request = true;
  driver_.frames(3, draw_);
  EXPECT_TRUE(d.progress_open);
  // The host has to take the flag back; a flag left set would ask for the dialog again after
  // Escape.
  EXPECT_FALSE(app_.agent_panel.progress_request);
  EXPECT_TRUE(driver_.find("Close"));
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frames(1, draw_);
  EXPECT_FALSE(d.progress_open);
}

TEST_F(ServiceModals, ThePhoneDialogsSaveSlotReachesTheSettings) {
  PhoneCompanionState& phone = app_.window_services.phone;
  phone.connect_phone.phone_home_name = "Studio";
  bool saved_once = false;
  phone.services.show_phone_pairing_dialog = [&](App&, const PhoneCompanionServices::DialogInputs& in,
                                                 bool* done, bool* save) {
    EXPECT_FALSE(in.relay_link);
    // Only the first call reports a save, while done is set on each call.
    if (!saved_once) *save = saved_once = true;
    *done = true;
  };
  phone.connect_phone_open = true;
  driver_.frames(3, draw_);
  EXPECT_FALSE(phone.connect_phone_open);
  EXPECT_EQ(app_.settings->snapshot()->phone_home_name, "Studio");
}

}  // namespace
}  // namespace mossvane
