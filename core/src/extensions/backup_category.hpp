// The categories a workspace backup can hold, with the codes the backup and
// restore dialogs pass around. Pure; any thread; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

enum class BackupCategory : std::uint8_t { Memory = 0, Skills = 1, Agents = 2, Artifacts = 3, Progress = 4 };

// "memory", "skills", "agents", "artifacts", "progress".
std::string_view to_string(BackupCategory category);

// "Memory", "Skills", "Agents", "Artifacts", "Progress & missions"; empty
// for an unknown code.
std::string_view backup_category_label(std::uint8_t code);

// The files and folders directly inside a brain folder that the category
// covers; none for an unknown code.
const std::vector<std::string_view>& backup_category_items(std::uint8_t code);

// The code of the category the text names exactly, or none.
std::optional<std::uint8_t> backup_category_code(std::string_view name);

// The category codes of the texts that name a backup category exactly,
// in order, duplicates kept; every other text is dropped.
std::vector<std::uint8_t> parse_backup_categories(const std::vector<std::string>& names);

}  // namespace mossvane
