// The conversation view's arithmetic: text sizes, row estimates, prefix
// sums, the layout cache across resizes, the visible window, the scroll
// correction, and the transcript area's reveal, fade, jump button and link
// rules.
#include "agent_panel/transcript/conversation_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_panel/transcript/transcript_test_support.hpp"

namespace mossvane {
namespace {

using testing::transcript_item;

// The cases below use a missing `ms` for a call still running and `ok` false for a failed one. The
// name is set directly, so the first word of the summary is not consulted.
TranscriptItem tool_with_result(std::string name, std::optional<std::uint64_t> ms, bool ok,
                                std::string result) {
  TranscriptItem i;
  i.role = TurnRole::Tool;
  i.tool = TurnTool{};
  i.tool->name = std::move(name);
  i.tool->ms = ms;
  i.tool->ok = ok;
  i.tool->result = std::move(result);
  return i;
}

TEST(ChatFontSizes, SettingIsClamped) {
  // 30 is cut to 18; the small size is two below that and the heading five above.
  EXPECT_EQ(chat_font_sizes(30), (ChatFontSizes{16, 18, 18, 18, 23}));
  // 5 is raised to 10, which puts the small size exactly on its minimum of 8.
  EXPECT_EQ(chat_font_sizes(5), (ChatFontSizes{8, 10, 10, 10, 15}));
  EXPECT_EQ(chat_font_sizes(std::nanf("")), (ChatFontSizes{10, 12, 12, 12, 17}));
  // Infinity takes the default of 12, not the upper bound of 18.
  EXPECT_EQ(chat_font_sizes(std::numeric_limits<float>::infinity()).body, 12);
  EXPECT_EQ(chat_font_sizes(14).small, 12);
}

// Each entry is resolved against its own items and then estimated, so a wrong height can come from
// either step. At width 400 a line holds 50 characters.
TEST(RowEstimates, Table) {
  // Ten lines stay under every line cap, so the full count shows in the expected height.
  const std::string ten_lines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  // Fifty lines exceed the caps of 12, 18 and 40, so each open card with this result shows its own
  // cap.
  const std::string fifty_lines = [] {
    std::string s = "l";
    for (int i = 1; i < 50; ++i) s += "\nl";
    return s;
  }();
  TranscriptItem recovery = transcript_item(TurnRole::Error, "signed out");
  recovery.auth_recovery = AuthRecovery::Codex;
  TranscriptItem image_note = transcript_item(TurnRole::Note, "look");
  image_note.images.push_back("data:");
  TranscriptItem dispatch_running = transcript_item(TurnRole::Summary);
  dispatch_running.dispatch_card = DispatchCard{};
  dispatch_running.dispatch_card->running = true;
  // Copied from the running card, so the flag has to be cleared; otherwise the height would stay
  // 58 whatever the synthesis says.
  TranscriptItem dispatch_done = dispatch_running;
  dispatch_done.dispatch_card->running = false;
  dispatch_done.dispatch_card->synthesis = "a\nb";
  TranscriptItem review = transcript_item(TurnRole::Summary);
  review.campaign_card = remote_event::CampaignCard{};
  review.campaign_card->kind = "ready_for_review";
  // Starts as a copy of the review card; the other kind switches 128 to 158, and the goal adds one
  // 14-point line.
  TranscriptItem create = review;
  create.campaign_card->kind = "create";
  create.campaign_card->goal = "ship it";

  struct Case {
    std::string name;
    RowPlanEntry entry;
    std::vector<TranscriptItem> items;
    float height;
  };
  // Expected heights are written as the sums the estimate makes, so a changed constant is easy to
  // find. The reply of 100 characters fills two lines, 36 + 20. "gone" and "group past the end" do
  // not resolve and fall to 24. "failed other" is a name in neither list, so it has no 46 extra
  // points and takes the cap of 40 lines.
  const std::vector<Case> cases = {
      {"gone", {RowKind::UserPrompt, 5, 0}, {}, 24},
      {"prompt", {RowKind::UserPrompt, 0, 0}, {transcript_item(TurnRole::User, "a\nb")}, 18 * 2 + 40},
      {"reply",
       {RowKind::AssistantReply, 0, 0},
       {transcript_item(TurnRole::Assistant, std::string(100, 'w'))},
       18 * 2 + 20},
      {"reasoning", {RowKind::Reasoning, 0, 0}, {transcript_item(TurnRole::Reasoning)}, 30},
      {"error", {RowKind::Error, 0, 0}, {transcript_item(TurnRole::Error, "e")}, 18 + 16},
      {"error with recovery", {RowKind::Error, 0, 0}, {recovery}, 14 + 112},
      {"note with images", {RowKind::Notice, 0, 0}, {image_note}, 18 + 200},
      {"dispatch running", {RowKind::Notice, 0, 0}, {dispatch_running}, 58},
      {"dispatch done", {RowKind::Notice, 0, 0}, {dispatch_done}, 18 * 2 + 78},
      {"review card", {RowKind::Notice, 0, 0}, {review}, 48 + 128},
      {"creation card", {RowKind::Notice, 0, 0}, {create}, 14 + 48 + 158},
      {"plain notice", {RowKind::Notice, 0, 0}, {transcript_item(TurnRole::Summary)}, 28},
      {"tool without details", {RowKind::SingleTool, 0, 0}, {transcript_item(TurnRole::Tool)}, 24},
      {"collapsed read", {RowKind::SingleTool, 0, 0}, {tool_with_result("Read", 3, true, ten_lines)}, 38},
      {"open edit, empty", {RowKind::SingleTool, 0, 0}, {tool_with_result("Edit", 3, true, "")}, 38},
      {"open edit",
       {RowKind::SingleTool, 0, 0},
       {tool_with_result("Edit", 3, true, fifty_lines)},
       38 + 22 + 24 + 15 * 12},
      {"open bash",
       {RowKind::SingleTool, 0, 0},
       {tool_with_result("Bash", 3, true, ten_lines)},
       38 + 22 + 24 + 16 * 10},
      {"failed read",
       {RowKind::SingleTool, 0, 0},
       {tool_with_result("Read", 3, false, fifty_lines)},
       38 + 22 + 24 + 16 * 18},
      {"failed other",
       {RowKind::SingleTool, 0, 0},
       {tool_with_result("Glob", 3, false, fifty_lines)},
       38 + 15 * 40},
      {"running delegate",
       {RowKind::SingleTool, 0, 0},
       {tool_with_result("Delegate", std::nullopt, true, "x")},
       38 + 15},
      {"group running",
       {RowKind::ToolGroup, 0, 3},
       {tool_with_result("Grep", 3, true, ""), tool_with_result("Grep", std::nullopt, true, ""),
        tool_with_result("Grep", 1, true, "")},
       38 + 30 * 3},
      {"group finished",
       {RowKind::ToolGroup, 0, 2},
       {tool_with_result("Grep", 3, true, ""), tool_with_result("Grep", 1, true, "")},
       38},
      {"group past the end", {RowKind::ToolGroup, 0, 3}, {tool_with_result("Grep", 3, true, "")}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The resolved row points into c.items, which lives as long as the case.
    EXPECT_FLOAT_EQ(estimate_row_height(resolve_row(c.entry, c.items), c.items, 400), c.height);
  }
}

TEST(RowEstimates, LinesFollowTheWidth) {
  // An empty text still takes the height of one line.
  EXPECT_EQ(estimated_lines("", 400), 1u);
  EXPECT_EQ(estimated_lines(std::string(50, 'a'), 400), 1u);  // 50 a line
  EXPECT_EQ(estimated_lines(std::string(51, 'a'), 400), 2u);
  // 100 / 8 is 12.5, raised to 30, so the 31st character starts a second line.
  EXPECT_EQ(estimated_lines(std::string(31, 'a'), 100), 2u);  // at least 30 a line
  // The blank line in the middle counts as a full line.
  EXPECT_EQ(estimated_lines("a\n\nb", 400), 3u);
  EXPECT_EQ(estimated_lines("\u00e9\u00e9\u00e9", 8), 1u);  // characters, not bytes
}

TEST(PrefixSums, RowsAreAtLeastOnePointHigh) {
  // 0 and 0.4 both count as 1 point while 30 stays, so the sums run 1, 31, 32.
  EXPECT_EQ(row_height_prefix_sums({0, 30, 0.4f}), (std::vector<float>{0, 1, 31, 32}));
  // With no rows there is still the leading 0, which keeps the size at rows + 1.
  EXPECT_EQ(row_height_prefix_sums({}), (std::vector<float>{0}));
}

TEST(LayoutCache, OnePointResizeKeepsMeasuredHeightsTwoDropThem) {
  const std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "a"),
                                             transcript_item(TurnRole::Assistant, "b")};
  const std::vector<RowPlanEntry> plan = {{RowKind::UserPrompt, 0, 0}, {RowKind::AssistantReply, 1, 0}};
  ConversationLayout layout;
  prepare_layout(layout, plan, 0, items, 400);
  // Both are estimates for one line of text: 18 + 40 for the prompt and 18 + 20 for the reply.
  EXPECT_EQ(layout.row_heights, (std::vector<float>{58, 38}));
  float correction = 0;
  // The row is not above the view, so its growth from 38 to 120 leaves `correction` at 0.
  EXPECT_TRUE(record_row_height(layout, 1, 0, 120, false, correction));
  // A height changed, but with no correction there is no offset to apply.
  EXPECT_FALSE(finish_layout(layout, true, correction, 0).has_value());
  // finish_layout has rebuilt the sums with the measured height: 58 + 120 = 178.
  EXPECT_EQ(layout.row_offsets, (std::vector<float>{0, 58, 178}));

