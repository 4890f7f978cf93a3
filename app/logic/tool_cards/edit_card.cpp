/*
 * Cuts edit results into line slices and decides from their wording whether a patch card has
 * anything to show. The split and the recovery list share one line cutter, and the card choice
 * falls back on the read card's parser. Returned slices point into the caller's text, which must
 * outlive them.
 */
#include "tool_cards/edit_card.hpp"

#include "base/utf8.hpp"
#include "tool_cards/read_card.hpp"

namespace mossvane {

namespace {

std::vector<std::string_view> edit_lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Drops "\r" only before a "\n": "a\r\nb\r" gives "a" and "b\r".
    if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
    out.push_back(line);
    start = next;
  }
  return out;
}

}  // namespace

EditDiff split_edit_diff(std::string_view text) {
  EditDiff out;
  std::vector<std::string_view> lines = edit_lines_of(text);
  // Without lines, front() and begin() + 1 would be undefined.
  if (lines.empty()) return out;
  out.summary = lines.front();
  out.lines.assign(lines.begin() + 1, lines.end());
  return out;
}

Rgba diff_added_tint(bool dark) { return scale_color(rgb(96, 200, 120), dark ? 0.16f : 0.12f); }
Rgba diff_removed_tint(bool dark) { return scale_color(rgb(224, 112, 112), dark ? 0.18f : 0.13f); }

PatchCardChoice patch_card_choice(std::string_view text) {
  const std::string_view tested = trim_unicode_start(text);
  // Failure wording is tested first, so it wins even when the text also opens like a success.
  if (tested.starts_with("[error]") || tested.find("ApplyPatch REJECTED") != std::string_view::npos ||
      (tested.starts_with("MultiEdit:") && tested.find(" failed:") != std::string_view::npos)) {
    return PatchCardChoice::NothingChanged;
  }
  if (tested.starts_with("Patch applied: ") || tested.starts_with("MultiEdit: applied")) {
    return PatchCardChoice::Patch;
  }
  return parse_read_result(text).numbered.empty() ? PatchCardChoice::NothingChanged : PatchCardChoice::Patch;
}

std::vector<std::string_view> recovery_lines(std::string_view display) {
  std::vector<std::string_view> out;
  for (std::string_view line : edit_lines_of(display)) {
    // Removes the "\r" the cutter leaves on an unterminated last line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim_unicode(line).empty()) out.push_back(line);
  }
  return out;
}

}  // namespace mossvane
