/*
 * Lays out the artifacts tab and turns clicks on its cards into edits of the tab's record or
 * requests to the sidebar. show_artifacts_tab sees to loading, computes the list once, draws the
 * controls and then hands each listed artifact to artifact_card. A card gathers clicks from the
 * document view, the row menu and its own area in one local request and acts on it after drawing
 * them.
 */
#include "hub/artifacts_tab_view.hpp"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "hub/artifact_controls.hpp"
#include "hub/artifact_document_view.hpp"
#include "hub/artifact_list_widgets.hpp"
#include "hub/hub_fields.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// One card: the document view on the kind's accent stripe, highlighted on
// hover; a click on the card outside its controls opens the body.
void artifact_card(ArtifactsTabState& state, const Artifact& a, const fs::path& root,
                   SidebarRequests& requests) {
  const std::optional<fs::path> body = artifact_body_path(root, a.slug);
  const bool open = body && requests.active_editor_path && *requests.active_editor_path == *body;
  const Rgba accent = artifact_accent(a);
  ImGui::PushID(a.slug.c_str());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // Taken before the indent, so the stripe and the hover highlight start at the card's left edge,
  // in the 8 wide gap before the content.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::Indent(8.0f);
  ImGui::BeginGroup();
  ArtifactViewRequest request;
  const auto found = state.stats.find(a.slug);
  const ArtifactChunkStats stats = found == state.stats.end() ? ArtifactChunkStats{} : found->second.chunks;
  artifact_document_view(a, accent, stats, state.tag_filter, request);
  if (open) hub_weak_label("open in the editor");
  ImGui::EndGroup();
  probe_last_item("Artifact card " + a.title);
  // The group's rectangle covers its controls too. A control that took the press is active by now,
  // and then the card does not count as clicked.
  const bool card_clicked = ImGui::IsItemClicked() && !ImGui::IsAnyItemActive();
  if (ImGui::BeginPopupContextItem("##artifact_menu")) {
    // operator[] adds an empty slot while the menu is open; the step below takes the slot out in
    // the same frame, so an action is carried out once.
    artifact_row_menu(state.row_actions[a.slug]);
    ImGui::EndPopup();
  }
  ImGui::Unindent(8.0f);
  if (const auto pending = state.row_actions.find(a.slug); pending != state.row_actions.end()) {
    const std::optional<ArtifactRowAction> action = std::move(pending->second);
    state.row_actions.erase(pending);
    if (action && action->kind == ArtifactRowActionKind::OpenBody) request.kind = ArtifactViewRequestKind::OpenBody;
  }
  // A request from a control or the menu goes first; the bare card click counts only when there is
  // none.
  if (card_clicked && request.kind == ArtifactViewRequestKind::None) request.kind = ArtifactViewRequestKind::OpenBody;
  switch (request.kind) {
    case ArtifactViewRequestKind::OpenBody:
      if (body) requests.open_file = *body;
      break;
    case ArtifactViewRequestKind::OpenMission:
      state.mission_request = request.text;
      break;
    case ArtifactViewRequestKind::FilterTag:
      state.tag_filter = request.text;
      break;
    case ArtifactViewRequestKind::None:
      break;
  }
  // Unindent has put the cursor back at the card's left edge, so the width available here is the
  // full row's.
  const float right = top.x + ImGui::GetContentRegionAvail().x;
  const ImVec2 bottom(top.x + 3.0f, ImGui::GetItemRectMax().y);
  dl.AddRectFilled(top, bottom, im_colour(accent));
  if (ImGui::IsMouseHoveringRect(top, ImVec2(right, bottom.y))) {
    dl.AddRectFilled(top, ImVec2(right, bottom.y), im_colour(Rgba{255, 255, 255, 10}));
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::PopID();
}

}  // namespace

void show_artifacts_tab(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                        const std::optional<fs::path>& root, SidebarRequests& requests) {
  const PerfSpan span("artifacts.ui");
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    return;
  }
  {
    const PerfSpan load_span("artifacts.ensure_loaded");
    ensure_artifacts_loaded(state, jobs, *root);
  }
  forget_artifact_jobs_of_other_roots(state, *root);
  hub_text_field("##artifacts_filter", "Search title, tags, source, or body...", state.filter);
  // Holds positions in state.artifacts, so that vector must keep its order and size until the
  // cards are drawn. The search text above is already edited for this frame; a class, kind or tag
  // chosen below reaches the list in the next.
  const std::vector<std::size_t> listed = filter_artifacts(state);
  artifact_class_filter(state.mode);
  artifact_kind_toggles(state.kind_shown);
  const auto tags = top_artifact_tags(state.artifacts);
  if (!tags.empty()) artifact_tag_filter_row(tags, state.tag_filter);
  artifact_count_line(listed.size(), state.artifacts, state.tag_filter);
  artifacts_toolbar(state, jobs, *root);
  if (state.show_form) {
    ImGui::BeginChild("##artifact_form_box", ImVec2(0, 260), true);
    new_artifact_form(state, jobs, *root);
    ImGui::EndChild();
  }
  ImGui::Separator();
  ImGui::BeginChild("##artifact_list", ImVec2(0, 0), false);
  for (std::size_t i : listed) artifact_card(state, state.artifacts[i], *root, requests);
  if (listed.empty()) {
    const std::string text(artifacts_empty_text(state));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    probe_last_item(text);
  }
  ImGui::EndChild();
}

}  // namespace mossvane
