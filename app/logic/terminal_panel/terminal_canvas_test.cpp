/*
 * Checks the dock's geometry and the canvas's rules on plain values and hand-filled input records,
 * with nothing drawn. Pure rules such as the grid, thumb, colours, focus and key bytes run through
 * tables of cases. The rest feed escape sequences to an emulator, apply a frame of input, then
 * look at the emulator, the panel and what the far end of the pseudo-terminal received through
 * `PeerRuntime`. `sent()` yields only the bytes that arrived since it was last called, so the
 * order of those checks matters, and one frame's leftovers would show up in the next check.
 */
#include "terminal_panel/terminal_canvas.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "terminal_panel/terminal_dock.hpp"
#include "terminal_panel/terminal_test_support.hpp"

namespace mossvane {
namespace {

using testing::PeerRuntime;

// Non-finite inputs need cases of their own: NaN fails every ordered comparison, so a plain pair
// of min and max tests can let it through, while infinity would be clamped to an end instead of
// being replaced by a default.
const float kCanvasInf = std::numeric_limits<float>::infinity();
const float kCanvasNan = std::numeric_limits<float>::quiet_NaN();

// ---- dock -----------------------------------------------------------------------

TEST(TerminalDock, StoredGeometryIsBounded) {
  // One stored geometry and the bounds it must come out with: `want` holds width, height and
  // anchor, in that order.
  struct Case {
    float width, height, anchor;
    TerminalDockBounds want;
  };
  // Width stays within 280 to 900 and a NaN width becomes 420. A height that is negative or
  // infinite becomes 0, but a small positive one is raised to 140 and a large one cut to 1200. The
  // anchor stays within 0.05 to 0.95, and a non-finite one becomes 0.9 rather than the nearer end,
  // as the last row shows with minus infinity.
  const Case cases[] = {
      {1000, 300, 0.5f, {900, 300, 0.5f}},
      {100, -5, 0.01f, {280, 0, 0.05f}},
      {kCanvasNan, kCanvasInf, kCanvasNan, {420, 0, 0.9f}},
      {500, 50, 2.0f, {500, 140, 0.95f}},
      {500, 5000, -kCanvasInf, {500, 1200, 0.9f}},
  };
  for (const Case& c : cases) {
    TerminalPanel panel;
    panel.dock_width = c.width;
    panel.dock_height = c.height;
    panel.dock_anchor_y = c.anchor;
    panel.attached = false;
    const DockSize size = sync_dock_geometry(panel);
    EXPECT_EQ(size.width, c.want.width) << c.width;
    EXPECT_EQ(size.height, c.want.height) << c.height;
    // Asserted, not merely expected, because the next lines dereference the optional.
    ASSERT_TRUE(panel.pending_dock_geometry);
    EXPECT_EQ(panel.pending_dock_geometry->anchor_y, c.want.anchor_y) << c.anchor;
    EXPECT_FALSE(panel.pending_dock_geometry->attached);
    // The panel's own fields are left as they were.
    EXPECT_EQ(panel.dock_width == c.width || std::isnan(c.width), true);
  }
  // Loading from settings applies the same bounds, but here they land in the panel's own fields,
  // whereas the sync above records them in the pending geometry and leaves the fields alone. The
  // font size is capped too: 40 comes back as 28.
  Settings settings;
  settings.terminal_dock_width = 1000;
  settings.terminal_dock_height = -5;
  settings.terminal_dock_anchor_y = kCanvasNan;
  settings.terminal_font_size = 40;
  const TerminalPanel built = build_terminal_panel(settings, [](const std::string&) { return std::nullopt; });
  EXPECT_EQ(built.dock_width, 900);
  EXPECT_EQ(built.dock_height, 0);
  EXPECT_EQ(built.dock_anchor_y, 0.9f);
  EXPECT_EQ(built.font_size, 28);
}

// The anchor is the pointer's share of the track from 100 to 300: 200.3 gives 100.3 / 200 =
// 0.5015. That is only 0.0015 away from the stored 0.5, so the value is returned but neither
// stored nor queued for saving. 250 gives 0.75, which is far enough to do both.
TEST(TerminalDock, AnchorDragsUnderTheStepRecordNothing) {
  TerminalPanel panel;
  panel.dock_anchor_y = 0.5f;
  EXPECT_FLOAT_EQ(set_dock_anchor_from_drag(panel, 100, 300, 200.3f), 0.5015f);
  EXPECT_EQ(panel.dock_anchor_y, 0.5f);
  EXPECT_FALSE(panel.pending_dock_geometry);
  EXPECT_FLOAT_EQ(set_dock_anchor_from_drag(panel, 100, 300, 250), 0.75f);
  EXPECT_FLOAT_EQ(panel.dock_anchor_y, 0.75f);
  ASSERT_TRUE(panel.pending_dock_geometry);
  EXPECT_FLOAT_EQ(panel.pending_dock_geometry->anchor_y, 0.75f);
  // Past the ends, and a track of no height.
  EXPECT_FLOAT_EQ(set_dock_anchor_from_drag(panel, 100, 300, 0), 0.05f);
  // Top and bottom coincide here, so the plain share would divide by zero; a pointer below still
  // has to come out at the upper bound.
  EXPECT_FLOAT_EQ(set_dock_anchor_from_drag(panel, 100, 100, 500), 0.95f);
  EXPECT_FLOAT_EQ(set_dock_anchor_from_drag(panel, 100, 300, kCanvasNan), 0.9f);
}

// The rectangles are left, top, right, bottom. The console has a margin in which a click still
// counts as its own: 20 points away keeps it open and 30 collapses it. The launcher has a margin
// too, so a click 5 points from it is left for the launcher although it is 105 points from the
// console.
TEST(TerminalDock, ClickAwayCollapsesOnlyFarEnoughFromTheConsoleAndItsLaunchers) {
  const OverlayRect console{100, 100, 500, 400};
  struct Case {
    OverlayPoint click;
    bool lock_open;
    bool tasks;
    bool collapses;
  };
  const Case cases[] = {
      {{520, 200}, false, false, false},  // 20 px outside
      {{530, 200}, false, false, true},   // 30 px outside
      {{530, 200}, true, false, false},   // locked open
      {{300, 70}, false, false, true},    // 30 px above
      {{605, 205}, false, false, false},  // 5 px from a launcher
      {{660, 205}, false, false, true},   // well away from it
      {{530, 200}, false, true, true},    // on the tasks tab
  };
  for (const Case& c : cases) {
    TerminalPanel panel;
    // The open, focus and reveal flags all start set, so a collapse has to clear each of them and
    // a click that is ignored has to leave each of them.
    panel.console_open = true;
    panel.focus_request = true;
    panel.lock_open = c.lock_open;
    panel.tasks_tab_selected = c.tasks;
    panel.attached = false;
    panel.floating_reveal = true;
    panel.launcher_rect_a = OverlayRect{610, 180, 640, 210};
    collapse_console_on_outside_click(panel, c.click, console);
    const std::string where = std::to_string(c.click[0]) + "," + std::to_string(c.click[1]);
    EXPECT_EQ(!panel.console_open, c.collapses) << where;
    EXPECT_EQ(!panel.focus_request, c.collapses) << where;
    EXPECT_EQ(!panel.floating_reveal, c.collapses) << where;
    // The operator's closing is noted only when the tasks tab was showing; a collapse from the
    // terminal tab must leave the flag clear.
    EXPECT_EQ(panel.tasks_closed_by_operator, c.collapses && c.tasks) << where;
  }
  // No click, or a closed console: nothing happens.
  TerminalPanel panel;
  panel.console_open = true;
  collapse_console_on_outside_click(panel, std::nullopt, console);
  EXPECT_TRUE(panel.console_open);
  // A drag's release is no click.
  EXPECT_FALSE(primary_click_pos(PrimaryButtonFrame{true, true, {900, 900}}));
  // A position comes out only with the first flag set and the second clear; the neighbouring
  // checks flip one flag each.
  EXPECT_TRUE(primary_click_pos(PrimaryButtonFrame{true, false, {900, 900}}));
  EXPECT_FALSE(primary_click_pos(PrimaryButtonFrame{false, false, {900, 900}}));
}

// Runs once attached and once floating, since only a floating dock is revealed on opening. Opening
// also leaves the tasks tab, so the console comes up ready for typing.
TEST(TerminalDock, TheShortcutOpensOnTheTerminalTabAndClosesAsTheFabDoes) {
  for (bool attached : {true, false}) {
    TerminalPanel panel;
    panel.attached = attached;
    panel.tasks_tab_selected = true;
    toggle_console_dock(panel);
    EXPECT_TRUE(panel.console_open);
    EXPECT_TRUE(panel.focus_request);
    EXPECT_FALSE(panel.tasks_tab_selected);
    EXPECT_EQ(panel.floating_reveal, !attached);
    toggle_console_dock(panel);
    EXPECT_FALSE(panel.console_open);
    EXPECT_FALSE(panel.focus_request);
    EXPECT_FALSE(panel.floating_reveal);
    // The first closing happens on the terminal tab, because opening switched away from tasks, so
    // there is nothing to note.
    EXPECT_FALSE(panel.tasks_closed_by_operator);
    // Closed while TASKS showed: noted for the job watch.
    panel.console_open = true;
    panel.tasks_tab_selected = true;
    toggle_console_dock(panel);
    EXPECT_TRUE(panel.tasks_closed_by_operator);
  }
}

// ---- grid and scrollbar -----------------------------------------------------------

TEST(TerminalCanvasGrid, AreasGiveAtLeastTwentyByFour) {
  // The inputs run width then height, but `want` is rows then columns, the order of the grid's
  // fields.
  struct Case {
    float width, height;
    CellSize cell;
    TerminalGrid want;
  };
  // The 10-point scrollbar strip comes off the width before dividing: (330 - 10) / 8 = 40 columns
  // and 170 / 17 = 10 rows. For the narrow area 90 / 7.8 gives 11 columns and 30 / 17 gives 1 row,
  // both raised to the minimum. The huge area stops at 65535, the largest value the 16-bit fields
  // hold, instead of wrapping round.
  const Case cases[] = {
      {100, 30, {7.8f, 17}, {4, 20}},         // narrow: the minimum
      {0, 0, {7.8f, 17}, {4, 20}},            // nothing at all
      {1610, 850, {8, 17}, {50, 200}},        // wide
      {330, 170, {8, 17}, {10, 40}},          // the scrollbar's strip is left out
      {1e9f, 1e9f, {1, 14}, {65535, 65535}},  // clamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_grid_of(c.width, c.height, c.cell), c.want) << c.width << "x" << c.height;
  }
  // A small font: the glyph's cell is narrow, the painted one 7 wide, and
  // a glyph shorter than 12 still gives 14-point lines.
  const CellSize small = cell_size_of_glyph(5.4f, 10);
  EXPECT_FLOAT_EQ(small.width, 5.4f);
  EXPECT_FLOAT_EQ(small.height, 14);
  EXPECT_FLOAT_EQ(paint_cell_size(small).width, 7);
  // A font that measures nothing still gets a cell 1 point wide, so dividing an area by it stays
  // finite. The height is the glyph's plus 2: 20 gives 22.
  EXPECT_FLOAT_EQ(cell_size_of_glyph(0, 20).width, 1);
  EXPECT_FLOAT_EQ(cell_size_of_glyph(0, 20).height, 22);
}

// The resize is decided by the emulator's own size, not by whether the panel's grid changed. The
// second call passes the same grid as the first, and a check against the stored grid would leave
// the newly active tab at 24 by 80.
TEST(TerminalCanvasGrid, TheActiveTabCatchesUpWithTheGridWhenItsSizeDiffers) {
  TerminalPanel panel;
  // The sessions are indexed by position below, so the list must hold just the two added here.
  panel.sessions.clear();
  PeerRuntime a(24, 80);
  PeerRuntime b(24, 80);
  for (std::uint64_t id : {1, 2}) {
    TerminalSession s;
    s.id = id;
    panel.sessions.push_back(std::move(s));
  }
  // The sessions borrow the test's runtimes' terminals through moved-in
  // runtimes of their own: the peers keep reading the same devices.
  panel.sessions[0].runtime = std::make_unique<TerminalRuntime>(24, 80);
  // Only the pseudo-terminal moves across; `a` keeps the far end, so `peer_size()` still tells
  // what size the shell's side sees. `a.rt` must not be used for writing after this.
  panel.sessions[0].runtime->pty = std::move(a.rt.pty);
  panel.sessions[1].runtime = std::make_unique<TerminalRuntime>(24, 80);
  panel.sessions[1].runtime->pty = std::move(b.rt.pty);
  panel.active_session_id = 1;
  apply_terminal_grid(panel, {30, 100});
  EXPECT_EQ(panel.sessions[0].runtime->term.rows(), 30u);
  EXPECT_EQ(panel.sessions[0].runtime->term.columns(), 100u);
  // Checked apart from the emulator's size, because the two are resized separately and a program
  // would lay out its output wrongly if they disagreed.
  EXPECT_EQ(a.peer_size(), (std::pair<int, int>{30, 100}));
  // Only the active tab follows; the other catches up once it is active,
  // though the grid itself did not change.
  EXPECT_EQ(b.peer_size(), (std::pair<int, int>{24, 80}));
  panel.active_session_id = 2;
  apply_terminal_grid(panel, {30, 100});
  EXPECT_EQ(panel.sessions[1].runtime->term.rows(), 30u);
  EXPECT_EQ(b.peer_size(), (std::pair<int, int>{30, 100}));
  EXPECT_EQ(panel.grid_rows, 30);
  EXPECT_EQ(panel.grid_cols, 100);
}

// The thumb's height is the screen's share of all lines: 200 * 24 / (76 + 24) = 48, never under
// 18. The remaining 152 points are its travel, and offset 0 puts it at the bottom: top 152 for
// offset 0, 76 for offset 38, 0 for offset 76. A larger offset counts as 76.
TEST(TerminalCanvasScrollbar, ThumbAndDrag) {
  struct Case {
    std::size_t history, screen, offset;
    float track_top, track_height;
    float want_top, want_height;
  };
  const Case cases[] = {
      {0, 24, 0, 10, 200, 10, 200},     // no history: the whole track
      {76, 24, 0, 0, 200, 152, 48},     // at the bottom
      {76, 24, 76, 0, 200, 0, 48},      // at the top
      {76, 24, 38, 0, 200, 76, 48},     // half way
      {10000, 24, 0, 0, 200, 182, 18},  // long history: the smallest thumb
      {76, 24, 0, 0, 10, 0, 18},        // a short track: the thumb overflows
      {76, 24, 500, 0, 200, 0, 48},     // an offset past the history
  };
  for (const Case& c : cases) {
    const ScrollThumb t = scroll_thumb(c.history, c.screen, c.offset, c.track_top, c.track_height);
    EXPECT_FLOAT_EQ(t.top, c.want_top) << c.history << " " << c.offset;
    EXPECT_FLOAT_EQ(t.height, c.want_height) << c.history << " " << c.offset;
  }
  const ScrollThumb t = scroll_thumb(76, 24, 0, 0, 200);
  // A click centres the thumb on the pointer: 24 less half of 48 puts its top at 0, the oldest
  // line, so from offset 0 the view moves 76 lines. At 100 the top is 76, half the travel, which
  // is 38 lines.
  EXPECT_EQ(scrollbar_drag_lines(76, 0, t, 0, 24), 76);   // the top of the track
  EXPECT_EQ(scrollbar_drag_lines(76, 0, t, 0, 100), 38);  // its middle
  // 190 - 24 = 166 lies past the travel of 152, so the target is offset 0. From offset 10 that is
  // 10 lines towards newer output, hence the minus sign; from offset 0 there is nothing to do.
  EXPECT_EQ(scrollbar_drag_lines(76, 10, t, 0, 190), -10);
  EXPECT_EQ(scrollbar_drag_lines(76, 0, t, 0, 190), 0);
  EXPECT_EQ(scrollbar_drag_lines(0, 0, t, 0, 0), 0);
  // A thumb that fills the track: any click is the top.
  const ScrollThumb full = scroll_thumb(76, 24, 0, 0, 10);
  EXPECT_EQ(scrollbar_drag_lines(76, 0, full, 0, 5), 0);
}

// ---- colours ------------------------------------------------------------------------

constexpr Rgba kFg = rgb(200, 200, 200);
// Three different channels, unlike `kFg`, so a swapped channel or a mixed-up default role shows as
// a mismatch.
constexpr Rgba kBg = rgb(10, 20, 30);

// A named base colour and the palette entry of the same number must resolve alike, so the first
// loop asks for each both ways. It casts the loop index to `NamedColor`, which ties the test to
// the enum's order: the 16 base colours have to stay first.
TEST(TerminalCanvasColor, PaletteCubeAndGreyRamp) {
  const ColorOverrides none{};
  const std::uint32_t base[16] = {0x181818, 0xAC4242, 0x90A959, 0xF4BF75, 0x6A9FB5, 0xAA759F,
                                  0x75B5AA, 0xD8D8D8, 0x6B6B6B, 0xC55555, 0xAAC474, 0xFECA88,
                                  0x82B8C8, 0xC28CB8, 0x93D3C3, 0xF8F8F8};
  for (int i = 0; i < 16; ++i) {
    const Rgba want = rgb(base[i] >> 16, (base[i] >> 8) & 0xFF, base[i] & 0xFF);
    EXPECT_EQ(resolve_cell_color(PaintColor::of(static_cast<NamedColor>(i)), none, kFg, kBg), want) << i;
    EXPECT_EQ(resolve_cell_color(PaintColor::indexed(static_cast<std::uint8_t>(i)), none, kFg, kBg), want)
        << i;
  }
  // Each channel is the base colour's times 0.7, rounded: 0xAC is 172, and 120.4 becomes 0x78. The
  // alpha is scaled as well, 255 to 179, which is why the expected colour below is built with an
  // explicit fourth channel.
  const std::uint32_t dims[8] = {0x111111, 0x782E2E, 0x65763E, 0xAB8652,
                                 0x4A6F7F, 0x77526F, 0x527F77, 0x979797};
  for (int i = 0; i < 8; ++i) {
    const Rgba want{static_cast<std::uint8_t>(dims[i] >> 16),
                    static_cast<std::uint8_t>((dims[i] >> 8) & 0xFF),
                    static_cast<std::uint8_t>(dims[i] & 0xFF), 179};
    // Needs the eight dim names to stay together in the enum, in the order of the base colours.
    const auto named = static_cast<NamedColor>(static_cast<int>(NamedColor::DimBlack) + i);
    EXPECT_EQ(resolve_cell_color(PaintColor::of(named), none, kFg, kBg), want) << i;
  }
  struct Case {
    std::uint8_t index;
    Rgba want;
  };
  // Entries 16 to 231 are a cube, 16 + 36 * red + 6 * green + blue with levels 0 to 5: 196 is 16 +
  // 180, full red. The levels are not evenly spaced, since level 1 is 95, as entry 17 shows. From
  // 232 on the greys go up by 10 from 8, so 255 is 8 + 230 = 238.
  const Case cases[] = {
      {16, rgb(0, 0, 0)},        {21, rgb(0, 0, 255)}, {196, rgb(255, 0, 0)}, {46, rgb(0, 255, 0)},
      {231, rgb(255, 255, 255)}, {17, rgb(0, 0, 95)},  {232, rgb(8, 8, 8)},   {255, rgb(238, 238, 238)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_cell_color(PaintColor::indexed(c.index), none, kFg, kBg), c.want) << int(c.index);
  }
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::Foreground), none, kFg, kBg), kFg);
  // The cursor role falls back to the default foreground, while the bright foreground is a fixed
  // near-white that does not follow the default.
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::Cursor), none, kFg, kBg), kFg);
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::Background), none, kFg, kBg), kBg);
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::BrightForeground), none, kFg, kBg),
            rgb(0xF8, 0xF8, 0xF8));
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::DimForeground), none, kFg, kBg),
            scale_color(kFg, 0.7f));
  EXPECT_EQ(resolve_cell_color(PaintColor::direct({1, 2, 3}), none, kFg, kBg), rgb(1, 2, 3));
  // The program's overrides win, for palette entries and the default roles.
  ColorOverrides set{};
  // Overrides are looked up by slot, and a named base colour uses the slot of its palette number,
  // so setting slot 1 changes `NamedColor::Red` too.
  set[1] = Rgb{9, 9, 9};
  set[200] = Rgb{7, 7, 7};
  set[kColorBackground] = Rgb{5, 5, 5};
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::Red), set, kFg, kBg), rgb(9, 9, 9));
  EXPECT_EQ(resolve_cell_color(PaintColor::indexed(200), set, kFg, kBg), rgb(7, 7, 7));
  EXPECT_EQ(resolve_cell_color(PaintColor::of(NamedColor::Background), set, kFg, kBg), rgb(5, 5, 5));
}

