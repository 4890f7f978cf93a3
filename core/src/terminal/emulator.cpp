/*
 * Interprets a terminal's output bytes and keeps the resulting screen, scrollback, modes and
 * selection. feed hands bytes to process, which takes printable runs and complete control
 * sequences on fast paths and leaves the rest to the step state machine; parser state survives
 * between calls, so a sequence may arrive in pieces. The primary screen is the last `rows_` rows
 * of the `ring_` buffer, after the history, while `alt_` holds the alternate one. Cells store
 * style ids, not styles, and answers to the program wait in `events_` until take_events.
 */
#include "terminal/emulator.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace mossvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

// DEC special graphics for 0x5F..0x7E (line drawing as used by curses).
constexpr char32_t kLineDrawing[32] = {0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
                                       0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,
                                       0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,
                                       0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

// Every field of a colour in 34 bits.
std::uint64_t color_bits(const TermColor& c) {
  // Kind takes bits 0-1, index 2-9, then red, green and blue eight bits each up to bit 33.
  // style_key relies on this width when it places colours side by side.
  return static_cast<std::uint64_t>(c.kind) | (static_cast<std::uint64_t>(c.index) << 2) |
         (static_cast<std::uint64_t>(c.r) << 10) | (static_cast<std::uint64_t>(c.g) << 18) |
         (static_cast<std::uint64_t>(c.b) << 26);
}

std::uint64_t style_hash(std::uint64_t lo, std::uint64_t hi) {
  // The slot is picked from the low bits, so the final shift folds the better mixed high bits down
  // into them.
  std::uint64_t h = (lo ^ (hi * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

// An X11 colour in "rgb:R/G/B" form (1-4 hex digits each) or "#RGB"/"#RRGGBB".
std::optional<Rgb> parse_x_color(std::string_view text) {
  auto hex = [](std::string_view h) -> std::optional<unsigned> {
    if (h.empty() || h.size() > 4) return std::nullopt;
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(h.data(), h.data() + h.size(), v, 16);
    // from_chars stops at the first character that is no hex digit, so the end check is what
    // refuses text such as "1g".
    if (ec != std::errc{} || end != h.data() + h.size()) return std::nullopt;
    // Scale 1-4 hex digits to 8 bits.
    const unsigned max = (1u << (4 * h.size())) - 1;
    // Rounds to the nearest level: "8" is one digit, so max is 15 and (8 * 255 + 7) / 15 gives
    // 136, while "ffff" gives 255.
    return (v * 255 + max / 2) / max;
  };
  if (text.starts_with("rgb:")) {
    text.remove_prefix(4);
    const auto s1 = text.find('/');
    if (s1 == std::string_view::npos) return std::nullopt;
    const auto s2 = text.find('/', s1 + 1);
    if (s2 == std::string_view::npos) return std::nullopt;
    const auto r = hex(text.substr(0, s1));
    const auto g = hex(text.substr(s1 + 1, s2 - s1 - 1));
    // A third slash would end up in this part, where `hex` refuses it.
    const auto b = hex(text.substr(s2 + 1));
    if (!r || !g || !b) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g), static_cast<std::uint8_t>(*b)};
  }
  if (text.starts_with('#') && (text.size() == 4 || text.size() == 7)) {
    const std::size_t n = (text.size() - 1) / 3;
    const auto r = hex(text.substr(1, n));
    const auto g = hex(text.substr(1 + n, n));
    const auto b = hex(text.substr(1 + 2 * n, n));
    if (!r || !g || !b) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g), static_cast<std::uint8_t>(*b)};
  }
  return std::nullopt;
}

// Takes the text whole or not at all: empty input, trailing characters and overflow give nullopt.
// A minus sign is accepted, so callers check the range.
std::optional<int> to_int(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

void trim_trailing_blanks(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// A strict order by line, then column, then the left half of a cell before its right half; equal
// points are not before each other. History lines are negative and so sort ahead of the screen.
bool point_before(const GridPoint& a, const GridPoint& b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  return a.side == CellSide::Left && b.side == CellSide::Right;
}

std::string describe_color(const TermColor& c) {
  switch (c.kind) {
    case TermColor::Kind::Default:
      return "default";
    case TermColor::Kind::Indexed:
      return std::to_string(c.index);
    case TermColor::Kind::Rgb: {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "#";
      for (const std::uint8_t v : {c.r, c.g, c.b}) {
        out += kHex[v >> 4];
        out += kHex[v & 15];
      }
      return out;
    }
  }
  return {};
}

}  // namespace

// Mind the order: the arguments are width then height, but the sequence carries height first. A
// size of 800 by 600 gives "4;600;800t" after the introducer.
std::string text_area_reply(std::size_t width_px, std::size_t height_px) {
  return "\x1b[4;" + std::to_string(height_px) + ";" + std::to_string(width_px) + "t";
}

// Rows and columns are raised to at least 1, which lets the rest of the class index the cursor
// cell and compute `cols_ - 1` without further checks.
TerminalEmulator::TerminalEmulator(std::size_t rows, std::size_t columns, std::size_t history_limit)
    : rows_(std::max<std::size_t>(rows, 1)),
      cols_(std::max<std::size_t>(columns, 1)),
      history_limit_(history_limit) {
  // Entry 0 is the plain style; the id 0 stands for it throughout, also after compact_styles.
  styles_.push_back(CellStyle{});
  // The slot count has to be a power of two, because probing masks the hash with size - 1.
  style_slots_.resize(1024);
  index_style(style_key(CellStyle{}), 0);
  ring_.assign(rows_, TermRow{std::vector<Cell>(cols_), false});
  alt_ = ring_;
  bottom_ = rows_ - 1;
  tabs_.assign(cols_, false);
  // Tab stops start at columns 8, 16 and so on; column 0 is none.
  for (std::size_t c = 8; c < cols_; c += 8) tabs_[c] = true;
}

// ---- feeding ---------------------------------------------------------------

void TerminalEmulator::feed(std::string_view bytes) {
  // Owns the held bytes while `rest` views them during the replay, so it is declared outside the
  // loop.
  std::string replay;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    if (!modes_.sync_update) {
      rest.remove_prefix(process(rest));
      continue;
    }
    // A synchronized update: hold everything until its end marker arrives or
    // the buffer passes its cap, then play it in one go.
    const std::size_t from =
        sync_buf_.size() >= kSyncEnd.size() ? sync_buf_.size() - (kSyncEnd.size() - 1) : 0;
    // `from` was computed before this append and lies 7 bytes ahead of the old end, so an 8-byte
    // end marker split across two feeds is still found without searching the whole buffer again.
    sync_buf_.append(rest);
    // Emptied before `replay` is overwritten below, since `rest` may be a view into it.
    rest = {};
    if (sync_buf_.find(kSyncEnd, from) == std::string::npos && sync_buf_.size() <= kSyncUpdateLimit) break;
    replay = std::move(sync_buf_);
    sync_buf_.clear();
    // Turned off first so that the loop processes the replay instead of buffering it again. If the
    // held bytes start another update, process stops there and the remainder is collected anew.
    modes_.sync_update = false;
    rest = replay;
  }
}

// Leaves the queue empty, so an event is handed out once.
std::vector<TermEvent> TerminalEmulator::take_events() { return std::exchange(events_, {}); }

// Returns how many bytes were consumed. It stops early right after the sequence that switches
// synchronized updates on, so that feed can hold back what follows.
std::size_t TerminalEmulator::process(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    // The fast path needs Ground state and no half-read UTF-8 character: otherwise this byte
    // belongs to a sequence, or has to end the broken character in step first.
    if (state_ == State::Ground && utf8_left_ == 0 && c >= 0x20 && c < 0x7F) {
      const char* q = p + 1;
      while (q < end && static_cast<unsigned char>(*q) >= 0x20 && static_cast<unsigned char>(*q) < 0x7F) ++q;
      print_ascii_run(p, static_cast<std::size_t>(q - p));
      p = q;
      continue;
    }
    // Tries the sequence in one go. If whole_csi returns null, `p` still stands on the escape byte
    // and step takes it from there.
    if (c == 0x1B && state_ == State::Ground && utf8_left_ == 0 && end - p > 2 && p[1] == '[') {
      if (const char* after = whole_csi(p + 2, end)) {
        p = after;
        if (modes_.sync_update) break;
        continue;
      }
    }
    ++p;
    step(c);
    if (modes_.sync_update) break;
  }
  return static_cast<std::size_t>(p - bytes.data());
}

namespace {

// The leading digits of four bytes, read at once: their count (4 when all
// four are digits, which the caller then reads one by one) and, below 4,
// their value. A colour's parameters are one to three digits, and a loop
// over them mispredicts where each run ends.
[[gnu::always_inline]] inline std::uint32_t leading_digits(const char* p, std::uint32_t& value) {
  std::uint32_t word = 0;
  // Reads four bytes whatever their alignment, so the caller must have that many left. After the
  // swap on big-endian machines the first character sits in the lowest byte.
  std::memcpy(&word, p, 4);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  // Turns the digits '0' to '9' into 0 to 9 in place.
  const std::uint32_t t = word ^ 0x30303030u;
  // A byte is a digit when its high nibble was 3 and its low one below 10.
  const std::uint32_t other = (t & 0xF0F0F0F0u) | (((t & 0x0F0F0F0Fu) + 0x06060606u) & 0x10101010u);
  if (other == 0) return 4;
  // The lowest set bit lies in the first byte that is no digit, so dividing its position by 8
  // gives the number of digits ahead of it.
  const auto n = static_cast<std::uint32_t>(__builtin_ctz(other)) >> 3;
  // The digits moved up to the top bytes (the rest zero), then joined in
  // pairs and the pairs joined: d0 d1 d2 -> (0 d0)(d1 d2) -> d0 * 100 + d1d2.
  const std::uint32_t x = n == 0 ? 0 : (t << (8 * (4 - n)));
  // For "255;" the shifted bytes are 0, 2, 5, 5: the low half becomes 0 * 10 + 2, the high half 5
  // * 10 + 5, and the value 2 * 100 + 55. The n == 0 case is kept apart above because a shift by
  // 32 bits is undefined.
  const std::uint32_t pairs = ((x & 0x000F000Fu) * 10) + ((x >> 8) & 0x000F000Fu);
  value = (pairs & 0xFFFFu) * 100 + (pairs >> 16);
  return n;
}

}  // namespace

