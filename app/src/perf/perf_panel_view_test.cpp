// The performance panel drawn headless with the shared driver, on a clock
// the test steps: the badge follows the trace mode, the panel shows only
// "PERF" while it is 55 % open or less, Lock keeps it open on a click away,
// Dock asks to float it with the button beside the handle, Copy puts the
// compact report on the toolkit's clipboard, and the handle opens it.
#include "perf/perf_panel_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>

#include "dockable_overlay/dockable_frame.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class PerfViewClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now_.load(); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }

 private:
  std::atomic<double> now_{10.0};
};

class RecordingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++at_once; }
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { delays.push_back(ms); }
  std::vector<std::uint32_t> delays;
  int at_once = 0;
};

// The agent column's seam on the driver's 1200 × 800 screen.
const Rect kSeam{800, 40, 1200, 760};

class PerfPanelView : public ::testing::Test {
 protected:
  PerfPanelView() {
    set_dockable_services(&clock_, &waker_);
    mode_ = perf_trace_mode();
    panel_ = perf_panel_enabled();
    set_perf_trace_mode(PerfTraceMode::Never);
    dock_.open = true;
    dock_.shown = true;
  }
  ~PerfPanelView() override {
    set_dockable_services(nullptr, nullptr);
    set_perf_trace_mode(mode_);
    set_perf_panel_enabled(panel_);
  }

  ViewDriver::Draw draw(bool docked = true) {
    return [this, docked] {
      PerfPanelServices services{nullptr, &waker_};
      const std::optional<Rect> seam = docked ? std::optional<Rect>(kSeam) : std::nullopt;
      show_performance_panel(dock_, inputs_, services, seam);
      show_performance_dock_handle(dock_, kSeam, false, services);
    };
  }
  // Frames until the open animation has run its course.
  void open_fully(bool docked = true) {
    for (int i = 0; i < 4; ++i) {
      clock_.advance(0.1);
      driver_.frame(draw(docked));
    }
  }

  ViewDriver driver_;
  PerfViewClock clock_;
  RecordingWaker waker_;
  PerfDock dock_;
  std::deque<float> times_{0.016f, 0.018f};
  PerfPanelInputs inputs_{&times_, 58.8f, 17.0f, 18.0f, 2.5f, false, {}};
  PerfTraceMode mode_{};
  bool panel_ = false;
};

TEST_F(PerfPanelView, TheBadgeFollowsTheTraceMode) {
  struct Row {
    PerfTraceMode mode;
    bool panel;
    const char* badge;
  };
  for (const Row r : {Row{PerfTraceMode::Never, true, "badge:sampling off"},
                      Row{PerfTraceMode::PanelSwitch, true, "badge:sampling (panel)"},
                      Row{PerfTraceMode::Always, false, "badge:trace env"}}) {
    set_perf_trace_mode(r.mode);
    set_perf_panel_enabled(r.panel);
    dock_.snapshot = PerfSnapshot{};  // due for a fresh copy
    open_fully();
    EXPECT_TRUE(driver_.find(r.badge)) << r.badge;
  }
}

TEST_F(PerfPanelView, ShowsOnlyPerfUntilMoreThanHalfOpenThenSamplesWithoutAskingForFrames) {
  dock_.open = false;
  driver_.frame(draw());
  dock_.open = true;
  clock_.advance(0.044);  // 20 % of the animation: eased 0.49
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("PERF"));
  EXPECT_FALSE(driver_.find("PERFORMANCE"));
  open_fully();
  EXPECT_TRUE(driver_.find("PERFORMANCE"));
  EXPECT_FALSE(driver_.find("PERF"));
  // Nothing tagged a wake source: the list says so.
  EXPECT_TRUE(driver_.find("No tagged wake sources yet \xE2\x80\x94 keep open ~1s while interacting."));
  EXPECT_TRUE(driver_.find("Sampling starts when this panel opens\xE2\x80\xA6"));
  EXPECT_TRUE(driver_.find("causes [none]"));
  // Open and at rest, with sampling on: the panel reports on the frames that
  // come and asks for none of its own.
  set_perf_trace_mode(PerfTraceMode::Always);
  waker_.delays.clear();
  waker_.at_once = 0;
  for (int i = 0; i < 5; ++i) {
    clock_.advance(1.0);
    driver_.frame(draw());
  }
  set_perf_trace_mode(PerfTraceMode::Never);
  EXPECT_TRUE(waker_.delays.empty()) << "first delay " << waker_.delays.front() << " ms";
  EXPECT_EQ(waker_.at_once, 0);
}

