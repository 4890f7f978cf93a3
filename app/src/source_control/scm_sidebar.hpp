// The Source Control tab of the sidebar: whether git and a repository are
// there, and for a repository the branch bar, the commit box and button,
// the one banner (sync, error or notice), the review-notes row, linked-id
// chips, the agent's findings, the scroll area of changes (the pending
// action, leftover worktrees, the change-impact box, the four sections or
// "Working tree clean.")
// and, at the bottom, the commit graph's panel. The whole frame is timed
// as "scm.sidebar".
//
// Interface thread, inside the sidebar's ImGui window. Never fails: git
// work is started as jobs and failures arrive in `error`.
#pragma once

#include <cstddef>
#include <functional>

#include "source_control/source_control.hpp"

namespace mossvane {

// What the sidebar draws beyond its own state; the empty seams draw
// nothing (they belong to the Change Review pane and the commit graph).
struct ScmSidebarContext {
  // The review-notes row: whether the tree has changes, the snapshot and
  // the number of notes that count.
  std::function<void(SourceControlState&, ScmServices&, bool, const GitStatusSnapshot&, std::size_t)>
      review_notes_row;
  // The commit graph's panel at the bottom, `graph_height` points high, or
  // as high as `graph_height_for` makes it of the points left below the
  // sidebar's top part.
  std::function<void(SourceControlState&, float height)> graph_panel;
  float graph_height = 0;
  std::function<float(float available)> graph_height_for;
};

void scm_sidebar(SourceControlState& state, ScmServices& services, const ScmSidebarContext& context);

}  // namespace mossvane
