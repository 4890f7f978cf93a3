// The terminal emulator: a DEC-style escape-sequence parser feeding a grid of
// cells with scrollback, as a terminal program such as a shell expects of an
// "xterm-256color" terminal.
//
// Bytes go in through `feed`; the parser keeps its state between calls, so a
// sequence or a UTF-8 character split across reads is handled. Runs of
// printable ASCII take a fast path that writes cells without decoding. Bad
// UTF-8 becomes U+FFFD.
//
// The grid is a ring of rows: the screen plus up to `history_limit` lines of
// scrollback. A newline at the bottom moves the ring's start instead of
// copying rows, and the oldest history line is reused once the ring is full.
// A view scrolled back into the history (display offset > 0) stays on the same
// lines while output arrives.
//
// Cells are small: the character, its width (1, 2, or 0 for the right half of
// a wide character), an interned style id and, rarely, an index of combining
// marks. Widths come from `unicode_cell_width`, the table the painter uses.
//
// Answers to the program (device status, identification) and the request for
// the text area's size in pixels are queued as events for the owner to take
// (`take_events`). Window titles, clipboard access and colour queries give
// nothing. A synchronized update (mode 2026) holds the program's output back
// until the update ends or 2,097,152 bytes are waiting.
//
// Threads: one owner thread; nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

inline constexpr std::size_t kTerminalHistoryLines = 10'000;
inline constexpr std::size_t kSyncUpdateLimit = 2'097'152;
// Distinct styles kept before the unused ones are dropped.
inline constexpr std::size_t kStyleTableLimit = 65'536;

struct TermColor {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;  // Indexed: 0..255
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const TermColor&, const TermColor&) = default;
};

enum class Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };

struct CellStyle {
  TermColor fg;
  TermColor bg;
  TermColor underline_color;
  bool bold = false;
  bool dim = false;
  bool italic = false;
  Underline underline = Underline::None;
  bool blink = false;
  bool inverse = false;
  bool hidden = false;
  bool strike = false;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

struct Cell {
  char32_t ch = U' ';
  std::uint32_t style = 0;      // index into the style table; 0 is the plain style
  std::uint32_t combining = 0;  // 0: none; else 1 + index into the combining table
  std::uint8_t width = 1;       // 1, 2 (wide character), 0 (right half of a wide character)
  bool spacer() const { return width == 0; }
};

struct TermRow {
  std::vector<Cell> cells;
  bool wrapped = false;  // the line continues on the next one (autowrap)
  // Cells a narrowing resize cut off, given back when the grid widens again;
  // dropped once the row is cleared to its end or its cells shift.
  std::vector<Cell> beyond;
};

enum class CursorShape : std::uint8_t { Block, Underline, Beam, HollowBlock, Hidden };

struct TermModes {
  bool app_cursor = false;        // 1
  bool reverse_video = false;     // 5
  bool origin = false;            // 6
  bool autowrap = true;           // 7
  bool show_cursor = true;        // 25
  bool mouse_click = false;       // 1000 (and 9)
  bool mouse_drag = false;        // 1002
  bool mouse_motion = false;      // 1003
  bool focus_reporting = false;   // 1004
  bool mouse_utf8 = false;        // 1005
  bool mouse_sgr = false;         // 1006
  bool alternate_scroll = false;  // 1007
  bool alt_screen = false;        // 47, 1047, 1049
  bool bracketed_paste = false;   // 2004
  bool sync_update = false;       // 2026
  bool app_keypad = false;        // ESC =
  bool insert = false;            // ANSI 4
  bool linefeed_newline = false;  // ANSI 20
  bool mouse_mode() const { return mouse_click || mouse_drag || mouse_motion; }
};

struct TermEvent {
  enum class Kind : std::uint8_t {
    WriteBack,       // `text` goes to the program
    TextAreaPixels,  // the program asked for the text area in pixels; answer with `text_area_reply`
  };
  Kind kind = Kind::WriteBack;
  std::string text;
};

// The reply to a text area size request for the given size in pixels.
std::string text_area_reply(std::size_t width_px, std::size_t height_px);

enum class SelectionKind : std::uint8_t { Simple, Block, Word, Line };
enum class CellSide : std::uint8_t { Left, Right };

// A grid position: line 0 is the top of the live screen, negative lines are
// history (-1 the newest history line).
struct GridPoint {
  std::int64_t line = 0;
  std::size_t column = 0;
  CellSide side = CellSide::Left;
};

struct Selection {
  SelectionKind kind = SelectionKind::Simple;
  GridPoint anchor;
  GridPoint end;
};

// The cells a selection covers, as the painter shows them: from `first` to
// `last` (both inclusive, grid lines), every column of the lines between
// unless `block`, which covers columns `first.column`..`last.column` of
// each line.
struct SelectionSpan {
  GridPoint first;
  GridPoint last;
  bool block = false;
  bool contains(std::int64_t line, std::size_t column) const {
    if (line < first.line || line > last.line) return false;
    if (block) return column >= first.column && column <= last.column;
    if (line == first.line && column < first.column) return false;
    if (line == last.line && column > last.column) return false;
    return true;
  }
};

// Colour slots the program may override: 0..255 the palette, then the default
// foreground, background and cursor colours.
inline constexpr std::size_t kColorForeground = 256;
inline constexpr std::size_t kColorBackground = 257;
inline constexpr std::size_t kColorCursor = 258;
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

class TerminalEmulator {
 public:
  TerminalEmulator(std::size_t rows, std::size_t columns, std::size_t history_limit = kTerminalHistoryLines);

