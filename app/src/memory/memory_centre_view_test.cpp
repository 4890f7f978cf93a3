// The memory centre drawn headless over a real workspace brain: the graph
// job builds the graph from the saved memories, the 2D map draws a disc per
// memory, clicks select and clear, the drawer's handle collapses and
// expands it, Escape typed into the search box leaves it open, and its Pin
// reaches the store.
#include "memory/memory_centre_view.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <thread>

#include "brain/bundle.hpp"
#include "memory/brain_activity.hpp"
#include "memory/memory_looks.hpp"
#include "memory/memory_ui.hpp"
#include "memory/store.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;
using memview::wrap_for_width;

// The records share one timestamp and recall count, so they differ only in id, kind and text.
MemoryRecord centre_memory(std::string id, MemoryKind kind, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;
  return m;
}

ImVec2 middle(const ProbedItem& item) {
  return ImVec2((item.rect.x0 + item.rect.x1) * 0.5f, (item.rect.y0 + item.rect.y1) * 0.5f);
}

// Saves three memories in a temporary workspace and draws two windows over one shared state: the
// memory tab at x 0 to 300 and the centre at 300 to 1200, both 760 high. The tests reckon
// positions from these numbers, and runner_ carries the jobs' results back into the state between
// frames.
class MemoryCentreView : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_ = tmp_.path();
    // Saved before the first frame, so the first load already finds all three. The last text holds
    // printf conversions, which would be misread if a view passed it on as a format string.
    ASSERT_TRUE(
        save_project_memories(
            workspace_, {centre_memory("lesson1", MemoryKind::Lesson, "Run the linter before committing"),
                         centre_memory("handoff1", MemoryKind::Handoff, "Pick up the release notes"),
                         centre_memory("warn1", MemoryKind::Warning, "Never commit %s %n strings")})
            .has_value());
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 760));
      ImGui::Begin("##memory_tab_window");
      memory_ui(state_, runner_.jobs(), workspace_);
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(300, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 760));
      ImGui::Begin("##memory_centre_window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
      show_memory_centre(state_, runner_.jobs(), workspace_, false);
      ImGui::End();
    };
    settle();
  }
  // Frames and logic passes until the lists, the graph and the actions are in.
  void settle() {
    // Drawing starts the jobs and drain hands their results back, so the two must alternate. With
    // a 5 ms sleep in each of up to 1000 passes, the loop gives up after 5 seconds or a little
    // more.
    for (int i = 0; i < 1000; ++i) {
      driver_.frame(draw_);
      runner_.drain(state_);
      if (state_.loaded_workspace && !state_.reload_pending && !state_.actions_running &&
          state_.centre.graph_key && !state_.centre.graph_pending &&
          !state_.centre.graph_model.nodes.empty()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Two more frames, so that the items the tests look up come from frames drawn with everything
    // loaded.
    driver_.frames(2, draw_);
    // When this fails inside SetUp, GoogleTest skips the test body.
    ASSERT_FALSE(state_.centre.graph_model.nodes.empty());
  }
  // Selects through a real click on the disc and returns with the drawer fully open, so the tests
  // that use it can rely on its final geometry. A failed ASSERT leaves only this helper, not the
  // test that called it.
  void select_lesson() {
    const std::optional<ProbedItem> disc = driver_.find("graph node lesson1");
    ASSERT_TRUE(disc);
    ASSERT_TRUE(driver_.click_at(middle(*disc), draw_));
    ASSERT_EQ(state_.selected_memory_id, "lesson1");
    // The drawer opens over a fifth of a second on the interface clock.
    ASSERT_TRUE(driver_.frames_until([&] { return state_.centre.drawer_fraction >= 1; }, draw_));
    driver_.frames(2, draw_);
  }
  // Reads the saved memories afresh rather than the tab's state, so it shows what was really
  // written; nullopt when no memory has the id.
  std::optional<std::uint8_t> stored_salience(const std::string& id) {
    for (const MemoryRecord& m : load_project_memories_or_empty(workspace_)) {
      if (m.id == id) return m.salience;
    }
    return std::nullopt;
  }

  // Declared first and so destroyed last: the directory outlives the state and the job runner that
  // work in it.
  testing::TempDir tmp_;
  // Stays in force for the whole test, so the counts of three rest on the workspace's own
  // memories.
  GlobalBrainRootOverride no_personal_{std::nullopt};
  fs::path workspace_;
  MemoryTabState state_;
  testing::PanelTestJobs<MemoryTabState> runner_;
  ViewDriver driver_{ImVec2(1200, 800)};
  ViewDriver::Draw draw_;
};

TEST_F(MemoryCentreView, TheFixtureGraphIsDrawnWithItsCountsAndOptions) {
  for (const char* disc : {"graph node lesson1", "graph node handoff1", "graph node warn1"}) {
    EXPECT_TRUE(driver_.find(disc)) << disc;
  }
  EXPECT_TRUE(driver_.find("3 matching operational memories"));
  EXPECT_TRUE(driver_.find("Operational graph"));
  EXPECT_TRUE(driver_.find("\xee\x8c\x90  Explore graph"));
  EXPECT_TRUE(driver_.find("legend working"));
  EXPECT_FALSE(driver_.find("legend dormant"));
  // The full row is right-aligned: its first item ends near the right edge.
  const std::optional<ProbedItem> explore = driver_.find("\xee\x8c\x90  Explore graph");
  const std::optional<ProbedItem> three_d = driver_.find("3D");
  ASSERT_TRUE(explore && three_d);
  // The centre window ends at 300 + 900 and its padding takes 8, so the first item should end near
  // 1192.
  EXPECT_NEAR(explore->rect.x1, 300 + 900 - 8, 4.0f);
  EXPECT_LT(three_d->rect.x1, explore->rect.x0);
  // Explore adds the raw counts and the full legend.
  ASSERT_TRUE(driver_.click("\xee\x8c\x90  Explore graph", draw_));
  // The choice is applied after the options row is drawn, so an option that depends on it can
  // appear in the next frame at the earliest.
  driver_.frames(3, draw_);
  EXPECT_TRUE(state_.centre.explore);
  EXPECT_TRUE(driver_.find("legend raw"));
  EXPECT_TRUE(driver_.find("Similarity links"));
}

TEST_F(MemoryCentreView, ClickingANodeSelectsItAndOpensTheDrawer) {
  select_lesson();
  EXPECT_TRUE(state_.centre.drawer_open);
  EXPECT_TRUE(driver_.find("drawer title"));
  EXPECT_TRUE(driver_.find("seen in agent context"));
  EXPECT_TRUE(driver_.find("Pin"));
  EXPECT_TRUE(driver_.find("Preview move to team"));
  EXPECT_FALSE(driver_.find("Archive memory"));  // Advanced is off
  // The drawer sits below the graph: the graph area shrank to make room.
  const std::optional<ProbedItem> graph = driver_.find("memory graph");
  const std::optional<ProbedItem> handle = driver_.find("memory drawer handle");
  ASSERT_TRUE(graph && handle);
  // The handle ends about a point below the graph's edge, which holds only because the item
  // spacing between the two areas is zero.
  EXPECT_NEAR(handle->rect.y1, graph->rect.y1 + 1, 1.0f);
  // Open: the drawer takes 420 of the 656 points under the header.
  EXPECT_NEAR(graph->rect.height(), 656 - 420, 30.0f);
}

TEST_F(MemoryCentreView, ABackgroundClickClearsTheSelectionAndTheDrawer) {
  select_lesson();
  const std::optional<ProbedItem> graph = driver_.find("memory graph");
  ASSERT_TRUE(graph);
  // Six points in from the corner is inside the graph but away from the discs, so it counts as
  // background.
  ASSERT_TRUE(driver_.click_at(ImVec2(graph->rect.x0 + 6, graph->rect.y0 + 6), draw_));
  driver_.frames(2, draw_);
  EXPECT_FALSE(state_.selected_memory_id);
  EXPECT_FALSE(state_.centre.drawer_open);
  EXPECT_FALSE(driver_.find("drawer title"));
  EXPECT_FALSE(driver_.find("memory drawer handle"));
}

TEST_F(MemoryCentreView, EscapeInTheSearchBoxLeavesTheDrawerOpen) {
  select_lesson();
  // The search box is in the memory tab's window, not the centre's; the first Escape goes to that
  // active field and must not reach the drawer.
  ASSERT_TRUE(driver_.click("memory search", draw_));
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(state_.selected_memory_id, "lesson1");
  EXPECT_TRUE(driver_.find("drawer title"));
  // With no field active Escape closes it.
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frames(2, draw_);
  EXPECT_FALSE(state_.selected_memory_id);
  EXPECT_FALSE(driver_.find("drawer title"));
}

TEST_F(MemoryCentreView, TheDrawersTextCanBeSelectedAndCopied) {
  select_lesson();
  const std::optional<ProbedItem> text = driver_.find("drawer text");
  ASSERT_TRUE(text);
  ASSERT_TRUE(driver_.click_at(middle(*text), draw_));
  // Select all and copy go through the field itself, so the clipboard must hold the memory's exact
  // text.
  driver_.press(ImGuiKey_A, draw_, /*ctrl=*/true);
  driver_.press(ImGuiKey_C, draw_, /*ctrl=*/true);
  driver_.frames(2, draw_);
  ASSERT_NE(ImGui::GetClipboardText(), nullptr);
  EXPECT_STREQ(ImGui::GetClipboardText(), "Run the linter before committing");
  // The field cannot change the memory.
  driver_.type("x", draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(load_project_memories_or_empty(workspace_).size(), 3u);
  for (const MemoryRecord& m : load_project_memories_or_empty(workspace_)) {
    if (m.id == "lesson1") {
      EXPECT_EQ(m.text, "Run the linter before committing");
    }
  }
}

TEST_F(MemoryCentreView, TheDrawersTextWrapsAtItsWidthAsALabelWould) {
  ImFont* font = driver_.fonts().text;
  ASSERT_NE(font, nullptr);
  const std::string text =
      "A long memory about the release checklist: tag the build, write the notes, then tell the team.\n"
      "Second paragraph   with  spaces and a verylongwordthatcannotfitonalineofitsownatall.";
  // The first two widths are too narrow for the long word, which forces a break inside it; the
  // last mostly breaks at spaces.
  for (const float width : {60.0f, 120.0f, 400.0f}) {
    const std::string shown = wrap_for_width(text, font, font->FontSize, width);
    std::size_t start = 0;
    int lines = 0;
    // Walks the lines with the end clamped to the size when no newline is left. For "ab" and "c"
    // joined by a newline, the size is 4: the lines start at 0 and 3, then start becomes 5 and the
    // loop ends.
    while (start <= shown.size()) {
      const std::size_t end = std::min(shown.find('\n', start), shown.size());
      const std::string line = shown.substr(start, end - start);
      // Only a line that breaks inside one word may pass the width, by at most one glyph.
      EXPECT_LE(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, line.c_str()).x, width + font->FontSize) << line;
      ++lines;
      start = end + 1;
    }
    // The text has two paragraphs, so even the widest case must add at least one break; the narrow
    // ones need five lines or more.
    EXPECT_GT(lines, width < 400 ? 4 : 2) << width;
    // Every letter is kept, in order.
    std::string letters_in, letters_out;
    // Spaces and newlines are left out on both sides because wrapping may trade one for the other.
    for (char c : text) if (c != ' ' && c != '\n') letters_in += c;
    for (char c : shown) if (c != ' ' && c != '\n') letters_out += c;
    EXPECT_EQ(letters_out, letters_in) << width;
  }
  EXPECT_EQ(wrap_for_width("", font, font->FontSize, 100), "");
  // A blank line between paragraphs has to survive the wrapping.
  EXPECT_EQ(wrap_for_width("a\n\nb", font, font->FontSize, 100), "a\n\nb");
}

TEST_F(MemoryCentreView, TheHandleCollapsesAndExpandsTheDrawer) {
  select_lesson();
  ASSERT_TRUE(driver_.click("memory drawer handle", draw_));
  EXPECT_FALSE(state_.centre.drawer_open);
  driver_.frames(2, draw_);
  EXPECT_EQ(state_.selected_memory_id, "lesson1");  // still selected, only collapsed
  // The title stays in the strip that is left when the drawer is collapsed, while Pin goes once
  // the collapse is complete.
  EXPECT_TRUE(driver_.find("drawer title"));
  // Let the collapse run its course.
  ASSERT_TRUE(driver_.frames_until([&] { return state_.centre.drawer_fraction <= 0; }, draw_));
  driver_.frame(draw_);
  EXPECT_FALSE(driver_.find("Pin"));
  const std::optional<ProbedItem> graph = driver_.find("memory graph");
  ASSERT_TRUE(graph);
  // 760 less 6 and the strip's 76 puts the graph's lower edge near 678.
  EXPECT_NEAR(graph->rect.y1, 760 - 6 - 76, 40.0f);  // a 76-point strip below the graph
  ASSERT_TRUE(driver_.click("memory drawer handle", draw_));
  EXPECT_TRUE(state_.centre.drawer_open);
  driver_.frames(2, draw_);
  // Pin is back as soon as the drawer starts to open, without waiting for its full height.
  EXPECT_TRUE(driver_.find("Pin"));
}

TEST_F(MemoryCentreView, PinQueuesTheSalienceThatReachesTheStore) {
  select_lesson();
  ASSERT_TRUE(driver_.click("Pin", draw_));

  (void)driver_.frames_until(
      [&] {
        // The click only queues the action, so each pass drains the runner before it looks in the
        // store.
        runner_.drain(state_);
        return stored_salience("lesson1") == std::optional<std::uint8_t>(2);
      },
      draw_);
  // The wait's own result is dropped above, so a timeout is reported here together with the value
  // that was stored.
  EXPECT_EQ(stored_salience("lesson1"), std::optional<std::uint8_t>(2));
}

// In a main area narrower than the status line, its labels wrap inside it.
TEST_F(MemoryCentreView, TheStatusLineWrapsInANarrowArea) {
  const ViewDriver::Draw narrow = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(150, 600));
    ImGui::Begin("##memory_centre_narrow", nullptr, ImGuiWindowFlags_NoDecoration);
    show_memory_centre(state_, runner_.jobs(), workspace_, false);
    ImGui::End();
  };
  driver_.frames(2, narrow);
  const std::optional<ProbedItem> status = driver_.find("3 matching operational memories");
  ASSERT_TRUE(status);
  // The window is 150 wide and its padding comes off the right, with half a point allowed for
  // rounding.
  EXPECT_LE(status->rect.x1, 150 - ImGui::GetStyle().WindowPadding.x + 0.5f);
  // More than one and a half line heights can only mean a second line.
  EXPECT_GT(status->rect.y1 - status->rect.y0, ImGui::GetTextLineHeight() * 1.5f) << "it takes two lines";
}

