// The short texts the board shows for long record ids and for a mission's
// own reasoning effort. Ids of the brain are a prefix, "_" and a UUID; the
// narrow places that show them keep either the distinctive tail
// (`short_id_label`, the widgets' rule) or the prefix with the tail's start
// (`compact_id_label`).
//
// Pure functions; any thread. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "providers/model_catalog.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

// Trimmed; under 13 bytes unchanged; else "…" and the first 8 characters
// after the last "_" when at least 6 bytes follow it, else the first 8
// characters and "…".

// The part before the first "_", "_" and at most 6 characters after it;
// without "_", at most the first 10 characters. No ellipsis.
std::string compact_id_label(std::string_view id);

// "inherits app Run Settings", or "{label} · mission".
std::string effort_override_label(const std::optional<ReasoningEffort>& effort);
// "Auto", "None", "Minimal", "Light", "Medium", "High", "Extra High", "Ultra".
std::string_view effort_picker_label(ReasoningEffort effort);

}  // namespace mossvane
