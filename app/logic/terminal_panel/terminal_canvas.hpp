// The terminal canvas's rules, apart from the drawing: the grid the dock
// holds and when a tab is resized to it, the scrollbar's thumb and drag, the
// colours of a cell and the runs of equally styled cells painted together,
// the cursor, the start-up status line, keyboard focus, the pointer's cell,
// mouse reports, selections, the wheel, the scroll keys and the bytes a
// key sends to the shell.
//
// The view measures the font and reads the toolkit's pointer into plain
// records; everything here works on the panel and the running tab.
//
// Interface thread only (the panel's). Never fails: writes to a shell that
// has gone are kept in the tab's write error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/frame_input.hpp"
#include "terminal_panel/terminal_panel.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- metrics and grid -------------------------------------------------------

inline constexpr float kTerminalScrollbarWidth = 10.0f;
inline constexpr std::uint16_t kMinTerminalColumns = 20;
inline constexpr std::uint16_t kMinTerminalRows = 4;
// Painting and hit-testing never use a narrower cell.
inline constexpr float kMinPaintCellWidth = 7.0f;

struct CellSize {
  float width = 1;
  float height = 14;
};
// The cell of a font whose capital "W" measures `w_width` by `w_height`.
CellSize cell_size_of_glyph(float w_width, float w_height);
// The cell painting and hit-testing use: at least 7 points wide.
inline CellSize paint_cell_size(CellSize cell) {
  return CellSize{cell.width < kMinPaintCellWidth ? kMinPaintCellWidth : cell.width, cell.height};
}

struct TerminalGrid {
  std::uint16_t rows = 24;
  std::uint16_t columns = 80;
  friend bool operator==(const TerminalGrid&, const TerminalGrid&) = default;
};
// The grid of an area (scrollbar included) of `width` by `height`.
TerminalGrid terminal_grid_of(float width, float height, CellSize cell);

// Stores the grid as the panel's and brings the active tab to it: its
// emulator and pseudo-terminal are resized whenever the emulator's size
// differs (a tab switched to after the dock changed size catches up).
void apply_terminal_grid(TerminalPanel& panel, TerminalGrid grid);

// ---- scrollbar ----------------------------------------------------------------

struct ScrollThumb {
  float top = 0;
  float height = 18;
  float free = 0;  // the track's length the thumb can move along
};
ScrollThumb scroll_thumb(std::size_t history, std::size_t screen_lines, std::size_t display_offset,
                         float track_top, float track_height);
// Lines to scroll (positive: older) so that the view follows a click or drag
// at `pointer_y`; 0 when it is already there or there is no history.
std::int64_t scrollbar_drag_lines(std::size_t history, std::size_t display_offset, const ScrollThumb& thumb,
                                  float track_top, float pointer_y);

// ---- colours and runs ----------------------------------------------------------

// A colour as the painter resolves it: the named colours (the 16 base
// colours, their dim forms, and the default foreground and background
// roles), an entry of the 256-colour palette, or a direct colour.
enum class NamedColor : std::uint8_t {
  Black,
  Red,
  Green,
  Yellow,
  Blue,
  Magenta,
  Cyan,
  White,
  BrightBlack,
  BrightRed,
  BrightGreen,
  BrightYellow,
  BrightBlue,
  BrightMagenta,
  BrightCyan,
  BrightWhite,
  Foreground,
  Background,
  Cursor,
  DimBlack,
  DimRed,
  DimGreen,
  DimYellow,
  DimBlue,
  DimMagenta,
  DimCyan,
  DimWhite,
  BrightForeground,
  DimForeground,
};

struct PaintColor {
  enum class Kind : std::uint8_t { Named, Indexed, Rgb };
  Kind kind = Kind::Named;
  NamedColor named = NamedColor::Foreground;
  std::uint8_t index = 0;
  Rgb rgb;

  static PaintColor of(NamedColor n) { return {Kind::Named, n, 0, {}}; }
  static PaintColor indexed(std::uint8_t i) { return {Kind::Indexed, NamedColor::Foreground, i, {}}; }
  static PaintColor direct(Rgb c) { return {Kind::Rgb, NamedColor::Foreground, 0, c}; }
};

// The emulator's colour of a cell as the painter names it; `foreground`
// tells which default role a default colour plays.
PaintColor paint_color_of(const TermColor& color, bool foreground);

using ColorOverrides = std::array<std::optional<Rgb>, 259>;

Rgba resolve_cell_color(const PaintColor& color, const ColorOverrides& overrides, Rgba default_fg,
                        Rgba default_bg);

struct CellColors {
  Rgba fg;
  Rgba bg;
};
// A cell's colours: bold brightens and dim darkens the foreground, inverse
// swaps the pair and a selection swaps it again.
CellColors cell_colors(const CellStyle& style, bool selected, const ColorOverrides& overrides,
                       Rgba default_fg, Rgba default_bg);

struct TextRun {
  std::string text;  // UTF-8
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t width = 0;  // in cells; a wide character counts 2
  Rgba fg;
  Rgba bg;
  bool underline = false;
  bool strike = false;
  bool hidden = false;
  // Only spaces and tabs: nothing to draw but the background.
  bool blank() const { return text.find_first_not_of(" \t") == std::string::npos; }
};

struct RunColors {
  Rgba default_fg;
  Rgba default_bg;
};

// Batches the view's cells into runs, line by line (at most `lines` lines
// and `columns` columns: the rest lies outside the canvas), and hands each
// finished run to `flush`. The run is reused between calls: copy what must
// outlive the call.
template <typename Flush>
void build_text_runs(const TerminalEmulator& term, const RunColors& colors, std::size_t lines,
                     std::size_t columns, Flush&& flush);