  // The new whole-point width changes the layout key, so the heights are rebuilt, and the cache
  // supplies the 120 again.
  prepare_layout(layout, plan, 0, items, 401);
  EXPECT_EQ(layout.row_heights[1], 120);
  // The previous call stored 401, so 403 is two points away and the measurements go.
  prepare_layout(layout, plan, 0, items, 403);
  EXPECT_EQ(layout.row_heights[1], 38);
  EXPECT_TRUE(layout.row_height_cache.empty());
}

// Heights measured in one font or size say nothing of another: a change of
// the text style drops them all, measured rows far from view included.
TEST(LayoutCache, AnotherTextStyleDropsMeasuredHeights) {
  const std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "a"),
                                             transcript_item(TurnRole::Assistant, "b")};
  const std::vector<RowPlanEntry> plan = {{RowKind::UserPrompt, 0, 0}, {RowKind::AssistantReply, 1, 0}};
  ConversationLayout layout;
  // The last argument is the text key; 7 and 8 are just two different values.
  prepare_layout(layout, plan, 0, items, 400, 7);
  float correction = 0;
  // Both rows need a cached height, or the later check could not tell a dropped measurement from
  // one never taken.
  ASSERT_TRUE(record_row_height(layout, 0, 0, 90, false, correction));
  ASSERT_TRUE(record_row_height(layout, 1, 0, 120, false, correction));
  (void)finish_layout(layout, true, correction, 0);

  // Same key, same width and same row count: prepare_layout returns early and the measured heights
  // stand.
  prepare_layout(layout, plan, 0, items, 400, 7);
  EXPECT_EQ(layout.row_heights, (std::vector<float>{90, 120}));
  // Only the text key differs from the call before, so it alone must cause the drop.
  prepare_layout(layout, plan, 0, items, 400, 8);
  EXPECT_EQ(layout.row_heights, (std::vector<float>{58, 38}));
  // The offsets follow the estimates again: 58, then 58 + 38 = 96.
  EXPECT_EQ(layout.row_offsets, (std::vector<float>{0, 58, 96}));
  EXPECT_TRUE(layout.row_height_cache.empty());
}

