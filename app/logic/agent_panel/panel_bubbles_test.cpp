// The bubbles' rules: widths by panel width, the easing of opening and
// closing (with and without decorative effects), placement under the
// anchor within the panel, the outside-press rule, the navigator's titles,
// previews and choices, and the In mind kind colours.
#include "agent_panel/panel_bubbles.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

// Pins both limits and the rule between them. Between the limits the width is the available width
// less 16: 400 gives 384 and 300 gives 284. At 100 the minimums 264 and 244 hold, and at 900 the
// maximums 520, 420 and 480.
TEST(BubbleRules, WidthsFollowThePanelWithinEachBubblesLimits) {
  struct Case {
    BubbleKind kind;
    float available;
    float want;
  };
  const Case cases[] = {
      {BubbleKind::LastPrompt, 100, 264},   {BubbleKind::LastPrompt, 400, 384},
      {BubbleKind::LastPrompt, 900, 520},   {BubbleKind::DelegateWork, 100, 244},
      {BubbleKind::DelegateWork, 900, 420}, {BubbleKind::AskUser, 300, 284},
      {BubbleKind::AskUser, 900, 480},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(bubble_width(c.kind, c.available), c.want)
        << static_cast<int>(c.kind) << " " << c.available;
}

TEST(BubbleRules, OpeningTakesAQuarterSecondOrAnEighthWithEffectsOff) {
  // One frame moves the animation by dt / duration, so 0.24 s takes 14.4 frames and finishes on
  // the 15th, while 0.12 s takes 7.2 and finishes on the 8th.
  const float dt = 1.0f / 60.0f;
  for (bool suppressed : {false, true}) {
    const float duration = bubble_anim_seconds(suppressed);
    float t = 0;
    int frames = 0;
    // The cap of 100 frames turns an animation that stops moving into a failed count instead of an
    // endless loop.
    while (t < 1.0f && frames < 100) {
      t = step_bubble_anim(t, true, dt, duration);
      ++frames;
    }
    EXPECT_EQ(frames, suppressed ? 8 : 15) << suppressed;
    // Both ends hold: a further step past fully open or fully closed leaves the value where it is.
    EXPECT_FLOAT_EQ(step_bubble_anim(1, true, dt, duration), 1);
    EXPECT_FLOAT_EQ(step_bubble_anim(0, false, dt, duration), 0);
  }
  // Halfway at 0.12 s of the 0.24 s opening; 0.12 s opens fully with
  // effects off.
  EXPECT_FLOAT_EQ(step_bubble_anim(0, true, 0.12f, 0.24f), 0.5f);
  EXPECT_FLOAT_EQ(step_bubble_anim(0, true, 0.12f, 0.12f), 1.0f);
}

TEST(BubbleRules, EasingDropsIntoPlaceAndFadesOut) {
  // With effects off, position and opacity follow t directly and the size stays 1, so the bubble
  // slides and fades without growing.
  EXPECT_EQ(bubble_easing(0.5f, true, true), (BubbleEasing{0.5f, 1, 0.5f, 4}));
  const BubbleEasing opening = bubble_easing(0.5f, true, false);
  // Opening decelerates: 1 - (1 - 0.5)^3 is 0.875 for position and size. Opacity runs ahead, at
  // 0.8 by the midpoint and full by 0.7.
  EXPECT_FLOAT_EQ(opening.position, 0.875f);
  EXPECT_FLOAT_EQ(opening.size, 0.875f);
  EXPECT_FLOAT_EQ(opening.opacity, 0.8f);
  EXPECT_FLOAT_EQ(opening.offset, -8);
  EXPECT_FLOAT_EQ(bubble_easing(0.7f, true, false).opacity, 1.0f);
  const BubbleEasing closing = bubble_easing(0.5f, false, false);
  EXPECT_FLOAT_EQ(closing.position, 0.5f);
  // Closing shrinks with the cube of t, as 0.9 gives 0.729 below, but 0.5 cubed would be 0.125 and
  // the expected 0.18 shows the floor that the size stops at.
  EXPECT_FLOAT_EQ(closing.size, 0.18f);
  EXPECT_FLOAT_EQ(closing.offset, -6);
  EXPECT_FLOAT_EQ(bubble_easing(0.9f, false, false).size, 0.729f);
}

TEST(BubbleRules, PlacementStaysInThePanelAndGrowsFromTheAnchor) {
  const Rect panel{100, 50, 700, 900};
  const Rect anchor{120, 60, 160, 90};
  // The default easing is the resting state, so nothing is shifted or shrunk. Rectangles are left,
  // top, right, bottom: the anchor ends at y 90 and the bubble starts 14 below it, with its
  // pointer at the anchor's middle, (120 + 160) / 2.
  const BubblePlacement open = place_bubble(BubbleKind::LastPrompt, panel, anchor, std::nullopt, 600, {});
  EXPECT_FLOAT_EQ(open.width, 520);
  EXPECT_FLOAT_EQ(open.left, 112);  // the anchor's left edge − 8
  EXPECT_FLOAT_EQ(open.draw_left, open.left);
  EXPECT_FLOAT_EQ(open.top, 104);
  EXPECT_FLOAT_EQ(open.pointer_x, 140);
  // Half grown: between the pointer and the resting edge; higher up while
  // dropping in.
  const BubblePlacement half =
      place_bubble(BubbleKind::LastPrompt, panel, anchor, std::nullopt, 600, BubbleEasing{0.5f, 0.5f, 1, -8});
  // The left edge comes to 126, halfway from the pointer at 140 to the resting 112. The top is 104
  // + (1 - 0.5) × -8 = 100.
  EXPECT_FLOAT_EQ(half.draw_left, 140 + 0.5f * (112 - 140));
  EXPECT_FLOAT_EQ(half.top, 100);
  // A narrow panel: the left edge wins and the bubble overflows right.
  const Rect narrow{0, 0, 200, 600};
  const BubblePlacement tight =
      place_bubble(BubbleKind::DelegateWork, narrow, std::nullopt, std::nullopt, 200, {});
  // The minimum width of 244 does not fit in 200: the right limit would be 200 - 244 - 8 = -52, so
  // the left margin of 8 decides.
  EXPECT_FLOAT_EQ(tight.left, 8);
  EXPECT_GT(tight.left + tight.width, narrow.x1);
  // The question never leaves the column: it narrows to fit instead.
  const BubblePlacement ask = place_bubble(BubbleKind::AskUser, narrow, std::nullopt, std::nullopt, 200, {});
  EXPECT_FLOAT_EQ(ask.left, 8);
  // 200 less a margin of 8 on both sides, which is below the question bubble's usual width.
  EXPECT_FLOAT_EQ(ask.width, 184);
  EXPECT_FLOAT_EQ(place_bubble(BubbleKind::AskUser, panel, anchor, std::nullopt, 600, {}).width,
                  bubble_width(BubbleKind::AskUser, 600));
  // The delegate pointer aims at the chip.
  const Rect chip{600, 60, 640, 80};
  const BubblePlacement del =
      place_bubble(BubbleKind::DelegateWork, panel, Rect{400, 60, 690, 90}, chip, 600, {});
  EXPECT_FLOAT_EQ(del.left, 700 - 420 - 8);  // the right limit: panel right − w − 8
  // The chip's middle, (600 + 640) / 2, and not the anchor's, which would be 545.
  EXPECT_FLOAT_EQ(del.pointer_x, 620);
  EXPECT_FLOAT_EQ(del.content_height_limit, 420);
}

TEST(BubbleRules, APressOutsideClosesButNotOnTheToggleOrAnchor) {
  const Rect bubble{100, 100, 400, 300};
  // Anchor and toggle overlap only in part, so a point can be picked that lies in just one of
  // them: (145, 85) is in the toggle alone, (105, 45) in the anchor alone.
  const Rect anchor{100, 40, 140, 80};
  const Rect toggle{120, 60, 150, 90};
  EXPECT_TRUE(press_closes_bubble(bubble, toggle, anchor, Point{600, 600}));
  EXPECT_FALSE(press_closes_bubble(bubble, toggle, anchor, Point{200, 200}));
  EXPECT_FALSE(press_closes_bubble(bubble, toggle, anchor, Point{145, 85}));
  EXPECT_FALSE(press_closes_bubble(bubble, toggle, anchor, Point{105, 45}));
  // The same point closes the bubble once there is no toggle, which proves that the toggle's area
  // protected it above.
  EXPECT_TRUE(press_closes_bubble(bubble, std::nullopt, anchor, Point{145, 85}));
  AgentPanel panel;
  panel.last_prompt_anchor = Rect{0, 0, 40, 30};
  const std::optional<Rect> area = bubble_toggle_area(BubbleKind::LastPrompt, panel);
  ASSERT_TRUE(area);
  // The square reaches 12 each way from a centre 10.08 in from the anchor's bottom right corner,
  // so it spans past the anchor's own edges.
  EXPECT_FLOAT_EQ(area->x0, 40 - 10.08f - 12);
  EXPECT_FLOAT_EQ(area->y1, 30 - 10.08f + 12);
  panel.last_prompt_anchor.reset();
  EXPECT_FALSE(bubble_toggle_area(BubbleKind::LastPrompt, panel));
}

TEST(PromptNavigator, TitlesTellWhichPromptIsShown) {
  // Index 0 is the latest prompt, and titles count from 1, so index 1 of 3 reads "2 of 3". A lone
  // prompt gets no subtitle.
  EXPECT_EQ(prompt_nav_titles(1, 0), (PromptNavTitles{"Your prompts", std::nullopt}));
  EXPECT_EQ(prompt_nav_titles(3, 0), (PromptNavTitles{"Your prompts", "3 in this chat \u00B7 latest"}));
  EXPECT_EQ(prompt_nav_titles(3, 1), (PromptNavTitles{"Earlier \u00B7 2 of 3", "3 in this chat"}));
  EXPECT_EQ(prompt_nav_titles(5, 4), (PromptNavTitles{"Earlier \u00B7 5 of 5", "5 in this chat"}));
}

TEST(PromptNavigator, RowPreviewsCollapseCutAndCount) {
  EXPECT_EQ(prompt_row_preview("fix\n\n  the   tests", 0, 0), "fix the tests");
  // The boundary: 72 characters pass whole, while 73 become 69 plus three dots, 72 again.
  EXPECT_EQ(prompt_row_preview(std::string(72, 'a'), 0, 0), std::string(72, 'a'));
  EXPECT_EQ(prompt_row_preview(std::string(73, 'a'), 0, 0), std::string(69, 'a') + "...");
  // Text of white space alone counts as empty, so the attachment counts stand in for it. A count
  // of zero is left out and a count of one takes the singular.
  EXPECT_EQ(prompt_row_preview("  ", 2, 0), "2 images");
  EXPECT_EQ(prompt_row_preview("", 1, 1), "1 image \u00B7 1 doc");
  EXPECT_EQ(prompt_row_preview("", 0, 3), "3 docs");
}

TEST(PromptNavigator, StepsStayInRangeAndAJumpClosesTheBubble) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  for (const char* text : {"first", "second", "third"}) {
    TranscriptItem item;
    item.role = TurnRole::User;
    item.text = text;
    panel.session.transcript.push_back(item);
    TranscriptItem reply;
    reply.role = TurnRole::Assistant;
    reply.text = "ok";
    panel.session.transcript.push_back(reply);
  }
  panel.last_prompt_bubble_open = true;
  const std::size_t n = list_prompt_jumps(panel.session).size();
  // Replies are not listed, so six items give three jumps. The assertion stops the test here
  // because back() below needs a list that is not empty.
  ASSERT_EQ(n, 3u);
  EXPECT_FALSE(apply_prompt_navigator(panel, PromptNavOutput{false, -1, {}, {}}, n));
  EXPECT_EQ(panel.prompt_bubble_index, 0u) << "newer than the latest";
  for (int i = 0; i < 4; ++i) apply_prompt_navigator(panel, PromptNavOutput{false, +1, {}, {}}, n);
  EXPECT_EQ(panel.prompt_bubble_index, 2u) << "older than the oldest";
  // The index is at 2, where a step of +1 would stay; ending at 1 can only come from the select.
  apply_prompt_navigator(panel, PromptNavOutput{false, +1, 1, {}}, n);
  EXPECT_EQ(panel.prompt_bubble_index, 1u) << "a select wins over a step";
  EXPECT_TRUE(panel.last_prompt_bubble_open);
  // Jumps are listed newest first, so the last one is the first prompt, at transcript index 0.
  const PromptJump oldest = list_prompt_jumps(panel.session).back();
  EXPECT_TRUE(apply_prompt_navigator(panel, PromptNavOutput{false, 0, {}, oldest}, n));
  EXPECT_FALSE(panel.last_prompt_bubble_open);
  EXPECT_EQ(panel.session.scroll_to_index, std::optional<std::size_t>(0));
}

TEST(InMind, KindsAreColouredIgnoringCase) {
  // Two spellings of one kind and an upper case one must find the same colours as the lower case
  // names.
  EXPECT_EQ(in_mind_kind_colour("Lesson"), (Rgba{63, 174, 90, 255}));
  EXPECT_EQ(in_mind_kind_colour("lesson"), (Rgba{63, 174, 90, 255}));
  EXPECT_EQ(in_mind_kind_colour("note"), (Rgba{86, 182, 194, 255}));
  EXPECT_EQ(in_mind_kind_colour("WARN"), (Rgba{208, 87, 87, 255}));
  EXPECT_EQ(in_mind_kind_colour("defer"), (Rgba{216, 162, 0, 255}));
  EXPECT_EQ(in_mind_kind_colour("skill"), (Rgba{198, 120, 221, 255}));
}

}  // namespace
}  // namespace mossvane