// Bold moves the base colours 0 to 7 to their bright partners and the default foreground to the
// bright one, but leaves cube entries alone. Dim first picks the darker partner, then scales by
// 0.78: bright red falls to plain red, and the default goes 200, 140, about 109. Inverse and
// selection each swap the pair, so both together restore it.
TEST(TerminalCanvasColor, BoldDimInverseAndSelection) {
  const ColorOverrides none{};
  const auto style = [](TermColor fg, bool bold, bool dim, bool inverse) {
    CellStyle s;
    s.fg = fg;
    s.bold = bold;
    s.dim = dim;
    s.inverse = inverse;
    return s;
  };
  const TermColor red{TermColor::Kind::Indexed, 1};
  const TermColor bright_red{TermColor::Kind::Indexed, 9};
  const TermColor deflt{};
  const TermColor cube{TermColor::Kind::Indexed, 196};
  struct Case {
    CellStyle style;
    bool selected;
    Rgba fg, bg;
  };
  const Case cases[] = {
      {style(red, true, false, false), false, rgb(0xC5, 0x55, 0x55), kBg},
      {style(deflt, true, false, false), false, rgb(0xF8, 0xF8, 0xF8), kBg},
      {style(cube, true, false, false), false, rgb(255, 0, 0), kBg},
      {style(red, false, true, false), false, scale_color(Rgba{0x78, 0x2E, 0x2E, 179}, 0.78f), kBg},
      {style(bright_red, false, true, false), false, scale_color(rgb(0xAC, 0x42, 0x42), 0.78f), kBg},
      {style(deflt, false, true, false), false, scale_color(scale_color(kFg, 0.7f), 0.78f), kBg},
      {style(red, false, false, true), false, kBg, rgb(0xAC, 0x42, 0x42)},
      {style(red, false, false, false), true, kBg, rgb(0xAC, 0x42, 0x42)},
      {style(red, false, false, true), true, rgb(0xAC, 0x42, 0x42), kBg},
  };
  // The program's overrides reach plain cells as they reach bold ones.
  ColorOverrides set{};
  set[kColorForeground] = Rgb{1, 1, 1};
  set[kColorBackground] = Rgb{2, 2, 2};
  set[1] = Rgb{3, 3, 3};
  // A default-styled cell must look up the override slots of the default roles and not take the
  // painter's defaults directly; the cube colour below has no override and keeps its own value.
  EXPECT_EQ(cell_colors(CellStyle{}, false, set, kFg, kBg).fg, rgb(1, 1, 1));
  EXPECT_EQ(cell_colors(CellStyle{}, false, set, kFg, kBg).bg, rgb(2, 2, 2));
  EXPECT_EQ(cell_colors(style(red, false, false, false), false, set, kFg, kBg).fg, rgb(3, 3, 3));
  EXPECT_EQ(cell_colors(style(cube, false, false, false), false, set, kFg, kBg).fg, rgb(255, 0, 0));
  for (const Case& c : cases) {
    const CellColors got = cell_colors(c.style, c.selected, none, kFg, kBg);
    EXPECT_EQ(got.fg, c.fg) << c.style.bold << c.style.dim << c.style.inverse << c.selected;
    EXPECT_EQ(got.bg, c.bg) << c.style.bold << c.style.dim << c.style.inverse << c.selected;
  }
}

