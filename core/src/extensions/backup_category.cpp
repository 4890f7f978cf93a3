/*
 * Translates between category names, numeric codes, dialog labels and the brain-folder entries
 * each category covers. The tables are indexed by the enumerators' values, so their order must
 * follow the enum, and a new category needs an entry in each of them.
 */
#include "extensions/backup_category.hpp"

#include <array>

namespace mossvane {
namespace {

constexpr std::array<std::string_view, 5> kNames = {"memory", "skills", "agents", "artifacts", "progress"};

constexpr std::array<std::string_view, 5> kLabels = {"Memory", "Skills", "Agents", "Artifacts",
                                                    "Progress & missions"};

}  // namespace

// Codes 0 to 4 have a label; 5 and above give the empty text.
std::string_view backup_category_label(std::uint8_t code) { return code < kLabels.size() ? kLabels[code] : ""; }

// Returns a reference, so both the table and the empty list for unknown codes are static and stay
// valid after the call.
const std::vector<std::string_view>& backup_category_items(std::uint8_t code) {
  static const std::array<std::vector<std::string_view>, 5> items = {{
      // The tidy cadence travels with the memories it is about: without it
      // a restored brain would be tidied at once, as if never before.
      {"memories.json", "edges.json", "memory-use-events.jsonl", "credit-events.jsonl",
       "maintenance-state.json"},
      {"skills", "skills.json"},
      {"agents.json", "agent-classes.json", "agents", "avatars", "agent-notes.md"},
      {"artifacts", "artifacts.json"},
      {"achievements.json", "quests.json", "changes.jsonl", "run-telemetry.jsonl", "campaigns.json",
       "automations.json"},
  }};
  static const std::vector<std::string_view> none;
  return code < items.size() ? items[code] : none;
}

// Indexes without a range check: the value must be one of the enumerators.
std::string_view to_string(BackupCategory category) { return kNames[static_cast<std::size_t>(category)]; }

std::optional<std::uint8_t> backup_category_code(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> parse_backup_categories(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> out;
  for (const auto& name : names) {
    if (auto code = backup_category_code(name)) out.push_back(*code);
  }
  return out;
}

}  // namespace mossvane
