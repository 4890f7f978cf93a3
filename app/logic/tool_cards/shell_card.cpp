/*
 * Decides from a parsed shell result whether its card starts open and which output lines its
 * collapsed form shows.
 */
#include "tool_cards/shell_card.hpp"

#include "base/utf8.hpp"

namespace mossvane {

bool shell_card_starts_open(const ShellResult& result) {
  return shell_failed(result) && result.lines.size() <= kShellOpenLimit;
}

std::vector<std::size_t> shell_tail_lines(const ShellResult& result) {
  std::vector<std::size_t> out;
  // Counts down from size, so i - 1 never wraps; inserting at the front restores output order.
  for (std::size_t i = result.lines.size(); i > 0 && out.size() < kShellTailLines; --i) {
    if (!trim_unicode(result.lines[i - 1].text).empty()) out.insert(out.begin(), i - 1);
  }
  return out;
}

}  // namespace mossvane
