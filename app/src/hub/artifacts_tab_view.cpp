#include "hub/artifacts_tab_view.hpp"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "hub/artifact_list_widgets.hpp"
#include "hub/hub_fields.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModeLabels[] = {"All docs", "Retrospectives", "Distilled patterns"};
const ImVec4 kArtifactStatusRed(1.0f, 0.42f, 0.42f, 1.0f);

void header_and_switches(ArtifactsTabState& state, std::size_t listed) {
  std::string header = fmt::format("{} of {} artifacts", listed, state.artifacts.size());
  if (state.tag_filter) header += fmt::format(" \xC2\xB7 tag {}", *state.tag_filter);
  hub_weak_label(header);
  probe_last_item("Artifacts header");
  for (std::uint8_t m = 0; m < 3; ++m) {
    if (m > 0) ImGui::SameLine();
    if (ImGui::RadioButton(kModeLabels[m], state.mode == m)) state.mode = m;
    probe_last_item(kModeLabels[m]);
  }
  for (std::size_t k = 0; k < kArtifactKindCount; ++k) {
    if (k > 0) ImGui::SameLine();
    Artifact probe_kind;
    probe_kind.kind = static_cast<ArtifactKind>(k);
    const std::string label = fmt::format("{}##kind", to_string(probe_kind.kind));
    if (ImGui::GetContentRegionAvail().x < 80.0f) ImGui::NewLine();
    if (hub_toggle_chip(label, state.kind_shown[k], artifact_accent(probe_kind))) {
      state.kind_shown[k] = !state.kind_shown[k];
    }
    probe_last_item(fmt::format("Kind chip {}", to_string(probe_kind.kind)));
  }
  const auto tags = top_artifact_tags(state.artifacts);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0 && ImGui::GetContentRegionAvail().x > 90.0f) ImGui::SameLine();
    const bool on = state.tag_filter == tags[i].first;
    if (hub_toggle_chip(fmt::format("#{} {}##tag", tags[i].first, tags[i].second), on,
                        rgb(0x5a, 0xd1, 0xe6))) {
      if (on) {
        state.tag_filter.reset();
      } else {
        state.tag_filter = tags[i].first;
      }
    }
    probe_last_item("Tag chip " + tags[i].first);
  }
}

void buttons_and_form(ArtifactsTabState& state, const ArtifactsTabJobs& jobs, const fs::path& root) {
  if (ImGui::Button(state.show_form ? "Cancel##artifact_form" : "New artifact"))
    state.show_form = !state.show_form;
  probe_last_item(state.show_form ? "Cancel new artifact" : "New artifact");
  ImGui::SameLine();
  if (ImGui::Button("Reload##artifacts")) request_artifacts_reload(state);
  probe_last_item("Reload artifacts");
  ImGui::SameLine();
  if (ImGui::Button("Rebuild index##artifacts")) rebuild_artifact_index(state, jobs, root);
  probe_last_item("Rebuild recall index");
  if (!state.show_form) return;
  ImGui::BeginGroup();
  hub_text_field("##artifact_title", "Title", state.form_title);
  hub_text_field("##artifact_tags", "Tags, comma separated", state.form_tags);
  Artifact kind_name;
  kind_name.kind = static_cast<ArtifactKind>(state.form_kind % kArtifactKindCount);
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##artifact_kind", std::string(to_string(kind_name.kind)).c_str())) {
    for (std::uint8_t k = 0; k < kArtifactKindCount; ++k) {
      const std::string name(to_string(static_cast<ArtifactKind>(k)));
      if (ImGui::Selectable(name.c_str(), k == state.form_kind)) state.form_kind = k;
    }
    ImGui::EndCombo();
  }
  hub_text_box("##artifact_body", state.form_body, -1.0f, 110.0f);
  if (ImGui::Button("Create artifact")) create_artifact_from_form(state, jobs, root);
  probe_last_item("Create artifact");
  ImGui::EndGroup();
}

// One card; true when it was drawn.
void artifact_card(ArtifactsTabState& state, const Artifact& a, const fs::path& root,
                   SidebarRequests& requests) {
  const std::optional<fs::path> body = artifact_body_path(root, a.slug);
  const bool open = body && requests.active_editor_path && *requests.active_editor_path == *body;
  const Rgba accent = artifact_accent(a);
  ImGui::PushID(a.slug.c_str());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::Indent(8.0f);
  ImGui::BeginGroup();
  const std::string title = fmt::format("{}{}", a.title, open ? "  \xC2\xB7 open" : "");
  if (ImGui::Selectable(title.c_str(), open)) {
    if (body) requests.open_file = *body;
  }
  probe_last_item("Artifact card " + a.title);
  if (ImGui::BeginPopupContextItem("##artifact_menu")) {
    artifact_row_menu(state.row_actions[a.slug]);
    ImGui::EndPopup();
  }
  if (const auto pending = state.row_actions.find(a.slug); pending != state.row_actions.end()) {
    const std::optional<ArtifactRowAction> action = std::move(pending->second);
    state.row_actions.erase(pending);
    if (action && action->kind == ArtifactRowActionKind::OpenBody && body) requests.open_file = *body;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(accent));
  ImGui::TextUnformatted(std::string(to_string(a.kind)).c_str());
  ImGui::PopStyleColor();
  for (const std::string& tag : a.tags) {
    ImGui::SameLine();
    if (ImGui::SmallButton(("#" + tag).c_str())) state.tag_filter = tag;
    probe_last_item(fmt::format("Artifact tag {} {}", a.title, tag));
  }
  if (a.source && a.source->kind == ArtifactSourceKind::MissionRetrospective) {
    if (ImGui::SmallButton(("mission " + a.source->mission_id).c_str()))
      state.mission_request = a.source->mission_id;
    probe_last_item("Artifact mission " + a.source->mission_id);
  } else {
    hub_weak_label(artifact_source_text(a));
  }
  const auto found = state.stats.find(a.slug);
  if (found != state.stats.end()) {
    const ArtifactStats& s = found->second;
    artifact_chunk_box(ChunkBoxStroke{1, scale_color(accent, 0.45f)}, [&] {
      hub_weak_label(fmt::format("{} chunks ({} summary, {} sections, {} code) \xC2\xB7 {} bytes", s.chunks,
                                 s.chunks_by_kind[0], s.chunks_by_kind[1], s.chunks_by_kind[2], s.body_len));
    });
  }
  ImGui::EndGroup();
  ImGui::Unindent(8.0f);
  const ImVec2 bottom(top.x + 3.0f, ImGui::GetItemRectMax().y);
  dl.AddRectFilled(top, bottom, im_colour(accent));
  if (ImGui::IsMouseHoveringRect(top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, bottom.y))) {
    dl.AddRectFilled(top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, bottom.y),
                     im_colour(Rgba{255, 255, 255, 10}));
  }
  ImGui::Spacing();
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
  hub_text_field("##artifacts_filter", "Search title, tags, source, or body...", state.filter);
  const std::vector<std::size_t> listed = filter_artifacts(state);
  header_and_switches(state, listed.size());
  buttons_and_form(state, jobs, *root);
  if (state.status) {
    ImGui::PushStyleColor(ImGuiCol_Text, kArtifactStatusRed);
    ImGui::TextUnformatted(state.status->c_str());
    ImGui::PopStyleColor();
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