  void feed(std::string_view bytes);
  std::vector<TermEvent> take_events();

  void resize(std::size_t rows, std::size_t columns);

  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return cols_; }
  // History lines of the active screen (the alternate screen has none).
  std::size_t history_size() const;
  std::size_t total_lines() const { return history_size() + rows_; }

  // A line by grid position (see `GridPoint`); null outside the grid.
  const TermRow* line(std::int64_t grid_line) const;
  // A line of the view: screen line 0..rows-1 at the current display offset.
  const TermRow& view_line(std::size_t screen_line) const;

  // A cell's style. Ids with the top bit set carry a palette-only style in
  // their bits; the rest index the style table. Either way one style has one
  // id, so equal ids mean equal styles and the reverse.
  CellStyle style(std::uint32_t id) const;
  std::u32string_view combining(const Cell& cell) const;
  // The cell's character and combining marks as UTF-8.
  std::string cell_text(const Cell& cell) const;

  std::size_t cursor_row() const { return cur_row_; }
  std::size_t cursor_column() const { return cur_col_; }
  CursorShape cursor_shape() const;
  const TermModes& modes() const { return modes_; }
  const std::array<std::optional<Rgb>, 259>& color_overrides() const { return colors_; }

  // Scrollback view: 0 is the live bottom.
  std::size_t display_offset() const { return display_offset_; }
  void scroll_display(std::int64_t lines);  // positive: towards older output
  void scroll_to_bottom() { display_offset_ = 0; }
  void scroll_to_top() { display_offset_ = history_size(); }
  void clear_history();

  const std::optional<Selection>& selection() const { return selection_; }
  void start_selection(SelectionKind kind, GridPoint at);
  void update_selection(GridPoint to);
  void clear_selection() { selection_.reset(); }
  std::optional<std::string> selection_text() const;
  // The covered cells (word and line selections widened as `selection_text`
  // widens them); none without a selection or when it covers no cell.
  std::optional<SelectionSpan> selection_span() const;

  // The word separators of word selection.
  static constexpr std::u32string_view kWordSeparators = U",\u2502`|:\"' ()[]{}<>\t";

  // Bytes held back by an unfinished synchronized update.
  std::size_t sync_pending() const { return sync_buf_.size(); }

