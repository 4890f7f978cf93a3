/*
 * Maps written permission names to modes and modes to labels. The text is trimmed and lowered,
 * then compared whole, so " YOLO " gives Bypass and "plan b" gives none; each label reads back to
 * its own mode.
 */
#include "agent_panel/permission_names.hpp"

#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {

std::optional<PermissionMode> permission_mode_from_text(std::string_view text) {
  const std::string name = ascii_lowered(trim_unicode(text));
  if (name == "plan") return PermissionMode::Plan;
  for (std::string_view n : {"auto", "acceptedits", "accept edits", "accept-edits"}) {
    if (name == n) return PermissionMode::AcceptEdits;
  }
  for (std::string_view n :
       {"yolo", "bypass", "fullaccess", "full access", "full-access", "bypass permissions"}) {
    if (name == n) return PermissionMode::Bypass;
  }
  return std::nullopt;
}

std::string permission_mode_label(PermissionMode mode) {
  switch (mode) {
    case PermissionMode::Plan:
      return "Plan";
    case PermissionMode::AcceptEdits:
      return "Accept edits";
    case PermissionMode::Bypass:
      return "Full access";
  }
  // Reached by a value outside the enumerators, such as one cast from a number.
  return "Accept edits";
}

}  // namespace mossvane