TEST_F(MemoryCentreView, NoFolderAndLoadingStates) {
  MemoryTabState empty;
  driver_.frame([&] {
    ImGui::Begin("##no_folder");
    show_memory_centre(empty, runner_.jobs(), std::nullopt, false);
    ImGui::End();
  });
  EXPECT_TRUE(driver_.find("No folder open."));
  MemoryTabState waiting;
  MemoryCentreHost never;
  std::vector<Sender<GraphRefreshResult>> held;
  // Accepts the job but never sends a result. Keeping the sender in held leaves the channel open,
  // so the job looks as if it were still running.
  never.start_graph_job = [&](const fs::path&, std::uint64_t, JobCancel, Sender<GraphRefreshResult> tx) {
    held.push_back(std::move(tx));
    return true;
  };
  driver_.frame([&] {
    ImGui::Begin("##loading");
    show_memory_centre(waiting, runner_.jobs(), workspace_, false, never);
    ImGui::End();
  });
  EXPECT_TRUE(driver_.find("Loading memory graph..."));
  // The loading state returns before the graph area is begun.
  EXPECT_FALSE(driver_.find("memory graph"));
}

// The star map, driven by the pointer as a person would.
class BrainMapView : public MemoryCentreView {
 protected:
  // Builds on the settled flat map, then switches to 3D by its option. The view's rectangle is
  // taken here once, with no drawer open, so a test that selects a memory has to look it up again.
  void SetUp() override {
    MemoryCentreView::SetUp();
    ASSERT_TRUE(driver_.click("3D", draw_));
    driver_.frames(2, draw_);
    const std::optional<ProbedItem> view = driver_.find("brain view");
    ASSERT_TRUE(view);
    rect_ = view->rect;
  }
  const OrbitCamera& camera() const { return state_.centre.brain_view.camera; }
  // An empty spot near the view's bottom-left corner.
  ImVec2 empty_spot() const { return ImVec2(rect_.x0 + 20, rect_.y1 - 20); }
  // Offsets from the top right corner that land on the Controls label.
  ImVec2 controls_spot() const { return ImVec2(rect_.x1 - 135, rect_.y0 + 15); }
  // Presses `button` at `from`, moves `steps` times by `step`, releases.
  void drag(ImVec2 from, ImVec2 step, int steps, int button = 0) {
    // The pointer rests at the start for one frame before the press, so the view is already
    // hovered when the button goes down. Each step then gets its own frame, as ImGui works out the
    // mouse movement per frame.
    ImGuiIO& io = ImGui::GetIO();
    driver_.move_to(from);
    driver_.frame(draw_);
    io.MouseDown[button] = true;
    driver_.frame(draw_);
    for (int i = 1; i <= steps; ++i) {
      driver_.move_to(
          ImVec2(from.x + step.x * static_cast<float>(i), from.y + step.y * static_cast<float>(i)));
      driver_.frame(draw_);
    }
    io.MouseDown[button] = false;
    driver_.frame(draw_);
  }
  void wheel(ImVec2 at, float lines) {
    driver_.move_to(at);
    driver_.frame(draw_);
    // ImGui clears the wheel at the end of a frame, so this turns it for one frame only.
    ImGui::GetIO().MouseWheel = lines;
    driver_.frame(draw_);
  }
  Rect rect_;
};

