// The permission-mode names agents and people write, as the panel reads
// them (the settings file keeps its own spellings).
//
// Any thread; pure. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace mossvane {

// Trimmed and in any case: "plan"; "auto", "acceptedits", "accept edits",
// "accept-edits"; "yolo", "bypass", "fullaccess", "full access",
// "full-access", "bypass permissions". None for anything else.
std::optional<PermissionMode> permission_mode_from_text(std::string_view text);

// The mode as people read it: "Plan", "Accept edits", "Full access".
std::string permission_mode_label(PermissionMode mode);

}  // namespace mossvane
