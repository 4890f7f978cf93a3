/*
 * Draws the list of leftover worktrees and guards their removal with two steps. A click on a row
 * only stores that worktree as the pending removal in the shared state; the warning and its
 * buttons appear as long as one is pending, from the same frame on. Confirming starts the removal
 * from that stored entry, cancelling clears it. While a removal runs, the buttons that could start
 * another are disabled.
 */
#include "source_control/leftover_worktrees.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "source_control/scm_painters.hpp"
#include "source_control/scm_rules.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

// Writes `action` only on a click, so one variable can be passed through all rows and keeps the
// clicked index.
void show_leftover_worktree_row(const LeftoverWorktree& worktree, std::optional<std::size_t>& action,
                                std::size_t index, bool removal_running) {
  // Every row uses the same button ID, "##remove"; the index on the ID stack tells them apart.
  ImGui::PushID(static_cast<int>(index));
  const std::string label = leftover_label(worktree);
  const std::string button = glyph_text(scm_icon::kTrash) + " Remove";
  const float button_width = ImGui::CalcTextSize(button.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  const float row_left = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.c_str());
  probe_text("Leftover", label);
  if (ImGui::IsItemHovered()) {
    const std::string hover = worktree.path + "\n" + worktree.branch;
    if (begin_tooltip()) {
      ImGui::TextUnformatted(hover.c_str());
      end_tooltip();
    }
  }
  ImGui::SameLine(std::max(row_left + avail - button_width, ImGui::GetCursorPosX()));
  // A disabled button reports no click, so no other worktree can become pending while a removal is
  // running.
  ImGui::BeginDisabled(removal_running);
  const bool clicked = scm_text_button(
      "##remove", button, "Force-remove this leftover campaign worktree and its branch", kScmLightRed);
  ImGui::EndDisabled();
  probe_text("Remove leftover", label);
  if (clicked) action = index;
  ImGui::PopID();
}

void show_leftover_worktrees(SourceControlState& state, ScmServices& services, Rgba heading_colour) {
  const std::string heading = glyph_text(scm_icon::kWarning) + " Orphan campaign worktrees";
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(heading_colour));
  ImGui::TextUnformatted(heading.c_str());
  ImGui::PopStyleColor();
  probe_last_item("Orphan campaign worktrees");
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted("Leftover integration trees from Done/Aborted campaigns. Remove frees disk.");
  ImGui::PopStyleColor();

  // A copy: a row's click must not change the list being drawn.
  const std::vector<LeftoverWorktree> rows = state.leftover_worktrees;
  std::optional<std::size_t> action;
  for (std::size_t i = 0; i < rows.size(); ++i)
    show_leftover_worktree_row(rows[i], action, i, state.leftover_removal_running);
  // Only marks the worktree and deletes nothing. Clicking Remove on another row replaces the
  // pending one, and without a workspace root the click is dropped.
  if (action && state.workspace_root) state.leftover_pending_removal = rows[*action];

  if (!state.leftover_pending_removal) return;
  // The second confirmation: a forced removal loses work.
  const std::string warning = worktree_removal_warning(*state.leftover_pending_removal);
  ImGui::Spacing();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kScmRed));
  ImGui::TextUnformatted(warning.c_str());
  ImGui::PopStyleColor();
  probe_text("Leftover warning", warning);
  // Covers the confirm button alone; Cancel is drawn after EndDisabled and stays usable during a
  // removal.
  ImGui::BeginDisabled(state.leftover_removal_running);
  const bool confirm =
      scm_text_button("##confirm_remove", "Remove worktree and branch", nullptr, kScmLightRed);
  ImGui::EndDisabled();
  probe_last_item("Confirm leftover removal");
  ImGui::SameLine();
  const bool cancel = scm_text_button("##cancel_remove", "Cancel");
  probe_last_item("Cancel leftover removal");
  if (cancel) {
    state.leftover_pending_removal.reset();
  } else if (confirm) {
    // The target travels in state.leftover_pending_removal, which is still set at this point.
    start_leftover_removal(state, services);
  }
}

}  // namespace mossvane