TEST_F(BrainMapView, ChoosingThreeDDrawsTheStarMapWithItsControls) {
  EXPECT_TRUE(driver_.find("Controls"));
  EXPECT_TRUE(driver_.find("Reset"));
  EXPECT_TRUE(driver_.find("brain node lesson1"));
  EXPECT_FALSE(driver_.find("memory graph"));
  ASSERT_TRUE(state_.centre.brain_view.frame);
  // Each of the three memories takes eight floats in the frame's node data.
  EXPECT_EQ(state_.centre.brain_view.frame->node_floats.size(), 3u * 8u);
}

TEST_F(BrainMapView, DraggingOrbitsWithoutSelecting) {
  drag(empty_spot(), ImVec2(10, -5), 4);
  // Four steps of 10 points make 40 across and 20 up; at 0.01 a point that adds 0.4 to the yaw and
  // 0.2 to the pitch.
  EXPECT_NEAR(camera().yaw, 0.92f + 0.4f, 0.05f);
  EXPECT_NEAR(camera().pitch, 0.58f + 0.2f, 0.03f);
  EXPECT_FALSE(state_.selected_memory_id);
}

TEST_F(BrainMapView, RightDraggingPansTheTarget) {
  drag(empty_spot(), ImVec2(10, 0), 4, 1);
  EXPECT_NE(camera().target, (Vec3{0, 0, 0}));
  // An unchanged yaw shows that the right button moved the target without orbiting.
  EXPECT_FLOAT_EQ(camera().yaw, 0.92f);
}

