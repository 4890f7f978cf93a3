/*
 * Shapes stored conversation data into the short texts of a saved chat row.
 */
#include "main/workspace/saved_chats.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace mossvane {

std::string saved_chat_title(std::string_view first_user_prompt) {
  std::string text;
  for (char ch : first_user_prompt) {
    // Dropping it makes a "\r\n" break one space, not two.
    if (ch == '\r') continue;
    text += ch == '\n' ? ' ' : ch;
  }
  const std::string trimmed(trim_unicode(text));
  if (trimmed.empty()) return "(untitled conversation)";
  // 60 characters stay whole; 61 become 59 plus the ellipsis, so 60 is the most shown.
  if (utf8_count(trimmed) <= 60) return trimmed;
  return std::string(utf8_cut(trimmed, 59)) + "\xE2\x80\xA6";
}

std::string saved_chat_when(std::string_view updated_at) {
  // "2031-05-01T09:30:12Z" becomes "2031-05-01 09:30".
  std::string when(utf8_cut(updated_at, 16));
  if (const auto t = when.find('T'); t != std::string::npos) when[t] = ' ';
  return when;
}

std::string saved_chat_hover(const SessionSummary& summary, bool current_project) {
  return fmt::format("{} turns \xC2\xB7 {}{}", summary.turn_count, saved_chat_when(summary.updated_at),
                     current_project ? "" : " \xC2\xB7 switches to that project");
}

}  // namespace mossvane
