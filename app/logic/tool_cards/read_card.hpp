// The parse of a Read, ReadSymbol or ReadExternal result: numbered file
// lines, notes about what was cut, the symbol header, the outline mode and
// the memories recalled for the file. The patch card reuses it.
//
// Any thread; pure, and every text is a slice of the result. Nothing
// fails: a line that fits no rule is a preamble or trailer line, or
// ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mossvane {

struct NumberedLine {
  std::uint32_t number = 0;
  std::string_view text;  // after the first tab, untrimmed
};

struct ReadResultParts {
  std::vector<NumberedLine> numbered;
  std::vector<std::string_view> trailer;
  std::vector<NumberedLine> outline;  // text trimmed
  std::vector<std::string_view> recall;
  std::vector<std::string_view> preamble;
  std::optional<std::string_view> symbol_header;
};
ReadResultParts parse_read_result(std::string_view text);

// A decimal number that fits in 32 bits, with an optional leading "+".
std::optional<std::uint32_t> parse_line_number(std::string_view text);

// The full card's heading: a symbol header gives the symbol's name and
// where it lies; otherwise the tool name and the line count.
struct ReadCardHeading {
  std::string title;
  std::optional<std::string> subtitle;
};
ReadCardHeading read_card_heading(const ReadResultParts& parts, std::string_view tool);
// The file a symbol header names, or none.
std::optional<std::string_view> read_card_link_path(const ReadResultParts& parts);
// A trailer line as shown: every leading and trailing "[" and "]" removed.
std::string_view read_trailer_shown(std::string_view line);

inline constexpr std::size_t kReadScrollFrom = 17;
inline constexpr std::size_t kReadOutlineRows = 12;
inline constexpr std::size_t kReadRecallRows = 4;

}  // namespace mossvane
