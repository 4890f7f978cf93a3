// The Remember dialog's body inside the window's modal: kind, text, tags,
// the last error, Save and Cancel.
//
// Interface thread.
#pragma once

#include <filesystem>
#include <optional>

#include "memory/remember_form.hpp"

namespace mossvane {

void draw_remember_form(MemoryTabState& state, const MemoryTabJobs& jobs,
                        const std::optional<std::filesystem::path>& workspace);

}  // namespace mossvane