// ---- runs and cursor ------------------------------------------------------------------

std::vector<TextRun> runs_of(const TerminalEmulator& term, std::size_t lines = 100,
                             std::size_t columns = 1000) {
  // `push_back` copies the run. That is needed because the builder clears and refills one
  // `TextRun`, so stored references would all show its last state. The default limits exceed the
  // small test screens, and the builder cuts them to the real size.
  std::vector<TextRun> out;
  build_text_runs(term, RunColors{kFg, kBg}, lines, columns, [&](const TextRun& r) { out.push_back(r); });
  return out;
}

// A run breaks where the colours, underline, strike or hidden flag change, and at each new line.
// On the second line the attributes are never reset, so `u`, `s` and `h` each add one more to
// those before them and each starts its own run.
TEST(TerminalCanvasRuns, EquallyStyledNeighboursShareARun) {
  TerminalEmulator term(3, 12, 100);
  term.feed("ab\x1b[31mcd\x1b[0m e\r\n\xe4\xb8\xad\xe6\x96\x87x\x1b[4mu\x1b[9ms\x1b[8mh");
  const std::vector<TextRun> runs = runs_of(term);
  // At least seven, since the unwritten cells after `h` and on the third line form runs as well;
  // the checks below index up to 6.
  ASSERT_GE(runs.size(), 7u);
  EXPECT_EQ(runs[0].text, "ab");
  EXPECT_EQ(runs[0].fg, kFg);
  EXPECT_EQ(runs[1].text, "cd");
  EXPECT_EQ(runs[1].column, 2u);
  EXPECT_EQ(runs[1].fg, rgb(0xAC, 0x42, 0x42));
  EXPECT_EQ(runs[2].text, " e      ");  // the rest of the line, plain
  // The row is 12 cells and the first two runs take 4. Unwritten cells come out as spaces and join
  // the plain text before them.
  EXPECT_EQ(runs[2].width, 12u - 4u);
  // A new line starts a new run; wide characters count two cells.
  EXPECT_EQ(runs[3].line, 1u);
  EXPECT_EQ(runs[3].text, "\xe4\xb8\xad\xe6\x96\x87x");
  // Two wide characters and an `x`: 2 + 2 + 1. Their spacer cells are skipped, so it is the count
  // of 2 that makes the run end at column 4, where `x` stands; counting 1 would split it off.
  EXPECT_EQ(runs[3].width, 5u);
  EXPECT_TRUE(runs[4].underline);
  EXPECT_EQ(runs[4].column, 5u);
  EXPECT_TRUE(runs[5].strike);
  EXPECT_TRUE(runs[6].hidden);
  // Cells past the canvas are left out.
  const std::vector<TextRun> clipped = runs_of(term, 1, 3);
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped[1].text, "c");
  // A selection shows as inverse video: its cells form runs of their own.
  term.start_selection(SelectionKind::Simple, {0, 0, CellSide::Left});
  // Ending on the right side of the same cell takes in the whole cell, so exactly column 0 is
  // selected.
  term.update_selection({0, 0, CellSide::Right});
  const std::vector<TextRun> selected = runs_of(term, 1);
  EXPECT_EQ(selected[0].text, "a");
  EXPECT_EQ(selected[0].bg, kFg);
  EXPECT_EQ(selected[1].text, "b");
}