TEST(LayoutCache, HeightsAreKeptByAbsoluteRow) {
  const std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "a"),
                                             transcript_item(TurnRole::Assistant, "b")};
  ConversationLayout layout;
  // Planted before the first prepare_layout call, the entry survives because the layout has no
  // earlier width and the default text key of 0 matches.
  layout.row_height_cache[6] = 200;  // absolute row 6 = plan row 1 with 5 hidden
  prepare_layout(layout, {{RowKind::UserPrompt, 0, 0}, {RowKind::AssistantReply, 1, 0}}, 5, items, 400);
  // Row 0 is absolute row 5, which has no entry, so it gets its estimate of 58.
  EXPECT_EQ(layout.row_heights, (std::vector<float>{58, 200}));
  // Small differences are not measurements.
  float correction = 0;
  // 200.4 is within half a point of 200. Although the row is marked as above the view, the early
  // return leaves the correction alone.
  EXPECT_FALSE(record_row_height(layout, 1, 5, 200.4f, true, correction));
  EXPECT_EQ(correction, 0);
}

// Measures more rows than the cache keeps, so the trimming in finish_layout has to choose which
// keys survive.
TEST(LayoutCache, KeepsTheNewest108Rows) {
  ConversationLayout layout;
  std::vector<TranscriptItem> items;
  std::vector<RowPlanEntry> plan;
  for (std::uint64_t i = 0; i < 150; ++i) {
    items.push_back(transcript_item(TurnRole::Assistant, "r"));
    plan.push_back({RowKind::AssistantReply, i, 0});
  }
  prepare_layout(layout, plan, 0, items, 400);
  float correction = 0;
  bool changed = false;
  // The operator |= calls record_row_height for every row; with || the calls would stop after the
  // first change. Each row goes from its estimate of 38 to 50, so each one is cached.
  for (std::size_t i = 0; i < 150; ++i) changed |= record_row_height(layout, i, 0, 50, false, correction);
  finish_layout(layout, changed, correction, 0);
  ASSERT_EQ(layout.row_height_cache.size(), 108u);
  // 150 - 108 = 42, so the lowest keys went and 42 to 149 are left.
  EXPECT_EQ(layout.row_height_cache.begin()->first, 42u);
}

