// The update banner inside the drawn frame: the offer with its three
// buttons, the installing look without buttons after "Update & restart",
// "Dismiss" hiding it for good, and a failed download hiding it.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "main/frame/frame_logic.hpp"
#include "main/frame/frame_view.hpp"
#include "main/start/services_test_support.hpp"
#include "main/start/update_apply.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::ViewDriver;

class UpdateBanner : public ::testing::Test {
 protected:
  UpdateBanner() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  ~UpdateBanner() override { testing::stop_jobs(app_); }

  bool banner_drawn() {
    ImGuiWindow* w = ImGui::FindWindowByName("##update_banner");
    return w != nullptr && w->Active;
  }

  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  ViewDriver::Draw draw_;
};

TEST_F(UpdateBanner, OfferThenInstallingLookThenGoneOnFailure) {
  driver_.frames(2, draw_);
  EXPECT_FALSE(banner_drawn());

  app_.update_status = {UpdateState::Available, {}};
  driver_.frames(2, draw_);
  EXPECT_TRUE(banner_drawn());
  for (const char* label : {kUpdateAndRestart, "Dismiss", "Release notes"})
    EXPECT_TRUE(driver_.find(label)) << label;

  // The download fails in this build: the banner first shows the
  // installing look (no buttons, no second click possible) ...
  bool downloaded = false;
  app_.window_services.update.make_manager = [&downloaded]() -> Result<std::unique_ptr<UpdateFramework>> {
    downloaded = true;
    return fail_text("feed unreachable");
  };
  ASSERT_TRUE(driver_.click(kUpdateAndRestart, draw_));
  EXPECT_EQ(app_.update_status.state, UpdateState::Downloading);
  driver_.frames(2, draw_);
  EXPECT_TRUE(banner_drawn());
  EXPECT_FALSE(driver_.find(kUpdateAndRestart));
  EXPECT_FALSE(driver_.find("Dismiss"));

  // ... and disappears with the failed status.
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    drain_update_status(app_);
    return app_.update_status.state == UpdateState::Failed;
  }));
  EXPECT_TRUE(downloaded);
  EXPECT_EQ(app_.update_status.error, "feed unreachable");
  driver_.frames(2, draw_);
  EXPECT_FALSE(banner_drawn());
}

// The banner alone (the release notes window itself is the window-wide
// modals' business).
TEST_F(UpdateBanner, ReleaseNotesButtonAsksForTheNotes) {
  app_.update_status = {UpdateState::Available, {}};
  ctx_.colours = chrome_colours(app_.active_theme);
  const ViewDriver::Draw banner = [this] { draw_update_banner(app_, ctx_, Rect{4, 40, 1196, 82}); };
  driver_.frames(2, banner);
  ASSERT_TRUE(driver_.click("Release notes", banner));
  EXPECT_TRUE(app_.frame.release_notes_open);
  EXPECT_EQ(app_.update_status.state, UpdateState::Available);
}

TEST_F(UpdateBanner, DismissHidesItEvenWhenALaterStatusArrives) {
  app_.update_status = {UpdateState::Available, {}};
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Dismiss", draw_));
  EXPECT_TRUE(app_.frame.update_banner_dismissed);
  app_.update_status = {UpdateState::Ready, {}};
  driver_.frames(2, draw_);
  EXPECT_FALSE(banner_drawn());
}

}  // namespace
}  // namespace mossvane
