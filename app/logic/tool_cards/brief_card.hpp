// The parse of a MossvanePrepare brief: the task its title line names, and
// each "## " section with its optional "(N)" count, its "- " items and the
// lines that continue them; plus how a section's items are drawn (memory
// lines, skills or named entries) and the split of a skill or named item.
//
// Any thread; pure, slices of the result text. Nothing fails: a text
// without sections is drawn as one note.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mossvane {

inline constexpr std::size_t kBriefItemsShown = 8;
inline constexpr std::size_t kBriefSubjectLimit = 70;
inline constexpr std::size_t kBriefDescriptionLimit = 400;
inline constexpr std::size_t kBriefContinuationLimit = 300;
inline constexpr std::size_t kBriefContinuationsShown = 2;

struct BriefItem {
  std::string_view text;
  std::vector<std::string_view> continuation;
};
struct BriefSection {
  std::string_view title;
  std::optional<std::uint64_t> count;
  std::vector<BriefItem> items;
  bool none = false;
};
struct PrepareBrief {
  std::optional<std::string_view> subject;
  std::vector<BriefSection> sections;
};
PrepareBrief parse_prepare_brief(std::string_view text);

enum class BriefItemKind : std::uint8_t { Memory, Skill, Generic };
// From the section title, ASCII letters lowered: "memor", else "skill".
BriefItemKind brief_item_kind(std::string_view section_title);

struct BriefSkill {
  std::string_view name;
  std::string_view description;
  bool relevant = false;
};
BriefSkill brief_skill(const BriefItem& item);

// "**name** description", else no name and the whole text.
struct BriefEntry {
  std::string_view name;
  std::string_view description;
};
BriefEntry brief_entry(std::string_view item_text);

}  // namespace mossvane