TEST(ScrollCorrection, GrowthAboveTheViewShiftsTheOffset) {
  const std::vector<TranscriptItem> items = {transcript_item(TurnRole::Assistant, "a"),
                                             transcript_item(TurnRole::Assistant, "b")};
  ConversationLayout layout;
  prepare_layout(layout, {{RowKind::AssistantReply, 0, 0}, {RowKind::AssistantReply, 1, 0}}, 0, items, 400);
  float correction = 0;
  // The estimate was 38, so 138 adds 100 to the correction.
  EXPECT_TRUE(record_row_height(layout, 0, 0, 138, true, correction));  // grew by 100 above the view
  // This row grows by 22, but below the top of the view growth moves nothing the reader sees.
  EXPECT_TRUE(record_row_height(layout, 1, 0, 60, false, correction));  // below: no correction
  EXPECT_FLOAT_EQ(correction, 100);
  // The old offset of 250 plus 100 keeps the same rows in view.
  EXPECT_EQ(finish_layout(layout, true, correction, 250), std::optional<float>(350));
  // A shrink near the top never scrolls above zero.
  float shrink = -400;
  // 250 - 400 would be -150, so the result stops at 0.
  EXPECT_EQ(finish_layout(layout, true, shrink, 250), std::optional<float>(0));
}

