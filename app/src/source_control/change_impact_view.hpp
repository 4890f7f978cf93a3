// The sidebar's scrolling body of changes and, in it, the change-impact box:
// one click ranks the touched symbols on a job, the box shows the risk
// counts and hands the digest to the agent, and a modal details window
// lists the ranked symbols, each opening its file's diff.
//
// Interface thread, inside the sidebar's ImGui window. Never fails: the
// analysis runs as a job and a report without symbols says so.
#pragma once

#include <optional>
#include <string>

#include "source_control/source_control.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

// The pending action, leftover worktrees, the change-impact box with its
// details window, the four sections, or "Working tree clean.".
void show_changes_scroll_area(SourceControlState& state, ScmServices& services,
                              const GitStatusSnapshot& snapshot);
void show_change_impact_frame(SourceControlState& state, ScmServices& services);

// What the details window's contents asked for this frame.
struct ImpactDetailsRequests {
  std::optional<std::pair<std::string, std::string>> handoff;  // (focus, label)
  std::optional<std::string> open_file;
  bool close = false;
};
void show_change_impact_details(const ChangeImpactReport& report, bool& show_noise,
                                ImpactDetailsRequests& out);
// One 44-point row of the details list; true on a click.
bool paint_impact_symbol_row(const ImpactItem& symbol);
void show_impact_symbol_list(const ChangeImpactReport& report, bool& show_noise, ImpactDetailsRequests& out);

}  // namespace mossvane
