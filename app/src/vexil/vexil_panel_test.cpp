// The communicator panel through the view driver: its size by width, each
// link state's frequency, the folded strip with its chips and handle, the
// delegate cards, the badges, the fold tab and the repaint rule.
#include "vexil/vexil_panel.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {
namespace {

// Draws the panel through a ViewDriver and checks what comes back: the output record, the item
// labels the driver probed and the vertices painted. A test sets fields of input_, hands draw() to
// the driver, and reads out_, painted_ or the labels, which describe the last frame drawn. The
// input persists from frame to frame, so a step inherits whatever earlier steps set. Click counts
// add up over a whole test, and googletest builds a new fixture for the next one.
class VexilPanelView : public ::testing::Test {
 protected:
  // One frame of the panel in a borderless window `width` wide; the
  // output of every frame is kept and the click flags gathered.
  void draw_in(float width) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 400));
    // Without padding the panel starts at the window's left edge and spans its full width, so the
    // tests can compute x positions straight from `width`.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("vexil test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    out_ = draw_vexil_panel(input_, VexilFonts{driver_.fonts().text, driver_.fonts().display});
    // The draw list has to be read before End(), while the test window is still the current one.
    const ImDrawList& dl = *ImGui::GetWindowDrawList();
    // Copied out as bytes because ImGui reuses the vertex buffer on the next frame; two frames can
    // then be compared whole, by position, texture coordinate and colour.
    painted_.assign(reinterpret_cast<const unsigned char*>(dl.VtxBuffer.Data),
                    reinterpret_cast<const unsigned char*>(dl.VtxBuffer.Data + dl.VtxBuffer.Size));
    // Summed rather than read from out_, since a click flag set in one frame would be lost when a
    // later frame overwrites out_.
    collapse_clicks_ += out_.collapse_clicked ? 1 : 0;
    delegate_clicks_ += out_.delegates_clicked ? 1 : 0;
    ImGui::End();
    ImGui::PopStyleVar();
  }
  testing::ViewDriver::Draw draw(float width = 600) {
    // The lambda reads input_ when it runs, not when it is made; only the width is fixed here.
    return [this, width] { draw_in(width); };
  }
  std::optional<std::string> frequency() const {
    for (const ProbedItem& item : driver_.items()) {
      // The prefix is 16 characters long, its last space included, so the leading space of "
      // STDBY" survives in the result.
      if (item.label.starts_with("vexil frequency ")) return item.label.substr(16);
    }
    return std::nullopt;
  }
  bool found(std::string_view label) const { return driver_.find(label).has_value(); }

  testing::ViewDriver driver_{ImVec2(1200, 800)};
  VexilPanelInput input_;
  VexilPanelOutput out_;
  std::vector<unsigned char> painted_;  // the last frame's vertices, as bytes
  int collapse_clicks_ = 0;
  int delegate_clicks_ = 0;
};

TEST_F(VexilPanelView, PortraitsAreSmallBelow450PixelsAndLargeFrom450) {
  const struct {
    float width;
    bool compact;
    // The portrait size expected: 449 and 450 sit on either side of the width limit, and 800 with
    // compact set shows that the flag wins over a wide window.
    float w, h;
  } cases[] = {{449, false, 72, 108}, {450, false, 118, 177}, {800, true, 72, 108}};
  for (const auto& c : cases) {
    input_.compact = c.compact;
    driver_.frame(draw(c.width));
    ASSERT_TRUE(out_.agent_rect && out_.operator_rect && out_.panel_rect) << c.width;
    EXPECT_EQ(out_.agent_rect->width(), c.w) << c.width;
    EXPECT_EQ(out_.agent_rect->height(), c.h) << c.width;
    EXPECT_EQ(out_.operator_rect->width(), c.w) << c.width;
    // The panel is 30 taller than its portraits: 138 with the small ones, 207 with the large.
    EXPECT_EQ(out_.panel_rect->height(), c.h + 30) << c.width;
    EXPECT_EQ(out_.panel_rect->y0, 6) << c.width;  // 6 below what came before
    EXPECT_LT(out_.operator_rect->x1, out_.agent_rect->x0);
    ASSERT_TRUE(out_.size_toggle_rect);
    // A 20-pixel square, 6 in from the right edge and 3 below the panel's top; at width 450 it
    // runs from x 424 to 444.
    EXPECT_EQ(*out_.size_toggle_rect, (Rect{c.width - 26, 9, c.width - 6, 29}));
    EXPECT_FALSE(out_.broom_rect);
    EXPECT_FALSE(out_.prompts_marker_rect);
    EXPECT_FALSE(out_.delegates_rect);
  }
}

