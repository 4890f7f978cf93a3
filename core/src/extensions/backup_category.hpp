// The categories a workspace backup can hold, with the codes the backup and
// restore dialogs pass around. Pure; any thread; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mossvane {

enum class BackupCategory : std::uint8_t { Memory = 0, Skills = 1, Agents = 2, Artifacts = 3, Progress = 4 };

// "memory", "skills", "agents", "artifacts", "progress".
std::string_view to_string(BackupCategory category);

// The code of the category the text names exactly, or none.
std::optional<std::uint8_t> backup_category_code(std::string_view name);

}  // namespace mossvane
