// The editor view's deciding steps with fixed-width glyphs and a chosen
// clock: gutter, minimap planning and range job, theme switch, wrap width,
// reveal margins, popup placement, Escape, stale results, visible rows,
// the mouse rules, the layout cache bound and line layout itself.
#include "editor/editor_view.hpp"

#include <chrono>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "editor/input.hpp"
#include "editor/motion.hpp"

namespace mossvane {
namespace {

namespace ed = editor;

// Stands for "no wrapping": text laid out to this width stays on one row, and `plan_text_area`
// reports the same value for a view that does not wrap.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Loading the text through `replace_buffer_text` is itself an edit, so its mark is cleared and a
// test that edits afterwards finds only its own first edited line. The version stays as loading
// left it, which is why several tests copy it into `seen_version` by hand.
ed::EditorBuffer buffer_of(std::string_view text) {
  ed::EditorBuffer b;
  ed::replace_buffer_text(b, text);
  b.first_edited_line.reset();
  return b;
}

// Joins without a final newline, so the buffer has exactly `n` lines: 2 gives "x\nx". A trailing
// newline would open one more, empty line and shift the exact limits tested below, such as 101
// against 102 lines or 5000 lines for the minimap request.
std::string lines_of(std::size_t n, std::string_view line = "x") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += line;
    if (i + 1 < n) text += '\n';
  }
  return text;
}

// All three conditions have to hold at once: each of the rows that expect no frame breaks at least
// one of them, and the last breaks only the read-only rule.
TEST(EditorViewRules, TheCaretAsksForBlinkFramesOnlyWithTheKeysInAFocusedWindow) {
  struct Row {
    bool editor_focused;
    bool window_focused;
    bool read_only;
    std::optional<std::uint32_t> want;
  };
  const Row rows[] = {
      {true, true, false, kCaretBlinkMs},  // typing in the file: the blink is live
      {false, true, false, std::nullopt},  // the keys in the composer or the terminal
      {true, false, false, std::nullopt},  // another program has the window's focus
      {false, false, false, std::nullopt},
      {true, true, true, std::nullopt},  // a read-only text takes no typing
  };
  for (const Row& r : rows) {
    EXPECT_EQ(caret_blink_repaint(r.editor_focused, r.window_focused, r.read_only), r.want)
        << r.editor_focused << r.window_focused << r.read_only;
  }
  // The table compares with the constant itself, so a changed value would pass there; this line
  // pins the number.
  EXPECT_EQ(kCaretBlinkMs, 530u);
}

// The reset starts a cycle at 10.0. The caret shows for 0.55 * 0.625 = 0.344 s of it, so 0.3 s in
// it is visible, 0.4 s in it is hidden, and at 0.625 s the next cycle begins visible.
TEST(EditorViewRules, TheCaretShowsAtOnceAfterAMoveAndThenBlinks) {
  EditorView view;
  view.blink_reset = true;
  EXPECT_TRUE(caret_blink_visible(view, 10.0));
  EXPECT_FALSE(view.blink_reset) << "the reset is served once";
  EXPECT_TRUE(caret_blink_visible(view, 10.3)) << "55 % of a 0.625 s cycle is shown";
  EXPECT_FALSE(caret_blink_visible(view, 10.4));
  EXPECT_TRUE(caret_blink_visible(view, 10.0 + 0.625));
}

// The width is max(3, digits) * 8 + 12: one line and 999 lines both give 36, so the text does not
// shift sideways while a short file grows, and 12345 lines give 52.
TEST(EditorViewRules, GutterHasRoomForAtLeastThreeDigits) {
  EXPECT_FLOAT_EQ(editor_gutter_width(8.0f, 1), 3 * 8.0f + 12.0f);
  EXPECT_FLOAT_EQ(editor_gutter_width(8.0f, 999), 3 * 8.0f + 12.0f);
  EXPECT_FLOAT_EQ(editor_gutter_width(8.0f, 12345), 5 * 8.0f + 12.0f);
}

// Rows are 1 px high in a 100 px viewport, so 101 lines pass it by exactly one pixel and still get
// no minimap. With 102 the strip takes its 72 px from the right, and the text ends at 428.
TEST(EditorViewRules, MinimapAppearsOnlyWhenContentPassesTheViewportByMoreThanOnePixel) {
  struct Row {
    std::size_t lines;
    bool minimap;
  };
  for (const Row& row : {Row{100, false}, Row{101, false}, Row{102, true}}) {
    EditorView view;
    const auto b = buffer_of(lines_of(row.lines));
    const TextAreaPlan plan = plan_text_area(view, b, 1.0f, 0.0f, 500.0f, 100.0f, 20.0f);
    EXPECT_EQ(plan.minimap, row.minimap) << row.lines;
    EXPECT_FLOAT_EQ(plan.text_right, row.minimap ? 500.0f - kMinimapWidth : 500.0f) << row.lines;
    EXPECT_EQ(plan.wrap_width, kInf);
  }
}