TEST_F(BrainMapView, TheWheelZoomsAndEachLineIsFiftyPoints) {
  wheel(empty_spot(), 1);
  // One line is 50 points, so the distance shrinks by a factor of 0.925, from 11 to 10.175.
  EXPECT_FLOAT_EQ(camera().distance, 11.0f * (1.0f - 50.0f * 0.0015f));
  wheel(empty_spot(), -100);
  // At the same rate 100 lines outwards would multiply the distance by 8.5, but one frame's zoom
  // is held to 1.8.
  EXPECT_FLOAT_EQ(camera().distance, 11.0f * (1.0f - 50.0f * 0.0015f) * 1.8f);
}

TEST_F(BrainMapView, TheControlsLabelIsADeadZoneAndResetPutsTheCameraBack) {
  drag(controls_spot(), ImVec2(10, 0), 4);
  wheel(controls_spot(), 3);
  // Neither the drag nor the wheel over the label may have moved the camera from its defaults.
  EXPECT_EQ(camera(), OrbitCamera{});
  drag(empty_spot(), ImVec2(10, 0), 4);
  wheel(empty_spot(), 2);
  // Makes sure there is something to undo; otherwise the check after Reset would prove nothing.
  ASSERT_NE(camera(), OrbitCamera{});
  ASSERT_TRUE(driver_.click("Reset", draw_));
  EXPECT_EQ(camera(), OrbitCamera{});
}