// A colour change whose parameters are plain (up to three digits each,
// parted by ';'), read one parameter at a time with its delimiter: the
// common case of `whole_csi`, filling the parameters as it does. Anything
// else, or fewer than four bytes left to look at, returns null with nothing
// done.
const char* TerminalEmulator::plain_sgr(const char* p, const char* end) {
  if (end - p >= 1 && *p == 'm') {
    // "CSI m": no parameters at all.
    clear_params();
    sgr();
    return p + 1;
  }
  // One slot is left over, as `whole_csi` leaves it; more parameters go its way.
  for (std::size_t count = 0; count + 1 < params_.size() && end - p >= 4; ++count) {
    std::uint32_t value = 0;
    const std::uint32_t n = leading_digits(p, value);
    // Four digits in a row are more than the quick read can value. Slots written so far do no
    // harm, as whole_csi starts its count afresh and overwrites them.
    if (n == 4) return nullptr;
    const char delimiter = p[n];
    // An empty parameter is stored as -1, which param later replaces with the fallback of the
    // command.
    params_[count] = n > 0 ? static_cast<int>(value) : -1;
    sub_[count] = false;
    p += n + 1;
    if (delimiter == ';') continue;
    if (delimiter != 'm') return nullptr;
    nparams_ = count + 1;
    private_ = 0;
    inter_ = 0;
    // No colon was seen on this path, so sgr can skip its search for left-over sub-parameters.
    sgr(false);
    return p;
  }
  return nullptr;
}