TEST(VisibleWindow, Table) {
  // Ten rows of 100 points.
  std::vector<float> heights(10, 100);
  // The offsets are 0, 100 and so on up to 1000.
  const std::vector<float> offsets = row_height_prefix_sums(heights);
  struct Case {
    std::string name;
    float top, bottom, overscan;
    std::optional<std::size_t> forced;
    RowWindow window;
  };
  // "top of the list" spans 0 to 330, and row 3 is the first to end beyond 330. "past the end"
  // finds no row at its upper edge and keeps the whole range. "forced above" finds rows 6 to 9 by
  // itself, since row 6 ends exactly at 700, and row 1 then stretches the window upwards.
  for (const Case& c : std::vector<Case>{
           {"top of the list", 0, 250, 80, std::nullopt, {0, 3}},
           {"middle", 450, 650, 80, std::nullopt, {3, 7}},
           {"idle overscan", 450, 650, 800, std::nullopt, {0, 9}},
           {"past the end", 5000, 5200, 80, std::nullopt, {0, 9}},
           {"forced above", 700, 900, 0, 1, {1, 9}},
           {"forced below", 0, 100, 0, 8, {0, 8}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible_row_window(offsets, c.top, c.bottom, c.overscan, c.forced), c.window);
  }
  // A single offset means no rows, which gives no window instead of a window of row 0.
  EXPECT_FALSE(visible_row_window({0}, 0, 100, 80, std::nullopt).has_value());
}

// Rows of uneven heights: the window is the first row reaching the top and
// the first passing the bottom, wherever the edges fall (on a row's edge
// too), as a walk from the first row finds them.
TEST(VisibleWindow, UnevenRowsMatchAWalk) {
  std::vector<float> heights;
  // The remainders mix the heights between 1 and 90 (1, 38, 75, 22 and so on). None is below 1, so
  // the minimum changes none of them.
  for (int i = 0; i < 40; ++i) heights.push_back(static_cast<float>(1 + (i * 37) % 90));
  const std::vector<float> offsets = row_height_prefix_sums(heights);
  const std::size_t rows = heights.size();
  // A plain linear search to compare with. It does not cut the upper edge at 0 and has no
  // overscan, so the calls below pass an overscan of 0 and tops of at least 0.
  const auto walk = [&](float from, float to) {
    RowWindow w{0, rows - 1};
    std::size_t first = rows;
    for (std::size_t i = 0; i < rows && first == rows; ++i)
      if (offsets[i + 1] >= from) first = i;
    // No row reaches the upper edge: the full range stays, as in visible_row_window.
    if (first == rows) return w;
    w.first = first;
    for (std::size_t i = first; i < rows; ++i)
      if (offsets[i + 1] > to) return RowWindow{first, i};
    return w;
  };
  // Runs up to 50 points past the content, so tops below the last row are covered too.
  for (float top = 0; top < offsets.back() + 50; top += 7) {
    // A span of 0 puts both edges on one point, where the >= and > comparisons must still give an
    // ordered window.
    for (float span : {0.0f, 1.0f, 45.0f, 400.0f}) {
      SCOPED_TRACE(std::to_string(top) + " + " + std::to_string(span));
      EXPECT_EQ(visible_row_window(offsets, top, top + span, 0, std::nullopt), walk(top, top + span));
    }
  }
  // `r` may equal `rows`, because the offsets have one more entry than there are rows. The heights
  // are small whole numbers, so the float sums are exact and a top does land on an edge.
  for (std::size_t r = 0; r <= rows; ++r) {
    SCOPED_TRACE("on the edge of row " + std::to_string(r));
    EXPECT_EQ(visible_row_window(offsets, offsets[r], offsets[r] + 10, 0, std::nullopt),
              walk(offsets[r], offsets[r] + 10));
  }
}

// 840 characters at 420 a second take two seconds; the step lengths show that elapsed time sets
// the pace, not the number of frames.
TEST(ReplyReveal, EightHundredFortyCharactersTakeTwoSecondsAtAnyFrameRate) {
  for (double step : {1.0 / 120, 1.0 / 30, 0.25}) {
    SCOPED_TRACE(step);
    LiveSession s;
    s.running = true;
    s.transcript.push_back(transcript_item(TurnRole::Assistant, std::string(840, 'a')));
    s.streaming_item = 0;
    // Clock and `now` start equal, so the first step adds only one frame's worth of characters.
    s.reveal_clock = 10;
    double now = 10;
    // The limit of 20 ends the loop if the reveal stops making progress.
    while (revealed_count(s) < 840 && now < 20) {
      now += step;
      EXPECT_TRUE(step_reveal(s, now));
    }
    // The last frame can pass the two-second mark by up to one step, hence the tolerance.
    EXPECT_NEAR(now - 10, 2.0, step + 1e-9);
    // Shown but the run goes on: the reveal stays until the run ends.
    EXPECT_FALSE(step_reveal(s, now + 0.1));
    // More text may still come while the run goes on, so the item is kept.
    EXPECT_TRUE(s.streaming_item.has_value());
    s.running = false;
    // No characters are added here; the call only sees that the run has ended and clears the item.
    step_reveal(s, now + 0.2);
    EXPECT_FALSE(s.streaming_item.has_value());
  }
}

TEST(ReplyReveal, EdgeCases) {
  LiveSession s;
  // The transcript is empty, so index 3 points at nothing and must be cleared before any text is
  // read.
  s.streaming_item = 3;  // past the end
  EXPECT_FALSE(step_reveal(s, 1));
  EXPECT_FALSE(s.streaming_item.has_value());
  s.reveal_chars = -5;
  EXPECT_EQ(revealed_count(s), 0u);
  // A clock that went backwards adds nothing.
  s.transcript.push_back(transcript_item(TurnRole::Assistant, "\u00e9\u00e9\u00e9"));
  s.streaming_item = 0;
  s.reveal_chars = 1;
  s.reveal_clock = 5;
  s.running = true;
  // True because two of the three characters are still hidden, although the elapsed time is cut to
  // 0 and the next check finds the count unchanged.
  EXPECT_TRUE(step_reveal(s, 4));
  EXPECT_EQ(s.reveal_chars, 1);
}

TEST(HighlightFade, Table) {
  LiveSession s;
  EXPECT_EQ(highlight_fade(s, 1), 0);  // nothing to highlight
  s.highlight_index = 4;
  // Infinity stands for a highlight that has not been drawn yet.
  s.highlight_deadline = std::numeric_limits<double>::infinity();
  EXPECT_EQ(highlight_fade(s, 1), 1);
  // An index target runs for 2.8 seconds from the draw: 10 + 2.8.
  EXPECT_DOUBLE_EQ(highlight_deadline_after_draw(s, 10), 12.8);
  s.highlight_deadline = 12.8;
  // 1.4 of 2.8 seconds are left, so half the strength.
  EXPECT_FLOAT_EQ(highlight_fade(s, 11.4), 0.5f);
  // The index has to go first: while it is set, the 2.8-second span is used even if a key is
  // present.
  s.highlight_index.reset();
  s.highlight_key = "call_1";
  s.highlight_deadline = std::numeric_limits<double>::infinity();
  // A key alone runs for 2.5 seconds.
  EXPECT_DOUBLE_EQ(highlight_deadline_after_draw(s, 10), 12.5);
  s.highlight_deadline = 12.5;
  EXPECT_FLOAT_EQ(highlight_fade(s, 11.25), 0.5f);
  // Past 12.5 the call returns 0 and also clears the key, which the next check relies on.
  EXPECT_EQ(highlight_fade(s, 13), 0);
  EXPECT_FALSE(s.highlight_key.has_value());
}

TEST(JumpButton, ShowsOnlyWellAboveTheBottom) {
  // 1,000 points of content in a 400-point viewport: the bottom is at 600.
  EXPECT_FALSE(jump_button_shown(1000, 400, 570));  // 30 above the bottom
  // The bottom less 40 is 560, and 559 lies just above that.
  EXPECT_TRUE(jump_button_shown(1000, 400, 559));   // 41 above
  // The overflow must exceed 24, so even a view at the very top shows no button here.
  EXPECT_FALSE(jump_button_shown(420, 400, 0));     // overflow of 20 only
  // The bottom offset of 600 plus the extra 64.
  EXPECT_FLOAT_EQ(jump_target_scroll(1000, 400), 664);
}

TEST(TranscriptLinks, StayInsideTheWorkspace) {
  const std::filesystem::path root = "/home/dev/proj";
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> target;
    bool refused;
  };
  // The blank path gives neither a target nor a refusal, which sets it apart from paths that leave
  // the root. An absolute path is accepted when it lies under the root. "src/../../etc/passwd" is
  // refused only after normalising, because its first component looks harmless.
  for (const Case& c : std::vector<Case>{
           {"  src/main.cpp ", root / "src/main.cpp", false},
           {"src/../README.md", root / "README.md", false},
           {"/home/dev/proj/a.txt", root / "a.txt", false},
           {"   ", std::nullopt, false},
           {"../other/secret", std::nullopt, true},
           {"src/../../etc/passwd", std::nullopt, true},
           {"/etc/passwd", std::nullopt, true},
       }) {
    SCOPED_TRACE(c.path);
    const LinkTarget t = transcript_link_target(root, c.path);
    EXPECT_EQ(t.path, c.target);
    EXPECT_EQ(t.refused, c.refused);
  }
}

