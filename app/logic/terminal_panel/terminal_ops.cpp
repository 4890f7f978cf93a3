/*
 * Turns operator actions on a running tab into bytes for its shell or into changes of its
 * emulator's view. What goes to the shell passes through `write_to_pty`, which queues behind
 * `pending_input` when bytes already wait there, and `flush_pty_input` sends that queue on.
 * Operations that move the view also bring `display_offset` back in step with the emulator.
 */
#include <algorithm>
#include <cmath>

#include "terminal_panel/terminal_panel.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

void trim_trailing_white(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
}

// Positions count from 0 and are sent as one character offset by 33. Position 94 gives 127, the
// last value that fits one UTF-8 byte; 95 gives 128, sent as C2 80.
void append_mouse_position(std::string& out, std::size_t position, bool utf8) {
  const std::size_t value = position + 33;
  if (utf8 && position > 94) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(value);
  }
}

}  // namespace

void write_to_pty(TerminalRuntime& runtime, std::string_view bytes) {
  // Bytes wait behind earlier ones that the terminal has not taken yet.
  if (!runtime.pending_input.empty()) {
    // Joining the queue before flushing keeps the order; a direct write here could overtake the
    // older bytes.
    runtime.pending_input.append(bytes);
    flush_pty_input(runtime);
    return;
  }
  auto written = runtime.pty.write_some(bytes);
  if (!written) {
    runtime.write_error = written.error().text();
    return;
  }
  runtime.write_error.reset();
  // A short write keeps only the unsent tail. The queue is known to be empty at this point, so
  // assigning loses nothing.
  if (*written < bytes.size()) runtime.pending_input.assign(bytes.substr(*written));
}

void flush_pty_input(TerminalRuntime& runtime) {
  if (runtime.pending_input.empty()) return;
  auto written = runtime.pty.write_some(runtime.pending_input);
  if (!written) {
    // What waited cannot reach the shell any more.
    runtime.write_error = written.error().text();
    runtime.pending_input.clear();
    return;
  }
  runtime.pending_input.erase(0, *written);
}

void paste_text(TerminalRuntime& runtime, std::string_view text) {
  if (text.empty()) return;
  runtime.term.clear_selection();
  scroll_to_bottom(runtime);
  runtime.wheel_remainder = 0.0f;
  if (!runtime.term.modes().bracketed_paste) {
    write_to_pty(runtime, text);
    return;
  }
  // The program asked to tell a paste from typing: mark it, and keep the
  // pasted text from ending the paste early. A removal can join the bytes
  // around it into a new end marker, so the search steps back over them.
  std::string body(text);
  // The search resumes up to five bytes back, one less than the marker's length. In ESC [ 2 ESC [
  // 2 0 1 ~ 0 1 ~, removing the inner marker joins the rest into a new one, which the next pass
  // finds at 0.
  for (auto at = body.find(kPasteEnd); at != std::string::npos;
       at = body.find(kPasteEnd, at - std::min(at, kPasteEnd.size() - 1))) {
    body.erase(at, kPasteEnd.size());
  }
  write_to_pty(runtime, std::string(kPasteStart) + body + std::string(kPasteEnd));
}

void paste_from_clipboard(TerminalPanel& panel, TerminalRuntime& runtime) {
  if (!panel.clipboard) return;
  if (const auto text = panel.clipboard->read_text()) paste_text(runtime, *text);
}

std::optional<std::string> selection_text(const TerminalRuntime& runtime) {
  return runtime.term.selection_text();
}

// True means there was a selection, even when no clipboard is set, so `copy_terminal_text` falls
// back to the screen only when nothing is selected.
bool copy_selection_to_clipboard(TerminalPanel& panel, const TerminalRuntime& runtime) {
  auto text = selection_text(runtime);
  if (!text) return false;
  if (panel.clipboard) panel.clipboard->copy_text(*text);
  return true;
}