TEST_F(VexilPanelView, EachLinkStateShowsItsFrequency) {
  input_.has_focused_agent = true;
  input_.agent_label = "Scout";
  input_.state = VexilState::Offline;
  driver_.frame(draw());
  EXPECT_EQ(frequency(), "---.--");
  // No channel has been set yet, so this reads the frequency shown by default.
  input_.state = VexilState::Live;
  driver_.frame(draw());
  EXPECT_EQ(frequency(), "144.75");
  input_.channel = "151.07";
  driver_.frame(draw());
  EXPECT_EQ(frequency(), "151.07");
  // The channel is still 151.07 here, yet standby shows its own text instead.
  input_.state = VexilState::Standby;
  driver_.frame(draw());
  EXPECT_EQ(frequency(), " STDBY");
  input_.state = VexilState::Dialing;
  driver_.frame(draw());
  ASSERT_TRUE(frequency());
  // While dialing only the shape is checked, three characters, a dot and two more, and not which
  // characters they are.
  EXPECT_EQ(frequency()->size(), 6u);
  EXPECT_EQ((*frequency())[3], '.');
}

TEST_F(VexilPanelView, FoldingShowsTheStripAtOnceWithEffectsOffAndAfterTheAnimationOtherwise) {
  input_.state = VexilState::Live;
  input_.agent_label = "Scout";
  input_.agent_level = 4;
  // Zero memories must leave the MEM chip out altogether, which the loop below checks.
  input_.memories_in_mind = 0;
  input_.channel = "144.75";
  input_.collapsed = true;
  input_.effects_off = true;
  driver_.frame(draw());
  ASSERT_TRUE(out_.panel_rect);
  EXPECT_EQ(out_.panel_rect->height(), kVexilStripHeight);
  // Folded, the whole strip stands in as the agent's area.
  EXPECT_EQ(out_.agent_rect, out_.panel_rect);
  EXPECT_FALSE(out_.operator_rect || out_.size_toggle_rect || out_.gauge_rect || out_.delegates_rect);
  EXPECT_TRUE(found("vexil chip LIVE"));
  EXPECT_TRUE(found("vexil chip \xC2\xB7 Scout"));
  EXPECT_TRUE(found("vexil chip \xC2\xB7 LVL 4"));
  EXPECT_TRUE(found("vexil chip \xC2\xB7 144.75"));
  for (const ProbedItem& item : driver_.items())
    EXPECT_FALSE(item.label.starts_with("vexil chip \xC2\xB7 MEM"));

  // The handle unfolds.
  ASSERT_TRUE(driver_.click("vexil-tab-collapsed", draw()));
  EXPECT_EQ(collapse_clicks_, 1);

  // With effects on the panel closes over 0.22 s before the strip shows.
  input_.effects_off = false;
  // One unfolded frame comes first, so that setting collapsed again is a change the panel can
  // animate.
  input_.collapsed = false;
  driver_.frame(draw());
  input_.collapsed = true;
  driver_.frame(draw());
  ASSERT_TRUE(out_.panel_rect);
  EXPECT_GT(out_.panel_rect->height(), kVexilStripHeight);
  EXPECT_TRUE(out_.operator_rect);
  // Fifteen frames a tenth of a second apart make 1.5 s, well past the 0.22 s of closing.
  driver_.frames(15, draw());
  EXPECT_EQ(out_.panel_rect->height(), kVexilStripHeight);
  EXPECT_FALSE(out_.operator_rect);
}

TEST_F(VexilPanelView, TheFoldTabFolds) {
  driver_.frame(draw());
  ASSERT_TRUE(found("vexil-tab"));
  ASSERT_TRUE(driver_.click("vexil-tab", draw()));
  EXPECT_EQ(collapse_clicks_, 1);
  EXPECT_EQ(delegate_clicks_, 0);
}

