// The toasts in a headless frame: three unlocks of one check stack top to
// bottom in unlock order, fade in and out together, keep the window
// repainting while they show, and sit above an open modal.
#include "main/frame/achievement_toasts_view.hpp"
#include "main/frame/frame_layout.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "eventually.hpp"
#include "main/frame/frame_view.hpp"
#include "main/start/services_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Counts only immediate repaint requests. Delayed ones are swallowed, so a view that merely
// schedules a later frame leaves the count alone.
class CountingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
  int repaints = 0;
};

class ToastsView : public ::testing::Test {
 protected:
  // All three toasts carry the time 10.0, so the times in the toast tests are measured from it:
  // 12.0 is two seconds in.
  ToastsView() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.waker = waker_;
    ctx_.fonts = &driver_.fonts();
    ctx_.colours = chrome_colours(app_.active_theme);
    for (const char* title : {"First Blood", "Shipwright I", "Shipwright II"}) {
      app_.achievements.toasts.push_back({title, "Land features.", "rocket", 10.0});
    }
  }
  // One frame at interface time `now`: the whole window, toasts included.
  std::vector<ToastCard> at(double now) {
    // Drawing also removes expired toasts from app_, so a test has to call this with rising times;
    // once 15.0 was drawn, an earlier frame can't be had again.
    std::vector<ToastCard> cards;
    driver_.frame([&] {
      ctx_.now = now;
      cards = draw_achievement_toasts(app_, ctx_);
    });
    return cards;
  }

  // Declared first and so destroyed last, because ctx_ keeps a pointer to its fonts.
  ViewDriver driver_;
  App app_;
  FrameContext ctx_;
  // Member initialisers run before the constructor body, so the waker exists when the body shares
  // it with app_. The concrete type is kept to read the count.
  std::shared_ptr<CountingWaker> waker_ = std::make_shared<CountingWaker>();
};

TEST_F(ToastsView, ToastsStackAndFade) {
  const std::vector<ToastCard> start = at(10.0);
  ASSERT_EQ(start.size(), 3u);
  for (const ToastCard& c : start) EXPECT_FLOAT_EQ(c.alpha, 0.0f);

  const std::vector<ToastCard> held = at(12.0);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].title, "First Blood");
  EXPECT_EQ(held[2].title, "Shipwright II");
  // Below the title bar, clear of its search pill and buttons.
  EXPECT_FLOAT_EQ(held[0].rect.y0, kTitleBarHeight + 8.0f);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(held[i].alpha, 1.0f);
    // Centred across the 1200-point window.
    EXPECT_NEAR((held[i].rect.x0 + held[i].rect.x1) / 2, 600.0f, 0.5f);
    if (i > 0) {
      EXPECT_FLOAT_EQ(held[i].rect.y0, held[i - 1].rect.y1 + 6.0f);
    }
  }
  EXPECT_TRUE(driver_.find("Achievement toast: Shipwright I"));
  // With 0.4 seconds left before the end at 15.0 the card is half faded.
  EXPECT_NEAR(at(14.6)[1].alpha, 0.5f, 1e-4);

  // Read after the frame at 14.6, so the comparison below covers the frame at 15.0 alone.
  const int repaints = waker_->repaints;
  EXPECT_TRUE(at(15.0).empty());
  EXPECT_TRUE(app_.achievements.toasts.empty());
  EXPECT_EQ(waker_->repaints, repaints) << "nothing left to animate";
}

TEST_F(ToastsView, TheFramePaintsThemOnTheForegroundUnderAnOpenModal) {
  app_.settings_window.open = true;
  ctx_.now = 12.0;
  // The count is read inside the frame, after app_ui has painted, and covers that one frame.
  auto foreground_vertices = [&] {
    int n = 0;
    driver_.frame([&] {
      app_ui(app_, ctx_);
      n = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    });
    return n;
  };
  // The two frames differ only in the toasts, so whatever else uses the foreground list cancels
  // out of the comparison.
  const std::vector<AchievementToast> kept = app_.achievements.toasts;
  app_.achievements.toasts.clear();
  const int without = foreground_vertices();
  app_.achievements.toasts = kept;
  const int with = foreground_vertices();
  EXPECT_GT(with, without);
  EXPECT_TRUE(driver_.find("Achievement toast: Shipwright II"));
}

TEST_F(ToastsView, TheScreenshotNoticeOpensTheFolderAndGoesAfterSixSeconds) {
  testing::TempDir dir;
  const std::filesystem::path seen = dir.path() / "opened-with";
  // The opener writes its first argument to a file, which lets the test read the path the click
  // passed on.
  dir.write("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + "'\n");
  ::chmod((dir.path() / "opener.sh").c_str(), 0755);
  app_.hub.desktop_opener = (dir.path() / "opener.sh").string();
  dir.write("screenshots/mossvane-7.png", "png");
  app_.window_services.screenshots.toast =
      ScreenshotToast{dir.path() / "screenshots" / "mossvane-7.png", 20.0};
  auto draw = [&](double now) {
    // The returned lambda outlives this call, so `now` is captured by value.
    return [&, now] {
      ctx_.now = now;
      (void)draw_screenshot_notice(app_, ctx_);
    };
  };

  driver_.frames(2, draw(21.0));
  ASSERT_TRUE(driver_.find("Screenshot saved"));
  ASSERT_TRUE(driver_.click("Screenshot saved", draw(21.5)));
  // The opener runs as a process of its own, so its file is waited for.
  EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(seen); }));
  EXPECT_EQ(dir.read("opened-with"), (dir.path() / "screenshots").string());

  // The notice dates from 20.0: at 26.0 exactly six seconds have passed and it still shows, at
  // 26.5 it is gone and its state cleared.
  driver_.frame(draw(26.0));
  EXPECT_TRUE(driver_.find("Screenshot saved"));
  driver_.frame(draw(26.5));
  EXPECT_FALSE(driver_.find("Screenshot saved"));
  EXPECT_FALSE(app_.window_services.screenshots.toast);
  // Called while `dir`, which holds the opener and its output, still exists.
  testing::stop_jobs(app_);
}

}  // namespace
}  // namespace mossvane