// Four lines on a two-row screen leave two in the history, so there is somewhere to scroll. The
// view returns to the bottom before the shape and hide sequences, otherwise the missing cursor at
// the end could be put down to the scrolling.
TEST(TerminalCanvasRuns, NoCursorWhileScrolledBackOrHidden) {
  TerminalEmulator term(2, 10, 100);
  term.feed("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(painted_cursor(term), CursorShape::Block);
  term.scroll_display(1);
  EXPECT_FALSE(painted_cursor(term));
  term.scroll_to_bottom();
  term.feed("\x1b[6 q");
  EXPECT_EQ(painted_cursor(term), CursorShape::Beam);
  term.feed("\x1b[?25l");
  EXPECT_FALSE(painted_cursor(term));
}

// A missing pid drops out of the text together with its label, and an exit status replaces
// "running" with "exited" and the code.
TEST(TerminalCanvasStatus, StartupLine) {
  EXPECT_EQ(startup_status_line(ShellProfile::Bash, 42, std::nullopt, 0),
            "Starting Bash... (Bash pid 42 - running - 0 bytes)");
  EXPECT_EQ(startup_status_line(ShellProfile::Sh, std::nullopt, ExitStatus{3, 0}, 0),
            "Starting Sh... (Sh - exited 3 - 0 bytes)");
}

// ---- input --------------------------------------------------------------------------------

TEST(TerminalCanvasKeys, KeysToBytes) {
  struct Case {
    InputKey key;
    InputMods mods;
    bool app_cursor;
    std::optional<std::string> want;
  };
  const InputMods none{};
  // The flags are Control, Shift, Alt and a fourth modifier, which alone makes a letter send
  // nothing, as the table's last row shows.
  const InputMods ctrl{true, false, false, false};
  const InputMods shift{false, true, false, false};
  const InputMods alt{false, false, true, false};
  const InputMods ctrl_shift{true, true, false, false};
  // Control keeps the low five bits of the character: R is 0x52 and gives 0x12, and Shift+6 is
  // 0x5E and gives 0x1E. Control+Space gives a zero byte, written as a counted string because a
  // literal would end at it. Alt puts ESC in front, even of a sequence that starts with one. Some
  // literals are split because a hex escape would swallow a following `b` as another digit.
  const Case cases[] = {
      {InputKey::Up, none, false, "\x1b[A"},
      {InputKey::Up, none, true, "\x1bOA"},
      {InputKey::Left, none, true, "\x1bOD"},
      {InputKey::Home, none, false, "\x1b[H"},
      {InputKey::End, none, true, "\x1bOF"},
      {InputKey::Delete, none, false, "\x1b[3~"},
      {InputKey::Insert, none, false, "\x1b[2~"},
      {InputKey::Escape, none, false, "\x1b"},
      {InputKey::Tab, shift, false, "\t"},
      {InputKey::Backspace, none, false, "\x7f"},
      {InputKey::Enter, none, false, "\r"},
      {InputKey::F1, none, false, "\x1bOP"},
      {InputKey::F5, none, false, "\x1b[15~"},
      {InputKey::F12, none, false, "\x1b[24~"},
      {InputKey::R, ctrl, false, "\x12"},
      {InputKey::Z, ctrl, false, "\x1a"},
      {InputKey::A, ctrl_shift, false, "\x01"},
      {InputKey::Space, ctrl, false, std::string(1, '\0')},
      {InputKey::LeftBracket, ctrl, false, "\x1b"},
      {InputKey::Backslash, ctrl, false, "\x1c"},
      {InputKey::RightBracket, ctrl, false, "\x1d"},
      {InputKey::Num6, ctrl_shift, false, "\x1e"},
      {InputKey::Minus, ctrl_shift, false, "\x1f"},
      {InputKey::B, alt, false,
       "\x1b"
       "b"},
      {InputKey::B, InputMods{false, true, true, false}, false,
       "\x1b"
       "B"},
      {InputKey::Left, alt, false, "\x1b\x1b[D"},
      {InputKey::Period, alt, false, "\x1b."},
      {InputKey::R, InputMods{true, false, true, false}, false, "\x1b\x12"},
      {InputKey::A, none, false, std::nullopt},      // arrives as text
      {InputKey::Space, none, false, std::nullopt},  // arrives as text
      {InputKey::PageUp, none, false, std::nullopt},
      {InputKey::Left, ctrl, false, std::nullopt},
      {InputKey::Enter, ctrl, false, std::nullopt},
      {InputKey::R, InputMods{false, false, false, true}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_bytes(c.key, c.mods, c.app_cursor), c.want)
        << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl << " alt " << c.mods.alt;
  }
}

// A clipboard held in memory. `contents` starts without a value, so a test can tell that nothing
// was copied from an empty copy.
class CanvasClipboard final : public TerminalClipboard {
 public:
  std::optional<std::string> read_text() override { return contents; }
  void copy_text(const std::string& text) override { contents = text; }
  std::optional<std::string> contents;
};

// The steps share one runtime, so each starts from the state the last one left, such as the
// selection that the typing step has to clear.
TEST(TerminalCanvasKeys, FrameInputReachesTheShellInOrder) {
  PeerRuntime p(4, 20);
  TerminalPanel panel;
  auto clipboard = std::make_shared<CanvasClipboard>();
  panel.clipboard = clipboard;
  p.rt.term.feed("hello\r\n");
  FrameInputList input;
  const auto no_clipboard = [] { return std::string(); };
  input.text("ls");
  input.key_down(InputKey::Enter, {}, false, no_clipboard);
  input.key_down(InputKey::R, {true, false, false, false}, false, no_clipboard);
  // Alt+b: the key and the text it types give ESC b once.
  input.key_down(InputKey::B, {false, false, true, false}, false, no_clipboard);
  input.text("b");
  // Control+C without a selection is the interrupt; a cut is Control+X.
  input.key_down(InputKey::C, {true, false, false, false}, false, no_clipboard);
  input.key_down(InputKey::X, {true, false, false, false}, false, no_clipboard);
  apply_canvas_keys(panel, p.rt, input);
  // One string for the whole frame pins the order as well as the bytes. Alt+B comes as a key and
  // then as text, yet ESC b appears once; sending both would give a second `b`.
  EXPECT_EQ(p.sent(),
            "ls\r\x12\x1b"
            "b\x03\x18");
  EXPECT_FALSE(clipboard->contents);

  // With a selection, Control+C copies it and sends nothing.
  p.rt.term.start_selection(SelectionKind::Simple, {0, 0, CellSide::Left});
  p.rt.term.update_selection({0, 4, CellSide::Right});
  FrameInputList copy;
  copy.key_down(InputKey::C, {true, false, false, false}, false, no_clipboard);
  apply_canvas_keys(panel, p.rt, copy);
  EXPECT_EQ(p.sent(), "");
  EXPECT_EQ(clipboard->contents, "hello");
  // Copying leaves the selection standing; it is typing, further down, that drops it.
  EXPECT_TRUE(p.rt.term.selection());

  // Typing while scrolled back returns to the bottom and drops the selection.
  for (int i = 0; i < 10; ++i) p.rt.term.feed("line\r\n");
  scroll_terminal(p.rt, 3);
  // Planted so that the reset shows: a leftover part of a line would otherwise be added to the
  // next wheel movement after the view has jumped.
  p.rt.wheel_remainder = 5;
  FrameInputList typed;
  typed.text("x");
  apply_canvas_keys(panel, p.rt, typed);
  EXPECT_EQ(p.sent(), "x");
  EXPECT_EQ(p.rt.term.display_offset(), 0u);
  // The runtime keeps its own copy of the emulator's offset, and the two have to be moved
  // together.
  EXPECT_EQ(p.rt.display_offset, 0u);
  EXPECT_EQ(p.rt.wheel_remainder, 0);
  EXPECT_FALSE(p.rt.term.selection());

  // A paste is bracketed once the program asks for it.
  p.rt.term.feed("\x1b[?2004h");
  FrameInputList paste;
  paste.paste("a\nb");
  apply_canvas_keys(panel, p.rt, paste);
  // The newline inside the markers goes through unchanged; the program reads it as pasted text,
  // not as Enter.
  EXPECT_EQ(p.sent(), "\x1b[200~a\nb\x1b[201~");
}

// Control+C is the interrupt unless something is selected; Control+Shift+C
// only ever copies.
TEST(TerminalCanvasKeys, TheCopyChordsWithAndWithoutASelection) {
  struct Case {
    const char* what;
    bool shift;
    bool selection;
    std::string sent;
    std::optional<std::string> copied;
  };
  const Case cases[] = {
      {"Control+C, nothing selected", false, false, "\x03", std::nullopt},
      {"Control+C over a selection", false, true, "", "hello"},
      {"Control+Shift+C, nothing selected", true, false, "", std::nullopt},
      {"Control+Shift+C over a selection", true, true, "", "hello"},
  };
  // Each case gets a new runtime and clipboard, so neither a selection nor copied text carries
  // over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeerRuntime p(4, 20);
    TerminalPanel panel;
    auto clipboard = std::make_shared<CanvasClipboard>();
    panel.clipboard = clipboard;
    p.rt.term.feed("hello\r\n");
    if (c.selection) {
      p.rt.term.start_selection(SelectionKind::Simple, {0, 0, CellSide::Left});
      p.rt.term.update_selection({0, 4, CellSide::Right});
    }
    FrameInputList input;
    input.key_down(InputKey::C, {true, c.shift, false, false}, false, [] { return std::string(); });
    // Both chords arrive as a copy event and not as a key, so it is `apply_canvas_keys` that has
    // to tell the interrupt from a copy. If this changed, the cases below would no longer reach
    // that choice.
    ASSERT_EQ(input.events().front().kind, FrameInputEvent::Kind::Copy);
    apply_canvas_keys(panel, p.rt, input);
    EXPECT_EQ(p.sent(), c.sent);
    EXPECT_EQ(clipboard->contents, c.copied);
  }
}

