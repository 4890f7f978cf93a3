// The parse of a LoadTools answer: each "group (ToolA, ToolB)" of the
// unlock sentence as a named group of tools.
//
// Any thread; pure, slices of the result. Nothing fails: an answer without
// groups is a note.
#pragma once

#include <string_view>
#include <vector>

namespace mossvane {

struct UnlockedToolGroup {
  std::string_view name;
  std::vector<std::string_view> tools;
};
std::vector<UnlockedToolGroup> parse_unlocked_tools(std::string_view text);

}  // namespace mossvane