TEST(EditorViewRules, TheKeptMinimapPlanFollowsEditsAndNewColours) {
  EditorView view;
  auto buffer = buffer_of(lines_of(2000, "abc"));
  // The count is copied out because the function returns a reference to the plan kept in the view,
  // which the later call computes anew.
  const std::size_t before = cached_minimap_plan(view, buffer, 0.0f, 72.0f, 0.0f, 500.0f).bars.size();
  ed::insert_text(buffer, 0, "x\n");
  // Marks the edited version as the one last sent for highlighting. The result below carries the
  // same version and so counts as current instead of being dropped as stale.
  view.last_job_version = buffer.version;
  apply_highlight_result(
      view, ed::HighlightedLine{0, buffer.version, {ed::HighlightSpan{0, 1, ed::rgb(0x569CD6)}}});
  const MinimapPlan& after = cached_minimap_plan(view, buffer, 0.0f, 72.0f, 0.0f, 500.0f);
  EXPECT_EQ(after.bars.size(), plan_minimap(view, buffer, 0.0f, 72.0f, 0.0f, 500.0f).bars.size());
  EXPECT_NE(after.bars.size(), before);
  EXPECT_TRUE(after.bars[1].color.has_value());
}

// The kept plan, read again only where the text changed, is the plan of
// the whole text after each edit: typing on a sampled line and between
// them, a line changed in place, lines added and taken away, an undo, new
// colours and the whole text replaced.
TEST(EditorViewRules, TheKeptMinimapPlanAfterEachEditEqualsAFreshPlan) {
  EditorView view;
  std::string text;
  // Indents cycle through 0 to 6 spaces and the numbers grow in length, so neighbouring lines give
  // bars of different place or width. With equal lines, a kept plan that had read the wrong line
  // would still compare equal.
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<std::size_t>(i % 7), ' ') + "line " + std::to_string(i) + "\n";
  auto buffer = buffer_of(text);
  // Compares the kept plan with one computed from nothing, using exact float equality. Each call
  // also brings the kept plan up to date, so the next edit is judged from there. A failed ASSERT
  // leaves only this lambda: it guards the indexing below, and the later steps still run.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    const MinimapPlan& kept = cached_minimap_plan(view, buffer, 0.0f, 72.0f, 0.0f, 500.0f);
    const MinimapPlan fresh = plan_minimap(view, buffer, 0.0f, 72.0f, 0.0f, 500.0f);
    EXPECT_EQ(kept.step, fresh.step);
    ASSERT_EQ(kept.bars.size(), fresh.bars.size());
    for (std::size_t i = 0; i < fresh.bars.size(); ++i) {
      const MinimapBar& a = kept.bars[i];
      const MinimapBar& b = fresh.bars[i];
      EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.color == b.color) << "bar " << i;
    }
  };
  check("first plan");
  const std::size_t step = cached_minimap_plan(view, buffer, 0.0f, 72.0f, 0.0f, 500.0f).step;
  // Sampled lines are the multiples of the step. With a step of 1 each line would be sampled, and
  // `step * 10 + 1` could not stand for a line between two samples.
  ASSERT_GT(step, 1u);
  const auto at_line = [&](std::size_t line) { return ed::line_start(buffer, line); };
  ed::insert_text(buffer, at_line(step * 10), "    more words ");
  check("typing on a sampled line");
  ed::insert_text(buffer, at_line(step * 10 + 1), "x");
  check("typing between sampled lines");
  // The new text holds three newlines in place of three chars within one line, so besides the
  // changed lines everything below moves down by three.
  ed::replace_range(buffer, at_line(step * 20), at_line(step * 20 + 3), "a\nbb\n          ccc\n");
  check("lines changed in place");
  ed::delete_range(buffer, at_line(step * 30), at_line(step * 30 + 1));
  check("a line taken away");
  ed::insert_text(buffer, at_line(step * 5), "new\n");
  check("a line added");
  // Both edits are made before the next check, so the line count ends where it began while the
  // lines between the two places have moved by one. A plan that looked only at the count would
  // miss this.
  ed::insert_text(buffer, at_line(step * 40), "\n");
  ed::delete_range(buffer, at_line(step * 50), at_line(step * 50 + 1));
  check("a line added and another taken away");
  ASSERT_TRUE(ed::undo(buffer).has_value());
  check("an undo");
  // No text changes from here to the check, so the kept plan can learn of the new colours only
  // through the spans, whose changes raise `spans_epoch`.
  view.last_job_version = buffer.version;
  apply_highlight_result(view, ed::HighlightedLine{step * 10, buffer.version,
                                                   {ed::HighlightSpan{4, 8, ed::rgb(0x569CD6)}}});
  check("new colours");
  ed::replace_buffer_text(buffer, lines_of(2999, "abc"));
  check("the whole text replaced");
}

