/*
 * Turns emulator state into what the canvas paints, and user input into bytes for the shell. Size
 * flows from glyph to cell to grid, and then to the emulator and the pty together. Colours go from
 * a cell's style through optional bold and dim steps to a final pair, with runtime overrides ahead
 * of the built-in palette. Pointer and key events either act on the local view (selection,
 * scrollback) or are sent to the running program, depending on the emulator's modes and Shift. The
 * runtime carries state between frames: the wheel's leftover pixels and an Alt key waiting for its
 * text.
 */
#include "terminal_panel/terminal_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "terminal/shell_profile.hpp"

namespace mossvane {

namespace {

// Entries 0 to 7 are the normal colours and 8 to 15 their bright partners in the same order, so
// adding 8 brightens. Both palette indexes and named colours index this table.
constexpr std::array<Rgba, 16> kBaseColors = {
    rgb(0x18, 0x18, 0x18), rgb(0xAC, 0x42, 0x42), rgb(0x90, 0xA9, 0x59), rgb(0xF4, 0xBF, 0x75),
    rgb(0x6A, 0x9F, 0xB5), rgb(0xAA, 0x75, 0x9F), rgb(0x75, 0xB5, 0xAA), rgb(0xD8, 0xD8, 0xD8),
    rgb(0x6B, 0x6B, 0x6B), rgb(0xC5, 0x55, 0x55), rgb(0xAA, 0xC4, 0x74), rgb(0xFE, 0xCA, 0x88),
    rgb(0x82, 0xB8, 0xC8), rgb(0xC2, 0x8C, 0xB8), rgb(0x93, 0xD3, 0xC3), rgb(0xF8, 0xF8, 0xF8),
};

// The dim base colours at alpha 179, channels premultiplied.
constexpr Rgba dim(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Rgba{r, g, b, 179}; }
constexpr std::array<Rgba, 8> kDimColors = {
    dim(0x11, 0x11, 0x11), dim(0x78, 0x2E, 0x2E), dim(0x65, 0x76, 0x3E), dim(0xAB, 0x86, 0x52),
    dim(0x4A, 0x6F, 0x7F), dim(0x77, 0x52, 0x6F), dim(0x52, 0x7F, 0x77), dim(0x97, 0x97, 0x97),
};

constexpr Rgba kBrightForeground = rgb(0xF8, 0xF8, 0xF8);
constexpr float kDimForegroundScale = 0.7f;
constexpr float kDimCellScale = 0.78f;

Rgba opaque(const Rgb& c) { return rgb(c.r, c.g, c.b); }

// The colour arithmetic below relies on the enum's order: the first sixteen values match the base
// table, and DimBlack to DimWhite are consecutive.
int named_index(NamedColor n) { return static_cast<int>(n); }
NamedColor named_at(int i) { return static_cast<NamedColor>(i); }

Rgba palette_color(std::uint8_t index) {
  if (index < 16) return kBaseColors[index];
  if (index < 232) {
    // Entries 16 to 231 form a 6x6x6 cube with red changing slowest. Index 208 gives i = 192, so
    // the steps are 5, 2 and 0 and the colour is 255, 135, 0.
    const int i = index - 16;
    const auto level = [](int n) { return static_cast<std::uint8_t>(n == 0 ? 0 : 55 + 40 * n); };
    return rgb(level(i / 36), level((i % 36) / 6), level(i % 6));
  }
  // The last 24 entries are a grey ramp in steps of 10, from 8 at index 232 to 238 at index 255.
  const auto grey = static_cast<std::uint8_t>((index - 232) * 10 + 8);
  return rgb(grey, grey, grey);
}

// The override slot of a named colour, when it has one.
std::optional<std::size_t> override_slot(NamedColor n) {
  const int i = named_index(n);
  if (i < 16) return static_cast<std::size_t>(i);
  switch (n) {
    case NamedColor::Foreground:
      return kColorForeground;
    case NamedColor::Background:
      return kColorBackground;
    case NamedColor::Cursor:
      return kColorCursor;
    default:
      // The dim colours and the bright foreground have no slot, so an override never reaches them
      // directly.
      return std::nullopt;
  }
}

// Bold moves a colour one step up: dim to normal, normal to bright. Direct colours, palette
// entries from 8 up and colours that are already bright come back unchanged.
PaintColor brightened(const PaintColor& c) {
  if (c.kind == PaintColor::Kind::Indexed && c.index < 8) return PaintColor::indexed(c.index + 8);
  if (c.kind != PaintColor::Kind::Named) return c;
  const int i = named_index(c.named);
  if (i < 8) return PaintColor::of(named_at(i + 8));
  if (c.named == NamedColor::Foreground) return PaintColor::of(NamedColor::BrightForeground);
  if (c.named >= NamedColor::DimBlack && c.named <= NamedColor::DimWhite)
    return PaintColor::of(named_at(i - named_index(NamedColor::DimBlack)));
  return c;
}

// The step down, for named colours only. After brightening it lands on the normal colour: bold and
// dim red goes from 1 to 9 and back to 1.
PaintColor dimmed(const PaintColor& c) {
  if (c.kind != PaintColor::Kind::Named) return c;
  const int i = named_index(c.named);
  if (i < 8) return PaintColor::of(named_at(named_index(NamedColor::DimBlack) + i));
  if (i < 16) return PaintColor::of(named_at(i - 8));
  if (c.named == NamedColor::Foreground) return PaintColor::of(NamedColor::DimForeground);
  if (c.named == NamedColor::BrightForeground) return PaintColor::of(NamedColor::Foreground);
  return c;
}

// An emulator colour resolved as `resolve_cell_color` would, without the
// detour through its name (most cells are neither bold nor dim).
Rgba direct_color(const TermColor& c, bool foreground, const ColorOverrides& overrides, Rgba default_fg,
                  Rgba default_bg) {
  switch (c.kind) {
    case TermColor::Kind::Rgb:
      return rgb(c.r, c.g, c.b);
    case TermColor::Kind::Indexed:
      if (overrides[c.index]) return opaque(*overrides[c.index]);
      return palette_color(c.index);
    case TermColor::Kind::Default:
      break;
  }
  // Default text and default background have separate override slots, so the flag picks the slot
  // as well as the fallback.
  const std::size_t slot = foreground ? kColorForeground : kColorBackground;
  if (overrides[slot]) return opaque(*overrides[slot]);
  return foreground ? default_fg : default_bg;
}

void write_input(TerminalRuntime& runtime, std::string_view bytes) {
  // Typing drops the selection and returns the view to the live screen before the bytes go out.
  // The leftover wheel pixels belong to the old scroll position, so they are cleared too.
  runtime.term.clear_selection();
  scroll_to_bottom(runtime);
  runtime.wheel_remainder = 0.0f;
  write_to_pty(runtime, bytes);
}

std::string control_char(char c) { return std::string(1, c); }

// The character a key types without Shift, for Alt and the control codes.
std::optional<char> base_char(InputKey key) {
  // Letters and digits are computed by offset, which requires their enum values to be contiguous
  // and in order.
  if (key >= InputKey::A && key <= InputKey::Z)
    return static_cast<char>('a' + (static_cast<int>(key) - static_cast<int>(InputKey::A)));
  if (key >= InputKey::Num0 && key <= InputKey::Num9)
    return static_cast<char>('0' + (static_cast<int>(key) - static_cast<int>(InputKey::Num0)));
  switch (key) {
    case InputKey::Space:
      return ' ';
    case InputKey::Minus:
      return '-';
    case InputKey::Equals:
      return '=';
    case InputKey::LeftBracket:
      return '[';
    case InputKey::RightBracket:
      return ']';
    case InputKey::Backslash:
      return '\\';
    case InputKey::Semicolon:
      return ';';
    case InputKey::Apostrophe:
      return '\'';
    case InputKey::Grave:
      return '`';
    case InputKey::Comma:
      return ',';
    case InputKey::Period:
      return '.';
    case InputKey::Slash:
      return '/';
    default:
      return std::nullopt;
  }
}

// Control with a key: the control code a terminal sends for it.
std::optional<std::string> control_bytes(InputKey key) {
  // Letters map to 1 through 26, so C gives 3 and Z gives 26.
  if (key >= InputKey::A && key <= InputKey::Z)
    return control_char(static_cast<char>(1 + (static_cast<int>(key) - static_cast<int>(InputKey::A))));
  switch (key) {
    case InputKey::Space:
    case InputKey::Num2:  // Control+@
      // Built with an explicit length, because a string made from a C literal would stop at the
      // NUL and come out empty.
      return std::string(1, '\0');
    case InputKey::LeftBracket:
      return control_char('\x1b');
    case InputKey::Backslash:
      return control_char('\x1c');
    case InputKey::RightBracket:
      return control_char('\x1d');
    case InputKey::Num6:  // Control+^
      return control_char('\x1e');
    case InputKey::Minus:  // Control+_
    case InputKey::Slash:
      return control_char('\x1f');
    default:
      // No code for this key with Control, so the caller sends nothing.
      return std::nullopt;
  }
}

std::optional<std::string> plain_key_bytes(InputKey key, bool app_cursor) {
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";
  // Application cursor mode changes only the arrows, Home and End: Up is ESC [ A normally and ESC
  // O A in that mode. F1 to F4 use the ESC O form in both.
  const std::string& cursor = app_cursor ? ss3 : csi;
  switch (key) {
    case InputKey::Up:
      return cursor + "A";
    case InputKey::Down:
      return cursor + "B";
    case InputKey::Right:
      return cursor + "C";
    case InputKey::Left:
      return cursor + "D";
    case InputKey::Home:
      return cursor + "H";
    case InputKey::End:
      return cursor + "F";
    case InputKey::Insert:
      return csi + "2~";
    case InputKey::Delete:
      return csi + "3~";
    case InputKey::Escape:
      return std::string("\x1b");
    case InputKey::Tab:
      return std::string("\t");
    case InputKey::Backspace:
      return std::string("\x7f");
    case InputKey::Enter:
      return std::string("\r");
    case InputKey::F1:
      return ss3 + "P";
    case InputKey::F2:
      return ss3 + "Q";
    case InputKey::F3:
      return ss3 + "R";
    case InputKey::F4:
      return ss3 + "S";
    case InputKey::F5:
      return csi + "15~";
    case InputKey::F6:
      return csi + "17~";
    case InputKey::F7:
      return csi + "18~";
    case InputKey::F8:
      return csi + "19~";
    case InputKey::F9:
      return csi + "20~";
    case InputKey::F10:
      return csi + "21~";
    case InputKey::F11:
      return csi + "23~";
    case InputKey::F12:
      return csi + "24~";
    default:
      // Character keys have no bytes here, since what they type arrives as a separate text event.
      return std::nullopt;
  }
}

bool scroll_keys_apply(const TerminalRuntime& runtime, const InputMods& mods) {
  // When the program has asked for the mouse, Shift gives the scroll keys back to the local view.
  return !runtime.term.modes().mouse_mode() || mods.shift;
}

}  // namespace

// ---- metrics and grid -------------------------------------------------------

CellSize cell_size_of_glyph(float w_width, float w_height) {
  // Two pixels of line spacing are added to the glyph height, so a 7.5 by 15 glyph gives a 7.5 by
  // 17 cell. The minimums keep later divisions by the cell size away from zero.
  return CellSize{std::max(w_width, 1.0f), std::max(w_height + 2.0f, 14.0f)};
}

TerminalGrid terminal_grid_of(float width, float height, CellSize cell) {
  // The value is made finite and brought into the 16-bit range before the cast, because converting
  // an out-of-range double to an integer is undefined.
  const auto bounded = [](double v, std::uint16_t at_least) {
    if (!std::isfinite(v)) v = 0;
    v = std::max(v, static_cast<double>(at_least));
    return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
  };
  // The scrollbar's width is taken off first, and at least 40 pixels are assumed to remain, so a
  // collapsed panel cannot give a negative column count.
  const double cols =
      std::floor(std::max(static_cast<double>(width) - kTerminalScrollbarWidth, 40.0) / cell.width);
  const double rows = std::floor(static_cast<double>(height) / cell.height);
  return TerminalGrid{bounded(rows, kMinTerminalRows), bounded(cols, kMinTerminalColumns)};
}

void apply_terminal_grid(TerminalPanel& panel, TerminalGrid grid) {
  // Stored even when no session is running, so the panel keeps the latest size in any case.
  panel.grid_rows = grid.rows;
  panel.grid_cols = grid.columns;
  TerminalSession* session = panel.active_session();
  if (session == nullptr || !session->running()) return;
  TerminalRuntime& rt = *session->runtime;
  // An unchanged grid stops here, so repeated calls with the same size do not resize the pty
  // again.
  if (rt.term.rows() == grid.rows && rt.term.columns() == grid.columns) return;
  rt.term.resize(grid.rows, grid.columns);
  // The offset is read back because resizing the emulator can move the view within its history.
  rt.display_offset = rt.term.display_offset();
  // A failed resize leaves the shell with its old size; nothing to tell.
  (void)rt.pty.resize(grid.rows, grid.columns);
}

// ---- scrollbar ----------------------------------------------------------------

ScrollThumb scroll_thumb(std::size_t history, std::size_t screen_lines, std::size_t display_offset,
                         float track_top, float track_height) {
  // The thumb's share of the track is the visible share of all lines. With 100 history lines, 25
  // on screen and a 200 pixel track, it is 25/125 of 200, or 40 pixels, leaving 160 free.
  const double visible = static_cast<double>(std::max<std::size_t>(screen_lines, 1));
  ScrollThumb t;
  // The upper bound is raised to 18 as well, since std::clamp requires its low bound not to exceed
  // the high one. On a shorter track the thumb is 18 pixels and nothing is free.
  t.height = std::clamp(static_cast<float>(visible / (static_cast<double>(history) + visible) * track_height),
                        18.0f, std::max(track_height, 18.0f));
  t.free = std::max(track_height - t.height, 0.0f);
  // Offset 0 is the newest output and puts the thumb at the bottom. In the example above, offset
  // 50 gives 0.5 and a top 80 pixels down the track.
  const float fraction =
      history == 0 ? 1.0f
                   : 1.0f - static_cast<float>(static_cast<double>(std::min(display_offset, history)) /
                                               static_cast<double>(history));
  t.top = track_top + std::clamp(fraction, 0.0f, 1.0f) * t.free;
  return t;
}

// Returns a change in lines, not a position; positive moves back into the history.
std::int64_t scrollbar_drag_lines(std::size_t history, std::size_t display_offset, const ScrollThumb& thumb,
                                  float track_top, float pointer_y) {
  if (history == 0) return 0;
  // The thumb is centred on the pointer. With the 40 pixel thumb and 160 free, a pointer 60 pixels
  // down gives 0.25, so the target is 75 of 100 lines, and from offset 50 the result is 25. With
  // no free space the fraction is fixed at the bottom, which avoids dividing by zero.
  const float t = thumb.free <= std::numeric_limits<float>::epsilon()
                      ? 1.0f
                      : std::clamp((pointer_y - track_top - thumb.height / 2) / thumb.free, 0.0f, 1.0f);
  const auto target = static_cast<std::int64_t>(std::llround((1.0 - t) * static_cast<double>(history)));
  return target - static_cast<std::int64_t>(display_offset);
}

// ---- colours and runs ----------------------------------------------------------

PaintColor paint_color_of(const TermColor& color, bool foreground) {
  switch (color.kind) {
    case TermColor::Kind::Default:
      return PaintColor::of(foreground ? NamedColor::Foreground : NamedColor::Background);
    case TermColor::Kind::Indexed:
      // The emulator keeps SGR 30-37 and 90-97 as palette entries 0..15: they
      // are the named colours.
      if (color.index < 16) return PaintColor::of(named_at(color.index));
      return PaintColor::indexed(color.index);
    case TermColor::Kind::Rgb:
      return PaintColor::direct(Rgb{color.r, color.g, color.b});
  }
  return PaintColor::of(NamedColor::Foreground);
}

Rgba resolve_cell_color(const PaintColor& color, const ColorOverrides& overrides, Rgba default_fg,
                        Rgba default_bg) {
  switch (color.kind) {
    case PaintColor::Kind::Rgb:
      return opaque(color.rgb);
    case PaintColor::Kind::Indexed:
      if (overrides[color.index]) return opaque(*overrides[color.index]);
      return palette_color(color.index);
    case PaintColor::Kind::Named:
      break;
  }
  // An override wins over the built-in colour wherever the name has a slot.
  if (const auto slot = override_slot(color.named); slot && overrides[*slot])
    return opaque(*overrides[*slot]);
  const int i = named_index(color.named);
  if (i < 16) return kBaseColors[static_cast<std::size_t>(i)];
  switch (color.named) {
    case NamedColor::Foreground:
    case NamedColor::Cursor:
      return default_fg;
    case NamedColor::Background:
      return default_bg;
    case NamedColor::BrightForeground:
      return kBrightForeground;
    case NamedColor::DimForeground:
      return scale_color(default_fg, kDimForegroundScale);
    default:
      // The other names have been handled by now, so what remains must lie between DimBlack and
      // DimWhite. A new enum value needs its own case above, or it would index outside this table.
      return kDimColors[static_cast<std::size_t>(i - named_index(NamedColor::DimBlack))];
  }
}

CellColors cell_colors(const CellStyle& style, bool selected, const ColorOverrides& overrides,
                       Rgba default_fg, Rgba default_bg) {
  CellColors out;
  // Without bold or dim, the named steps would change nothing, so the shorter path gives the same
  // colour.
  if (!style.bold && !style.dim) {
    out.fg = direct_color(style.fg, true, overrides, default_fg, default_bg);
  } else {
    PaintColor fg = paint_color_of(style.fg, true);
    // Bold must come before dim: reversed, plain red would become dim red and then red by another
    // route, and bright red would end up bright instead of normal.
    if (style.bold) fg = brightened(fg);
    if (style.dim) fg = dimmed(fg);
    out.fg = resolve_cell_color(fg, overrides, default_fg, default_bg);
  }
  out.bg = direct_color(style.bg, false, overrides, default_fg, default_bg);
  // Dim also scales the resolved colour, on top of any dim name chosen above, which is how direct
  // and indexed colours get darker. It runs before the swaps, so on an inverse cell the darkened
  // colour becomes the background.
  if (style.dim) out.fg = scale_color(out.fg, kDimCellScale);
  if (style.inverse) std::swap(out.fg, out.bg);
  // A second swap, so selecting an inverse cell shows it in its normal order and it still stands
  // out from its unselected neighbours.
  if (selected) std::swap(out.fg, out.bg);
  return out;
}

// ---- cursor and status -----------------------------------------------------------

std::optional<CursorShape> painted_cursor(const TerminalEmulator& term) {
  // While the view is scrolled back the cursor's line is not where the live screen would put it,
  // so none is painted.
  if (term.display_offset() != 0) return std::nullopt;
  const CursorShape shape = term.cursor_shape();
  if (shape == CursorShape::Hidden) return std::nullopt;
  return shape;
}

// The name appears twice and the pid is left out when unknown, as in "Starting NAME... (NAME pid
// 42 - running - 128 bytes)". An exit status replaces "running" with the exit code or the signal
// number.
std::string startup_status_line(ShellProfile profile, std::optional<long> pid,
                                const std::optional<ExitStatus>& exit_status, std::uint64_t bytes) {
  const std::string name(shell_profile_name(profile));
  std::string status = "running";
  if (exit_status) {
    status = exit_status->exited() ? "exited " + std::to_string(exit_status->exit_code)
                                   : "exited signal " + std::to_string(exit_status->signal);
  }
  std::string detail = name;
  if (pid) detail += " pid " + std::to_string(*pid);
  detail += " - " + status + " - " + std::to_string(bytes) + " bytes";
  return "Starting " + name + "... (" + detail + ")";
}

// ---- focus and pointer ----------------------------------------------------------

CanvasFocus decide_canvas_focus(const CanvasFocusInput& in) {
  bool wants = in.request || in.canvas_clicked;
  // A press elsewhere beats a pending request, but not a click on the canvas itself.
  if (in.press_outside && !in.canvas_clicked) wants = false;
  if (wants) return CanvasFocus{true, true};
  // Without a new wish for focus, the canvas keeps what it had until a press lands outside.
  return CanvasFocus{in.had_focus && !in.press_outside, false};
}

GridPoint pointer_cell(const CanvasGeometry& canvas, float x, float y, std::size_t display_offset) {
  const float dx = std::max(x - canvas.left, 0.0f);
  const float dy = std::max(y - canvas.top, 0.0f);
  const auto column = std::min(static_cast<std::size_t>(std::floor(dx / canvas.cell.width)),
                               std::max<std::size_t>(canvas.columns, 1) - 1);
  const auto screen_line = std::min(static_cast<std::size_t>(std::floor(dy / canvas.cell.height)),
                                    std::max<std::size_t>(canvas.rows, 1) - 1);
  // The half of the cell under the pointer decides the side. With 8 pixel cells, 13 pixels in is
  // column 1 with 5 left over, past the middle, so Right.
  const CellSide side =
      std::fmod(dx, canvas.cell.width) > canvas.cell.width / 2 ? CellSide::Right : CellSide::Left;
  return GridPoint{static_cast<std::int64_t>(screen_line) - static_cast<std::int64_t>(display_offset), column,
                   side};
}

bool apply_canvas_pointer(TerminalRuntime& runtime, const CanvasPointer& p, const CanvasGeometry& canvas,
                          bool focused) {
  TerminalEmulator& term = runtime.term;
  // Super counts as Control in the reports.
  const MouseModifiers mods{p.mods.shift, p.mods.alt, p.mods.ctrl || p.mods.super};
  // The program owns the mouse unless Shift is held. This branch returns on its own, so no local
  // selection or scrolling happens alongside the reports.
  if (term.modes().mouse_mode() && !p.mods.shift) {
    const GridPoint at = pointer_cell(canvas, p.x, p.y, term.display_offset());
    if (p.inside) {
      // The toolkit's order (primary, secondary, middle) to the report's
      // button codes (primary 0, middle 1, secondary 2).
      constexpr std::array<int, 3> kCodes = {0, 2, 1};
      for (std::size_t b = 0; b < 3; ++b) {
        // The press goes first, so a click that begins and ends within one frame reaches the
        // program in the right order.
        if (p.pressed[b]) report_mouse(runtime, kCodes[b], mods, at.column, at.line, true);
        if (p.released[b]) report_mouse(runtime, kCodes[b], mods, at.column, at.line, false);
      }
      if (p.moved) {
        const MouseModifiers motion{false, mods.alt, mods.control};
        if (term.modes().mouse_motion) {
          // Motion adds 32 to the button code: 35 means moving with no button (3), and 32 dragging
          // with the primary (0). Drag mode reports only while the primary is down.
          report_mouse(runtime, 35, motion, at.column, at.line, true);
        } else if (term.modes().mouse_drag && p.primary_down) {
          report_mouse(runtime, 32, motion, at.column, at.line, true);
        }
      }
    }
    if ((p.hovered || p.held) && p.inside && p.wheel_px != 0) {
      // Wheel steps are sent as button presses, 64 for up and 65 for down, one per call however
      // far the wheel moved. They have no release.
      report_mouse(runtime, p.wheel_px > 0 ? 64 : 65, mods, at.column, at.line, true);
      return true;
    }
    return false;
  }

  if (p.inside) {
    if (p.click_count >= 3) {
      start_selection(runtime, SelectionKind::Line, {p.x, p.y}, {canvas.left, canvas.top}, canvas.cell.width,
                      canvas.cell.height);
    } else if (p.click_count == 2) {
      start_selection(runtime, SelectionKind::Word, {p.x, p.y}, {canvas.left, canvas.top}, canvas.cell.width,
                      canvas.cell.height);
    }
  }
  if (p.held && p.drag_started) {
    // The anchor is where the button went down, not where the drag was recognised, so cells
    // crossed in between are included.
    term.start_selection(SelectionKind::Simple,
                         pointer_cell(canvas, p.press_at[0], p.press_at[1], term.display_offset()));
    term.update_selection(pointer_cell(canvas, p.x, p.y, term.display_offset()));
  } else if (p.held && p.dragging && term.selection()) {
    term.update_selection(pointer_cell(canvas, p.x, p.y, term.display_offset()));
  } else if (p.single_click && p.inside) {
    term.clear_selection();
  }

  if ((p.hovered || focused) && p.wheel_px != 0) {
    // Pixels add up until they make whole lines. With 18 pixel cells, 25 pixels scroll one line
    // and keep 7, and 12 more make 19, which scrolls another and keeps 1. The cast truncates
    // toward zero, so scrolling down works the same way.
    runtime.wheel_remainder += p.wheel_px;
    const auto lines = static_cast<std::int64_t>(runtime.wheel_remainder / canvas.cell.height);
    if (lines != 0) {
      runtime.wheel_remainder -= static_cast<float>(lines) * canvas.cell.height;
      scroll_terminal(runtime, lines);
    }
    // The wheel counts as used even when no whole line has moved yet.
    return true;
  }
  return false;
}

// ---- keyboard --------------------------------------------------------------------

std::optional<std::string> key_bytes(InputKey key, const InputMods& mods, bool app_cursor) {
  if (mods.super) return std::nullopt;
  std::optional<std::string> bytes;
  if (mods.ctrl) {
    // Control takes precedence over Alt, whose ESC is still put in front below: Control+Alt+A
    // gives ESC and 1.
    bytes = control_bytes(key);
  } else if (mods.alt) {
    bytes = plain_key_bytes(key, app_cursor);
    if (!bytes) {
      if (const auto c = base_char(key)) {
        // Only letters change with Shift here, since shifted digits and punctuation depend on the
        // keyboard layout.
        const bool upper = mods.shift && *c >= 'a' && *c <= 'z';
        bytes = std::string(1, upper ? static_cast<char>(*c - 'a' + 'A') : *c);
      }
    }
  } else {
    bytes = plain_key_bytes(key, app_cursor);
  }
  // Special keys get the prefix too, so Alt+Up is ESC followed by the whole arrow sequence.
  if (bytes && mods.alt) bytes->insert(bytes->begin(), '\x1b');
  return bytes;
}

void apply_canvas_keys(TerminalPanel& panel, TerminalRuntime& runtime, const FrameInputList& input) {
  const auto& events = input.events();
  // One line less than the screen, so a line of context stays visible: 24 rows scroll by 23. The
  // lower bound of 2 keeps a page at one line or more.
  const std::size_t page = std::max<std::size_t>(runtime.term.rows(), 2) - 1;
  std::size_t i = 0;
  // An Alt key that ended the previous frame is settled before anything else, to keep the input in
  // order. If this frame opens with text, ESC and that text are sent and the event is skipped;
  // otherwise, even with no events, the key's own bytes go out.
  if (!runtime.alt_pending.empty()) {
    const std::string fallback = std::exchange(runtime.alt_pending, std::string());
    if (!events.empty() && events[0].kind == FrameInputEvent::Kind::Text) {
      write_input(runtime, "\x1b" + events[0].text);
      i = 1;
    } else {
      write_input(runtime, fallback);
    }
  }
  for (; i < events.size(); ++i) {
    const FrameInputEvent& e = events[i];
    switch (e.kind) {
      case FrameInputEvent::Kind::KeyDown: {
        // Shift frees the keys from mouse mode but not from the alternate screen.
        const bool scroll = scroll_keys_apply(runtime, e.mods) && !runtime.term.modes().alt_screen;
        if (e.key == InputKey::PageUp || e.key == InputKey::PageDown) {
          if (scroll) {
            scroll_terminal(runtime, e.key == InputKey::PageUp ? static_cast<std::int64_t>(page)
                                                               : -static_cast<std::int64_t>(page));
          } else {
            // A full-screen program has no scrollback here: the key is its.
            write_input(runtime, e.key == InputKey::PageUp ? "\x1b[5~" : "\x1b[6~");
          }
          break;
        }
        if (e.mods.ctrl && (e.key == InputKey::Home || e.key == InputKey::End)) {
          if (scroll) {
            if (e.key == InputKey::Home) {
              runtime.term.scroll_to_top();
              // The runtime keeps its own copy of the offset, which must follow the emulator's
              // after a direct scroll.
              runtime.display_offset = runtime.term.display_offset();
            } else {
              scroll_to_bottom(runtime);
            }
          }
          break;
        }
        auto bytes = key_bytes(e.key, e.mods, runtime.term.modes().app_cursor);
        if (!bytes) break;
        // Alt with a character key: the character it types follows as text;
        // it goes after the ESC instead of the key's own.
        if (e.mods.alt && !e.mods.ctrl && base_char(e.key)) {
          if (i + 1 < events.size() && events[i + 1].kind == FrameInputEvent::Kind::Text) {
            bytes = "\x1b" + events[i + 1].text;
            // The text has been sent with its ESC, so it is skipped; otherwise the character would
            // be typed twice.
            ++i;
          } else if (i + 1 == events.size()) {
            // The window holds text typed with a key back for the next frame.
            runtime.alt_pending = *bytes;
            break;
          }
        }
        write_input(runtime, *bytes);
        break;
      }
      case FrameInputEvent::Kind::Text:
      case FrameInputEvent::Kind::Commit:
        if (!e.text.empty()) write_input(runtime, e.text);
        break;
      case FrameInputEvent::Kind::Paste:
        paste_text(runtime, e.text);
        break;
      case FrameInputEvent::Kind::Copy:
        // Control+Shift+C is only ever meant as a copy: with nothing
        // selected it must not interrupt the running program.
        if (!copy_selection_to_clipboard(panel, runtime) && !e.mods.shift) write_input(runtime, "\x03");
        break;
      case FrameInputEvent::Kind::Cut:
        write_input(runtime, "\x18");
        break;
      case FrameInputEvent::Kind::KeyUp:
      // Key releases and unfinished input-method text send nothing; the final text arrives as a
      // commit.
      case FrameInputEvent::Kind::Preedit:
        break;
    }
  }
}

}  // namespace mossvane