// A control sequence that lies whole in the buffer, with parameters and a
// final byte only, is parsed in one pass instead of byte by byte through the
// state machine. It fills the parameters exactly as `step` would; anything
// else (an intermediate or control byte, the buffer's end) returns null and
// leaves the sequence to `step`.
const char* TerminalEmulator::whole_csi(const char* p, const char* end) {
  if (const char* after = plain_sgr(p, end)) return after;
  clear_params();
  // The private marker counts only as the first byte; further on it falls through to the null
  // return below.
  if (p < end && *p >= 0x3C && *p <= 0x3F) private_ = *p++;
  // The parameter being read stays in a register until it ends.
  int value = -1;
  std::size_t count = 0;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (static_cast<unsigned>(c - '0') < 10) {
      // Zero means no parameter at all. The first digit or separator opens slot one, so "CSI ;H"
      // has two empty parameters and "CSI H" none.
      if (count == 0) count = 1;
      std::uint32_t quick = 0;
      std::uint32_t n = 4;
      // A fresh parameter of up to three digits is read in one step; longer
      // ones, and digits that go on a parameter past the last slot, one by
      // one with the cap.
      if (value < 0 && end - p >= 4) n = leading_digits(p, quick);
      if (n < 4) {
        value = static_cast<int>(quick);
        p += n;
        continue;
      }
      int v = value < 0 ? 0 : value;
      do {
        // The cap keeps endless digits from overflowing the int.
        v = std::min(v * 10 + (*p - '0'), 65535);
        ++p;
      } while (p < end && *p >= '0' && *p <= '9');
      value = v;
    } else if (c == ';' || c == ':') {
      if (count == 0) count = 1;
      // Once the slots are full a separator is skipped and later digits extend the last value,
      // just as step does it.
      if (count < params_.size()) {
        params_[count - 1] = value;
        value = -1;
        sub_[count] = c == ':';
        ++count;
      }
      ++p;
    } else if (c >= 0x40 && c < 0x7F) {
      if (count > 0) params_[count - 1] = value;
      nparams_ = count;
      // Colour changes are most of what a busy program sends.
      if (c == 'm' && private_ == 0)
        sgr();
      else
        csi_dispatch(c);
      return p + 1;
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// Advances the parser by one byte. Control bytes inside an escape or CSI sequence are executed at
// once without ending it, except those for which execute itself changes the state. A completed
// sequence returns to Ground before it is dispatched.
void TerminalEmulator::step(unsigned char c) {
  switch (state_) {
    case State::Ground:
      if (utf8_left_ > 0) {
        if ((c & 0xC0) == 0x80) {
          utf8_cp_ = (utf8_cp_ << 6) | (c & 0x3F);
          if (--utf8_left_ == 0) {
            // `utf8_min_` is the smallest code point that needs this many bytes, which catches
            // overlong forms: E0 80 80 decodes to 0, below 0x800, and prints the replacement
            // character.
            const bool bad =
                utf8_cp_ < utf8_min_ || utf8_cp_ > 0x10FFFF || (utf8_cp_ >= 0xD800 && utf8_cp_ <= 0xDFFF);
            print(bad ? kReplacement : static_cast<char32_t>(utf8_cp_));
          }
          return;
        }
        // The sequence broke off. One replacement character stands for what was read, and the
        // current byte is then handled normally below.
        utf8_left_ = 0;
        print(kReplacement);
      }
      if (c < 0x20) {
        execute(c);
      } else if (c < 0x7F) {
        print(c);
      } else if (c == 0x7F) {
        // DEL is ignored.
      } else if (c >= 0xC2 && c <= 0xDF) {
        utf8_cp_ = c & 0x1F;
        utf8_left_ = 1;
        utf8_min_ = 0x80;
      } else if (c >= 0xE0 && c <= 0xEF) {
        utf8_cp_ = c & 0x0F;
        utf8_left_ = 2;
        utf8_min_ = 0x800;
      } else if (c >= 0xF0 && c <= 0xF4) {
        utf8_cp_ = c & 0x07;
        utf8_left_ = 3;
        utf8_min_ = 0x10000;
      } else {
        // Stray continuation bytes and lead bytes that UTF-8 does not allow end here, so 8-bit
        // control codes are not recognised as controls.
        print(kReplacement);
      }
      return;
    case State::Escape:
      if (c < 0x20) {
        if (c == 0x1B) return;
        execute(c);
      } else if (c == '[') {
        clear_params();
        state_ = State::CsiEntry;
      } else if (c == ']') {
        osc_.clear();
        state_ = State::Osc;
      } else if (c == 'P' || c == 'X' || c == '^' || c == '_') {
        state_ = State::Dcs;
      } else if (c < 0x30) {
        inter_ = static_cast<char>(c);
        state_ = State::EscInter;
      } else if (c < 0x7F) {
        state_ = State::Ground;
        esc_dispatch(c);
      } else {
        state_ = State::Ground;
      }
      return;
    case State::EscInter:
      if (c < 0x20) {
        execute(c);
      } else if (c < 0x30) {
        // A later intermediate byte replaces the earlier one; just the last is kept.
        inter_ = static_cast<char>(c);
      } else {
        state_ = State::Ground;
        if (c < 0x7F) esc_dispatch(c);
      }
      return;
    case State::CsiEntry:
    case State::CsiParam:
      if (c >= '0' && c <= '9') {
        if (nparams_ == 0) nparams_ = 1;
        int& v = params_[nparams_ - 1];
        v = std::min((v < 0 ? 0 : v) * 10 + (c - '0'), 65535);
        state_ = State::CsiParam;
      } else if (c == ';' || c == ':') {
        if (nparams_ == 0) nparams_ = 1;
        // Parameters beyond the array are not stored: the separator is ignored and further digits
        // go on in the last slot.
        if (nparams_ < params_.size()) {
          params_[nparams_] = -1;
          sub_[nparams_] = c == ':';
          ++nparams_;
        }
        state_ = State::CsiParam;
      } else if (c >= 0x3C && c <= 0x3F) {
        if (state_ == State::CsiEntry) {
          private_ = static_cast<char>(c);
          state_ = State::CsiParam;
        } else {
          // A marker after the parameters have begun makes the sequence invalid, so it is
          // swallowed up to its final byte.
          state_ = State::CsiIgnore;
        }
      } else if (c >= 0x20 && c < 0x30) {
        inter_ = static_cast<char>(c);
        state_ = State::CsiInter;
      } else if (c >= 0x40 && c < 0x7F) {
        state_ = State::Ground;
        csi_dispatch(c);
      } else if (c < 0x20) {
        execute(c);
      }
      return;
    case State::CsiInter:
      if (c < 0x20) {
        execute(c);
      } else if (c < 0x30) {
        inter_ = static_cast<char>(c);
      } else if (c < 0x40) {
        state_ = State::CsiIgnore;
      } else {
        state_ = State::Ground;
        if (c < 0x7F) csi_dispatch(c);
      }
      return;
    case State::CsiIgnore:
      if (c < 0x20) {
        execute(c);
      } else if (c >= 0x40 && c < 0x7F) {
        state_ = State::Ground;
      }
      return;
    case State::Osc:
      if (c == 0x07) {
        state_ = State::Ground;
        osc_dispatch();
      } else if (c == 0x1B) {
        state_ = State::OscEsc;
      } else if (c == 0x18 || c == 0x1A) {
        // Cancel and substitute drop the collected text without dispatching it.
        state_ = State::Ground;
      } else if (osc_.size() < 4096) {
        osc_ += static_cast<char>(c);
      }
      return;
    case State::OscEsc:
      // An escape ends the string whatever comes next. A backslash completes the terminator, while
      // another byte is run again as the start of a new escape sequence, so a program that leaves
      // out the terminator does not lose its next command.
      osc_dispatch();
      state_ = State::Escape;
      if (c != '\\')
        step(c);
      else
        state_ = State::Ground;
      return;
    case State::Dcs:
      if (c == 0x1B)
        state_ = State::DcsEsc;
      else if (c == 0x18 || c == 0x1A)
        state_ = State::Ground;
      return;
    case State::DcsEsc:
      state_ = State::Escape;
      if (c != '\\')
        step(c);
      else
        state_ = State::Ground;
      return;
  }
}

void TerminalEmulator::clear_params() {
  // Only the parameters below `nparams_` are read; each is reset as it starts.
  params_[0] = -1;
  sub_[0] = false;
  nparams_ = 0;
  private_ = 0;
  inter_ = 0;
}

int TerminalEmulator::param(std::size_t i, int fallback) const {
  // An explicit 0 is returned as it is; only a missing or empty parameter gives the fallback.
  return i < nparams_ && params_[i] >= 0 ? params_[i] : fallback;
}

// ---- printing --------------------------------------------------------------

namespace {

// Where ring row `at` lies: below twice the ring's size it wraps once,
// which spares a division on every character written.
std::size_t ring_index(std::size_t at, std::size_t size) {
  if (at < size) return at;
  return at - size < size ? at - size : at % size;
}

}  // namespace

TermRow& TerminalEmulator::screen_row(std::size_t r) {
  if (on_alt_) return alt_[r];
  // The oldest history row lies at `start_`, and the screen follows the `history_` rows. The ring
  // holds `history_` + `rows_` rows: with 100 history rows, 24 screen rows and start 5, screen row
  // 23 is at 128, which wraps to 4.
  return ring_[ring_index(start_ + history_ + r, ring_.size())];
}

const TermRow& TerminalEmulator::screen_row(std::size_t r) const {
  if (on_alt_) return alt_[r];
  return ring_[ring_index(start_ + history_ + r, ring_.size())];
}

// Called before a cell is overwritten, so that half a wide character is not left behind. On the
// right half (width 0) both cells are blanked; on the left half just its partner is, since the
// caller replaces the cell itself.
void TerminalEmulator::fix_wide_at(TermRow& row, std::size_t col) {
  Cell& cell = row.cells[col];
  if (cell.width == 0 && col > 0) {
    row.cells[col - 1] = blank_cell();
    cell = blank_cell();
  } else if (cell.width == 2 && col + 1 < cols_) {
    row.cells[col + 1] = blank_cell();
  }
}

void TerminalEmulator::print_ascii_run(const char* p, std::size_t n) {
  // Line drawing has to translate characters and insert mode has to shift the row for each one, so
  // both go through print.
  if (g_line_drawing_[static_cast<std::size_t>(gl_)] || modes_.insert) {
    for (std::size_t i = 0; i < n; ++i) print(static_cast<unsigned char>(p[i]));
    return;
  }
  if (n == 1 && !pending_wrap_) {
    // One character between colour changes: what a colourful program sends
    // most, without the run's bookkeeping.
    const auto c = static_cast<unsigned char>(*p);
    last_printed_ = c;
    TermRow& row = screen_row(cur_row_);
    fix_wide_at(row, cur_col_);
    row.cells[cur_col_] = Cell{c, pen_id(), 0, 1};
    // A character in the last column leaves the cursor on it and sets `pending_wrap_`. The wrap
    // happens when the next character is printed, so a line that is exactly full does not cause an
    // empty line below it.
    if (++cur_col_ >= cols_) {
      cur_col_ = cols_ - 1;
      pending_wrap_ = true;
    }
    return;
  }
  last_printed_ = static_cast<unsigned char>(p[n - 1]);
  const std::uint32_t pen = pen_id();
  while (n > 0) {
    if (pending_wrap_) {
      if (!modes_.autowrap) {
        // Without autowrap only the last character lands, in the last column.
        TermRow& row = screen_row(cur_row_);
        fix_wide_at(row, cur_col_);
        row.cells[cur_col_] = Cell{static_cast<unsigned char>(p[n - 1]), pen, 0, 1};
        return;
      }
      // Marks the row as continuing on the next one, which lets the selection join the two without
      // a line break.
      screen_row(cur_row_).wrapped = true;
      pending_wrap_ = false;
      cur_col_ = 0;
      linefeed();
    }
    TermRow& row = screen_row(cur_row_);
    // Fills at most the rest of the row. With 80 columns, the cursor at 78 and five characters,
    // the first pass writes two, and the second wraps and writes three. `k` is at least 1 because
    // the cursor stays inside the row.
    const std::size_t k = std::min(n, cols_ - cur_col_);
    fix_wide_at(row, cur_col_);
    // Only the two edges can cut a wide character in half; those in between are overwritten whole.
    fix_wide_at(row, cur_col_ + k - 1);
    Cell* out = row.cells.data() + cur_col_;
    for (std::size_t i = 0; i < k; ++i) out[i] = Cell{static_cast<unsigned char>(p[i]), pen, 0, 1};
    p += k;
    n -= k;
    cur_col_ += k;
    if (cur_col_ >= cols_) {
      cur_col_ = cols_ - 1;
      pending_wrap_ = true;
    }
  }
}

void TerminalEmulator::print(char32_t c) {
  // The range check keeps the table index within 0 to 31.
  if (c >= 0x5F && c <= 0x7E && g_line_drawing_[static_cast<std::size_t>(gl_)]) c = kLineDrawing[c - 0x5F];
  const int width = unicode_cell_width(c);
  if (width == 0) {
    // A combining mark joins the character before the cursor.
    std::size_t col = cur_col_;
    // With a wrap pending the last character is still under the cursor, otherwise it is one column
    // to the left. At column 0 there is nothing to join and the mark is dropped.
    if (!pending_wrap_) {
      if (col == 0) return;
      --col;
    }
    TermRow& row = screen_row(cur_row_);
    // Steps from the right half of a wide character to the cell that holds it.
    if (row.cells[col].width == 0 && col > 0) --col;
    Cell& cell = row.cells[col];
    // Cells keep the position in `combining_` plus one, so that 0 can mean no marks. A cell takes
    // at most 16 of them, which bounds what a stream of marks can pile up on one character.
    if (cell.combining == 0) {
      combining_.emplace_back(1, c);
      cell.combining = static_cast<std::uint32_t>(combining_.size());
    } else if (combining_[cell.combining - 1].size() < 16) {
      combining_[cell.combining - 1] += c;
    }
    return;
  }
  last_printed_ = c;
  // Without autowrap the flag is simply cleared and the character overwrites the last column.
  if (pending_wrap_) {
    if (modes_.autowrap) {
      screen_row(cur_row_).wrapped = true;
      cur_col_ = 0;
      linefeed();
    }
    pending_wrap_ = false;
  }
  // A wide character does not fit into the last column alone. With autowrap that column is blanked
  // and the character goes to the start of the next row; without it the cursor steps back one
  // column. A screen of one column drops it.
  if (width == 2 && cur_col_ + 1 >= cols_) {
    if (cols_ < 2) return;
    if (modes_.autowrap) {
      TermRow& row = screen_row(cur_row_);
      fix_wide_at(row, cur_col_);
      row.cells[cur_col_] = blank_cell();
      row.wrapped = true;
      cur_col_ = 0;
      linefeed();
    } else {
      cur_col_ = cols_ - 2;
    }
  }
  // Makes room first, so the character written below replaces blanks instead of text.
  if (modes_.insert) insert_chars(static_cast<std::size_t>(width));
  TermRow& row = screen_row(cur_row_);
  fix_wide_at(row, cur_col_);
  if (width == 2) fix_wide_at(row, cur_col_ + 1);
  const std::uint32_t pen = pen_id();
  row.cells[cur_col_] = Cell{c, pen, 0, static_cast<std::uint8_t>(width)};
  // The second cell gets width 0, by which fix_wide_at and the combining code recognise a right
  // half.
  if (width == 2) row.cells[cur_col_ + 1] = Cell{U' ', pen, 0, 0};
  cur_col_ += static_cast<std::size_t>(width);
  if (cur_col_ >= cols_) {
    cur_col_ = cols_ - 1;
    pending_wrap_ = true;
  }
}

// ---- controls --------------------------------------------------------------

void TerminalEmulator::execute(unsigned char c) {
  switch (c) {
    case 0x08:
      if (pending_wrap_) pending_wrap_ = false;
      if (cur_col_ > 0) --cur_col_;
      break;
    case 0x09: {
      pending_wrap_ = false;
      // Moves to the next stop or, if none is left, to the last column. A tab does not wrap and
      // writes no cells.
      std::size_t col = cur_col_ + 1;
      while (col < cols_ && !tabs_[col]) ++col;
      cur_col_ = std::min(col, cols_ - 1);
      break;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
      linefeed();
      if (modes_.linefeed_newline) cur_col_ = 0;
      break;
    case 0x0D:
      cur_col_ = 0;
      pending_wrap_ = false;
      break;
    // Shift out and shift in choose which of the first two character sets print consults.
    case 0x0E:
      gl_ = 1;
      break;
    case 0x0F:
      gl_ = 0;
      break;
    // Matters when a control byte arrives in the middle of a sequence: the sequence is abandoned.
    case 0x18:
    case 0x1A:
      state_ = State::Ground;
      break;
    case 0x1B:
      // An escape can also cut off an unfinished sequence, so the old intermediate byte must not
      // leak into the new one.
      inter_ = 0;
      state_ = State::Escape;
      break;
    default:
      break;
  }
}

// Scrolls only when the cursor is on the bottom margin. Below the scrolling region it moves down
// to the last row and stays there. The column is kept; callers that want a new line reset it.
void TerminalEmulator::linefeed() {
  pending_wrap_ = false;
  if (cur_row_ == bottom_) {
    scroll_up(top_, bottom_, 1);
  } else if (cur_row_ + 1 < rows_) {
    ++cur_row_;
  }
}

// The mirror image of linefeed: on the top margin the region scrolls down, elsewhere the cursor
// goes up until row 0.
void TerminalEmulator::reverse_index() {
  pending_wrap_ = false;
  if (cur_row_ == top_) {
    scroll_down(top_, bottom_, 1);
  } else if (cur_row_ > 0) {
    --cur_row_;
  }
}

// Blanks the half-open range from `from` to `to`. Both edges are repaired first, since a wide
// character may straddle either of them.
void TerminalEmulator::clear_cells(TermRow& row, std::size_t from, std::size_t to) {
  if (from >= to) return;
  if (from > 0) fix_wide_at(row, from);
  if (to < cols_) fix_wide_at(row, to - 1);
  std::fill(row.cells.begin() + static_cast<std::ptrdiff_t>(from),
            row.cells.begin() + static_cast<std::ptrdiff_t>(to), blank_cell());
  // Erasing to the edge also drops the cells that resize set aside, or they would reappear when
  // the terminal is widened.
  if (to >= cols_) row.beyond.clear();
}

// Scrolls the primary screen by one line, in one of three ways: rotate the rows when no history is
// kept, append a row while the history grows, or reuse the oldest row once it is full. The view
// and the selection shift along, so they stay on the same text.
void TerminalEmulator::push_history_line() {
  if (history_limit_ == 0) {
    // Neighbour swaps carry the top row down to the bottom, where it is blanked below.
    for (std::size_t r = 0; r + 1 < rows_; ++r) std::swap(screen_row(r), screen_row(r + 1));
  } else if (history_ < history_limit_) {
    // Growing: the ring is still linear (start 0), a new row goes at the end.
    ring_.push_back(TermRow{std::vector<Cell>(cols_, blank_cell()), false});
    ++history_;
    // A view scrolled back into the history moves one further so that it keeps showing the same
    // lines.
    if (display_offset_ > 0) ++display_offset_;
    if (selection_) shift_selection(-1);
    return;
  } else {
    // Moving the start turns the oldest row into the new bottom row. With limit 2 and three rows,
    // start 0 shows slots 2, 3, 4 and start 1 shows 3, 4, 0; slot 0 is then cleared for reuse.
    start_ = (start_ + 1) % ring_.size();
    if (display_offset_ > 0) display_offset_ = std::min(display_offset_ + 1, history_);
  }
  TermRow& last = screen_row(rows_ - 1);
  last.cells.assign(cols_, blank_cell());
  last.beyond.clear();
  last.wrapped = false;
  if (selection_) shift_selection(-1);
}

void TerminalEmulator::scroll_up(std::size_t top, std::size_t bottom, std::size_t n) {
  n = std::min(n, bottom - top + 1);
  // Lines enter the history only when the whole primary screen scrolls; those leaving a smaller
  // region or the alternate screen are gone.
  if (!on_alt_ && top == 0 && bottom == rows_ - 1) {
    for (std::size_t i = 0; i < n; ++i) push_history_line();
    return;
  }
  // Rows are swapped rather than copied, so their buffers are reused. The `n` that end up at the
  // bottom are then blanked.
  for (std::size_t r = top; r + n <= bottom; ++r) std::swap(screen_row(r), screen_row(r + n));
  for (std::size_t r = bottom + 1 - n; r <= bottom; ++r) {
    screen_row(r).cells.assign(cols_, blank_cell());
    screen_row(r).beyond.clear();
    screen_row(r).wrapped = false;
  }
}

void TerminalEmulator::scroll_down(std::size_t top, std::size_t bottom, std::size_t n) {
  n = std::min(n, bottom - top + 1);
  // Needs n to be at least 1: with `top` and `n` both 0 this unsigned comparison would not turn
  // false. The callers pass 1 or a count raised to 1.
  for (std::size_t r = bottom; r >= top + n; --r) std::swap(screen_row(r), screen_row(r - n));
  for (std::size_t r = top; r < top + n; ++r) {
    screen_row(r).cells.assign(cols_, blank_cell());
    screen_row(r).beyond.clear();
    screen_row(r).wrapped = false;
  }
}

void TerminalEmulator::erase_display(int how) {
  pending_wrap_ = false;
  switch (how) {
    case 0:
      // The cursor's own row is erased partly, the rows past it whole. An erased row no longer
      // continues, so its wrap mark goes too.
      erase_line(0);
      for (std::size_t r = cur_row_ + 1; r < rows_; ++r) {
        clear_cells(screen_row(r), 0, cols_);
        screen_row(r).wrapped = false;
      }
      break;
    case 1:
      erase_line(1);
      for (std::size_t r = 0; r < cur_row_; ++r) {
        clear_cells(screen_row(r), 0, cols_);
        screen_row(r).wrapped = false;
      }
      break;
    case 2:
      for (std::size_t r = 0; r < rows_; ++r) {
        clear_cells(screen_row(r), 0, cols_);
        screen_row(r).wrapped = false;
      }
      break;
    case 3:
      // Drops the scrollback and leaves the screen as it is.
      clear_history();
      break;
    default:
      break;
  }
}

void TerminalEmulator::erase_line(int how) {
  pending_wrap_ = false;
  TermRow& row = screen_row(cur_row_);
  switch (how) {
    case 0:
      clear_cells(row, cur_col_, cols_);
      row.wrapped = false;
      break;
    case 1:
      // The cursor cell is included. The end of the row stays, and with it the wrap mark.
      clear_cells(row, 0, cur_col_ + 1);
      break;
    case 2:
      clear_cells(row, 0, cols_);
      row.wrapped = false;
      break;
    default:
      break;
  }
}

void TerminalEmulator::insert_chars(std::size_t n) {
  TermRow& row = screen_row(cur_row_);
  n = std::min(n, cols_ - cur_col_);
  fix_wide_at(row, cur_col_);
  if (cols_ - n > 0) fix_wide_at(row, cols_ - n - (cols_ - n > cur_col_ ? 1 : 0));
  auto first = row.cells.begin() + static_cast<std::ptrdiff_t>(cur_col_);
  // Brings the last `n` cells round to the cursor, where they are blanked; their old content is
  // lost. With "abcdef", the cursor at 2 and n = 2, the row becomes "ab  cd".
  std::rotate(first, row.cells.end() - static_cast<std::ptrdiff_t>(n), row.cells.end());
  std::fill(first, first + static_cast<std::ptrdiff_t>(n), blank_cell());
  // A wide character whose right half was pushed off the edge cannot be shown.
  if (row.cells.back().width == 2) row.cells.back() = blank_cell();
  row.beyond.clear();
}

void TerminalEmulator::delete_chars(std::size_t n) {
  TermRow& row = screen_row(cur_row_);
  n = std::min(n, cols_ - cur_col_);
  fix_wide_at(row, cur_col_);
  if (cur_col_ + n < cols_) fix_wide_at(row, cur_col_ + n);
  auto first = row.cells.begin() + static_cast<std::ptrdiff_t>(cur_col_);
  // The deleted cells travel to the end of the row and are blanked there: "abcdef" with the cursor
  // at 1 and n = 2 becomes "adef" and two blanks.
  std::rotate(first, first + static_cast<std::ptrdiff_t>(n), row.cells.end());
  std::fill(row.cells.end() - static_cast<std::ptrdiff_t>(n), row.cells.end(), blank_cell());
  row.beyond.clear();
}

// Takes 0-based screen positions, signed so that a caller's arithmetic may run out of range before
// the clamp. In origin mode the row is held within the margins, but the caller has to add the top
// margin itself.
void TerminalEmulator::move_cursor(std::int64_t row, std::int64_t col) {
  pending_wrap_ = false;
  std::int64_t lo = 0;
  std::int64_t hi = static_cast<std::int64_t>(rows_) - 1;
  if (modes_.origin) {
    lo = static_cast<std::int64_t>(top_);
    hi = static_cast<std::int64_t>(bottom_);
  }
  cur_row_ = static_cast<std::size_t>(std::clamp(row, lo, hi));
  cur_col_ = static_cast<std::size_t>(std::clamp<std::int64_t>(col, 0, static_cast<std::int64_t>(cols_) - 1));
}

void TerminalEmulator::save_cursor() {
  // Each screen has its own slot, picked by `on_alt_`; set_alt_screen depends on that for its
  // order of calls.
  SavedCursor& s = on_alt_ ? saved_alt_ : saved_primary_;
  s = SavedCursor{cur_row_, cur_col_, pen_, modes_.origin, pending_wrap_, g_line_drawing_, gl_};
}

void TerminalEmulator::restore_cursor() {
  const SavedCursor& s = on_alt_ ? saved_alt_ : saved_primary_;
  cur_row_ = std::min(s.row, rows_ - 1);
  cur_col_ = std::min(s.col, cols_ - 1);
  pen_ = s.pen;
  modes_.origin = s.origin;
  pending_wrap_ = s.pending_wrap;
  g_line_drawing_ = s.g_line_drawing;
  gl_ = s.gl;
  // The pen was replaced as a whole, so ids derived from it have to be refreshed.
  pen_changed();
}

void TerminalEmulator::set_alt_screen(bool on, bool save, bool clear) {
  // A repeated switch does nothing, so entering twice does not overwrite the saved cursor or clear
  // the screen again.
  if (on == on_alt_) return;
  if (on) {
    // Saved before `on_alt_` changes and restored after it changes back, so that both use the
    // primary screen's slot.
    if (save) save_cursor();
    on_alt_ = true;
    if (clear) {
      for (TermRow& row : alt_) {
        row.cells.assign(cols_, blank_cell());
        row.beyond.clear();
        row.wrapped = false;
      }
    }
  } else {
    on_alt_ = false;
    if (save) restore_cursor();
  }
  // Scroll offset and selection refer to lines of the screen just left.
  display_offset_ = 0;
  selection_.reset();
}

void TerminalEmulator::reset() {
  pen_ = CellStyle{};
  pen_changed();
  // Has to come before the loops, because screen_row would otherwise return rows of the alternate
  // screen and leave the primary one as it was. The history is kept.
  on_alt_ = false;
  for (TermRow& row : alt_) row = TermRow{std::vector<Cell>(cols_), false};
  for (std::size_t r = 0; r < rows_; ++r) screen_row(r) = TermRow{std::vector<Cell>(cols_), false};
  cur_row_ = cur_col_ = 0;
  pending_wrap_ = false;
  top_ = 0;
  bottom_ = rows_ - 1;
  modes_ = TermModes{};
  cursor_style_ = 0;
  g_line_drawing_ = {};
  gl_ = 0;
  tabs_.assign(cols_, false);
  for (std::size_t c = 8; c < cols_; c += 8) tabs_[c] = true;
  saved_primary_ = saved_alt_ = SavedCursor{};
  colors_ = {};
  display_offset_ = 0;
  selection_.reset();
}

void TerminalEmulator::reply(std::string text) {
  events_.push_back(TermEvent{TermEvent::Kind::WriteBack, std::move(text)});
}

void TerminalEmulator::esc_dispatch(unsigned char final) {
  if (inter_ == 0) {
    switch (final) {
      case '7':
        save_cursor();
        break;
      case '8':
        restore_cursor();
        break;
      case 'D':
        linefeed();
        break;
      case 'E':
        linefeed();
        cur_col_ = 0;
        break;
      case 'M':
        reverse_index();
        break;
      case 'H':
        tabs_[cur_col_] = true;
        break;
      case 'c':
        reset();
        break;
      case '=':
        modes_.app_keypad = true;
        break;
      case '>':
        modes_.app_keypad = false;
        break;
      default:
        break;
    }
  } else if (inter_ == '(' || inter_ == ')' || inter_ == '*' || inter_ == '+') {
    const auto g = static_cast<std::size_t>(inter_ == '(' ? 0 : inter_ == ')' ? 1 : inter_ == '*' ? 2 : 3);
    // The intermediate byte names one of four character sets. Only the final '0' makes it line
    // drawing; another final makes it plain again.
    g_line_drawing_[g] = final == '0';
  } else if (inter_ == '#' && final == '8') {
    // Fills the screen with the letter E in the plain style, the classic alignment pattern, then
    // resets the margins and moves the cursor home.
    for (std::size_t r = 0; r < rows_; ++r) {
      screen_row(r).cells.assign(cols_, Cell{U'E', 0, 0, 1});
      screen_row(r).beyond.clear();
      screen_row(r).wrapped = false;
    }
    top_ = 0;
    bottom_ = rows_ - 1;
    move_cursor(0, 0);
  }
  inter_ = 0;
}

void TerminalEmulator::csi_dispatch(unsigned char final) {
  // Counts and positions treat a missing parameter and an explicit 0 as 1.
  const auto count = [this](std::size_t i) { return static_cast<std::size_t>(std::max(param(i, 1), 1)); };
  const auto col = static_cast<std::int64_t>(cur_col_);
  // Vertical moves stop at a margin only if the cursor starts between the margins; from outside
  // they run to the edge of the screen.
  const bool in_margins = cur_row_ >= top_ && cur_row_ <= bottom_;
  if (private_ == '?') {
    if (inter_ == 0 && (final == 'h' || final == 'l')) {
      // Without parameters the loop still runs once, with mode 0, which set_mode ignores.
      for (std::size_t i = 0; i < std::max<std::size_t>(nparams_, 1); ++i)
        set_mode(param(i, 0), true, final == 'h');
    } else if (inter_ == 0 && final == 'n' && param(0, 0) == 6) {
      // Reports are 1-based and in origin mode counted from the top margin.
      const std::size_t r = modes_.origin ? cur_row_ - top_ : cur_row_;
      reply("\x1b[?" + std::to_string(r + 1) + ";" + std::to_string(cur_col_ + 1) + "R");
    } else if (inter_ == 0 && final == 'J') {
      erase_display(param(0, 0));
    } else if (inter_ == 0 && final == 'K') {
      erase_line(param(0, 0));
    }
    return;
  }
  if (private_ == '>') {
    if (final == 'c' && inter_ == 0) reply("\x1b[>0;10;1c");
    return;
  }
  if (private_ != 0) return;
  if (inter_ == ' ' && final == 'q') {
    cursor_style_ = param(0, 0);
    return;
  }
  if (inter_ == '!' && final == 'p') {
    // A soft reset: modes, margins, pen and saved cursors return to their defaults, while screen
    // content and cursor position stay.
    modes_.insert = false;
    modes_.origin = false;
    modes_.autowrap = true;
    modes_.show_cursor = true;
    modes_.app_cursor = false;
    modes_.app_keypad = false;
    top_ = 0;
    bottom_ = rows_ - 1;
    pen_ = CellStyle{};
    pen_changed();
    saved_primary_ = saved_alt_ = SavedCursor{};
    return;
  }
  if (inter_ != 0) return;
  switch (final) {
    case '@':
      pending_wrap_ = false;
      insert_chars(count(0));
      break;
    case 'A': {
      pending_wrap_ = false;
      const std::size_t lo = in_margins ? top_ : 0;
      // Compared before subtracting, because the values are unsigned: from row 2, moving up 5
      // would wrap around instead of stopping at row 0.
      cur_row_ = cur_row_ >= lo + count(0) ? cur_row_ - count(0) : lo;
      break;
    }
    case 'B':
    case 'e': {
      pending_wrap_ = false;
      const std::size_t hi = in_margins ? bottom_ : rows_ - 1;
      cur_row_ = std::min(cur_row_ + count(0), hi);
      break;
    }
    case 'C':
    case 'a':
      pending_wrap_ = false;
      cur_col_ = std::min(cur_col_ + count(0), cols_ - 1);
      break;
    case 'D':
      pending_wrap_ = false;
      cur_col_ = cur_col_ >= count(0) ? cur_col_ - count(0) : 0;
      break;
    case 'E': {
      pending_wrap_ = false;
      const std::size_t hi = in_margins ? bottom_ : rows_ - 1;
      cur_row_ = std::min(cur_row_ + count(0), hi);
      cur_col_ = 0;
      break;
    }
    case 'F': {
      pending_wrap_ = false;
      const std::size_t lo = in_margins ? top_ : 0;
      cur_row_ = cur_row_ >= lo + count(0) ? cur_row_ - count(0) : lo;
      cur_col_ = 0;
      break;
    }
    case 'G':
    case '`':
      pending_wrap_ = false;
      cur_col_ = std::min(count(0) - 1, cols_ - 1);
      break;
    case 'H':
    case 'f': {
      const std::int64_t base = modes_.origin ? static_cast<std::int64_t>(top_) : 0;
      // Parameters are 1-based: "3;5" means row 2, column 4, or row 6 when origin mode is on and
      // the top margin is 4.
      move_cursor(base + static_cast<std::int64_t>(count(0)) - 1, static_cast<std::int64_t>(count(1)) - 1);
      break;
    }
    case 'I':
      // Stops at the last column: a huge count must not cost a tab step each.
      for (std::size_t i = 0; i < count(0) && cur_col_ + 1 < cols_; ++i) execute(0x09);
      pending_wrap_ = false;
      break;
    case 'J':
      erase_display(param(0, 0));
      break;
    case 'K':
      erase_line(param(0, 0));
      break;
    case 'L':
      // Inserting and deleting lines scrolls the part of the region from the cursor down; with the
      // cursor outside the margins the command is ignored.
      if (in_margins) {
        scroll_down(cur_row_, bottom_, count(0));
        cur_col_ = 0;
        pending_wrap_ = false;
      }
      break;
    case 'M':
      if (in_margins) {
        scroll_up(cur_row_, bottom_, count(0));
        cur_col_ = 0;
        pending_wrap_ = false;
      }
      break;
    case 'P':
      pending_wrap_ = false;
      delete_chars(count(0));
      break;
    case 'S':
      scroll_up(top_, bottom_, count(0));
      break;
    case 'T':
      scroll_down(top_, bottom_, count(0));
      break;
    case 'X': {
      pending_wrap_ = false;
      // Erases in place: unlike deletion, the cells to the right do not move.
      clear_cells(screen_row(cur_row_), cur_col_, std::min(cur_col_ + count(0), cols_));
      break;
    }
    case 'Z':
      pending_wrap_ = false;
      // Walks back one tab stop per count and ends at column 0.
      for (std::size_t i = 0; i < count(0) && cur_col_ > 0; ++i) {
        --cur_col_;
        while (cur_col_ > 0 && !tabs_[cur_col_]) --cur_col_;
      }
      break;
    case 'b':
      if (last_printed_ != 0) {
        // Repeats the last printed character by printing it again, so wrapping and the pen apply
        // as usual. The count is capped, and nothing happens before the first character.
        for (std::size_t i = 0, n = std::min<std::size_t>(count(0), 65535); i < n; ++i) print(last_printed_);
      }
      break;
    case 'c':
      if (param(0, 0) == 0) reply("\x1b[?62;22c");
      break;
    case 'd': {
      const std::int64_t base = modes_.origin ? static_cast<std::int64_t>(top_) : 0;
      move_cursor(base + static_cast<std::int64_t>(count(0)) - 1, col);
      break;
    }
    case 'g':
      if (param(0, 0) == 0)
        tabs_[cur_col_] = false;
      else if (param(0, 0) == 3)
        tabs_.assign(cols_, false);
      break;
    case 'h':
    case 'l':
      for (std::size_t i = 0; i < std::max<std::size_t>(nparams_, 1); ++i)
        set_mode(param(i, 0), false, final == 'h');
      break;
    case 'm':
      sgr();
      break;
    case 'n':
      if (param(0, 0) == 5) {
        reply("\x1b[0n");
      } else if (param(0, 0) == 6) {
        const std::size_t r = modes_.origin ? cur_row_ - top_ : cur_row_;
        reply("\x1b[" + std::to_string(r + 1) + ";" + std::to_string(cur_col_ + 1) + "R");
      }
      break;
    case 'r': {
      const auto t = static_cast<std::size_t>(std::max(param(0, 1), 1) - 1);
      // The bottom margin defaults to the last row and is cut to the screen. "5;10" gives rows 4
      // to 9 counted from 0. A region of fewer than two rows is ignored, as is one that ends
      // before it starts.
      const std::size_t b = param(1, 0) <= 0
                                ? rows_ - 1
                                : std::min<std::size_t>(static_cast<std::size_t>(param(1, 0)), rows_) - 1;
      if (t < b) {
        top_ = t;
        bottom_ = b;
        move_cursor(modes_.origin ? static_cast<std::int64_t>(top_) : 0, 0);
      }
      break;
    }
    case 's':
      save_cursor();
      break;
    case 'u':
      restore_cursor();
      break;
    case 't':
      if (param(0, 0) == 14) {
        // The emulator knows cells, not pixels, so this question is passed on as an event;
        // text_area_reply builds the matching answer.
        events_.push_back(TermEvent{TermEvent::Kind::TextAreaPixels, {}});
      } else if (param(0, 0) == 18) {
        reply("\x1b[8;" + std::to_string(rows_) + ";" + std::to_string(cols_) + "t");
      }
      break;
    default:
      break;
  }
}

void TerminalEmulator::set_mode(int mode, bool priv, bool on) {
  // Without the private marker just two modes are known: 4 for insert and 20 for line feeds that
  // also return to the first column.
  if (!priv) {
    if (mode == 4)
      modes_.insert = on;
    else if (mode == 20)
      modes_.linefeed_newline = on;
    return;
  }
  switch (mode) {
    case 1:
      modes_.app_cursor = on;
      break;
    case 5:
      modes_.reverse_video = on;
      break;
    case 6:
      modes_.origin = on;
      // Changing origin mode moves the cursor home. The flag is set first because move_cursor
      // clamps by it.
      move_cursor(on ? static_cast<std::int64_t>(top_) : 0, 0);
      break;
    case 7:
      modes_.autowrap = on;
      if (!on) pending_wrap_ = false;
      break;
    case 25:
      modes_.show_cursor = on;
      break;
    case 9:
    case 1000:
      modes_.mouse_click = on;
      break;
    case 1002:
      modes_.mouse_drag = on;
      break;
    case 1003:
      modes_.mouse_motion = on;
      break;
    case 1004:
      modes_.focus_reporting = on;
      break;
    case 1005:
      modes_.mouse_utf8 = on;
      break;
    case 1006:
      modes_.mouse_sgr = on;
      break;
    case 1007:
      modes_.alternate_scroll = on;
      break;
    case 47:
      set_alt_screen(on, false, false);
      break;
    case 1047:
      // This variant wipes the alternate screen on leaving, and so before the switch back. Mode
      // 1049 clears on entry instead and also saves the cursor.
      if (!on && on_alt_) {
        for (TermRow& r : alt_) r = TermRow{std::vector<Cell>(cols_, blank_cell()), false};
      }
      set_alt_screen(on, false, false);
      break;
    case 1048:
      if (on)
        save_cursor();
      else
        restore_cursor();
      break;
    case 1049:
      set_alt_screen(on, true, true);
      break;
    case 2004:
      modes_.bracketed_paste = on;
      break;
    case 2026:
      // process checks this flag after each sequence, and feed holds back the bytes that follow.
      modes_.sync_update = on;
      break;
    default:
      break;
  }
  // Copies the state into the public modes; the branch above can return early because it does not
  // switch screens.
  modes_.alt_screen = on_alt_;
}

// Reads an extended colour starting at parameter i (after 38/48/58); returns
// the index of the last parameter used.
std::size_t TerminalEmulator::sgr_extended(std::size_t i, TermColor& out) const {
  // Nothing follows the 38, 48 or 58, so just that parameter is used up and the colour stays.
  if (i + 1 >= nparams_) return i;
  const bool colon = sub_[i + 1];
  const int kind = param(i + 1, 0);
  if (kind == 5 && i + 2 < nparams_) {
    out = TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(std::clamp(param(i + 2, 0), 0, 255))};
    return i + 2;
  }
  if (kind == 2) {
    // Colon form may carry a colour space id first: 38:2:<cs>:r:g:b.
    std::size_t first = i + 2;
    if (colon) {
      std::size_t subs = 0;
      for (std::size_t k = i + 2; k < nparams_ && sub_[k]; ++k) ++subs;
      // Four or more values after the kind mean that a colour space comes first. 38:2::10:20:30
      // has an empty value and three levels, so red is at i + 3; 38:2:10:20:30 has three values
      // and red at i + 2.
      if (subs >= 4) first = i + 3;
    }
    // With too few levels the rest is consumed, so that the numbers are not taken for attributes
    // of their own.
    if (first + 2 >= nparams_) return nparams_ - 1;
    const auto level = [this](std::size_t k) {
      return static_cast<std::uint8_t>(std::clamp(param(k, 0), 0, 255));
    };
    out = TermColor{TermColor::Kind::Rgb, 0, level(first), level(first + 1), level(first + 2)};
    return first + 2;
  }
  return i + 1;
}

void TerminalEmulator::sgr(bool subs) {
  // An empty parameter list means a full reset, the same as a single 0.
  if (nparams_ == 0) {
    pen_ = CellStyle{};
    pen_changed();
    return;
  }
  // The attributes that set one flag, by number. A busy program mixes them
  // at random, and a jump through the switch below for each would mostly
  // land somewhere the processor did not guess.
  static constexpr bool CellStyle::*kFlagOn[10] = {
      nullptr,           &CellStyle::bold,  &CellStyle::dim,     &CellStyle::italic, nullptr,
      &CellStyle::blink, &CellStyle::blink, &CellStyle::inverse, &CellStyle::hidden, &CellStyle::strike};
  for (std::size_t i = 0; i < nparams_; ++i) {
    const int p = param(i, 0);
    if (p == 38 || p == 48) {
      TermColor& colour = p == 38 ? pen_.fg : pen_.bg;
      // Example: in "1;38;5;208" the first parameter sets bold, then this branch stores palette
      // entry 208 and moves `i` to the last parameter, which ends the loop.
      if (i + 2 < nparams_ && params_[i + 1] == 5) {
        // A palette colour, by far the most common extended one.
        colour =
            TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(std::min(param(i + 2, 0), 255))};
        i += 2;
      } else {
        // The index comes back on the last parameter used, and the loop's increment moves past it.
        i = sgr_extended(i, colour);
      }
    } else if (p > 0 && p < 10 && p != 4) {
      pen_.*kFlagOn[p] = true;
    } else {
      sgr_other(p, i);
    }
    // Sub-parameters that nobody consumed belong to the same attribute.
    while (subs && i + 1 < nparams_ && sub_[i + 1]) ++i;
  }
  // Called once after the whole list, so intermediate pens do not have to be looked up.
  pen_changed();
}

// The attributes `sgr` does not take on the spot; `i` is the index of the
// parameter holding `p`, moved past any parameters it uses.
void TerminalEmulator::sgr_other(int p, std::size_t& i) {
  switch (p) {
    case 0:
      pen_ = CellStyle{};
      break;
    case 4:
      if (i + 1 < nparams_ && sub_[i + 1]) {
        // The colon form picks the kind of underline: 4:3 selects value 3. A number above 5 falls
        // back to a single line.
        const int kind = param(++i, 1);
        pen_.underline = kind >= 0 && kind <= 5 ? static_cast<Underline>(kind) : Underline::Single;
      } else {
        pen_.underline = Underline::Single;
      }
      break;
    case 21:
      pen_.underline = Underline::Double;
      break;
    case 22:
      // One code switches off both weights; there is no separate one for either.
      pen_.bold = pen_.dim = false;
      break;
    case 23:
      pen_.italic = false;
      break;
    case 24:
      pen_.underline = Underline::None;
      break;
    case 25:
      pen_.blink = false;
      break;
    case 27:
      pen_.inverse = false;
      break;
    case 28:
      pen_.hidden = false;
      break;
    case 29:
      pen_.strike = false;
      break;
    case 39:
      pen_.fg = TermColor{};
      break;
    case 49:
      pen_.bg = TermColor{};
      break;
    case 58:
      i = sgr_extended(i, pen_.underline_color);
      break;
    case 59:
      pen_.underline_color = TermColor{};
      break;
    default:
      // The plain ranges map to palette entries 0 to 7 and the bright ones to 8 to 15, so 94 gives
      // 12.
      if (p >= 30 && p <= 37)
        pen_.fg = TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(p - 30)};
      else if (p >= 40 && p <= 47)
        pen_.bg = TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(p - 40)};
      else if (p >= 90 && p <= 97)
        pen_.fg = TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(p - 90 + 8)};
      else if (p >= 100 && p <= 107)
        pen_.bg = TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(p - 100 + 8)};
      break;
  }
}

