// The dockable frame's animations and remembered flags on a clock the test
// steps: the open animation is linear over 0.22 s and repaints only while
// it runs, replay starts it again from closed, a compact handle grows from
// 14 to 28 points within 0.16 s, and the header buttons report what was
// clicked.
#include "dockable_overlay/dockable_frame.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>

#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class SteppedClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{10.0};
};

class DockFrameWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
  int repaints = 0;
};

class DockableFrame : public ::testing::Test {
 protected:
  DockableFrame() { set_dockable_services(&clock_, &waker_); }
  ~DockableFrame() override { set_dockable_services(nullptr, nullptr); }

  // `body` inside a window, as the driver draws it.
  static ViewDriver::Draw host(std::function<void()> body) {
    return [body = std::move(body)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("host");
      body();
      ImGui::End();
    };
  }
  // One frame at `seconds` after the last.
  void frame(double seconds, const std::function<void()>& body) {
    clock_.advance(seconds);
    driver_.frame(host(body));
  }

  ViewDriver driver_;
  SteppedClock clock_;
  DockFrameWaker waker_;
};

TEST_F(DockableFrame, TheOpenAnimationIsLinearOverItsDurationAndRepaintsOnlyWhileItRuns) {
  float p = -1;
  frame(0, [&] { p = open_progress("panel_open_anim", false, false); });
  EXPECT_FLOAT_EQ(p, 0.0f);
  EXPECT_EQ(waker_.repaints, 0) << "a closed panel asks for nothing";
  frame(0.11, [&] { p = open_progress("panel_open_anim", true, false); });
  EXPECT_NEAR(p, 0.5f, 1e-4);
  EXPECT_EQ(waker_.repaints, 1);
  frame(0.2, [&] { p = open_progress("panel_open_anim", true, false); });
  EXPECT_FLOAT_EQ(p, 1.0f);
  const int after_open = waker_.repaints;
  frame(1.0, [&] { p = open_progress("panel_open_anim", true, false); });
  EXPECT_EQ(waker_.repaints, after_open) << "a fully open panel asks for nothing";
  // Replay drops a fully open panel back to closed, then it opens again.
  frame(0.0, [&] { p = open_progress("panel_open_anim", true, true); });
  EXPECT_FLOAT_EQ(p, 0.0f);
  frame(0.055, [&] { p = open_progress("panel_open_anim", true, false); });
  EXPECT_NEAR(p, 0.25f, 1e-4);
  // Each id animates on its own.
  frame(0, [&] { p = open_progress("other_open_anim", true, false); });
  EXPECT_FLOAT_EQ(p, 1.0f);
}

TEST_F(DockableFrame, ACompactHandleGrowsToFullWidthWithinItsDurationWhileHot) {
  const char* key = "tool_handleexpand";
  HandleWidth w;
  frame(0, [&] { w = seam_handle_width(key, seam_handle_is_hot(key), true); });
  EXPECT_FLOAT_EQ(w.width, 14.0f) << "closed and unhovered";
  EXPECT_FALSE(seam_handle_is_hot(key));
  set_seam_handle_hot(key, true);
  EXPECT_TRUE(seam_handle_is_hot(key));
  EXPECT_FALSE(seam_handle_is_hot("another_handleexpand"));
  frame(0.08, [&] { w = seam_handle_width(key, seam_handle_is_hot(key), true); });
  EXPECT_GT(w.width, 14.0f);
  EXPECT_LT(w.width, 28.0f);
  EXPECT_NEAR(w.width, 14.0f + 14.0f * ease_out_cubic(0.5f), 0.01f);
  frame(0.08, [&] { w = seam_handle_width(key, seam_handle_is_hot(key), true); });
  EXPECT_FLOAT_EQ(w.width, 28.0f);
  EXPECT_FLOAT_EQ(w.grow, 1.0f);
  // Outside compact mode always full width.
  set_seam_handle_hot(key, false);
  frame(0.5, [&] { w = seam_handle_width(key, false, false); });
  EXPECT_FLOAT_EQ(w.width, 28.0f);
}

