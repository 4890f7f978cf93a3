/*
 * Reads a mission claim as a heading line followed by facts and then free notes. The heading is
 * peeled from the outside in: hashes, the word Mission, a bracketed tag at the end, then id and
 * title. Later lines are facts until one does not fit, and everything after that is notes.
 */
#include "tool_cards/mission_card.hpp"

#include "base/utf8.hpp"

namespace mossvane {

namespace {

bool is_mission_id(std::string_view s) {
  return s.size() >= 4 && (s.starts_with("qst_") || s.starts_with("mis_"));
}

}  // namespace

MissionClaimSummary parse_mission_claim(std::string_view text) {
  MissionClaimSummary out;
  std::vector<std::string_view> lines;
  const std::string_view body = trim_unicode(text);
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
    if (end == std::string_view::npos) end = body.size();
    lines.push_back(trim_unicode(body.substr(start, end - start)));
    start = next;
  }
  std::string_view first = lines.empty() ? std::string_view() : lines.front();
  while (first.starts_with('#')) first.remove_prefix(1);
  first = trim_unicode(first);
  if (first.starts_with("Mission ") || first.starts_with("mission ")) first.remove_prefix(8);
  std::string_view rest = first;
  // A bracket at position 0 is left alone, so a line that is only "[x]" becomes the title.
  if (const std::size_t open = first.rfind('[');
      open != std::string_view::npos && open > 0 && first.ends_with(']')) {
    const std::string_view tag = trim_unicode(first.substr(open + 1, first.size() - open - 2));
    if (!tag.empty()) out.tag = std::string(tag);
    rest = trim_unicode_end(first.substr(0, open));
  }
  std::size_t sep = rest.find(" \u2014 ");
  // Lengths are in bytes: the dash takes three in UTF-8, plus two spaces.
  std::size_t sep_len = 5;
  if (sep == std::string_view::npos) {
    sep = rest.find(" - ");
    sep_len = 3;
  }
  if (sep != std::string_view::npos) {
    const std::string_view before = trim_unicode(rest.substr(0, sep));
    if (before.size() > 3 && is_mission_id(before)) out.mission_id = std::string(before);
    out.title = std::string(trim_unicode(rest.substr(sep + sep_len)));
  } else if (is_mission_id(rest)) {
    out.mission_id = std::string(rest);
  } else {
    out.title = std::string(rest);
  }
  if (out.title.empty()) out.title = "Mission claimed";
  bool facts = true;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (facts) {
      if (line.empty()) continue;
      std::string_view l = line;
      for (std::string_view bullet : {"- ", "* ", "\u2022 ", "\u00b7 "}) {
        if (l.starts_with(bullet)) {
          l.remove_prefix(bullet.size());
          break;
        }
      }
      // Splits at the first colon, so a value may contain more of them.
      if (const std::size_t colon = l.find(':'); colon != std::string_view::npos) {
        const std::string_view key = trim_unicode(l.substr(0, colon));
        const std::string_view value = trim_unicode(l.substr(colon + 1));
        if (!key.empty() && !value.empty() && utf8_count(key) <= 24) {
          out.facts.emplace_back(std::string(key), std::string(value));
          continue;
        }
      }
      // One way only: later "key: value" lines stay in the notes, and blank lines are kept there.
      // This line goes in with its bullet.
      facts = false;
      out.notes = std::string(line);
      continue;
    }
    out.notes += '\n';
    out.notes += line;
  }
  return out;
}

}  // namespace mossvane