// The toolkit may deliver an Alt key's character one frame after the key. The key therefore waits:
// text that follows replaces it, and without text its own character goes out ahead of the next
// input.
TEST(TerminalCanvasKeys, AnAltCharacterTypedInTheNextFrameIsSentOnce) {
  PeerRuntime p(4, 20);
  TerminalPanel panel;
  const auto no_clipboard = [] { return std::string(); };
  const InputMods alt{false, false, true, false};
  FrameInputList first;
  first.key_down(InputKey::Num1, InputMods{false, true, true, false}, false, no_clipboard);
  apply_canvas_keys(panel, p.rt, first);
  FrameInputList second;
  // Shift+1 types an exclamation mark on this layout, so ESC must precede the typed character and
  // not the `1` of the key.
  second.text("!");
  second.key_down(InputKey::F, alt, false, no_clipboard);
  apply_canvas_keys(panel, p.rt, second);
  // No text follows this time: the key's own character goes.
  FrameInputList third;
  third.key_down(InputKey::Enter, {}, false, no_clipboard);
  apply_canvas_keys(panel, p.rt, third);
  // Read once after the three frames, since what counts is the joined result and not in which
  // frame the waiting character left.
  EXPECT_EQ(p.sent(),
            "\x1b!\x1b"
            "f\r");
}