TEST(EditorViewRules, MinimapSamplesAboutOneLinePerPixelRow) {
  EditorView view;
  const auto big = buffer_of(lines_of(10000, "abc"));
  const MinimapPlan p = plan_minimap(view, big, 0.0f, 72.0f, 0.0f, 500.0f);
  EXPECT_EQ(p.step, 20u);
  EXPECT_FLOAT_EQ(p.row_height, 1.0f);
  ASSERT_EQ(p.bars.size(), 500u);
  EXPECT_FLOAT_EQ(p.bars[1].y0, 1.0f);  // line 20 of 10,000 in 500 px

  const auto small = buffer_of(lines_of(50, "  abc"));
  view.line_spans[1] = {ed::HighlightSpan{2, 5, ed::rgb(0x569CD6)}};
  const MinimapPlan q = plan_minimap(view, small, 0.0f, 72.0f, 0.0f, 600.0f);
  EXPECT_EQ(q.step, 1u);
  EXPECT_FLOAT_EQ(q.row_height, 3.0f);
  // Line bars 12 px apart, indented by their leading spaces; a span bar
  // over line 1.
  EXPECT_FLOAT_EQ(q.bars[0].x0, 4.0f + 2.0f);
  EXPECT_FLOAT_EQ(q.bars[0].x1 - q.bars[0].x0, 3.0f);
  EXPECT_FLOAT_EQ(q.bars[1].y0, 12.0f);
  EXPECT_TRUE(q.bars[2].color.has_value());
  // The strip's left edge plus a 4 px margin, then one pixel per char: the span starts at char 2,
  // so its bar starts at 6, the same place as the line's own bar.
  EXPECT_FLOAT_EQ(q.bars[2].x0, 4.0f + 2.0f);
}

