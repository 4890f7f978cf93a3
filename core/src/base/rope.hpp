// A persistent rope of UTF-8 text: a B-tree whose leaves are chunks of at
// most about a kilobyte, each internal node keeping the byte, char and
// line-break counts of its children. Positions are char indices (Unicode
// scalar values). Lines end after LF, CR LF, a lone CR, VT, FF, NEL (U+0085),
// LS (U+2028) and PS (U+2029); a rope has one line more than it has breaks.
// A chunk never splits a character or a CR LF pair, so every line-break
// count is a plain sum of the chunks' counts.
//
// Copies are cheap: a copy shares every node, and an edit copies only the
// nodes on its path that another copy still holds. So a copy is an immutable
// snapshot that another thread may read while the owner keeps editing its
// own copy (the highlight and language-server threads read such snapshots).
//
// Threads: one Rope object is used by one thread at a time; distinct copies
// may be used by distinct threads at once. Nothing fails: indices are clamped
// to the text, and invalid UTF-8 handed in is repaired (U+FFFD) first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

namespace rope_detail {
struct Node;
}

class Rope {
 public:
  Rope();
  explicit Rope(std::string_view text);
  Rope(const Rope& other) noexcept;
  Rope(Rope&& other) noexcept;
  Rope& operator=(const Rope& other) noexcept;
  Rope& operator=(Rope&& other) noexcept;
  ~Rope();

  std::size_t len_bytes() const;
  std::size_t len_chars() const;
  // Line breaks + 1.
  std::size_t len_lines() const;

  // The line holding char `char_index` (clamped to the length). A char right
  // after a break starts the next line; the LF of a CR LF belongs to the
  // CR's line.
  std::size_t char_to_line(std::size_t char_index) const;
  // The char index where `line` starts; the length for lines past the last.
  std::size_t line_to_char(std::size_t line) const;
  std::size_t char_to_byte(std::size_t char_index) const;
  // The char at `char_index`, or 0 past the end.
  char32_t char_at(std::size_t char_index) const;

  // The text of chars [start, end) (both clamped).
  std::string slice(std::size_t start, std::size_t end) const;
  // The text of `line` including its line ending; empty past the last line.
  std::string line(std::size_t line) const;
  std::string to_string() const;

  // The lines of `after` that may differ from the same lines of `before`,
  // as [first, last] ranges in order, when both have as many lines and every
  // line outside the ranges is the same in both; none when lines moved (a
  // change added breaks and another took them away) or more than `limit`
  // ranges would be needed. Found from the nodes the two copies share, so
  // a change of one line in a long text costs a walk down to it.
  struct LineRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const LineRange&) const = default;
  };
  static std::optional<std::vector<LineRange>> changed_lines(const Rope& before, const Rope& after,
                                                             std::size_t limit = 64);

  void insert(std::size_t char_index, std::string_view text);
  void remove(std::size_t start, std::size_t end);

  // Calls `visit(std::string_view chunk)` for each chunk in order, starting
  // with the chunk that holds byte `from_byte` (the first chunk is cut to
  // start there); stops early when `visit` returns false.
  template <class F>
  void for_each_chunk(F&& visit, std::size_t from_byte = 0) const;

 private:
  using ChunkVisitor = bool (*)(void* context, std::string_view chunk);
  void visit_chunks(std::size_t from_byte, ChunkVisitor visitor, void* context) const;
  void insert_raw(std::size_t char_index, std::string_view text);
  void remove_raw(std::size_t start, std::size_t end);
  void heal_seam(std::size_t char_index);

  rope_detail::Node* root_ = nullptr;
};

template <class F>
void Rope::for_each_chunk(F&& visit, std::size_t from_byte) const {
  visit_chunks(
      from_byte,
      [](void* context, std::string_view chunk) -> bool { return (*static_cast<F*>(context))(chunk); },
      &visit);
}

// Counts of one piece of text, as the rope keeps them.
struct RopeTextCounts {
  std::size_t chars = 0;
  std::size_t breaks = 0;
};

// Chars and line breaks of a text as the rope counts them (a CR LF is one
// break). For texts of 32 bytes or more the char count runs a word at a time.
RopeTextCounts rope_text_counts(std::string_view text);

// True for a char that ends a line on its own (LF, VT, FF, CR, NEL, LS, PS).
constexpr bool is_line_break_char(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace mossvane