  // For tests and the painter's checks: the screen as text lines (trailing
  // blanks dropped) and the style of every cell that is not plain.
  std::string screen_text() const;
  std::string style_dump() const;

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscInter,
    CsiEntry,
    CsiParam,
    CsiInter,
    CsiIgnore,
    Osc,
    OscEsc,
    Dcs,
    DcsEsc
  };
  struct SavedCursor {
    std::size_t row = 0, col = 0;
    CellStyle pen;
    bool origin = false;
    bool pending_wrap = false;
    std::array<bool, 4> g_line_drawing{};
    int gl = 0;
  };
  // The style table's index: open addressing over styles packed into two
  // words, so a lookup touches one slot and allocates nothing.
  struct StyleKey {
    std::uint64_t lo = 0, hi = 0;
    friend bool operator==(const StyleKey&, const StyleKey&) = default;
  };
  static constexpr std::uint32_t kNoStyleId = std::numeric_limits<std::uint32_t>::max();
  struct StyleSlot {
    StyleKey key;
    std::uint32_t id = kNoStyleId;  // an empty slot
  };
  static StyleKey style_key(const CellStyle& style);
  // The id of a palette-only style; kNoStyleId for one the table must hold.
  static std::uint32_t packed_style_id(const CellStyle& style);

  std::size_t process(std::string_view bytes);
  void step(unsigned char c);
  const char* whole_csi(const char* p, const char* end);
  const char* plain_sgr(const char* p, const char* end);
  // The pen's style id is looked up only when a cell is written with it, so
  // a run of attribute changes costs one lookup.
  void pen_changed() { pen_dirty_ = blank_dirty_ = true; }
  std::uint32_t pen_id() {
    if (pen_dirty_) {
      pen_id_ = intern(pen_);
      pen_dirty_ = false;
    }
    return pen_id_;
  }
  void print(char32_t c);
  void print_ascii_run(const char* p, std::size_t n);
  void execute(unsigned char c);
  void esc_dispatch(unsigned char final);
  void csi_dispatch(unsigned char final);
  void osc_dispatch();
  void set_mode(int mode, bool priv, bool on);
  // `subs`: the parameters may hold sub-parameters (none after a plain list).
  void sgr(bool subs = true);
  void sgr_other(int p, std::size_t& i);
  std::size_t sgr_extended(std::size_t i, TermColor& out) const;
  void clear_params();
  int param(std::size_t i, int fallback) const;

  TermRow& screen_row(std::size_t r);
  const TermRow& screen_row(std::size_t r) const;
  void linefeed();
  void reverse_index();
  void scroll_up(std::size_t top, std::size_t bottom, std::size_t n);
  void scroll_down(std::size_t top, std::size_t bottom, std::size_t n);
  void push_history_line();
  void clear_cells(TermRow& row, std::size_t from, std::size_t to);
  void fix_wide_at(TermRow& row, std::size_t col);
  void erase_display(int how);
  void erase_line(int how);
  void insert_chars(std::size_t n);
  void delete_chars(std::size_t n);
  void move_cursor(std::int64_t row, std::int64_t col);
  void set_alt_screen(bool on, bool save_cursor, bool clear);
  void save_cursor();
  void restore_cursor();
  void reset();
  void reply(std::string text);
  std::uint32_t intern(const CellStyle& style);
  void index_style(const StyleKey& key, std::uint32_t id);
  void reindex_styles(std::size_t slots);
  void compact_styles();
  Cell blank_cell() {
    if (blank_dirty_) refresh_blank();
    return Cell{U' ', blank_id_, 0, 1};
  }
  void refresh_blank();
  void shift_selection(std::int64_t by);
  bool word_char(const Cell& c) const;
  std::string row_text(const TermRow& row, std::size_t from, std::size_t to) const;

  std::size_t rows_;
  std::size_t cols_;
  std::size_t history_limit_;

  // Primary screen: a ring of rows; `history_` lines of history then the
  // screen, starting at `start_`.
  std::vector<TermRow> ring_;
  std::size_t start_ = 0;
  std::size_t history_ = 0;
  std::vector<TermRow> alt_;
  bool on_alt_ = false;

  std::size_t cur_row_ = 0;
  std::size_t cur_col_ = 0;
  bool pending_wrap_ = false;  // the last column was written; the next character wraps
  CellStyle pen_;
  std::uint32_t pen_id_ = 0;
  std::uint32_t blank_id_ = 0;  // erased cells take the pen's background
  bool pen_dirty_ = false;      // `pen_id_` and `blank_id_` may be stale
  bool blank_dirty_ = false;
  SavedCursor saved_primary_;
  SavedCursor saved_alt_;
  std::size_t top_ = 0;
  std::size_t bottom_ = 0;
  std::vector<bool> tabs_;
  TermModes modes_;
  int cursor_style_ = 0;  // DECSCUSR value
  std::array<bool, 4> g_line_drawing_{};
  int gl_ = 0;
  char32_t last_printed_ = 0;

  std::vector<CellStyle> styles_;
  std::size_t style_limit_ = kStyleTableLimit;
  std::vector<StyleSlot> style_slots_;  // power-of-two size, at most half full
  std::vector<std::u32string> combining_;
  std::array<std::optional<Rgb>, 259> colors_{};

  std::size_t display_offset_ = 0;
  std::optional<Selection> selection_;

  // Parser.
  State state_ = State::Ground;
  std::array<int, 32> params_{};
  std::array<bool, 32> sub_{};  // parameter i followed a ':' (sub-parameter)
  std::size_t nparams_ = 0;
  bool param_started_ = false;
  char private_ = 0;  // '?', '>', '<' or '='
  char inter_ = 0;    // last intermediate byte
  std::string osc_;
  std::uint32_t utf8_cp_ = 0;
  int utf8_left_ = 0;
  std::uint32_t utf8_min_ = 0;

  std::string sync_buf_;
  std::vector<TermEvent> events_;
};

}  // namespace mossvane