TEST_F(DockableFrame, TheHeaderButtonsReportCloseLockAndTheNewPresentation) {
  HeaderButtonClicks clicks;
  const auto draw = [&](bool attached, bool locked) {
    return [&, attached, locked] {
      clock_.advance(1.0 / 60);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("host");
      const HeaderButtonClicks c = dockable_header_buttons(attached, locked, "Learning");
      if (c.close || c.lock_toggled || c.attached) clicks = c;
      ImGui::End();
    };
  };
  driver_.frame(draw(true, false));
  ASSERT_TRUE(driver_.find("Close Learning"));
  ASSERT_TRUE(driver_.find("Lock open \xE2\x80\x94 keep Learning expanded when clicking away"));
  ASSERT_TRUE(driver_.click("Undock Learning into a movable FAB", draw(true, false)));
  EXPECT_EQ(clicks.attached, false);
  EXPECT_FALSE(clicks.close);
  clicks = {};
  driver_.frame(draw(false, true));
  ASSERT_TRUE(driver_.click("Dock Learning to the AI agent panel", draw(false, true)));
  EXPECT_EQ(clicks.attached, true);
  clicks = {};
  ASSERT_TRUE(driver_.click("Unlock \xE2\x80\x94 click outside Learning to dismiss", draw(false, true)));
  EXPECT_TRUE(clicks.lock_toggled);
  EXPECT_FALSE(clicks.attached);
  clicks = {};
  ASSERT_TRUE(driver_.click("Close Learning", draw(false, true)));
  EXPECT_TRUE(clicks.close);
}

TEST_F(DockableFrame, AClickIsACompletedPressNotTheEndOfADrag) {
  std::optional<OverlayPoint> seen;
  const auto body = [&] {
    if (auto p = primary_click_pos()) seen = p;
  };
  driver_.click_at(ImVec2(100, 120), host(body));
  ASSERT_TRUE(seen);
  EXPECT_FLOAT_EQ((*seen)[0], 100.0f);
  seen.reset();
  ImGuiIO& io = ImGui::GetIO();
  driver_.move_to(ImVec2(100, 120));
  frame(0, body);
  io.MouseDown[0] = true;
  frame(0, body);
  driver_.move_to(ImVec2(200, 220));
  frame(0, body);
  io.MouseDown[0] = false;
  frame(0, body);
  EXPECT_FALSE(seen) << "a drag's release is no click";
}

// A floating tool comes to the front every frame, but never over a dialog:
// while one is open the dialog stays in front of it.
TEST_F(DockableFrame, AFloatingToolStandsBehindAnOpenDialog) {
  bool dialog = false;
  bool open = true;
  const auto draw = [&] {
    begin_modal_frame();
    if (dialog) {
      show_modal_window(
          "front_dialog", ModalSizeLimits{},
          [](bool*) {
            ImGui::Dummy(ImVec2(200, 100));
            return ModalTitleResponse{};
          },
          &open);
    }
    begin_dock_area("floating_tool", Rect{10, 10, 60, 40}, DockLayer::Foreground);
    end_dock_area();
  };
  // Where a window stands in the drawing order (later is in front).
  const auto order = [](const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w == nullptr ? -1 : ImGui::FindWindowDisplayIndex(const_cast<ImGuiWindow*>(w));
  };
  driver_.frames(2, draw);
  dialog = true;
  driver_.frames(3, draw);
  ASSERT_GE(order("front_dialog"), 0);
  EXPECT_GT(order("front_dialog"), order("floating_tool"));
  // Closed, the tool comes forward again.
  dialog = false;
  driver_.frames(2, draw);
  EXPECT_GT(order("floating_tool"), order("front_dialog"));
}

}  // namespace
}  // namespace mossvane
