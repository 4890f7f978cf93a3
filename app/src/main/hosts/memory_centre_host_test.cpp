// The main area's memory centre hands its graph the window's touch pinch:
// through the view driver over a real workspace brain, the frame's pinch
// factor zooms the map about the pointer, so the memory under the fingers
// stays under them, and never past the map's own zoom limits.
#include "main/hosts/memory_centre_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "brain/bundle.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

MemoryRecord pinch_memory(std::string id, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = MemoryKind::Lesson;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;
  return m;
}

class MemoryCentreHostPinch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(save_project_memories(tmp_.path(), {pinch_memory("lint", "Run the linter before committing"),
                                                    pinch_memory("notes", "Pick up the release notes")})
                    .has_value());
    app_.workspace_view.workspace_path = tmp_.path();
    draw_ = [this] {
      for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv())
        (*got.value)(app_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("##main_area", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_memory_centre_area(app_, Rect{0, 0, 1000, 700});
      ImGui::End();
    };
    // Until both discs are drawn and the map has settled and fitted itself.
    const GraphViewState& g = app_.memory_tab.centre.graph_view;
    (void)driver_.frames_until(
        [&] {
          return driver_.find("graph node lint") && driver_.find("graph node notes") && g.settled &&
                 !g.fit_pending && !g.layout_receiver;
        },
        draw_);
    ASSERT_TRUE(driver_.find("graph node lint"));
    ASSERT_TRUE(g.settled);
    ASSERT_FALSE(g.fit_pending);
    driver_.frame(draw_);
  }
  const GraphViewState& graph() const { return app_.memory_tab.centre.graph_view; }
  // Where memory `id`'s disc is drawn.
  ImVec2 disc(const std::string& id) const {
    const std::optional<ProbedItem> item = driver_.find("graph node " + id);
    EXPECT_TRUE(item) << id;
    if (!item) return {};
    return ImVec2((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2);
  }
  // One frame with `factor` as the window's pinch, then none again.
  void pinch(float factor) {
    app_.frame.zoom_delta = factor;
    driver_.frame(draw_);
    app_.frame.zoom_delta = 1.0f;
  }

  testing::TempDir tmp_;
  GlobalBrainRootOverride no_personal_{std::nullopt};
  testing::ViewDriver driver_;
  App app_;
  testing::ViewDriver::Draw draw_;
};

TEST_F(MemoryCentreHostPinch, ThePinchZoomsTheMapAboutThePointerAndTheMemoryUnderItStaysPut) {
  // A whole point on the disc, as the pointer reports one.
  const ImVec2 at(std::floor(disc("lint").x), std::floor(disc("lint").y));
  driver_.move_to(at);
  driver_.frame(draw_);
  // Fingers closing (the map fitted two memories near its largest zoom),
  // then spreading apart.
  for (const float factor : {0.5f, 1.5f}) {
    const float before = graph().zoom;
    const ImVec2 on = disc("lint");
    const ImVec2 other = disc("notes");
    pinch(factor);
    EXPECT_NEAR(graph().zoom, before * factor, 1e-4) << factor;
    driver_.frame(draw_);
    // The pointer's point is the one the pinch leaves in place: every
    // memory moves toward or away from it by the factor, so the one under
    // it stays under it.
    const ImVec2 on_after = disc("lint");
    const ImVec2 other_after = disc("notes");
    EXPECT_NEAR(on_after.x - at.x, (on.x - at.x) * factor, 0.01f) << factor;
    EXPECT_NEAR(on_after.y - at.y, (on.y - at.y) * factor, 0.01f) << factor;
    EXPECT_NEAR(other_after.x - at.x, (other.x - at.x) * factor, 0.05f) << factor;
    EXPECT_NEAR(other_after.y - at.y, (other.y - at.y) * factor, 0.05f) << factor;
    EXPECT_GT(std::hypot(other.x - at.x, other.y - at.y), 20.0f) << "the two memories lie apart";
  }

  const float zoomed = graph().zoom;
  driver_.frame(draw_);
  EXPECT_FLOAT_EQ(graph().zoom, zoomed) << "no pinch, no zoom";
}

TEST_F(MemoryCentreHostPinch, ThePinchStopsAtTheMapsZoomLimits) {
  driver_.move_to(disc("lint"));
  driver_.frame(draw_);
  const struct {
    float factor;
    float zoom;
  } cases[] = {{1000.0f, kGraphZoomMax}, {1e-5f, kGraphZoomMin}, {2.0f, kGraphZoomMin * 2}};
  for (const auto& c : cases) {
    pinch(c.factor);
    EXPECT_NEAR(graph().zoom, c.zoom, 1e-5) << c.factor;
  }
}

TEST_F(MemoryCentreHostPinch, APinchWithThePointerOutsideTheMapLeavesItsZoom) {
  const float before = graph().zoom;
  driver_.move_to(ImVec2(-50, -50));
  driver_.frame(draw_);
  pinch(2.0f);
  EXPECT_FLOAT_EQ(graph().zoom, before);
}

}  // namespace
}  // namespace mossvane