// A sent prompt brings the view to the end and it follows the answer; the
// operator scrolling up during the turn stops that until the next prompt.
// A finished reply followed by cards taller than the room below it stays
// in sight (its end in the view's upper part), once per change of the
// conversation; a running turn, a short tail and a view already held go
// to the end.
TEST(TurnFollow, AFinishedReplyStaysInSightWhenTheCardsAfterItAreTaller) {
  struct Row {
    const char* what;
    bool running;
    std::optional<float> reply_bottom;
    std::optional<std::size_t> held_at;
    float bottom;
    std::optional<float> want;
  };
  // A third of the view is 50 points and two thirds are 100; the expected offsets follow from
  // these.
  const float viewport = 150;
  const Row rows[] = {
      {"cards taller than the room: held", false, 400.0f, std::nullopt, 600, 300.0f},
      {"a short tail: the end", false, 580.0f, std::nullopt, 500, std::nullopt},
      {"still running: the end", true, 400.0f, std::nullopt, 600, std::nullopt},
      {"no reply known: the end", false, std::nullopt, std::nullopt, 600, std::nullopt},
      {"held already at this size: the end", false, 400.0f, 7, 600, std::nullopt},
      {"held at an earlier size: held again", false, 400.0f, 5, 600, 300.0f},
      {"a reply near the top: not above it", false, 60.0f, std::nullopt, 600, 0.0f},
  };
  for (const Row& row : rows) {
    TurnFollow follow;
    follow.held_at = row.held_at;
    // The present item count is 7, so held_at 7 blocks the hold and 5 does not. In the first row
    // 400 - 600 is below 50, so the view goes to 400 - 100 = 300. The short tail leaves 80 points
    // and needs no hold. A reply ending at 60 would give -40, which becomes 0.
    EXPECT_EQ(held_scroll(follow, 7, row.running, row.reply_bottom, row.bottom, viewport), row.want) << row.what;
  }
}

