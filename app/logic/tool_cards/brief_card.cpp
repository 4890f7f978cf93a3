/*
 * Turns a brief's text into its subject and sections in one pass over the lines, then classifies
 * and splits the pieces on request. parse_prepare_brief carries its state in the growing result:
 * the last section added, and that section's last item, receive whatever follows. The item helpers
 * take a section title or an item from that result and can run in any order. The results are
 * views, so the parsed text must outlive them.
 */
#include "tool_cards/brief_card.hpp"

#include <charconv>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kBriefTitlePrefix = "Rodododad brief for:";

// "(N)" at the very end of a section title: the number and where the "("
// stands, or none.
std::optional<std::pair<std::uint64_t, std::size_t>> trailing_count(std::string_view rest) {
  if (!rest.ends_with(')')) return std::nullopt;
  const std::size_t open = rest.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  // For "Skills (+12)" the size is 12 and open is 7, so this takes the 3 bytes from 8, "+12"; the
  // final ")" checked above keeps the length from wrapping.
  std::string_view digits = rest.substr(open + 1, rest.size() - open - 2);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for 64 bits gives an error here, and the caller then keeps the parentheses
  // in the title.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{n, open};
}

// Lowers only the text, so word must already be in lower case.
bool contains_lowered(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < word.size() && same; ++j) {
      char c = text[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == word[j];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

PrepareBrief parse_prepare_brief(std::string_view text) {
  PrepareBrief brief;
  std::string_view rest = text;
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Trimming the end before the prefix tests turns a bare "## " into "##", which opens no
    // section.
    line = trim_unicode_end(line);
    if (line.starts_with("# ")) {
      std::string_view subject = line.substr(2);
      if (subject.starts_with(kBriefTitlePrefix)) subject.remove_prefix(kBriefTitlePrefix.size());
      brief.subject = trim_unicode(subject);
    } else if (line.starts_with("## ")) {
      const std::string_view head = line.substr(3);
      BriefSection section;
      if (const auto count = trailing_count(head)) {
        section.count = count->first;
        section.title = trim_unicode(head.substr(0, count->second));
      } else {
        section.title = trim_unicode(head);
      }
      brief.sections.push_back(std::move(section));
    } else if (!brief.sections.empty()) {
      BriefSection& section = brief.sections.back();
      const std::string_view body = trim_unicode(line);
      // A blank line does not close the item: text after it still continues that item.
      if (body.empty()) {
      } else if (body == "_none_") {
        section.none = true;
      } else if (body.starts_with("- ")) {
        section.items.push_back(BriefItem{body.substr(2), {}});
      } else if (!section.items.empty()) {
        section.items.back().continuation.push_back(body);
      }
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return brief;
}

BriefItemKind brief_item_kind(std::string_view section_title) {
  if (contains_lowered(section_title, "memor")) return BriefItemKind::Memory;
  if (contains_lowered(section_title, "skill")) return BriefItemKind::Skill;
  return BriefItemKind::Generic;
}

BriefSkill brief_skill(const BriefItem& item) {
  BriefSkill skill;
  // The first dash with a space on both sides splits; later ones stay in the description.
  constexpr std::string_view kSeparator = " \u2014 ";
  if (const std::size_t at = item.text.find(kSeparator); at != std::string_view::npos) {
    skill.name = trim_unicode(item.text.substr(0, at));
    skill.description = trim_unicode(item.text.substr(at + kSeparator.size()));
  } else {
    skill.name = trim_unicode(item.text);
  }
  for (std::string_view line : item.continuation)
    if (line.starts_with("RELEVANT to this task")) skill.relevant = true;
  return skill;
}

BriefEntry brief_entry(std::string_view item_text) {
  if (item_text.starts_with("**")) {
    // Searching from 2 skips the opening stars; "**** x" finds the close at 2, which gives an
    // empty name.
    const std::size_t close = item_text.find("**", 2);
    if (close != std::string_view::npos) {
      return BriefEntry{item_text.substr(2, close - 2), trim_unicode_start(item_text.substr(close + 2))};
    }
  }
  return BriefEntry{{}, item_text};
}

}  // namespace mossvane
