/*
 * Splits web tool answers into views of the given text, which must outlive the results. Both
 * parsers share one line walker; the search parser also carries state from line to line, as the
 * last hit decides what an address or a plain line means.
 */
#include "tool_cards/web_card.hpp"

#include "base/utf8.hpp"

namespace mossvane {

namespace {

// Removes one "\r" per line and yields no empty line after a final newline.
template <typename F>
void for_each_web_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = next;
    f(line);
  }
}

}  // namespace

WebFetchSplit split_web_fetch(std::string_view text) {
  WebFetchSplit out;
  std::string_view body = text;
  if (text.starts_with("Fetched ")) {
    const std::size_t end = text.find('\n');
    // 8 is the length of "Fetched ". That prefix holds no newline, so end - 8 cannot wrap.
    out.url = trim_unicode(text.substr(8, end == std::string_view::npos ? std::string_view::npos : end - 8));
    body = end == std::string_view::npos ? std::string_view() : trim_unicode_start(text.substr(end + 1));
  }
  for_each_web_line(body, [&](std::string_view line) {
    if (!trim_unicode(line).empty()) out.body_lines.push_back(line);
  });
  return out;
}

SearchResultList parse_web_search(std::string_view text) {
  SearchResultList out;
  for_each_web_line(text, [&](std::string_view raw) {
    const std::string_view line = trim_unicode(raw);
    if (line.empty()) return;
    if (line.size() >= 19 && line.starts_with("Search results for ")) {
      std::string_view q = line.substr(19);
      while (q.ends_with(':')) q.remove_suffix(1);
      while (q.starts_with('"')) q.remove_prefix(1);
      while (q.ends_with('"')) q.remove_suffix(1);
      out.query = q;
      return;
    }
    // Only a hit still lacking its address takes one; an address before the first title is not
    // stored.
    if ((line.starts_with("http://") || line.starts_with("https://")) && !out.hits.empty() &&
        out.hits.back().url.empty()) {
      out.hits.back().url = line;
      return;
    }
    // Measured on the raw line, because trimming has already removed the indentation from line.
    const bool at_column_zero = raw.size() == trim_unicode_start(raw).size();
    if (const std::size_t dot = line.find(". "); at_column_zero && dot != std::string_view::npos) {
      bool digits = true;
      for (const char c : line.substr(0, dot)) digits = digits && c >= '0' && c <= '9';
      if (digits) {
        out.hits.push_back({line.substr(dot + 2), {}, std::nullopt});
        return;
      }
    }
    // A snippet needs an address before it, and the first such line is kept.
    if (!out.hits.empty() && !out.hits.back().url.empty() && !out.hits.back().snippet)
      out.hits.back().snippet = line;
  });
  return out;
}

}  // namespace mossvane
