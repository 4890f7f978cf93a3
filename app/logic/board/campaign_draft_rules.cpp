/*
 * Words the draft modal's dependency and summary lines and decides when its buttons can be
 * pressed, from the arguments alone. Text counts as blank when trim_unicode leaves nothing of it.
 * A busy agent turns off all three buttons, whatever the draft holds.
 */
#include "board/campaign_draft_rules.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace mossvane {

std::string draft_dependency_text(const CampaignDraftMission& mission) {
  if (mission.depends_on.empty()) return {};
  std::vector<std::string> parts;
  parts.reserve(mission.depends_on.size());
  for (std::size_t d : mission.depends_on) parts.push_back("#" + std::to_string(d + 1));
  // Sorting follows the prefixing, so it compares characters: indices 3 and 10 become "#4" and
  // "#11", and "#11" goes first.
  std::sort(parts.begin(), parts.end());
  std::string out = "after ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

bool draft_plan_enabled(std::string_view goal, bool busy) { return !busy && !trim_unicode(goal).empty(); }

bool draft_approve_enabled(const CampaignDraftState& draft, bool busy) {
  if (busy || trim_unicode(draft.title).empty() || draft.missions.empty()) return false;
  // none_of is true for an empty list, which is why the line above rejects a draft without
  // missions.
  return std::none_of(draft.missions.begin(), draft.missions.end(),
                      [](const CampaignDraftMission& m) { return trim_unicode(m.name).empty(); });
}

bool draft_redraft_enabled(bool busy) { return !busy; }

std::string draft_review_summary(std::size_t missions) {
  return fmt::format(
      "{} mission(s) \xE2\x80\x94 edit names, descriptions and verify gates; dependencies shown by #.",
      missions);
}

}  // namespace mossvane
