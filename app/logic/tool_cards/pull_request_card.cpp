/*
 * Makes one pass over the text, cutting a line off the front of rest each round; the titled flag
 * decides whether a line is the title or a possible field.
 */
#include "tool_cards/pull_request_card.hpp"

#include "base/utf8.hpp"

namespace mossvane {

PullRequestFields parse_pull_request(std::string_view text) {
  PullRequestFields pr;
  bool titled = false;
  std::string_view rest = text;
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trim_unicode(line);
    if (!trimmed.empty()) {
      if (!titled) {
        // The title may hold ": " itself ("PR #12: Add export").
        pr.title = trimmed;
        titled = true;
      } else if (const std::size_t at = line.find(": "); at != std::string_view::npos) {
        // Split at the first ": ", so a value may hold more of them; "12:30" has no space after
        // its colon and is dropped.
        pr.fields.push_back({trim_unicode(line.substr(0, at)), trim_unicode(line.substr(at + 2))});
      }
    }
    // npos + 1 would wrap to 0 and the last line would be parsed forever.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return pr;
}

}  // namespace mossvane