TEST(EditorViewRules, MinimapClicksCentreThePlaceAndTheThumbKeepsTwelvePixels) {
  // 1,000 px of content in a 100 px strip starting at y = 50.
  EXPECT_FLOAT_EQ(minimap_scroll_for(100.0f, 50.0f, 100.0f, 1000.0f), 450.0f);
  // The clicked share of the content is put in the middle of the viewport: at y = 100 that is 50 /
  // 100 * 1000 - 50 = 450. A click at the strip's top would give -50 and one above it still less,
  // so both stop at 0.
  EXPECT_FLOAT_EQ(minimap_scroll_for(50.0f, 50.0f, 100.0f, 1000.0f), 0.0f);
  EXPECT_FLOAT_EQ(minimap_scroll_for(0.0f, 50.0f, 100.0f, 1000.0f), 0.0f);
  // In proportion the thumb would be 500 * 500 / 1,000,000 = 0.25 px high, too small to see or
  // grab, so it is raised to 12. It stands 1 px in from both sides of the strip.
  const ThumbRect t = minimap_thumb(400.0f, 472.0f, 0.0f, 500.0f, 0.0f, 500.0f, 1'000'000.0f);
  EXPECT_FLOAT_EQ(t.y1 - t.y0, 12.0f);
  EXPECT_FLOAT_EQ(t.x0, 401.0f);
  EXPECT_FLOAT_EQ(t.x1, 471.0f);
  // This offset would put the thumb's top at about 499.995, and its 12 px would run out of the
  // strip. It is moved up so that its bottom edge stays at 500.
  const ThumbRect end = minimap_thumb(400.0f, 472.0f, 0.0f, 500.0f, 999'990.0f, 500.0f, 1'000'000.0f);
  EXPECT_FLOAT_EQ(end.y1, 500.0f);
}

// The last edit was at 10.0 and has to rest for 300 ms: at 10.1 the call returns the 200 ms left,
// and at 10.31 it sends. 5000 lines is the longest text served; for 6000 there is neither a
// deadline nor a request, however long the rest.
TEST(EditorViewRules, TheWholeDocumentRequestWaitsForEditsToRestAndSkipsLongFiles) {
  for (std::size_t lines : {5000u, 6000u}) {
    EditorView view;
    view.language = "rs";
    auto b = buffer_of(lines_of(lines, "fn x() {}"));
    view.seen_version = b.version;
    // Starts the highlighter on first use and sends it the text. This comes before the range job,
    // which then records the version of that update in `last_range_job_version`.
    exchange_highlights(view, b, true, nullptr);
    ASSERT_TRUE(view.highlighter);
    view.last_edit_time = 10.0;
    const auto waiting = send_minimap_range_job(view, b, 10.1);
    if (lines == 6000) {
      EXPECT_FALSE(waiting);
      EXPECT_FALSE(send_minimap_range_job(view, b, 20.0));
      EXPECT_FALSE(view.last_range_job_version);
      continue;
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, 200u);
    EXPECT_FALSE(view.last_range_job_version);
    EXPECT_FALSE(send_minimap_range_job(view, b, 10.31));
    EXPECT_EQ(view.last_range_job_version, view.last_job_version);
  }
}

// The first exchange stores the dark theme, and the second differs only in the theme, since the
// buffer is not edited in between. The spans and the layout planted here show that the switch
// drops both.
TEST(EditorViewRules, AThemeSwitchRecoloursFromLineZeroWithoutAnEdit) {
  EditorView view;
  view.language = "rs";
  auto b = buffer_of("fn a() {}\nfn b() {}\n");
  view.seen_version = b.version;
  exchange_highlights(view, b, true, nullptr);
  EXPECT_EQ(view.last_job_version, b.version);
  EXPECT_FALSE(view.force_highlight);
  view.line_spans[0] = {};
  view.line_layouts[0] = std::make_shared<const LineLayout>();
  view.last_job_version = 0;  // would stay so without a new job
  EXPECT_TRUE(exchange_highlights(view, b, false, nullptr));
  // An update alone is not answered: the lines wait for the next request.
  EXPECT_TRUE(view.line_spans.empty());
  EXPECT_TRUE(view.line_layouts.empty());
  EXPECT_EQ(view.last_job_version, b.version);
  EXPECT_EQ(view.last_dark, false);
}

// Version 6 is older than the last job, so its spans may not fit the text any more, and nothing in
// the view changes. Version 7 is taken, and the line's layout goes with it, because its pieces
// carry the old colours.
TEST(EditorViewRules, AStaleHighlightResultIsDropped) {
  EditorView view;
  view.last_job_version = 7;
  view.line_layouts[3] = std::make_shared<const LineLayout>();
  apply_highlight_result(view, ed::HighlightedLine{3, 6, {ed::HighlightSpan{0, 1, ed::rgb(1)}}});
  EXPECT_FALSE(view.line_spans.count(3));
  EXPECT_TRUE(view.line_layouts.count(3));
  apply_highlight_result(view, ed::HighlightedLine{3, 7, {ed::HighlightSpan{0, 1, ed::rgb(1)}}});
  EXPECT_EQ(view.line_spans.at(3).size(), 1u);
  EXPECT_FALSE(view.line_layouts.count(3));
}

TEST(EditorViewRules, AnEditDropsTheCachesFromItsLineOn) {
  EditorView view;
  auto b = buffer_of("a\nb\nc\nd\n");
  for (std::size_t l = 0; l < 4; ++l) {
    view.line_spans[l] = {};
    view.line_layouts[l] = std::make_shared<const LineLayout>();
  }
  view.line_heights = {1, 2, 3, 4};
  ed::insert_text(b, ed::line_start(b, 2), "x");
  invalidate_view_from_edit(view, b, 5.0);
  EXPECT_EQ(view.line_layouts.size(), 2u);
  EXPECT_EQ(view.line_spans.size(), 2u);
  EXPECT_EQ(view.line_heights.size(), 2u);
  EXPECT_EQ(view.dirty_from_line, 2u);
  EXPECT_EQ(view.seen_version, b.version);
  EXPECT_DOUBLE_EQ(view.last_edit_time, 5.0);
  EXPECT_FALSE(b.first_edited_line);
}

// Markdown text wraps, at 500 - 40 - 8 = 452. The second width, 452.5, is within half a pixel, so
// 452 is kept along with the layouts. The third is compared with the kept 452, not with 452.5: a
// difference of 0.6 drops them. Small changes therefore cannot add up unnoticed.
TEST(EditorViewRules, AWrapWidthChangeOfHalfAPixelKeepsTheLayouts) {
  EditorView view;
  view.language = "md";
  const auto b = buffer_of("# Title\n\nSome text\n");
  TextAreaPlan p = plan_text_area(view, b, 10.0f, 0.0f, 500.0f, 400.0f, 40.0f);
  EXPECT_FLOAT_EQ(p.wrap_width, 500.0f - 40.0f - 8.0f);
  view.line_layouts[0] = std::make_shared<const LineLayout>();
  p = plan_text_area(view, b, 10.0f, 0.0f, 500.5f, 400.0f, 40.0f);
  EXPECT_EQ(view.line_layouts.size(), 1u);
  EXPECT_FLOAT_EQ(p.wrap_width, 452.0f);
  p = plan_text_area(view, b, 10.0f, 0.0f, 500.6f, 400.0f, 40.0f);
  EXPECT_TRUE(view.line_layouts.empty());
  EXPECT_NEAR(p.wrap_width, 452.6f, 1e-3);
  // Never narrower than 48.
  EXPECT_FLOAT_EQ(plan_text_area(view, b, 10.0f, 0.0f, 20.0f, 400.0f, 40.0f).wrap_width, 48.0f);
}

TEST(EditorViewRules, RevealKeepsTwoRowsOfMargin) {
  const FixedGlyphMetrics m(8.0f, 10.0f);
  struct Row {
    std::size_t line;
    std::optional<float> offset;
  };
  const auto b = buffer_of(lines_of(100, "abcdef"));
  for (const Row& row : {Row{11, 90.0f}, Row{0, 0.0f}, Row{15, std::nullopt}, Row{27, std::nullopt},
                         Row{28, 110.0f}, Row{30, 130.0f}}) {
    EditorView view;
    view.scroll_offset = 100.0f;
    view.viewport_height = 200.0f;
    view.cursors = {ed::Cursor{ed::caret_at(ed::line_start(b, row.line)), {}}};
    view.reveal_caret = true;
    const RevealOffsets r = reveal_offsets(view, b, 10.0f, 40.0f, 600.0f, m);
    EXPECT_EQ(r.vertical, row.offset) << row.line;
    EXPECT_FALSE(view.reveal_caret);
  }
  // A pending scroll wins over the reveal.
  EditorView view;
  view.pending_scroll = 42.0f;
  EXPECT_EQ(reveal_offsets(view, b, 10.0f, 40.0f, 600.0f, m).vertical, 42.0f);
  EXPECT_FALSE(view.pending_scroll);
}

TEST(EditorViewRules, RevealHorizontallyBringsTheColumnIn) {
  const FixedGlyphMetrics m(8.0f, 10.0f);
  const auto b = buffer_of(std::string(200, 'a'));
  EditorView view;
  view.cursors = {ed::Cursor{ed::caret_at(100), {}}};
  view.reveal_caret = true;
  view.reveal_caret_horizontally = true;
  const RevealOffsets r = reveal_offsets(view, b, 10.0f, 40.0f, 600.0f, m);
  ASSERT_TRUE(r.horizontal);
  // Char 100 stands at 800 px, plus 40 for the gutter, well beyond the 600 px of text shown. The
  // offset leaves the caret 48 px from the left edge instead of right on it.
  EXPECT_FLOAT_EQ(*r.horizontal, 800.0f + 40.0f - 48.0f);
}

TEST(EditorViewRules, CompletionPopupStaysOnScreen) {
  // Room below: under the caret.
  auto p = completion_popup_position(100.0f, 200.0f, 14.0f, 3, 0.0f, 0.0f, 1000.0f, 800.0f);
  EXPECT_FLOAT_EQ(p.first, 100.0f);
  EXPECT_FLOAT_EQ(p.second, 200.0f);
  // Near the bottom: above the caret line; estimated (6 + 14) * 8 + 10.
  p = completion_popup_position(100.0f, 790.0f, 14.0f, 20, 0.0f, 0.0f, 1000.0f, 800.0f);
  // Twenty items count as eight rows here, which gives 170 px. From 790 that would pass the
  // screen's bottom at 800, so the popup goes above the caret's row, which is 14 px high.
  EXPECT_FLOAT_EQ(p.second, 790.0f - 14.0f - 170.0f);
  // Never above the screen's top + 4.
  p = completion_popup_position(100.0f, 100.0f, 14.0f, 20, 0.0f, 0.0f, 1000.0f, 150.0f);
  // It fits neither way: below it would end at 270 on a 150 px screen, and above it would start at
  // 100 - 14 - 170 = -84, so the top limit decides.
  EXPECT_FLOAT_EQ(p.second, 4.0f);
  // Near the right edge: at most right - 200.
  p = completion_popup_position(990.0f, 100.0f, 14.0f, 3, 0.0f, 0.0f, 1000.0f, 800.0f);
  EXPECT_FLOAT_EQ(p.first, 800.0f);
}

TEST(EditorViewRules, EscapeStaysWithTheEditorOnlyWithSomethingToClose) {
  EditorView view;
  auto b = buffer_of("one two three\n");
  EXPECT_FALSE(editor_keeps_escape(view));
  view.cursors = {ed::Cursor{ed::caret_at(0), {}}, ed::Cursor{ed::caret_at(4), {}},
                  ed::Cursor{ed::caret_at(8), {}}};
  EXPECT_TRUE(editor_keeps_escape(view));
  FrameInputList input;
  input.key_down(InputKey::Escape, {}, false, [] { return std::string(); });
  struct NoClipboard final : ed::EditorClipboard {
    void set_text(std::string) override {}
  } clipboard;
  // Sends Escape through the same conversion as a real frame. The core reduces the three carets to
  // one, and from then on the view no longer claims the key.
  ed::handle_editor_input(view, editor_input_events(input), clipboard, b);
  EXPECT_EQ(view.cursors.size(), 1u);
  EXPECT_FALSE(editor_keeps_escape(view));
  view.completion.open = true;
  EXPECT_TRUE(editor_keeps_escape(view));
}

// Seven inputs become six events. Ctrl+V yields a paste with the text of its callback and no key
// event of its own. The same `text` call means typing at first but an input method's commit once a
// preedit came before it. A released key is a key event with `pressed` false.
TEST(EditorViewRules, FrameInputBecomesTheCoresEventsInOrder) {
  FrameInputList input;
  input.key_down(InputKey::Left, InputMods{.shift = true}, true, [] { return std::string(); });
  input.text("a");
  input.key_down(InputKey::F3, {}, false, [] { return std::string(); });
  input.key_down(InputKey::V, InputMods{.ctrl = true}, false, [] { return std::string("clip"); });
  input.preedit("ni", 2);
  input.text("\xE4\xBD\xA0");
  input.key_up(InputKey::Left, {});
  using E = ed::EditorInputEvent::Kind;
  const auto events = editor_input_events(input);
  ASSERT_EQ(events.size(), 6u);  // F3 is not the editor's
  EXPECT_EQ(events[0].kind, E::Key);
  EXPECT_EQ(events[0].key, ed::EditorKey::Left);
  EXPECT_TRUE(events[0].modifiers.shift);
  EXPECT_TRUE(events[0].repeat);
  EXPECT_EQ(events[1].kind, E::Text);
  EXPECT_EQ(events[2].kind, E::Paste);
  EXPECT_EQ(events[2].text, "clip");
  EXPECT_EQ(events[3].kind, E::ImePreedit);
  EXPECT_EQ(events[4].kind, E::ImeCommit);
  EXPECT_EQ(events[5].kind, E::Key);
  EXPECT_FALSE(events[5].pressed);
}

TEST(EditorViewRules, FixedRowsCoverTheViewportAndKeepTheirCountAtTheEnd) {
  // One line: only line 0.
  FixedRowRange r = fixed_row_range(0.0f, 600.0f, 10.0f, 1);
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.last, 1u);
  // `last` is one past the final row: rows 50 to 59 fill the viewport and one more is added,
  // making 11. At the bottom the end is cut to 100, and `first` moves back from 90 to 89 to keep
  // that count.
  r = fixed_row_range(500.0f, 600.0f, 10.0f, 100);
  EXPECT_EQ(r.first, 50u);
  EXPECT_EQ(r.last, 61u);
  // At the very bottom the same 11 rows, ending at the last line.
  r = fixed_row_range(900.0f, 1000.0f, 10.0f, 100);
  EXPECT_EQ(r.first, 89u);
  EXPECT_EQ(r.last, 100u);
}