TEST_F(PerfPanelView, LockKeepsItOpenOnAClickAwayAndDockAsksToFloatIt) {
  open_fully();
  ASSERT_TRUE(driver_.click("Lock open \xE2\x80\x94 keep Performance expanded when clicking away", draw()));
  EXPECT_TRUE(dock_.locked_open);
  ASSERT_TRUE(driver_.click_at(ImVec2(100, 100), draw()));
  EXPECT_TRUE(dock_.open) << "locked open";
  ASSERT_TRUE(driver_.click("Unlock \xE2\x80\x94 click outside Performance to dismiss", draw()));
  EXPECT_FALSE(dock_.locked_open);

  ASSERT_TRUE(driver_.click("Undock Performance into a movable FAB", draw()));
  EXPECT_EQ(dock_.pending_attach, std::optional<bool>(false));
  ASSERT_TRUE(dock_.fab_pos);
  // 78 left of the handle's place (28 wide on the seam's left) and 15 above
  // the attach point, so the 30-point button is centred on its height.
  EXPECT_FLOAT_EQ(dock_.fab_pos->x, kSeam.x0 - 28.0f - 78.0f);
  EXPECT_FLOAT_EQ(dock_.fab_pos->y, kSeam.y0 + 0.72f * kSeam.height() - 15.0f);
  // Applied at the start of the next frame, the panel floats by its button.
  ASSERT_TRUE(apply_perf_attach_request(dock_));
  open_fully(false);
  EXPECT_TRUE(driver_.find("performance_dockable_fab_v1"));
  EXPECT_TRUE(driver_.find("Dock Performance to the AI agent panel"));

  ASSERT_TRUE(driver_.click_at(ImVec2(100, 100), draw(false)));
  EXPECT_FALSE(dock_.open) << "unlocked, a click away closes it";
  EXPECT_TRUE(driver_.find("performance_dockable_fab_v1")) << "the button stays shown";
}

TEST_F(PerfPanelView, CopyPutsTheCompactReportOnTheClipboard) {
  open_fully();
  ImGui::SetClipboardText("");
  ASSERT_TRUE(driver_.click("Copy report", draw()));
  const std::string copied = ImGui::GetClipboardText();
  EXPECT_EQ(copied, compact_perf_report(build_perf_panel_model(dock_, inputs_)));
  EXPECT_EQ(copied.rfind("Mossvane performance\nbuild ", 0), 0u) << copied;
  EXPECT_NE(copied.find("\ntrace enabled=false "), std::string::npos);
  EXPECT_NE(copied.find("\nhot spans:\n(sampling off)"), std::string::npos);
}

TEST_F(PerfPanelView, TheSeamHandleOpensAndClosesTheDockedPanel) {
  dock_.open = false;
  driver_.frame(draw());
  ASSERT_TRUE(driver_.find("performance_agent_dock_handle_v1")) << "shown: the handle stays on the seam";
  ASSERT_TRUE(driver_.click("performance_agent_dock_handle_v1", draw()));
  EXPECT_TRUE(dock_.open);
  ASSERT_TRUE(driver_.click("performance_agent_dock_handle_v1", draw()));
  EXPECT_FALSE(dock_.open);
}

}  // namespace
}  // namespace mossvane