// ---- cursor and status -----------------------------------------------------------

// The cursor's shape to paint; none while the view is scrolled back or the
// program hid it.
std::optional<CursorShape> painted_cursor(const TerminalEmulator& term);

// "Starting Bash... (Bash pid 42 - running - 0 bytes)".
std::string startup_status_line(ShellProfile profile, std::optional<long> pid,
                                const std::optional<ExitStatus>& exit_status, std::uint64_t bytes);

// ---- focus and pointer ----------------------------------------------------------

struct CanvasFocusInput {
  bool request = false;         // the panel's focus request
  bool canvas_clicked = false;  // a primary click on the canvas this frame
  bool press_outside = false;   // a pointer press outside the canvas and its scrollbar
  bool had_focus = false;
};
struct CanvasFocus {
  bool focused = false;
  bool request = false;  // the panel's focus request for the next frame
};
CanvasFocus decide_canvas_focus(const CanvasFocusInput& in);

// The canvas in screen points, with its cell and grid.
struct CanvasGeometry {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  CellSize cell;
  std::size_t columns = 1;
  std::size_t rows = 1;
  bool contains(float x, float y) const {
    return x >= left && x < left + width && y >= top && y < top + height;
  }
};

// The pointer's cell: the column and the screen line, each within the grid;
// the grid line is the screen line minus the display offset.
GridPoint pointer_cell(const CanvasGeometry& canvas, float x, float y, std::size_t display_offset);

// What the toolkit saw of the pointer over the canvas this frame.
struct CanvasPointer {
  float x = 0;
  float y = 0;
  bool inside = false;             // over the canvas (not its scrollbar)
  bool hovered = false;            // the canvas is the hovered item
  bool held = false;               // the canvas holds the primary button (a press began on it)
  std::array<bool, 3> pressed{};   // primary, secondary, middle went down
  std::array<bool, 3> released{};  // ... went up
  bool primary_down = false;
  int click_count = 0;        // of a primary press this frame: 1, 2 (double), 3 (triple)
  bool single_click = false;  // a primary release that ended a single click without a drag
  bool drag_started = false;  // a primary drag on the canvas began this frame
  bool dragging = false;      // it goes on
  OverlayPoint press_at{};    // where the drag's press was
  bool moved = false;
  float wheel_px = 0;  // vertical wheel this frame in points (positive: up, older output)
  InputMods mods;
};

// Pointer and wheel input of a frame on the running tab. True when the
// wheel was taken (nothing else may scroll with it).
bool apply_canvas_pointer(TerminalRuntime& runtime, const CanvasPointer& pointer,
                          const CanvasGeometry& canvas, bool focused);

// ---- keyboard --------------------------------------------------------------------

// The bytes a key press sends to the shell, none for keys that send nothing
// (text arrives as text; the scroll keys scroll). Alt sends ESC first.
std::optional<std::string> key_bytes(InputKey key, const InputMods& mods, bool app_cursor);

// The focused canvas's keyboard input of a frame, in order: scroll keys,
// keys, typed and committed text, paste, copy and cut.
void apply_canvas_keys(TerminalPanel& panel, TerminalRuntime& runtime, const FrameInputList& input);

// ---- templates ---------------------------------------------------------------------

template <typename Flush>
void build_text_runs(const TerminalEmulator& term, const RunColors& colors, std::size_t lines,
                     std::size_t columns, Flush&& flush) {
  const ColorOverrides& overrides = term.color_overrides();
  const std::optional<SelectionSpan> span = term.selection_span();
  const auto offset = static_cast<std::int64_t>(term.display_offset());
  lines = std::min(lines, term.rows());
  TextRun run;
  bool open = false;
  // Cells of one style share their colours; the last style's are kept.
  std::uint32_t last_style = 0;
  bool last_selected = false;
  bool have_last = false;
  CellColors last_colors{};
  const auto finish = [&] {
    if (open) flush(static_cast<const TextRun&>(run));
    open = false;
  };
  for (std::size_t screen_line = 0; screen_line < lines; ++screen_line) {
    const TermRow& row = term.view_line(screen_line);
    const std::int64_t grid_line = static_cast<std::int64_t>(screen_line) - offset;
    const std::size_t limit = std::min(columns, row.cells.size());
    for (std::size_t c = 0; c < limit; ++c) {
      const Cell& cell = row.cells[c];
      if (cell.spacer()) continue;
      const bool selected = span && span->contains(grid_line, c);
      if (!have_last || cell.style != last_style || selected != last_selected) {
        last_colors =
            cell_colors(term.style(cell.style), selected, overrides, colors.default_fg, colors.default_bg);
        last_style = cell.style;
        last_selected = selected;
        have_last = true;
      }
      const CellStyle& style = term.style(cell.style);
      const bool underline = style.underline != Underline::None;
      const bool joins = open && run.line == screen_line && run.column + run.width == c &&
                         run.fg == last_colors.fg && run.bg == last_colors.bg && run.underline == underline &&
                         run.strike == style.strike && run.hidden == style.hidden;
      if (!joins) {
        finish();
        run.text.clear();
        run.line = screen_line;
        run.column = c;
        run.width = 0;
        run.fg = last_colors.fg;
        run.bg = last_colors.bg;
        run.underline = underline;
        run.strike = style.strike;
        run.hidden = style.hidden;
        open = true;
      }
      if (cell.ch < 0x80 && cell.combining == 0) {
        run.text += static_cast<char>(cell.ch);
      } else {
        run.text += term.cell_text(cell);
      }
      run.width += cell.width == 2 ? 2 : 1;
    }
  }
  finish();
}

}  // namespace mossvane