TEST(EditorViewRules, WrappedRowsPaintTheLinePartlyAboveAndFillTheViewport) {
  // A long paragraph (line 1, 50 px) partly above a viewport from y = 30.
  const std::vector<float> heights = {10, 50, 10, 10, 10, 10, 10, 10, 10, 10};
  WrappedRange r = wrapped_row_range(heights, 10, 30.0f, 80.0f, 10.0f);
  EXPECT_EQ(r.first, 1u);
  EXPECT_FLOAT_EQ(r.space_above, 10.0f);
  EXPECT_EQ(r.end, 4u);
  EXPECT_FLOAT_EQ(r.space_below, 140.0f - 10.0f - 70.0f);
  // A short document is still as tall as the viewport.
  r = wrapped_row_range({10, 10}, 2, 0.0f, 300.0f, 10.0f);
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.end, 2u);
  EXPECT_FLOAT_EQ(r.space_above + 20.0f + r.space_below, 300.0f);
}

TEST(EditorViewRules, MouseRulesOnALine) {
  const auto b = buffer_of("alpha beta  gamma\nsecond line\n");
  EditorView view;
  // Double click on a word selects it; on a space puts a caret there.
  double_click_at(view, b, 0, 7);
  EXPECT_EQ(view.cursors.front().selection, (ed::Selection{6, 10}));
  EXPECT_TRUE(view.reveal_caret_horizontally);
  double_click_at(view, b, 0, 11);
  EXPECT_EQ(view.cursors.front().selection, ed::caret_at(11));
  // A click beyond the end clamps; Shift extends; Alt adds a caret.
  click_at(view, b, 1, 99, false, false);
  EXPECT_EQ(view.cursors.front().selection, ed::caret_at(18 + 11));
  click_at(view, b, 0, 2, false, true);
  EXPECT_EQ(view.cursors.front().selection, (ed::Selection{29, 2}));
  // A plain click first goes back to a single caret, so the Alt click after it makes exactly two.
  click_at(view, b, 0, 0, false, false);
  click_at(view, b, 1, 0, true, false);
  EXPECT_EQ(view.cursors.size(), 2u);
  EXPECT_EQ(view.cursors.back().selection, ed::caret_at(18));
  EXPECT_TRUE(view.blink_reset);
}