TEST_F(VexilPanelView, FiveDelegatesShowThreeCardsAndAPlusTwoBoxAllClickable) {
  input_.state = VexilState::Live;
  input_.has_focused_agent = true;
  input_.agent_label = "Lead";
  for (const char* name : {"one", "two", "three", "four", "five"}) {
    input_.delegates.push_back(VexilDelegate{.name = name,
                                             .task = "",
                                             .avatar = std::nullopt,
                                             .colour = kVexilAmber,
                                             .status = DelegateStatus::Complete});
  }
  driver_.frame(draw());
  EXPECT_TRUE(found("vexil-delegateone"));
  EXPECT_TRUE(found("vexil-delegatetwo"));
  EXPECT_TRUE(found("vexil-delegatethree"));
  EXPECT_FALSE(found("vexil-delegatefour"));
  // Five delegates less the three cards leave two for the box.
  EXPECT_TRUE(found("vexil more +2"));
  ASSERT_TRUE(out_.delegates_rect && out_.agent_rect);
  // The cards sit inside the agent's portrait, the first one rightmost.
  EXPECT_GE(out_.delegates_rect->x0, out_.agent_rect->x0);
  EXPECT_LE(out_.delegates_rect->x1, out_.agent_rect->x1);
  EXPECT_GT(driver_.find("vexil-delegateone")->rect.x0, driver_.find("vexil-delegatetwo")->rect.x0);

  ASSERT_TRUE(driver_.click("vexil-delegatetwo", draw()));
  EXPECT_EQ(delegate_clicks_, 1);
  // The box raises the same flag as a card, so the shared count goes from 1 to 2.
  ASSERT_TRUE(driver_.click("vexil-delegate-more", draw()));
  EXPECT_EQ(delegate_clicks_, 2);
  EXPECT_EQ(collapse_clicks_, 0);
}

TEST_F(VexilPanelView, BadgesStopAt99AndTheBroomAndMarkerShowWhenAsked) {
  input_.state = VexilState::Live;
  input_.has_focused_agent = true;
  input_.agent_label = "Lead";
  // Level and memory count are both 150, so each cap at 99 is tested separately.
  input_.agent_level = 150;
  input_.memories_in_mind = 150;
  input_.cleanup_recommended = true;
  input_.has_operator_prompts = true;
  input_.brain_progress = 0.5f;
  driver_.frame(draw(900));
  EXPECT_TRUE(found("vexil plate LVL 99"));
  EXPECT_TRUE(found("vexil badge 99"));
  ASSERT_TRUE(out_.gauge_rect && out_.broom_rect && out_.prompts_marker_rect && out_.operator_rect);
  EXPECT_EQ(out_.gauge_rect->width(), 28);
  EXPECT_EQ(out_.broom_rect->width(), 15);
  EXPECT_LT(out_.broom_rect->x1, out_.gauge_rect->x0);
  // The marker straddles the operator portrait's lower right corner.
  EXPECT_LT(out_.prompts_marker_rect->x0, out_.operator_rect->x1);
  EXPECT_GT(out_.prompts_marker_rect->y1, out_.operator_rect->y1 - 24);
}

TEST_F(VexilPanelView, RepaintsOnlyWhileTheLinkIsUp) {
  input_.state = VexilState::Offline;
  // Lets the panel settle; the request left over is then taken, so that the next one read comes
  // from a single frame.
  driver_.frames(2, draw());
  (void)take_requested_repaint();
  driver_.frame(draw());
  EXPECT_EQ(take_requested_repaint(), std::nullopt);
  input_.state = VexilState::Live;
  driver_.frame(draw());
  const auto live = take_requested_repaint();
  ASSERT_TRUE(live);
  EXPECT_LE(*live, 125u);
  // The link stays live, so this shows that the effects, not the link state alone, ask for
  // repaints.
  input_.effects_off = true;
  driver_.frame(draw());
  EXPECT_EQ(take_requested_repaint(), std::nullopt);
}

TEST_F(VexilPanelView, AtRestItsEffectsHoldStillInFramesDrawnForSomethingElse) {
  // Frames a tenth of a second apart: the specks, the flicker and the
  // pulses would each have moved, had their clock run.
  const struct {
    const char* what;
    VexilState state;
    bool focused_agent;
    bool moves;
  } cases[] = {
      {"standby with an agent", VexilState::Standby, true, false},
      {"standby without one (the placeholder)", VexilState::Standby, false, false},
      {"offline", VexilState::Offline, false, false},
      {"live", VexilState::Live, true, true},
      {"dialing", VexilState::Dialing, true, true},
  };
  for (const auto& c : cases) {
    input_.state = c.state;
    input_.has_focused_agent = c.focused_agent;
    // Cleared for cases without an agent, since the cases share one input and the last label would
    // linger.
    input_.agent_label = c.focused_agent ? "Scout" : "";
    // Past the power and link fades a change of state starts.
    driver_.frames(40, draw());
    (void)take_requested_repaint();
    // A copy, because each of the next six frames overwrites painted_.
    const std::vector<unsigned char> before = painted_;
    driver_.frames(6, draw());
    // Compared with `moves` so that both directions are checked: resting states must paint
    // identical vertices, and live and dialing must not.
    EXPECT_EQ(painted_ != before, c.moves) << c.what;
    EXPECT_EQ(take_requested_repaint().has_value(), c.moves) << c.what;
  }
}

}  // namespace
}  // namespace mossvane
