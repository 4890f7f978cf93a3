// The change-impact report as the panel shows it and hands it on: the
// details list's split into ranked rows and noisy names, the labels of its
// buttons, the focus texts of the two hand-offs, and the hand-off prompt
// the agent gets instead of re-running the analysis.
//
// Interface thread. Pure functions of their arguments (the hand-off writes
// the state's request slot); nothing fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "source_control/source_control_state.hpp"

namespace mossvane {

inline constexpr std::size_t kImpactListRows = 24;
inline constexpr std::size_t kImpactHandoffRows = 16;

inline constexpr const char* kImpactVerifyLabel = "Verify change impact";
inline constexpr const char* kImpactFixLabel = "Fix change-impact risks";
inline constexpr const char* kImpactFixFocus =
    "inspect the ranked impact findings, fix real breakages, and report SAFE TO COMMIT or NEEDS FIXES";

// The details list: the first 24 ranked (non-noise) symbols, how many more
// there are, and the noise symbols, each in report order.
struct ImpactSymbolList {
  std::vector<const ImpactItem*> rows;
  std::size_t more = 0;
  std::vector<const ImpactItem*> noise;
};
ImpactSymbolList impact_symbol_list(const ChangeImpactReport& report);
// "+6 more — open files from the changes list".
std::string impact_more_label(std::size_t more);
// "Show 3 noisy names (too common to trust)" / "Hide 1 noisy name", after
// `icon` and a space.
std::string impact_noise_toggle_label(std::string_view icon, std::size_t count, bool showing);

// "Ask agent to verify" needs a ranked symbol; its focus text names the
// highest risk there is.
bool impact_can_verify(const ChangeImpactReport& report);
std::string_view impact_verify_focus(const ChangeImpactReport& report);

// The hand-off prompt for an operator intent.
std::string change_impact_handoff_prompt(const ChangeImpactReport& report, std::string_view focus);
// Stores the hand-off of the stored report (nothing without one) under
// `label` and closes the details window.
void build_change_impact_handoff(SourceControlState& state, std::string_view focus, std::string_view label);

// A symbol's file opens on the staged side when only the index has it
// changed.
bool impact_opens_staged(const GitStatusSnapshot& snapshot, std::string_view path);

}  // namespace mossvane