TEST(EditorViewRules, DraggingBelowTheViewportSelectsToThePointerLineAndScrolls) {
  const FixedGlyphMetrics m(8.0f, 10.0f);
  const auto b = buffer_of(lines_of(50, "abcdefgh"));
  EditorView view;
  // `drag_select_to` gets no glyph metrics, so the layouts that turn x into a column are cached
  // beforehand.
  for (std::size_t l = 0; l < 50; ++l) ensure_line_layout(view, b, l, m, kInf, 10.0f, false);
  view.cursors = {ed::Cursor{ed::caret_at(2), {}}};
  // Rows from line 0, gutter 30; the pointer 25 px below a 200 px viewport.
  drag_select_to(view, b, 0, 21, 30.0f + 8.0f * 3.0f, 225.0f, 0.0f, 200.0f, 10.0f, 30.0f, false);
  // y = 225 falls on row 22, although the painted rows end before 21: lines outside them are still
  // reached. x is 24 px past the gutter, which is column 3 at 8 px per char. The anchor stays at
  // 2.
  EXPECT_EQ(view.cursors.front().selection, (ed::Selection{2, ed::line_start(b, 22) + 3}));
  EXPECT_TRUE(view.reveal_caret);
  // Above the top (here 4 px into line 5's row, which is partly hidden):
  // column 0 of the line there.
  view.reveal_caret = false;
  drag_select_to(view, b, 5, 26, 100.0f, 2.0f, 4.0f, 204.0f, 10.0f, 30.0f, false);
  EXPECT_EQ(view.cursors.front().selection.head, ed::line_start(b, 5));
  EXPECT_TRUE(view.reveal_caret);
  view.reveal_caret = false;
  drag_select_to(view, b, 5, 26, 100.0f, -5.0f, 0.0f, 200.0f, 10.0f, 30.0f, false);
  EXPECT_EQ(view.cursors.front().selection.head, ed::line_start(b, 4));
  EXPECT_TRUE(view.reveal_caret);
  // Inside the viewport: no scrolling.
  view.reveal_caret = false;
  drag_select_to(view, b, 5, 26, 30.0f + 8.0f * 2.0f, 15.0f, 0.0f, 200.0f, 10.0f, 30.0f, false);
  EXPECT_EQ(view.cursors.front().selection.head, ed::line_start(b, 6) + 2);
  EXPECT_FALSE(view.reveal_caret);
}