// Erased cells take the pen's background and none of its other attributes. The style lookup is
// skipped when the current blank already has that background.
void TerminalEmulator::refresh_blank() {
  blank_dirty_ = false;
  if (style(blank_id_).bg == pen_.bg) return;
  CellStyle blank;
  blank.bg = pen_.bg;
  blank_id_ = intern(blank);
}

TerminalEmulator::StyleKey TerminalEmulator::style_key(const CellStyle& s) {
  // Ten bits of attributes. The underline kind takes three of them, bits 3 to 5, which is why
  // blink starts at 64.
  const std::uint64_t flags = (s.bold ? 1u : 0u) | (s.dim ? 2u : 0u) | (s.italic ? 4u : 0u) |
                              (static_cast<std::uint64_t>(s.underline) << 3) | (s.blink ? 64u : 0u) |
                              (s.inverse ? 128u : 0u) | (s.hidden ? 256u : 0u) | (s.strike ? 512u : 0u);
  const std::uint64_t bg = color_bits(s.bg);
  // Packs 112 bits without overlap: foreground in the low word's bits 0-33, background in bits
  // 34-63 with its top four bits in the high word, then the underline colour from bit 4 and the
  // flags from bit 38. Equal keys therefore mean equal styles, and no further comparison is
  // needed.
  return StyleKey{color_bits(s.fg) | (bg << 34),
                  (bg >> 30) | (color_bits(s.underline_color) << 4) | (flags << 38)};
}

