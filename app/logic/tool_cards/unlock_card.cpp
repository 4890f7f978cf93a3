/*
 * Scans for pairs of parentheses, takes the words before each as a group name and splits the
 * inside at commas. The results are views into the given text, which must outlive them.
 */
#include "tool_cards/unlock_card.hpp"

#include "base/utf8.hpp"

namespace mossvane {

namespace {

std::string_view drop_leading_and(std::string_view s) {
  while (s.starts_with("and ")) s.remove_prefix(4);
  return s;
}

}  // namespace

std::vector<UnlockedToolGroup> parse_unlocked_tools(std::string_view text) {
  std::vector<UnlockedToolGroup> out;
  std::string_view rest = text;
  while (true) {
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) break;
    const std::size_t close = rest.find(')', open + 1);
    if (close == std::string_view::npos) break;
    std::string_view name = trim_unicode(rest.substr(0, open));
    while (name.ends_with(',')) name.remove_suffix(1);
    name = drop_leading_and(name);
    if (const std::size_t cut = name.find_last_of(":,"); cut != std::string_view::npos)
      name = name.substr(cut + 1);
    // The cut can expose another "and": ", and MCP admin" becomes " and MCP admin", so trimming
    // and dropping run again.
    name = trim_unicode(drop_leading_and(trim_unicode(name)));
    UnlockedToolGroup group{name, {}};
    std::string_view inside = rest.substr(open + 1, close - open - 1);
    while (true) {
      const std::size_t comma = inside.find(',');
      // Without a comma, substr(0, npos) yields the whole remainder, the last tool.
      const std::string_view piece = trim_unicode(inside.substr(0, comma));
      if (!piece.empty()) group.tools.push_back(piece);
      if (comma == std::string_view::npos) break;
      inside.remove_prefix(comma + 1);
    }
    // Drops "empty ()" for its missing tools and ", (Orphan)" for its missing name.
    if (!group.name.empty() && !group.tools.empty()) out.push_back(std::move(group));
    rest = rest.substr(close + 1);
  }
  return out;
}

}  // namespace mossvane
