// The Git changes drawer above the prompt box: a one-line header with the
// project, the number of changed files, the branch and the line totals,
// and, opened, the changed files by group (at most eight rows) that open
// the file or its diff, with a link to the rest in Source Control. Clicks
// become the panel's `open_file_request`, `diff_preview_request` and
// `source_control_review_request`, carried out by the event pump.
//
// Interface thread, inside an ImGui window. Nothing fails: no snapshot yet
// shows no counts and, opened, "Loading Git status...".
#pragma once

#include <filesystem>
#include <optional>

#include "agent_panel/agent_panel.hpp"
#include "git/status.hpp"
#include "theme/colour.hpp"
#include "widgets/change_row_painters.hpp"

namespace mossvane {

struct GitDrawerInputs {
  Rgba accent;
  std::optional<std::filesystem::path> workspace_root;
  const GitStatusSnapshot* snapshot = nullptr;  // none while the first read is on its way
  // Source Control's group header, badge letter and count chips (a piece
  // not lent is drawn as plain text).
  const ChangeRowPainters* painters = nullptr;
  bool dark = true;
  // The most the file rows may take; they scroll past it. None: their own
  // cap.
  std::optional<float> rows_room;
};

// The drawer's content inside its frame; the toggle flips `open`. Returns
// the height the file rows took (0 when they are not shown).
float show_git_changes_drawer(AgentPanel& panel, bool& open, const GitDrawerInputs& in);

// The drawer as the composer draws it: its frame, the open flag kept in the
// toolkit's per-id memory, the content, and 4 points of space after it.
// Returns the height the file rows took.
float draw_git_changes_drawer(AgentPanel& panel, const GitDrawerInputs& in);

}  // namespace mossvane