// 240 entries are left alone even where they lie far from the visible lines. With 241, the kept
// range is 100 - 64 = 36 up to, but not including, 120 + 64 = 184.
TEST(EditorViewRules, TheLayoutCacheIsTrimmedFrom241Entries) {
  for (std::size_t count : {240u, 241u}) {
    EditorView view;
    for (std::size_t l = 0; l < count; ++l) view.line_layouts[l] = std::make_shared<const LineLayout>();
    trim_line_layouts(view, 100, 120);
    if (count == 240) {
      EXPECT_EQ(view.line_layouts.size(), 240u);
      continue;
    }
    EXPECT_EQ(view.line_layouts.begin()->first, 36u);
    EXPECT_EQ(view.line_layouts.rbegin()->first, 183u);
  }
}

// `collapsed` holds the start lines of closed folds. The start line stays visible so that the fold
// can be opened again, while the end line, 5, is hidden with the body.
TEST(EditorViewRules, FoldsHideTheirBodyButNotTheirStart) {
  const std::vector<FoldRange> folds = {{2, 5}};
  EXPECT_FALSE(line_hidden_by_fold(folds, {}, 3));
  EXPECT_FALSE(line_hidden_by_fold(folds, {2}, 2));
  EXPECT_TRUE(line_hidden_by_fold(folds, {2}, 3));
  EXPECT_TRUE(line_hidden_by_fold(folds, {2}, 5));
  EXPECT_FALSE(line_hidden_by_fold(folds, {2}, 6));
}

TEST(EditorViewRules, HoverAndColoursAndPopupContents) {
  auto b = buffer_of("let x = 1;\n");
  EditorView view;
  note_hovered_position(view, b, 0, 4, 3.0);
  view.hover_text = "i32";
  lsp::LspDiagnostic d;
  d.message = "unused variable";
  d.range = {0, 4, 0, 5};
  view.diagnostics = {d};
  // The diagnostic covers column 4 only and comes before the server's text, with an empty line
  // between. At column 8 it no longer applies and the hover text is gone, so the popup is empty.
  EXPECT_EQ(hover_popup_text(view, b), "unused variable\n\ni32");
  // A new position drops the hover text and restarts the wait.
  note_hovered_position(view, b, 0, 8, 4.0);
  EXPECT_FALSE(view.hover_text);
  EXPECT_DOUBLE_EQ(view.hover_start, 4.0);
  EXPECT_EQ(hover_popup_text(view, b), "");

  const EditorColours c = editor_colours(rgb(200, 200, 200), rgb(100, 100, 100), rgb(100, 50, 200), true);
  // The current line takes 18 % of each selection channel: 100, 50 and 200 become 18, 9 and 36,
  // with the alpha left opaque.
  EXPECT_EQ(c.current_line, (Rgba{18, 9, 36, 255}));
  EXPECT_EQ(c.find_match, (Rgba{245, 166, 35, 90}));
  EXPECT_EQ(editor_colours({}, {}, {}, false).current_match_outline, (Rgba{138, 75, 0, 255}));

  lsp::CompletionItem item;
  item.detail = std::string(60, 'd');
  EXPECT_EQ(completion_row_detail(item)->size(), 48u);
  item.detail = "";
  EXPECT_FALSE(completion_row_detail(item));
  item.documentation = std::string(1000, 'o');
  EXPECT_EQ(completion_documentation({item}, 0)->size(), 280u);
  EXPECT_EQ(completion_kind_colour(lsp::CompletionKind::Function, true), rgb(220, 220, 170));
  EXPECT_EQ(completion_kind_colour(lsp::CompletionKind::Snippet, false), rgb(136, 23, 152));

  lsp::LspSignatureHelp sig;
  sig.label = "fn(a: i32, b: i32)";
  sig.active_span = std::pair<std::uint32_t, std::uint32_t>{11, 17};
  ASSERT_TRUE(signature_label_parts(sig));
  // The span is half open: chars 11 to 16 are "b: i32", and 17 is the closing bracket. An empty
  // span or one past the label's end gives no parts at all.
  EXPECT_EQ(signature_label_parts(sig)->active, "b: i32");
  sig.active_span = std::pair<std::uint32_t, std::uint32_t>{11, 11};
  EXPECT_FALSE(signature_label_parts(sig));
  sig.active_span = std::pair<std::uint32_t, std::uint32_t>{11, 99};
  EXPECT_FALSE(signature_label_parts(sig));
}