// A page is the four rows less one, so one line of the old view stays visible: 0, 3, 6, then back
// to 3. The page keys scroll with or without Shift, while Home and End need Control; without it
// they are ordinary keys for the shell.
TEST(TerminalCanvasKeys, ScrollKeysMoveTheViewAndSendNothing) {
  PeerRuntime p(4, 20);
  TerminalPanel panel;
  for (int i = 0; i < 20; ++i) p.rt.term.feed("line\r\n");
  const auto press = [&](InputKey key, InputMods mods) {
    FrameInputList input;
    input.key_down(key, mods, false, [] { return std::string(); });
    apply_canvas_keys(panel, p.rt, input);
  };
  press(InputKey::PageUp, {});
  EXPECT_EQ(p.rt.term.display_offset(), 3u);
  EXPECT_EQ(p.rt.display_offset, 3u);
  press(InputKey::PageUp, InputMods{false, true, false, false});
  EXPECT_EQ(p.rt.term.display_offset(), 6u);
  press(InputKey::PageDown, {});
  EXPECT_EQ(p.rt.term.display_offset(), 3u);
  press(InputKey::Home, InputMods{true, false, false, false});
  EXPECT_EQ(p.rt.term.display_offset(), p.rt.term.history_size());
  press(InputKey::End, InputMods{true, false, false, false});
  EXPECT_EQ(p.rt.term.display_offset(), 0u);
  EXPECT_EQ(p.sent(), "");
  // A full-screen program gets the page keys itself.
  p.rt.term.feed("\x1b[?1049h");
  // The alternate screen has no history to page through, so the same keys now go out as sequences.
  press(InputKey::PageUp, {});
  press(InputKey::PageDown, {});
  EXPECT_EQ(p.sent(), "\x1b[5~\x1b[6~");
}