// Without a selection, the rows in view are joined with newlines. Blank rows between text stay as
// empty lines, while those at the end are cut; a wholly blank screen leaves the clipboard
// untouched.
void copy_terminal_text(TerminalPanel& panel, const TerminalRuntime& runtime) {
  if (copy_selection_to_clipboard(panel, runtime)) return;
  const TerminalEmulator& term = runtime.term;
  std::string screen;
  for (std::size_t r = 0; r < term.rows(); ++r) {
    const TermRow& row = term.view_line(r);
    std::string line;
    for (const Cell& cell : row.cells) {
      if (!cell.spacer()) line += term.cell_text(cell);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (r > 0) screen += '\n';
    screen += line;
  }
  trim_trailing_white(screen);
  if (!screen.empty() && panel.clipboard) panel.clipboard->copy_text(screen);
}

void clear_terminal(TerminalRuntime& runtime) {
  runtime.term.clear_selection();
  runtime.term.clear_history();
  runtime.display_offset = 0;
  runtime.wheel_remainder = 0.0f;
  // Form feed, the byte Ctrl+L types, asks the program in the terminal to redraw its screen.
  write_to_pty(runtime, "\x0c");
}

void scroll_terminal(TerminalRuntime& runtime, std::int64_t lines) {
  if (lines == 0) return;
  const TermModes& modes = runtime.term.modes();
  // Here the scroll becomes cursor keys for the program: 3 sends Up three times, -3 sends Down
  // three times, and the view itself does not move.
  if (modes.alt_screen && modes.alternate_scroll) {
    const std::string_view key = lines > 0 ? "\x1bOA" : "\x1bOB";
    std::string bytes;
    for (std::int64_t i = 0; i < std::abs(lines); ++i) bytes += key;
    write_to_pty(runtime, bytes);
    return;
  }
  runtime.term.scroll_display(lines);
  // Read back rather than added up, so the mirror holds whatever offset the emulator settled on.
  runtime.display_offset = runtime.term.display_offset();
}

void scroll_to_bottom(TerminalRuntime& runtime) {
  runtime.term.scroll_to_bottom();
  runtime.display_offset = 0;
}

void report_mouse(TerminalRuntime& runtime, int button, MouseModifiers modifiers, std::size_t column,
                  std::int64_t line, bool pressed) {
  // Negative lines lie in the scrollback, which has no position in a mouse report.
  if (line < 0) return;
  // Modifiers are added as separate bits: button 0 with shift and control gives 20.
  const int code =
      button + (modifiers.shift ? 4 : 0) + (modifiers.alt ? 8 : 0) + (modifiers.control ? 16 : 0);
  const auto row = static_cast<std::size_t>(line);
  const TermModes& modes = runtime.term.modes();
  std::string out;
  if (modes.mouse_sgr) {
    out = "\x1b[<" + std::to_string(code) + ";" + std::to_string(column + 1) + ";" + std::to_string(row + 1) +
          (pressed ? "M" : "m");
  } else {
    // The last position allowed is 222, sent as byte 255, or with UTF-8 2014, sent as 2047, the
    // highest value two bytes can hold.
    const std::size_t limit = modes.mouse_utf8 ? 2015 : 223;
    if (column >= limit || row >= limit) return;
    out = "\x1b[M";
    // This form has one release code for all buttons, so the button and modifiers are lost; the
    // SGR form above keeps them and marks a release with "m".
    out += static_cast<char>(pressed ? code + 32 : 35);
    append_mouse_position(out, column, modes.mouse_utf8);
    append_mouse_position(out, row, modes.mouse_utf8);
  }
  write_to_pty(runtime, out);
}

// A pointer outside the canvas selects from the nearest edge cell. Cell sizes must be above 0, and
// the grid needs at least one row and column.
void start_selection(TerminalRuntime& runtime, SelectionKind kind, std::array<float, 2> pointer,
                     std::array<float, 2> canvas_origin, float cell_width, float cell_height) {
  const TerminalEmulator& term = runtime.term;
  const float dx = std::max(pointer[0] - canvas_origin[0], 0.0f);
  const float dy = std::max(pointer[1] - canvas_origin[1], 0.0f);
  const auto column = std::min(static_cast<std::size_t>(std::floor(dx / cell_width)), term.columns() - 1);
  const auto screen_line = std::min(static_cast<std::size_t>(std::floor(dy / cell_height)), term.rows() - 1);
  // With cells 10 wide, a `dx` of 25 falls on the left side of column 2 and 27 on its right.
  const CellSide side = std::fmod(dx, cell_width) > cell_width / 2 ? CellSide::Right : CellSide::Left;
  // Scrolled back by 10, screen row 2 becomes line -8, so history lines are negative.
  const std::int64_t line =
      static_cast<std::int64_t>(screen_line) - static_cast<std::int64_t>(term.display_offset());
  runtime.term.start_selection(kind, GridPoint{line, column, side});
}

}  // namespace mossvane