TEST_F(BrainMapView, ClickingAStarSelectsItsMemoryAndEmptySpaceClearsIt) {
  ASSERT_TRUE(driver_.click("brain node handoff1", draw_));
  EXPECT_EQ(state_.selected_memory_id, std::optional<std::string>("handoff1"));
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("drawer title"));
  // The open drawer has made the view shorter, so its lower edge is looked up again instead of
  // taken from rect_.
  const std::optional<ProbedItem> view = driver_.find("brain view");
  ASSERT_TRUE(view);
  ASSERT_TRUE(driver_.click_at(ImVec2(view->rect.x0 + 20, view->rect.y1 - 20), draw_));
  EXPECT_FALSE(state_.selected_memory_id);
}

TEST_F(BrainMapView, ARecallPulsesItsStarAndTheStatusLineCountsIt) {
  std::size_t lesson = 0;
  // The node's place in the scene is also its place in node_floats, at eight floats a node.
  for (std::size_t i = 0; i < state_.centre.brain_view.scene.nodes.size(); ++i) {
    if (state_.centre.brain_view.scene.nodes[i].id == "lesson1") lesson = i;
  }
  // Kept from before the recall, to be compared with the same float once the pulse is running.
  const float lesson_before = state_.centre.brain_view.frame->node_floats[lesson * 8 + 3];
  record_recall_activity(workspace_, "run", std::nullopt, {RecallActivityHit{"lesson1", {}, 0, {}}});
  // A single frame drains the record, counts it in the status line and brightens the star.
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("activity live 1 · drained 1 · drops 0 · coalesced 0"));
  ASSERT_EQ(state_.centre.brain_view.pulse_intensity.size(), 1u);
  EXPECT_EQ(state_.centre.brain_view.pulse_intensity[0].first, "lesson1");
  EXPECT_GT(state_.centre.brain_view.frame->node_floats[lesson * 8 + 3], lesson_before);
  // Back on the flat map the log is only trimmed and the pulses go.
  ASSERT_TRUE(driver_.click("2D", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(state_.centre.brain_view.pulse_intensity.empty());
  EXPECT_EQ(state_.centre.activity_live, 0u);
}

}  // namespace
}  // namespace mossvane