TEST(TerminalCanvasFocus, APressOnlyOutsideTakesFocusAway) {
  // The input's flags run request, canvas click, press outside, had focus. The wanted `request` is
  // what the panel carries into the next frame: it stays set when a request or click gave focus,
  // and is clear when focus was merely kept or lost.
  struct Case {
    CanvasFocusInput in;
    CanvasFocus want;
  };
  const Case cases[] = {
      {{true, false, false, false}, {true, true}},   // the request
      {{false, true, false, false}, {true, true}},   // a click on the canvas
      {{true, false, true, false}, {false, false}},  // a press elsewhere drops the request
      {{false, false, false, true}, {true, false}},  // kept (a press on the scrollbar is not outside)
      {{false, false, true, true}, {false, false}},  // lost to a press elsewhere
      {{false, true, true, false}, {true, true}},    // the canvas's own click wins
      {{false, false, false, false}, {false, false}},
  };
  for (const Case& c : cases) {
    const CanvasFocus got = decide_canvas_focus(c.in);
    EXPECT_EQ(got.focused, c.want.focused)
        << c.in.request << c.in.canvas_clicked << c.in.press_outside << c.in.had_focus;
    EXPECT_EQ(got.request, c.want.request)
        << c.in.request << c.in.canvas_clicked << c.in.press_outside << c.in.had_focus;
  }
}

// The origin is away from zero so that forgetting to subtract it shows, and the cell is wider than
// the 7-point minimum so that the minimum does not change the sums.
CanvasGeometry canvas_4x20() {
  CanvasGeometry g;
  g.left = 100;
  g.top = 50;
  g.width = 200;
  g.height = 80;
  g.cell = CellSize{10, 20};
  g.columns = 20;
  g.rows = 4;
  return g;
}

TEST(TerminalCanvasPointer, PointerToCellAndSide) {
  const CanvasGeometry g = canvas_4x20();
  const GridPoint a = pointer_cell(g, 100 + 36, 50 + 45, 0);
  EXPECT_EQ(a.column, 3u);
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.side, CellSide::Right);
  const GridPoint b = pointer_cell(g, 100 + 34, 50 + 45, 5);
  EXPECT_EQ(b.side, CellSide::Left);
  EXPECT_EQ(b.line, -3);
  const GridPoint far = pointer_cell(g, 5000, 5000, 0);
  EXPECT_EQ(far.column, 19u);
  EXPECT_EQ(far.line, 3);
}

