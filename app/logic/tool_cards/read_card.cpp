/*
 * Sorts the lines of a tool result into parts and derives a card's heading and link path from
 * them. parse_read_result makes one pass with a mode that starts at Normal and changes at a marker
 * line. parse_line_number decides what counts as a number in both the Normal and the Outline mode.
 * The heading and link functions split the stored symbol header again at kSymbolMark, so the
 * parser must store only headers that hold that mark.
 */
#include "tool_cards/read_card.hpp"

#include <string>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kSymbolMark = " \u2014 symbol ";

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    // An empty from would match without moving at forward, and the loop would not end.
    const std::size_t hit = from.empty() ? std::string_view::npos : text.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::optional<std::uint32_t> parse_line_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so n is below 2^32 before the next step and the 64-bit product
    // cannot overflow; 4294967295 passes, 4294967296 does not.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

ReadResultParts parse_read_result(std::string_view text) {
  enum class Mode { Normal, Outline, Recall };
  ReadResultParts out;
  Mode mode = Mode::Normal;
  bool after_numbers = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The "\r" goes only when a newline follows it; on an unterminated last line it stays in the
    // text.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    start = next;
    const std::string_view trimmed = trim_unicode(line);
    // The markers are tested before the mode, so they work in any mode; no line leads back to
    // Normal.
    if (trimmed.starts_with("Outline \u2014 read a section")) {
      mode = Mode::Outline;
      continue;
    }
    if (trimmed.starts_with("\u2014 Proactive recall:")) {
      mode = Mode::Recall;
      continue;
    }
    if (mode == Mode::Normal) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string_view::npos) {
        // A line without a number before its first tab is not lost: it falls through to the text
        // rules below.
        if (auto n = parse_line_number(trim_unicode(line.substr(0, tab)))) {
          out.numbered.push_back({*n, line.substr(tab + 1)});
          after_numbers = true;
          continue;
        }
      }
      if (trimmed.empty()) continue;
      // Once a numbered line has been seen, other non-blank text is a trailer, so a symbol header
      // is found only before the numbers.
      if (trimmed.starts_with("\u2026") || trimmed.starts_with("[showed") || after_numbers) {
        out.trailer.push_back(trimmed);
        continue;
      }
      // The first header wins; a second one goes to the preamble.
      if (!out.symbol_header && trimmed.find(kSymbolMark) != std::string_view::npos) {
        out.symbol_header = trimmed;
      } else {
        out.preamble.push_back(trimmed);
      }
    } else if (mode == Mode::Outline) {
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        if (auto n = parse_line_number(trim_unicode(line.substr(0, colon)))) {
          out.outline.push_back({*n, trim_unicode(line.substr(colon + 1))});
          continue;
        }
      }
      if (!trimmed.empty()) out.trailer.push_back(trimmed);
    } else if (trimmed.starts_with("- ")) {
      out.recall.push_back(trimmed.substr(2));
    }
  }
  return out;
}

ReadCardHeading read_card_heading(const ReadResultParts& parts, std::string_view tool) {
  ReadCardHeading h;
  if (parts.symbol_header) {
    const std::string_view header = *parts.symbol_header;
    const std::size_t at = header.find(kSymbolMark);
    std::string_view name = trim_unicode(header.substr(at + kSymbolMark.size()));
    while (name.starts_with('`')) name.remove_prefix(1);
    while (name.ends_with('`')) name.remove_suffix(1);
    h.title = std::string(name);
    h.subtitle = replace_all(replace_all(header.substr(0, at), " (", " \u00b7 "), ")", "");
    return h;
  }
  h.title = std::string(tool);
  if (!parts.numbered.empty()) h.subtitle = std::to_string(parts.numbered.size()) + " lines";
  return h;
}

std::optional<std::string_view> read_card_link_path(const ReadResultParts& parts) {
  if (!parts.symbol_header) return std::nullopt;
  std::string_view before = parts.symbol_header->substr(0, parts.symbol_header->find(kSymbolMark));
  before = trim_unicode(before.substr(0, before.find(':')));
  if (before.empty()) return std::nullopt;
  return before;
}

std::string_view read_trailer_shown(std::string_view line) {
  while (!line.empty() && (line.front() == '[' || line.front() == ']')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '[' || line.back() == ']')) line.remove_suffix(1);
  return line;
}

}  // namespace mossvane
