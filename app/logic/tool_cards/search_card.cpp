/*
 * Sorts the text of search tools into parts a card can list, and words their summaries. In the hit
 * path parse_search_hits comes first; its SearchHits goes to grep_form, which picks the form, and
 * to group_search_hits and the summary functions. classify_file_list and parse_repo_map are
 * separate parsers for texts that list paths instead of hits. Sorted lines are kept as views into
 * the input text, which must outlive the results.
 */
#include "tool_cards/search_card.hpp"

#include <optional>
#include <string>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_end_ws(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<SearchCardHit> hit_of(std::string_view line) {
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    std::size_t at = colon + 1;
    while (at < line.size() && is_digit(line[at])) ++at;
    if (at == colon + 1) continue;
    const std::string_view digits = line.substr(colon + 1, at - colon - 1);
    SearchCardHit hit;
    std::string_view rest = line.substr(at);
    if (rest.starts_with(" [def]")) {
      hit.is_definition = true;
      rest.remove_prefix(6);
    }
    if (rest.starts_with(':')) {
      hit.colon_after_number = true;
      rest.remove_prefix(1);
    } else if (!rest.empty() && rest.front() != ' ') {
      continue;
    }
    std::uint64_t n = 0;
    bool overflow = false;
    for (const char c : digits) {
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      if (n > 0xFFFFFFFFull) {
        overflow = true;
        break;
      }
    }
    // Too large a number rules out this colon only; the next one is still tried.
    if (overflow) continue;
    hit.path = line.substr(0, colon);
    hit.line = static_cast<std::uint32_t>(n);
    // Only the end is trimmed; leading spaces stay in the text.
    hit.text = trim_end_ws(rest);
    return hit;
  }
  return std::nullopt;
}

}  // namespace

SearchHits parse_search_hits(std::string_view text) {
  SearchHits out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = next;
    const std::string_view trimmed = trim_unicode(line);
    if (trimmed.empty()) continue;
    // Text before the first hit is preamble; text between hits or after them is trailer, as the
    // only test is whether a hit has been seen.
    if (auto hit = hit_of(line)) {
      out.hits.push_back(*hit);
    } else {
      (out.hits.empty() ? out.preamble : out.trailer).push_back(trimmed);
    }
  }
  return out;
}

// Only neighbours are grouped: hits in a, a, b, a give three groups. The groups point at the
// entries of hits, which must outlive them and not be changed meanwhile. Hits past the first
// kGroupedHits are left out.
std::vector<HitGroup> group_search_hits(const SearchHits& hits) {
  std::vector<HitGroup> groups;
  for (std::size_t i = 0; i < hits.hits.size() && i < kGroupedHits; ++i) {
    const SearchCardHit& h = hits.hits[i];
    if (groups.empty() || groups.back().path != h.path) groups.push_back({h.path, {}});
    groups.back().hits.push_back(&h);
  }
  return groups;
}

GrepForm grep_form(const SearchHits& hits, std::string_view text) {
  // Without a hit, a single "/" anywhere makes the text a file list; otherwise it is a message.
  if (hits.hits.empty())
    return text.find('/') != std::string_view::npos ? GrepForm::FileList : GrepForm::Message;
  // One hit with a colon after its number or with non-blank text settles the form as Hits; Counts
  // needs all of them bare, like "src/a.c:3".
  for (const SearchCardHit& h : hits.hits) {
    if (h.colon_after_number || !trim_unicode(h.text).empty()) return GrepForm::Hits;
  }
  return GrepForm::Counts;
}

std::string empty_card_note(const std::vector<std::string_view>& leading, std::string_view text) {
  // Without leading lines the note is the whole text, trimmed; with them, "a" and "b" become "a
  // b".
  if (leading.empty()) return std::string(trim_unicode(text));
  std::string message;
  for (std::string_view l : leading) {
    if (!message.empty()) message += ' ';
    message += l;
  }
  return message;
}

std::string grep_count_summary(const SearchHits& hits) {
  std::uint32_t total = 0;
  // In the Counts form the number after the path is a match count, held in line: "a.c:3" and
  // "b.c:4" give "7 matches in 2 files".
  for (const SearchCardHit& h : hits.hits) total += h.line;
  return std::to_string(total) + " matches in " + std::to_string(hits.hits.size()) + " files";
}

// The first number counts all hits, also those past kGroupedHits, while groups is the caller's own
// count.
std::string search_hits_summary(std::string_view tool, const SearchHits& hits, std::size_t groups) {
  return std::to_string(hits.hits.size()) + (tool == "Symbols" ? " symbols" : " hits") + " in " +
         std::to_string(groups) + (groups == 1 ? " file" : " files");
}

}  // namespace mossvane

namespace mossvane {

// A space inside the trimmed line is the only test: "src/a.c" is a path, "2 files found" a note.
FileListLines classify_file_list(std::string_view text) {
  FileListLines out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_unicode(text.substr(start, end - start));
    start = next;
    if (line.empty()) continue;
    (line.find(' ') != std::string_view::npos ? out.notes : out.paths).push_back(line);
  }
  return out;
}

}  // namespace mossvane

namespace mossvane {

RepoMapParse parse_repo_map(std::string_view text) {
  RepoMapParse out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = next;
    const std::string_view trimmed = trim_unicode(line);
    if (trimmed.empty()) continue;
    // line is not empty here because trimmed is not, so front() is valid. An indented line belongs
    // to the latest file, even when a trailing line stands between them; before the first file it
    // is dropped.
    if (line.front() == ' ' || line.front() == '\t') {
      if (!out.files.empty()) out.files.back().details.push_back(trimmed);
      continue;
    }
    // The colons are cut from a second view: "src/a.c:" is stored as "src/a.c", while a line that
    // fails the path test keeps its colon in leading or trailing.
    std::string_view path = trimmed;
    while (path.ends_with(':')) path.remove_suffix(1);
    if (path.find('/') != std::string_view::npos && path.find(' ') == std::string_view::npos) {
      out.files.push_back({path, {}});
    } else {
      (out.files.empty() ? out.leading : out.trailing).push_back(trimmed);
    }
  }
  return out;
}

}  // namespace mossvane