TEST(TerminalCanvasPointer, MouseModesReportAndShiftSelectsInstead) {
  const CanvasGeometry g = canvas_4x20();
  CanvasPointer press;
  // 25 points across is column 2 and 25 down is row 1; reports count from 1, so each one below
  // says 3;2.
  press.x = 100 + 25;
  press.y = 50 + 25;
  press.inside = press.hovered = press.held = true;
  press.pressed[0] = true;
  press.primary_down = true;
  press.click_count = 1;
  {
    PeerRuntime p(4, 20);
    p.rt.term.feed("\x1b[?1000h\x1b[?1006h");
    apply_canvas_pointer(p.rt, press, g, true);
    CanvasPointer release = press;
    release.pressed[0] = false;
    release.released[0] = true;
    release.primary_down = false;
    release.mods.ctrl = true;
    apply_canvas_pointer(p.rt, release, g, true);
    CanvasPointer wheel;
    wheel.x = press.x;
    wheel.y = press.y;
    wheel.inside = wheel.hovered = true;
    wheel.wheel_px = 60;
    EXPECT_TRUE(apply_canvas_pointer(p.rt, wheel, g, true));
    wheel.wheel_px = -60;
    apply_canvas_pointer(p.rt, wheel, g, true);
    // The middle and secondary buttons, and moving without motion reports.
    CanvasPointer other = wheel;
    other.wheel_px = 0;
    other.pressed[2] = true;
    other.moved = true;
    apply_canvas_pointer(p.rt, other, g, true);
    // The first number is the button: 0 primary, 1 middle, 64 and 65 the wheel up and down, with
    // 16 added for Control. A final `m` marks the release. The wheel sends one report per frame,
    // although 60 points are three lines, and the movement in the last frame adds none because
    // this mode reports only buttons.
    EXPECT_EQ(p.sent(), "\x1b[<0;3;2M\x1b[<16;3;2m\x1b[<64;3;2M\x1b[<65;3;2M\x1b[<1;3;2M");
    EXPECT_FALSE(p.rt.term.selection());
  }
  {
    // Motion and drag reports, the Shift bit left out.
    PeerRuntime p(4, 20);
    // Mode 1002 reports movement while a button is down: 32 for motion plus 0 for primary. Mode
    // 1003 also reports it with none down, which is 32 + 3 = 35.
    p.rt.term.feed("\x1b[?1002h\x1b[?1006h");
    CanvasPointer drag;
    drag.x = press.x;
    drag.y = press.y;
    drag.inside = true;
    drag.moved = true;
    drag.primary_down = true;
    apply_canvas_pointer(p.rt, drag, g, true);
    p.rt.term.feed("\x1b[?1003h");
    drag.primary_down = false;
    apply_canvas_pointer(p.rt, drag, g, true);
    EXPECT_EQ(p.sent(), "\x1b[<32;3;2M\x1b[<35;3;2M");
  }
  {
    // Shift held: nothing is reported; a drag selects.
    PeerRuntime p(4, 20);
    p.rt.term.feed("abcdefgh\x1b[?1000h\x1b[?1006h");
    CanvasPointer drag;
    drag.mods.shift = true;
    drag.inside = drag.hovered = drag.held = true;
    drag.primary_down = true;
    drag.drag_started = true;
    // The selection starts where the press was, not where the pointer is once the drag is
    // recognised; otherwise the first letters would be lost. The press is in the left half of
    // column 0 and the pointer at 4.7 cells, so `a` to `e` are taken.
    drag.press_at = {100 + 1, 50 + 5};
    drag.x = 100 + 47;
    drag.y = 50 + 5;
    apply_canvas_pointer(p.rt, drag, g, true);
    EXPECT_EQ(p.rt.term.selection_text(), "abcde");
    drag.drag_started = false;
    drag.dragging = true;
    drag.x = 100 + 67;
    apply_canvas_pointer(p.rt, drag, g, true);
    EXPECT_EQ(p.rt.term.selection_text(), "abcdefg");
    EXPECT_EQ(p.sent(), "");
  }
}

// 55 points in is column 5, the middle of "two". The same press with a count of 2 takes the word
// and with 3 the whole line, whose text ends in a newline. A single click clears only on its
// release, told by `single_click`, so that a press may still turn into a drag.
TEST(TerminalCanvasPointer, ClicksSelectWordsAndLinesAndASingleClickClears) {
  const CanvasGeometry g = canvas_4x20();
  PeerRuntime p(4, 20);
  p.rt.term.feed("one two three");
  CanvasPointer click;
  click.inside = click.hovered = click.held = true;
  click.x = 100 + 55;  // in "two"
  click.y = 50 + 5;
  click.pressed[0] = true;
  click.click_count = 2;
  apply_canvas_pointer(p.rt, click, g, true);
  EXPECT_EQ(p.rt.term.selection_text(), "two");
  click.click_count = 3;
  apply_canvas_pointer(p.rt, click, g, true);
  EXPECT_EQ(p.rt.term.selection_text(), "one two three\n");
  CanvasPointer single;
  single.inside = true;
  single.single_click = true;
  apply_canvas_pointer(p.rt, single, g, true);
  EXPECT_FALSE(p.rt.term.selection());
}

// Points add up until they make whole 20-point lines: 30 moves 1 and keeps 10, the next 30 makes
// 40 and moves 2, and -25 moves back 1 and keeps -5. Without the remainder, small touchpad steps
// would never scroll.
TEST(TerminalCanvasPointer, TheWheelKeepsItsRemainderAndFollowsAlternateScroll) {
  const CanvasGeometry g = canvas_4x20();  // 20-point lines
  PeerRuntime p(4, 20);
  for (int i = 0; i < 20; ++i) p.rt.term.feed("line\r\n");
  CanvasPointer wheel;
  wheel.inside = wheel.hovered = true;
  wheel.wheel_px = 30;
  // Hovering is enough to take the wheel; the canvas is not focused here.
  EXPECT_TRUE(apply_canvas_pointer(p.rt, wheel, g, false));
  EXPECT_EQ(p.rt.term.display_offset(), 1u);
  EXPECT_FLOAT_EQ(p.rt.wheel_remainder, 10);
  apply_canvas_pointer(p.rt, wheel, g, false);
  EXPECT_EQ(p.rt.term.display_offset(), 3u);
  EXPECT_FLOAT_EQ(p.rt.wheel_remainder, 0);
  wheel.wheel_px = -25;
  apply_canvas_pointer(p.rt, wheel, g, false);
  EXPECT_EQ(p.rt.term.display_offset(), 2u);
  EXPECT_FLOAT_EQ(p.rt.wheel_remainder, -5);
  // Neither hovered nor focused: the wheel is someone else's.
  wheel.hovered = false;
  EXPECT_FALSE(apply_canvas_pointer(p.rt, wheel, g, false));
  EXPECT_EQ(p.rt.term.display_offset(), 2u);
  // On the alternate screen with alternate scroll, three lines up are keys.
  p.rt.term.feed("\x1b[?1049h\x1b[?1007h");
  // The -5 left from before would make 55 of the 60 points, two keys and not three.
  p.rt.wheel_remainder = 0;
  wheel.hovered = true;
  wheel.wheel_px = 60;
  apply_canvas_pointer(p.rt, wheel, g, false);
  // Each line becomes one Up key in the application form, ESC O A, although this test never
  // switches cursor keys to that mode.
  EXPECT_EQ(p.sent(), "\x1bOA\x1bOA\x1bOA");
}

}  // namespace
}  // namespace mossvane