TEST(LineLayoutRules, WrapsAtSpacesAndCutsLongWords) {
  const FixedGlyphMetrics m(10.0f, 12.0f);
  // "aaa bbb ccc" in 65 px: "aaa " | "bbb " | "ccc".
  LineLayout l = layout_editor_line("aaa bbb ccc", nullptr, m, 65.0f);
  EXPECT_EQ(l.row_starts, (std::vector<std::size_t>{0, 4, 8}));
  EXPECT_FLOAT_EQ(l.height, 36.0f);
  EXPECT_FLOAT_EQ(l.caret_rect(5).x, 10.0f);
  EXPECT_FLOAT_EQ(l.caret_rect(5).top, 12.0f);
  EXPECT_EQ(l.hit_test(12.0f, 14.0f), 5u);
  // The row's end is 3, in front of its trailing space. Index 4 would already be the start of the
  // next row, and the caret would jump down a line.
  EXPECT_EQ(l.hit_test(500.0f, 1.0f), 3u);  // past the end of a wrapped row
  EXPECT_EQ(l.hit_test(500.0f, 30.0f), 11u);
  // A word longer than the row is cut where it overflows.
  l = layout_editor_line("abcdefghij", nullptr, m, 45.0f);
  EXPECT_EQ(l.row_starts, (std::vector<std::size_t>{0, 4, 8}));
  // Without wrap: one row, as wide as its chars.
  l = layout_editor_line("abc\xF0\x9F\x98\x80", nullptr, m, kInf);
  EXPECT_EQ(l.length, 4u);
  EXPECT_FLOAT_EQ(l.width, 40.0f);
  ASSERT_EQ(l.pieces.size(), 1u);
  EXPECT_EQ(l.pieces[0].utf8, "abc\xF0\x9F\x98\x80");  // drawn as written, the emoji included
}

// The second span reaches to 20 in a text of 10 chars and is cut at the end. Uncoloured stretches
// become pieces of their own, and x counts the chars before a piece: 6 * 10 = 60.
TEST(LineLayoutRules, SpansColourTheirCharsAndTheRestTakesTheTextColour) {
  const FixedGlyphMetrics m(10.0f, 12.0f);
  const std::vector<ed::HighlightSpan> spans = {{2, 4, ed::rgb(0x112233)}, {6, 20, ed::rgb(0x445566)}};
  const LineLayout l = layout_editor_line("ab  cd  ef", &spans, m, kInf);
  ASSERT_EQ(l.pieces.size(), 4u);
  EXPECT_EQ(l.pieces[0].utf8, "ab");
  EXPECT_FALSE(l.pieces[0].color);
  EXPECT_EQ(l.pieces[1].utf8, "  ");
  EXPECT_EQ(l.pieces[1].color, ed::rgb(0x112233));
  EXPECT_EQ(l.pieces[2].utf8, "cd");
  EXPECT_EQ(l.pieces[3].utf8, "  ef");
  EXPECT_FLOAT_EQ(l.pieces[3].x, 60.0f);
}

TEST(LineLayoutRules, AWrappedRangeIsOneRectanglePerRow) {
  const FixedGlyphMetrics m(10.0f, 12.0f);
  const LineLayout l = layout_editor_line("aaa bbb ccc", nullptr, m, 65.0f);
  const auto rects = wrapped_range_rects(l, 0, 11);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_FLOAT_EQ(rects[0].y0, 0.0f);
  EXPECT_FLOAT_EQ(rects[2].y0, 24.0f);
  EXPECT_FLOAT_EQ(rects[2].x1, 30.0f);
  // A row the range runs past is filled to the layout's full width, not just to its last char.
  // Only the row where the range ends stops at its text, here after three chars.
  EXPECT_FLOAT_EQ(rects[1].x1, l.width);
}

TEST(LineLayoutRules, TheWrappedHeightsFollowTheLayouts) {
  const FixedGlyphMetrics m(10.0f, 12.0f);
  EditorView view;
  view.language = "md";
  const auto b = buffer_of("aaa bbb ccc\nx\n");
  // Three rows of 12 px make 36, and the new height is reported so that the caller knows the lines
  // below have moved. The repeated call finds the cached layout and reports no change.
  EXPECT_TRUE(ensure_line_layout(view, b, 0, m, 65.0f, 12.0f, true));
  EXPECT_FLOAT_EQ(view.line_heights[0], 36.0f);
  EXPECT_FALSE(ensure_line_layout(view, b, 0, m, 65.0f, 12.0f, true));
  attach_visual_rows(view);
  ASSERT_TRUE(view.visual_row_starts);
  EXPECT_EQ(view.visual_row_starts(0), (std::vector<std::size_t>{0, 4, 8}));
  EXPECT_FALSE(view.visual_row_starts(1));
}

}  // namespace
}  // namespace mossvane