// Linear probing for the first free slot. It ends only if one exists, which intern ensures by
// doubling the table once it is more than half full. The key must not be in the table yet.
void TerminalEmulator::index_style(const StyleKey& key, std::uint32_t id) {
  const std::size_t mask = style_slots_.size() - 1;
  for (std::size_t at = style_hash(key.lo, key.hi) & mask;; at = (at + 1) & mask) {
    StyleSlot& slot = style_slots_[at];
    if (slot.id == kNoStyleId) {
      slot = StyleSlot{key, id};
      return;
    }
  }
}

namespace {

// This bit marks an id that carries the style in its own bits; without it the id is an index into
// `styles_`.
constexpr std::uint32_t kPackedStyle = 0x8000'0000u;

// Lies outside the range 0 to 256 that packed colours use, so it cannot be taken for one.
constexpr std::uint32_t kUnpackedColor = 0x200;

// A default or palette colour as 0 or 1 + index; `kUnpackedColor` for others.
std::uint32_t packed_color(const TermColor& c) {
  if ((c.r | c.g | c.b) != 0) return kUnpackedColor;
  if (c.kind == TermColor::Kind::Indexed) return 1u + c.index;
  // Colours that would not come back unchanged from unpacked_color are refused, such as black
  // given as RGB.
  return c.kind == TermColor::Kind::Default && c.index == 0 ? 0 : kUnpackedColor;
}

TermColor unpacked_color(std::uint32_t bits) {
  if (bits == 0) return TermColor{};
  return TermColor{TermColor::Kind::Indexed, static_cast<std::uint8_t>(bits - 1)};
}

}  // namespace

