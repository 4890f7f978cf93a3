// The parse of a long MissionClaim or MissionResume answer: the title line
// (mission id, title, status tag), the "key: value" facts under it and the
// free text after them.
//
// Any thread; pure. Nothing fails: every text yields a summary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossvane {

struct MissionClaimSummary {
  std::string title;
  std::optional<std::string> mission_id;
  std::optional<std::string> tag;
  std::vector<std::pair<std::string, std::string>> facts;
  std::string notes;
};
MissionClaimSummary parse_mission_claim(std::string_view text);

}  // namespace mossvane