TEST(TurnFollow, APromptBringsTheViewDownUntilTheOperatorScrollsUp) {
  TurnFollow follow;
  std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "hi"),
                                       transcript_item(TurnRole::Assistant, "hello")};
  struct Step {
    const char* what;
    int add_user;    // prompts sent since the last frame
    int add_answer;  // answer items since the last frame
    float scroll;
    bool at_bottom;
    bool follows;
  };
  // The steps share one TurnFollow and one growing list, so their order matters. In the last step
  // the view follows only because it is at the bottom; `following` has been off since the scroll
  // up to 1100.
  const std::vector<Step> steps = {
      {"a restored chat opens at its end", 0, 0, 0, false, true},
      {"and is there", 0, 0, 1000, true, true},
      {"the operator scrolls up to read", 0, 0, 600, false, false},
      {"the answer grows meanwhile: the view stays", 0, 1, 600, false, false},
      {"a new prompt is sent from up there", 1, 0, 600, false, true},
      {"its answer streams: the view follows", 0, 1, 1400, false, true},
      {"the operator scrolls up during the turn", 0, 1, 1100, false, false},
      {"more of the answer: the view stays where they are", 0, 1, 1100, false, false},
      {"they scroll back to the end: it follows again", 0, 1, 1600, true, true},
  };
  for (const Step& step : steps) {
    // Prompts go in before answers, the order in which a turn produces them.
    for (int i = 0; i < step.add_user; ++i) items.push_back(transcript_item(TurnRole::User, "again"));
    for (int i = 0; i < step.add_answer; ++i) items.push_back(transcript_item(TurnRole::Assistant, "more"));
    EXPECT_EQ(follow_turn(follow, items, step.scroll, step.at_bottom), step.follows) << step.what;
  }
  // Another conversation in front (fewer items): it opens at its end.
  follow.following = false;
  // The item left is a prompt. Offset 0 after 1600 would otherwise count as scrolling up, so this
  // also checks that last_scroll is reset.
  items.resize(1);
  EXPECT_TRUE(follow_turn(follow, items, 0, false));
}

// The jump to the latest message lands on the true end: the rows it comes
// to were estimates, and measured they push the end further down over a
// few frames, each short of it; the view keeps going there (and no
// finished reply is held in sight against the jump) until the operator
// scrolls up.
TEST(TurnFollow, AJumpToTheLatestKeepsToTheEndUntilTheOperatorScrollsUp) {
  TurnFollow follow;
  std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "hi"),
                                       transcript_item(TurnRole::Assistant, "hello"),
                                       transcript_item(TurnRole::Note, "Prompt finished")};
  // The first call sees the prompt and turns following on; offset 400 becomes the reference for
  // the next call.
  ASSERT_TRUE(follow_turn(follow, items, 400, true));
  ASSERT_FALSE(follow_turn(follow, items, 100, false)) << "read up the page: stays";

  follow_to_end(follow, items.size());
  // With these numbers held_scroll would answer 300, but held_at now equals the item count, so it
  // gives none.
  EXPECT_EQ(held_scroll(follow, items.size(), false, 400.0f, 600, 150), std::nullopt);
  // The end moves as the rows below are measured: short of it, still going.
  for (const float scroll : {560.0f, 700.0f, 760.0f})
    EXPECT_TRUE(follow_turn(follow, items, scroll, false)) << scroll;
  EXPECT_TRUE(follow_turn(follow, items, 760, true));
  // 500 is well below the last offset of 760, which ends the following.
  EXPECT_FALSE(follow_turn(follow, items, 500, false)) << "the operator scrolled up";
  // The offset no longer falls, yet following stays off: only a new prompt or another jump turns
  // it on.
  EXPECT_FALSE(follow_turn(follow, items, 500, false));
}

}  // namespace
}  // namespace mossvane