std::uint32_t TerminalEmulator::packed_style_id(const CellStyle& s) {
  if (s.underline_color != TermColor{}) return kNoStyleId;
  const std::uint32_t fg = packed_color(s.fg);
  const std::uint32_t bg = packed_color(s.bg);
  if (fg == kUnpackedColor || bg == kUnpackedColor) return kNoStyleId;
  const std::uint32_t flags = (s.bold ? 1u : 0u) | (s.dim ? 2u : 0u) | (s.italic ? 4u : 0u) |
                              (static_cast<std::uint32_t>(s.underline) << 3) | (s.blink ? 64u : 0u) |
                              (s.inverse ? 128u : 0u) | (s.hidden ? 256u : 0u) | (s.strike ? 512u : 0u);
  // Foreground in bits 0-8, background in 9-17, flags from 18. Bold with foreground entry 1 has fg
  // 2 and flags 1, which gives 0x80040002.
  const std::uint32_t bits = fg | (bg << 9) | (flags << 18);
  // The plain style keeps id 0.
  return bits == 0 ? 0 : kPackedStyle | bits;
}

// Returned by value, because a packed id has no stored style to refer to.
CellStyle TerminalEmulator::style(std::uint32_t id) const {
  if ((id & kPackedStyle) == 0) return styles_[id];
  CellStyle s;
  s.fg = unpacked_color(id & 0x1FF);
  s.bg = unpacked_color((id >> 9) & 0x1FF);
  // The marker bit is still present here, as bit 13, above the ten flag bits tested below.
  const std::uint32_t flags = id >> 18;
  s.bold = (flags & 1) != 0;
  s.dim = (flags & 2) != 0;
  s.italic = (flags & 4) != 0;
  s.underline = static_cast<Underline>((flags >> 3) & 7);
  s.blink = (flags & 64) != 0;
  s.inverse = (flags & 128) != 0;
  s.hidden = (flags & 256) != 0;
  s.strike = (flags & 512) != 0;
  return s;
}

std::uint32_t TerminalEmulator::intern(const CellStyle& style) {
  // Returned as a plain word: an optional here came back through memory in
  // pieces, which stalled every character written with a new pen.
  if (const std::uint32_t packed = packed_style_id(style); packed != kNoStyleId) return packed;
  const StyleKey key = style_key(style);
  const std::size_t mask = style_slots_.size() - 1;
  for (std::size_t at = style_hash(key.lo, key.hi) & mask;; at = (at + 1) & mask) {
    const StyleSlot& slot = style_slots_[at];
    // Slots are not freed one by one, only rebuilt together, so reaching an empty one proves that
    // the style is new.
    if (slot.id == kNoStyleId) break;
    if (slot.key == key) return slot.id;
  }
  // Has to run before the new id is taken, since it renumbers the styles and shortens the list.
  if (styles_.size() >= style_limit_) compact_styles();
  const auto id = static_cast<std::uint32_t>(styles_.size());
  styles_.push_back(style);
  if (styles_.size() * 2 > style_slots_.size()) {
    reindex_styles(style_slots_.size() * 2);
  } else {
    // Probes again instead of reusing the position found above, because compaction may have
    // rebuilt the table.
    index_style(key, id);
  }
  return id;
}

