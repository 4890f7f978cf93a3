/*
 * Cleans a notification's title and body once, then hands the same text to the Web Push hook and
 * the ntfy hook, skipping an empty one.
 */
#include "run/phone_notify.hpp"

#include "base/redact.hpp"

namespace mossvane {

std::string notification_title(std::string_view title) {
  std::string shown = redact_secrets(title);
  // Characters are replaced one for one, so "\r\n" becomes two spaces. The body skips this step
  // and keeps its line breaks.
  for (char& c : shown) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return shown;
}

void send_phone_notification(const PhoneNotifyHandles& handles, PhoneNotificationKind kind,
                             std::string_view title, std::string_view body, bool inline_send) {
  const std::string shown_title = notification_title(title);
  const std::string shown_body = redact_secrets(body);
  if (auto push = hook_copy(handles.push)) push(kind, shown_title, shown_body, inline_send);
  if (auto topic = hook_copy(handles.topic)) topic(kind, shown_title, shown_body, inline_send);
}

void notify_phone_status(const PhoneNotifyHandles& handles, PhoneNotificationKind kind,
                         std::string_view title, std::string_view body) {
  send_phone_notification(handles, kind, title, body, false);
}

}  // namespace mossvane