// `slots` must be a power of two and larger than the number of styles, or probing fails.
void TerminalEmulator::reindex_styles(std::size_t slots) {
  style_slots_.assign(slots, StyleSlot{});
  for (std::uint32_t id = 0; id < styles_.size(); ++id) index_style(style_key(styles_[id]), id);
}

void TerminalEmulator::compact_styles() {
  // Keeps the styles that cells still use, so a program that never repeats
  // a colour cannot grow the table without bound.
  constexpr auto kUnused = std::numeric_limits<std::uint32_t>::max();
  // Maps old ids to new ones; styles get their new number when the first cell using them is met.
  std::vector<std::uint32_t> remap(styles_.size(), kUnused);
  std::vector<CellStyle> kept{CellStyle{}};
  remap[0] = 0;
  const auto keep = [&](std::uint32_t id) {
    // Packed ids hold no index, so they stay valid as they are.
    if ((id & kPackedStyle) != 0) return id;
    if (remap[id] == kUnused) {
      remap[id] = static_cast<std::uint32_t>(kept.size());
      kept.push_back(styles_[id]);
    }
    return remap[id];
  };
  for (std::vector<TermRow>* rows : {&ring_, &alt_}) {
    for (TermRow& row : *rows) {
      for (Cell& cell : row.cells) cell.style = keep(cell.style);
      // The cells that resize set aside hold ids too and can return to the screen.
      for (Cell& cell : row.beyond) cell.style = keep(cell.style);
    }
  }
  // The cached pen and blank ids are renumbered like those in the cells. Any new place that stores
  // a style id has to be added here, or it would point at another style afterwards.
  pen_id_ = keep(pen_id_);
  blank_id_ = keep(blank_id_);
  styles_ = std::move(kept);
  // Looks for the smallest power of two from 1024 up that leaves at least half the slots free.
  std::size_t slots = 1024;
  while (slots < styles_.size() * 2) slots *= 2;
  reindex_styles(slots);
  // When the grid itself holds most of them, room for as many again keeps
  // the next compaction far away.
  style_limit_ = std::max(kStyleTableLimit, styles_.size() * 2);
}

void TerminalEmulator::osc_dispatch() {
  const std::string_view text = osc_;
  const auto semi = text.find(';');
  const auto number = to_int(text.substr(0, semi));
  if (!number) return;
  const std::string_view rest = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
  std::vector<std::string_view> parts;
  // Splits at each semicolon and keeps empty parts: "4;1;#fff" gives "1" and "#fff", and "104;"
  // gives one empty part, which the reset below accepts like no part at all.
  for (std::size_t pos = 0; semi != std::string_view::npos && pos <= rest.size();) {
    const auto next = rest.find(';', pos);
    parts.push_back(rest.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  switch (*number) {
    case 4:
      // Takes pairs of index and colour. An index out of range or a colour that does not parse
      // skips that pair and leaves the others in effect.
      for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const auto index = to_int(parts[i]);
        if (!index || *index < 0 || *index > 255) continue;
        if (auto rgb = parse_x_color(parts[i + 1])) colors_[static_cast<std::size_t>(*index)] = *rgb;
      }
      break;
    case 10:
    case 11:
    case 12:
      // Further values continue with the next colour: code 10 with two colours sets the slots of
      // 10 and 11. Nothing past 12 is touched.
      for (std::size_t i = 0; i < parts.size() && *number + static_cast<int>(i) <= 12; ++i) {
        if (auto rgb = parse_x_color(parts[i])) {
          colors_[kColorForeground + static_cast<std::size_t>(*number - 10) + i] = *rgb;
        }
      }
      break;
    case 104:
      if (parts.empty() || (parts.size() == 1 && parts[0].empty())) {
        // Without an index the 256 palette entries are reset together.
        for (std::size_t i = 0; i < 256; ++i) colors_[i].reset();
      } else {
        for (const auto part : parts) {
          if (const auto index = to_int(part); index && *index >= 0 && *index <= 255) {
            colors_[static_cast<std::size_t>(*index)].reset();
          }
        }
      }
      break;
    case 110:
    case 111:
    case 112:
      colors_[kColorForeground + static_cast<std::size_t>(*number - 110)].reset();
      break;
    default:
      // Titles, clipboard access and queries: no effect and no answer.
      break;
  }
}

// ---- size and view ---------------------------------------------------------

std::size_t TerminalEmulator::history_size() const { return on_alt_ ? 0 : history_; }

void TerminalEmulator::resize(std::size_t rows, std::size_t columns) {
  rows = std::max<std::size_t>(rows, 1);
  columns = std::max<std::size_t>(columns, 1);
  if (rows == rows_ && columns == cols_) return;
  // Straightens the ring so that the oldest row is first; the steps below insert and erase at its
  // ends and would otherwise hit the wrong rows.
  std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(start_), ring_.end());
  start_ = 0;
  const Cell plain{};
  // Cells past a narrower width are set aside rather than lost, so that
  // widening again (a panel dragged back) shows the line whole.
  const auto fit_columns = [&](TermRow& row) {
    if (columns < row.cells.size()) {
      const auto cut = row.cells.begin() + static_cast<std::ptrdiff_t>(columns);
      if (cut->spacer()) {
        // A wide character split by the edge is blanked; what followed it no
        // longer lines up.
        row.beyond.clear();
        row.cells.resize(columns);
        row.cells.back() = plain;
      } else {
        // The newly cut cells go in front of those cut earlier, which keeps the whole line in left
        // to right order. Going from 80 to 60 columns stores columns 60-79; widening to 70 takes
        // the first ten back.
        row.beyond.insert(row.beyond.begin(), cut, row.cells.end());
        row.cells.erase(cut, row.cells.end());
      }
    } else {
      const std::size_t back = std::min(columns - row.cells.size(), row.beyond.size());
      const auto taken = row.beyond.begin() + static_cast<std::ptrdiff_t>(back);
      row.cells.insert(row.cells.end(), row.beyond.begin(), taken);
      row.beyond.erase(row.beyond.begin(), taken);
      row.cells.resize(columns, plain);
    }
  };
  for (TermRow& row : ring_) fit_columns(row);
  for (TermRow& row : alt_) fit_columns(row);

  if (rows < rows_) {
    const std::size_t excess = rows_ - rows;
    // Keep the cursor on screen by moving the top lines into the history;
    // lines below the cursor go first.
    const std::size_t shift = !on_alt_ && cur_row_ >= rows ? cur_row_ - rows + 1 : 0;
    history_ += shift;
    ring_.erase(ring_.end() - static_cast<std::ptrdiff_t>(excess - shift), ring_.end());
    if (on_alt_) {
      const std::size_t alt_shift = cur_row_ >= rows ? cur_row_ - rows + 1 : 0;
      // The alternate screen has no history, so the rows above are discarded to keep the cursor
      // visible.
      alt_.erase(alt_.begin(), alt_.begin() + static_cast<std::ptrdiff_t>(alt_shift));
      alt_.resize(rows);
      cur_row_ -= alt_shift;
    } else {
      cur_row_ -= shift;
      alt_.resize(rows);
    }
  } else {
    const std::size_t extra = rows - rows_;
    // Growing brings history rows back at the top and moves the cursor down with its text; blank
    // rows fill only what the history cannot. From 24 to 30 rows with four history rows, four come
    // back and two are added.
    const std::size_t pull = on_alt_ ? 0 : std::min(extra, history_);
    history_ -= pull;
    cur_row_ += pull;
    ring_.resize(ring_.size() + extra - pull, TermRow{std::vector<Cell>(columns, plain), false});
    alt_.resize(rows, TermRow{std::vector<Cell>(columns, plain), false});
  }
  // Shrinking may have pushed more lines into the history than the limit allows; the oldest go
  // first.
  if (history_ > history_limit_) {
    ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(history_ - history_limit_));
    history_ = history_limit_;
  }
  rows_ = rows;
  cols_ = columns;
  tabs_.assign(cols_, false);
  for (std::size_t c = 8; c < cols_; c += 8) tabs_[c] = true;
  top_ = 0;
  bottom_ = rows_ - 1;
  cur_row_ = std::min(cur_row_, rows_ - 1);
  cur_col_ = std::min(cur_col_, cols_ - 1);
  pending_wrap_ = false;
  saved_primary_.row = std::min(saved_primary_.row, rows_ - 1);
  saved_primary_.col = std::min(saved_primary_.col, cols_ - 1);
  saved_alt_.row = std::min(saved_alt_.row, rows_ - 1);
  saved_alt_.col = std::min(saved_alt_.col, cols_ - 1);
  // Comes after the history has its final size, which bounds the offset.
  display_offset_ = std::min(display_offset_, history_size());
  selection_.reset();
}

const TermRow* TerminalEmulator::line(std::int64_t grid_line) const {
  if (grid_line >= static_cast<std::int64_t>(rows_)) return nullptr;
  if (grid_line >= 0) return &screen_row(static_cast<std::size_t>(grid_line));
  const std::size_t back = static_cast<std::size_t>(-grid_line);
  if (back > history_size()) return nullptr;
  return &ring_[(start_ + history_ - back) % ring_.size()];
}

// Dereferences without a check, so `screen_line` must be below the row count; the offset is kept
// within the history by its setters.
const TermRow& TerminalEmulator::view_line(std::size_t screen_line) const {
  return *line(static_cast<std::int64_t>(screen_line) - static_cast<std::int64_t>(display_offset_));
}

CursorShape TerminalEmulator::cursor_shape() const {
  if (!modes_.show_cursor) return CursorShape::Hidden;
  // The requested style distinguishes blinking from steady, the shape does not: 3 and 4 give the
  // same underline, 5 and 6 the same beam.
  switch (cursor_style_) {
    case 3:
    case 4:
      return CursorShape::Underline;
    case 5:
    case 6:
      return CursorShape::Beam;
    default:
      return CursorShape::Block;
  }
}

// Positive counts move the view towards older lines. The result is held between 0, the live
// screen, and the size of the history.
void TerminalEmulator::scroll_display(std::int64_t lines) {
  const auto history = static_cast<std::int64_t>(history_size());
  display_offset_ = static_cast<std::size_t>(
      std::clamp(static_cast<std::int64_t>(display_offset_) + lines, std::int64_t{0}, history));
}

void TerminalEmulator::clear_history() {
  // On the alternate screen the history belongs to the hidden primary one and is kept; the view
  // just returns to the bottom.
  if (on_alt_ || history_ == 0) {
    display_offset_ = 0;
    return;
  }
  std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(start_), ring_.end());
  // push_history_line appends new rows at the end while the history grows, which is right only
  // with the start at 0.
  start_ = 0;
  ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(history_));
  history_ = 0;
  display_offset_ = 0;
  selection_.reset();
}

// ---- text ------------------------------------------------------------------

std::u32string_view TerminalEmulator::combining(const Cell& cell) const {
  // The stored number is the position plus one, so 0 stands for no marks.
  if (cell.combining == 0 || cell.combining > combining_.size()) return {};
  return combining_[cell.combining - 1];
}

std::string TerminalEmulator::cell_text(const Cell& cell) const {
  std::string out;
  utf8_append(out, cell.ch);
  for (const char32_t c : combining(cell)) utf8_append(out, c);
  return out;
}

// `to` is inclusive and cut to the row. Right halves of wide characters are skipped, or each would
// add a space to the text.
std::string TerminalEmulator::row_text(const TermRow& row, std::size_t from, std::size_t to) const {
  std::string out;
  for (std::size_t c = from; c <= to && c < row.cells.size(); ++c) {
    const Cell& cell = row.cells[c];
    if (cell.spacer()) continue;
    if (cell.ch < 0x80 && cell.combining == 0)
      out += static_cast<char>(cell.ch);
    else
      out += cell_text(cell);
  }
  return out;
}

bool TerminalEmulator::word_char(const Cell& c) const {
  return kWordSeparators.find(c.ch) == std::u32string_view::npos;
}

// Requires a selection to be present. It is dropped only when both ends have left the history;
// with one end still inside, reading the selection clamps the other.
void TerminalEmulator::shift_selection(std::int64_t by) {
  selection_->anchor.line += by;
  selection_->end.line += by;
  if (selection_->anchor.line < -static_cast<std::int64_t>(history_size()) &&
      selection_->end.line < -static_cast<std::int64_t>(history_size())) {
    selection_.reset();
  }
}

void TerminalEmulator::start_selection(SelectionKind kind, GridPoint at) {
  selection_ = Selection{kind, at, at};
}

void TerminalEmulator::update_selection(GridPoint to) {
  if (selection_) selection_->end = to;
}

std::optional<std::string> TerminalEmulator::selection_text() const {
  if (!selection_) return std::nullopt;
  GridPoint a = selection_->anchor;
  GridPoint b = selection_->end;
  // Dragging upwards leaves the end before the anchor, so a sorted copy is used and the stored
  // selection keeps its direction.
  if (point_before(b, a)) std::swap(a, b);
  const auto top = -static_cast<std::int64_t>(history_size());
  const auto last = static_cast<std::int64_t>(rows_) - 1;
  a.line = std::clamp(a.line, top, last);
  b.line = std::clamp(b.line, top, last);
  std::string out;
  switch (selection_->kind) {
    case SelectionKind::Block: {
      // A block takes its columns from both ends regardless of which line they are on, so dragging
      // down and to the left works too.
      const std::size_t c0 = std::min(a.column, b.column);
      const std::size_t c1 = std::max(a.column, b.column);
      for (std::int64_t l = a.line; l <= b.line; ++l) {
        std::string text = row_text(*line(l), c0, c1);
        trim_trailing_blanks(text);
        out += text;
        if (l < b.line) out += '\n';
      }
      break;
    }
    case SelectionKind::Line:
      for (std::int64_t l = a.line; l <= b.line; ++l) {
        const TermRow& row = *line(l);
        std::string text = row_text(row, 0, cols_ - 1);
        // A wrapped row goes on in the next one: its trailing blanks are part of the text and no
        // line break is added.
        if (!row.wrapped || l == b.line) trim_trailing_blanks(text);
        out += text;
        if (!row.wrapped || l == b.line) out += '\n';
      }
      break;
    case SelectionKind::Simple:
    case SelectionKind::Word: {
      std::int64_t first_col = static_cast<std::int64_t>(a.column);
      std::int64_t last_col = static_cast<std::int64_t>(b.column);
      if (selection_->kind == SelectionKind::Word) {
        const TermRow& ra = *line(a.line);
        const TermRow& rb = *line(b.line);
        if (word_char(ra.cells[a.column])) {
          while (first_col > 0 && word_char(ra.cells[static_cast<std::size_t>(first_col - 1)])) --first_col;
        }
        if (word_char(rb.cells[b.column])) {
          while (last_col + 1 < static_cast<std::int64_t>(cols_) &&
                 word_char(rb.cells[static_cast<std::size_t>(last_col + 1)])) {
            ++last_col;
          }
        }
      } else {
        // A cell counts only if the selection covers its middle: from the right half of column 3
        // to the left half of column 5, just column 4 is taken.
        if (a.side == CellSide::Right) ++first_col;
        if (b.side == CellSide::Left) --last_col;
        if (a.line == b.line && last_col < first_col) return std::nullopt;
      }
      for (std::int64_t l = a.line; l <= b.line; ++l) {
        const TermRow& row = *line(l);
        const std::int64_t from = l == a.line ? first_col : 0;
        const std::int64_t to = l == b.line ? last_col : static_cast<std::int64_t>(cols_) - 1;
        // Happens when the selection starts behind the last column of its first line or ends ahead
        // of column 0. The line adds no text, but its line break still counts.
        if (to < from) {
          if (l < b.line && !row.wrapped) out += '\n';
          continue;
        }
        std::string text = row_text(row, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
        const bool to_end = to == static_cast<std::int64_t>(cols_) - 1;
        // Blanks are trimmed only when the selection runs to the edge, since blanks inside a
        // partial selection were chosen on purpose.
        if (to_end && !row.wrapped) trim_trailing_blanks(text);
        out += text;
        if (l < b.line && !row.wrapped) out += '\n';
      }
      break;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Gives the area to highlight, by the same ordering, clamping and word rules as selection_text. A
// change to one has to be made in the other, or the copied text would differ from what is shown.
std::optional<SelectionSpan> TerminalEmulator::selection_span() const {
  if (!selection_) return std::nullopt;
  GridPoint a = selection_->anchor;
  GridPoint b = selection_->end;
  if (point_before(b, a)) std::swap(a, b);
  const auto top = -static_cast<std::int64_t>(history_size());
  const auto last = static_cast<std::int64_t>(rows_) - 1;
  a.line = std::clamp(a.line, top, last);
  b.line = std::clamp(b.line, top, last);
  a.column = std::min(a.column, cols_ - 1);
  b.column = std::min(b.column, cols_ - 1);
  SelectionSpan span{a, b, false};
  switch (selection_->kind) {
    case SelectionKind::Block:
      span.block = true;
      span.first.column = std::min(a.column, b.column);
      span.last.column = std::max(a.column, b.column);
      return span;
    case SelectionKind::Line:
      span.first.column = 0;
      span.last.column = cols_ - 1;
      return span;
    case SelectionKind::Word: {
      const TermRow& ra = *line(a.line);
      const TermRow& rb = *line(b.line);
      if (word_char(ra.cells[a.column])) {
        while (span.first.column > 0 && word_char(ra.cells[span.first.column - 1])) --span.first.column;
      }
      if (word_char(rb.cells[b.column])) {
        while (span.last.column + 1 < cols_ && word_char(rb.cells[span.last.column + 1])) ++span.last.column;
      }
      return span;
    }
    case SelectionKind::Simple: {
      std::int64_t first_col = static_cast<std::int64_t>(a.column);
      std::int64_t last_col = static_cast<std::int64_t>(b.column);
      if (a.side == CellSide::Right) ++first_col;
      if (b.side == CellSide::Left) --last_col;
      if (a.line == b.line && last_col < first_col) return std::nullopt;
      // A start past a line's end begins on the next line; an end before a
      // line's start ends on the line above.
      if (first_col >= static_cast<std::int64_t>(cols_)) {
        ++span.first.line;
        first_col = 0;
      }
      if (last_col < 0) {
        --span.last.line;
        last_col = static_cast<std::int64_t>(cols_) - 1;
      }
      // A selection from the right half of the last column to the left half of column 0 on the
      // next line covers no cell: the start moves down, the end moves up, and they cross.
      if (span.last.line < span.first.line) return std::nullopt;
      span.first.column = static_cast<std::size_t>(first_col);
      span.last.column = static_cast<std::size_t>(last_col);
      return span;
    }
  }
  return std::nullopt;
}

// Reads the live screen, not the scrolled view. Blank lines at the end are dropped, those in
// between stay.
std::string TerminalEmulator::screen_text() const {
  std::string out;
  for (std::size_t r = 0; r < rows_; ++r) {
    std::string text = row_text(screen_row(r), 0, cols_ - 1);
    trim_trailing_blanks(text);
    out += text;
    out += '\n';
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Lists runs of cells that share a style id, as row:first-last with an inclusive end, such as
// "0:4-9 fg=1 bold". Runs in the plain style are left out.
std::string TerminalEmulator::style_dump() const {
  std::string out;
  for (std::size_t r = 0; r < rows_; ++r) {
    const TermRow& row = screen_row(r);
    for (std::size_t c = 0; c < cols_;) {
      const std::uint32_t id = row.cells[c].style;
      std::size_t e = c + 1;
      while (e < cols_ && row.cells[e].style == id) ++e;
      const CellStyle s = style(id);
      if (!(s == CellStyle{})) {
        out += std::to_string(r) + ":" + std::to_string(c) + "-" + std::to_string(e - 1);
        if (s.fg.kind != TermColor::Kind::Default) out += " fg=" + describe_color(s.fg);
        if (s.bg.kind != TermColor::Kind::Default) out += " bg=" + describe_color(s.bg);
        if (s.bold) out += " bold";
        if (s.dim) out += " dim";
        if (s.italic) out += " italic";
        if (s.underline != Underline::None)
          out += " underline=" + std::to_string(static_cast<int>(s.underline));
        if (s.underline_color.kind != TermColor::Kind::Default)
          out += " ul=" + describe_color(s.underline_color);
        if (s.blink) out += " blink";
        if (s.inverse) out += " inverse";
        if (s.hidden) out += " hidden";
        if (s.strike) out += " strike";
        out += '\n';
      }
      c = e;
    }
  }
  return out;
}

}  // namespace mossvane
