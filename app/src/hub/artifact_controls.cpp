/*
 * Draws the filters, toolbar and creation form of the artifacts list, all on plain values or
 * ArtifactsTabState passed in by the caller. The filter controls change the caller's class, kind
 * and tag choices in place, without filtering anything themselves. The toolbar and the form hand
 * reloads, index rebuilds and creation to other functions, and read the state's optional roots to
 * tell whether such work is running. Most controls are reported to the item probe straight after
 * they are drawn, since both the probe and ImGui's hover queries refer to the last item.
 */
#include "hub/artifact_controls.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "hub/hub_fields.hpp"
#include "memory/memory_looks.hpp"
#include "theme/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

namespace {

ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
const ImVec4 kFormErrorRed(1.0f, 0.42f, 0.42f, 1.0f);

}  // namespace

// Call it directly after the item it describes. The text goes through "%s", so a percent sign in
// it is printed as it stands.
void artifact_hover(const std::string& text) {
  if (!ImGui::IsItemHovered()) return;
  show_tooltip("%s", text.c_str());
  if (item_probe_on()) {
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    probe_rect("hover: " + text, Rect{a.x, a.y, b.x, b.y});
  }
}

void artifact_class_filter(std::uint8_t& class_filter) {
  bool first = true;
  for (const ArtifactClassChoice& c : artifact_class_choices()) {
    const auto value = static_cast<std::uint8_t>(c.value);
    const std::string label(c.label);
    // A narrow sidebar wraps the choices rather than cutting the last.
    if (!first) same_line_if_fits(ImGui::CalcTextSize(label.c_str()).x);
    first = false;
    // An explicit width keeps a choice from filling the whole row, which is what lets several
    // stand side by side. Clicking the selected choice again leaves it selected.
    if (ImGui::Selectable((label + "##class").c_str(), class_filter == value, 0,
                          ImVec2(ImGui::CalcTextSize(label.c_str()).x, 0)))
      class_filter = value;
    probe_last_item("Class " + label);
    artifact_hover(std::string(c.hover));
  }
}

// Each kind switches on its own, with the enum's number as its index into kind_shown.
void artifact_kind_toggles(std::array<bool, kArtifactKindCount>& kind_shown) {
  memview::WrapRow row;
  for (const ArtifactKindFace& face : artifact_kind_faces()) {
    const auto i = static_cast<std::size_t>(face.kind);
    const std::string label = artifact_kind_label(face.kind);
    const float width = ImGui::CalcTextSize(label.c_str()).x;
    row.next(width);
    // The colour is picked before the click is handled, so a toggled kind changes its look on the
    // next frame.
    ImGui::PushStyleColor(ImGuiCol_Text, kind_shown[i] ? packed(face.colour) : memview::weak_colour());
    if (ImGui::Selectable((label + "##kind").c_str(), kind_shown[i], 0, ImVec2(width, 0)))
      kind_shown[i] = !kind_shown[i];
    ImGui::PopStyleColor();
    probe_last_item(fmt::format("Kind {}", face.name));
  }
}

// At most one tag is selected: clicking another replaces it, and clicking the selected one clears
// the filter.
void artifact_tag_filter_row(const std::vector<std::pair<std::string, std::uint32_t>>& tag_counts,
                             std::optional<std::string>& tag_filter) {
  memview::colored_text(memview::weak_colour(), "Tags:");
  for (const auto& [tag, count] : tag_counts) {
    const std::string whole = fmt::format("{} ({})", tag, count);
    same_line_if_fits(ImGui::CalcTextSize(whole.c_str()).x);
    // A tag wider than the whole row is cut with an ellipsis, whole on hover.
    const float room = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The label is measured again after cutting, so the clickable area fits the shortened text.
    // The floor of one pixel above keeps the room positive when the row has no space left.
    const std::string label = text_cut_to(ImGui::GetFont(), ImGui::GetFontSize(), whole, room);
    const float width = ImGui::CalcTextSize(label.c_str()).x;
    const bool selected = tag_filter == tag;
    if (ImGui::Selectable((label + "##tagrow").c_str(), selected, 0, ImVec2(width, 0))) {
      if (selected) {
        tag_filter.reset();
      } else {
        tag_filter = tag;
      }
    }
    probe_last_item("Tag " + tag);
    if (label != whole && ImGui::IsItemHovered()) show_tooltip("%s", whole.c_str());
  }
}

void clear_tag_chip(std::optional<std::string>& tag_filter) {
  if (!tag_filter) return;
  ImGui::SameLine();
  // Copied first because the button may empty the filter; the chip's text is still drawn in the
  // frame of that click.
  const std::string tag = *tag_filter;
  if (ImGui::SmallButton("clear tag")) tag_filter.reset();
  probe_last_item("clear tag");
  ImGui::SameLine();
  memview::colored_text(packed(kArtifactCyan), "tag: " + tag);
}

// Sets the number shown against the number of all artifacts, and puts the chip that clears the tag
// filter on the same line.
void artifact_count_line(std::size_t shown, const std::vector<Artifact>& artifacts,
                         std::optional<std::string>& tag_filter) {
  const std::string text = artifact_count_text(shown, artifacts.size());
  memview::colored_text(memview::weak_colour(), text);
  probe_last_item("Count " + text);
  clear_tag_chip(tag_filter);
}

void artifacts_toolbar(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                       const std::filesystem::path& root) {
  if (ImGui::Button(state.show_form ? "Cancel##artifact_form" : "New artifact##artifact_form"))
    state.show_form = !state.show_form;
  probe_last_item(state.show_form ? "Cancel" : "New artifact");
  // In a narrow sidebar the buttons wrap rather than run past it.
  same_line_if_fits(button_width("Reload"));
  if (ImGui::Button("Reload##artifacts")) request_artifacts_reload(state);
  probe_last_item("Reload");
  same_line_if_fits(button_width("Rebuild index"));
  // Read once before the button, so that its disabled state and its probe name agree even in the
  // frame in which a click starts the rebuild.
  const bool rebuilding = state.rebuilding_root.has_value();
  ImGui::BeginDisabled(rebuilding);
  if (ImGui::Button("Rebuild index##artifacts")) rebuild_artifact_index(state, jobs, root);
  ImGui::EndDisabled();
  probe_last_item(rebuilding ? "Rebuild index (running)" : "Rebuild index");
  ImGui::SetItemAllowOverlap();
  // ImGui reports a disabled item as not hovered unless asked, and the explanation should stay
  // readable while a rebuild is running.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    show_tooltip("Rebuild the semantic recall index from text");
  }
  if (state.status) {
    memview::colored_text(memview::weak_colour(), *state.status);
    probe_last_item("Status " + *state.status);
  }
}

// Meant for the inside of an open combo, where ImGui closes the popup once a row is clicked.
void artifact_kind_picker(std::uint8_t& form_kind) {
  for (const ArtifactKindFace& face : artifact_kind_faces()) {
    const auto k = static_cast<std::uint8_t>(face.kind);
    if (ImGui::Selectable(std::string(face.name).c_str(), form_kind == k)) form_kind = k;
    probe_last_item(fmt::format("Form kind {}", face.name));
  }
}

void new_artifact_form(ArtifactsTabState& state, const ArtifactsTabJobs& jobs,
                       const std::filesystem::path& root) {
  hub_text_field("##artifact_title", "Title", state.form_title);
  // The remainder keeps the face lookup in range: a form_kind equal to kArtifactKindCount shows
  // kind 0.
  const std::string kind_name(
      artifact_kind_face(static_cast<ArtifactKind>(state.form_kind % kArtifactKindCount)).name);
  if (ImGui::BeginCombo("Kind##artifact_kind", kind_name.c_str())) {
    artifact_kind_picker(state.form_kind);
    ImGui::EndCombo();
  }
  probe_last_item("Kind");
  hub_text_field("##artifact_tags", "tags, comma separated", state.form_tags);
  hub_text_box("##artifact_body", state.form_body, -1.0f, 110.0f);
  probe_last_item("Body");
  // Paints the placeholder over the box while it is empty and not being edited. The item queries
  // mean the body box, so no other widget may come between.
  if (state.form_body.empty() && !ImGui::IsItemActive()) {
    const ImVec2 at = ImGui::GetItemRectMin();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x + pad.x, at.y + pad.y), memview::weak_colour(),
        "# Markdown body\n\nUse ## headings; code fences become their own chunks.");
  }
  // Taken before the button for the same reason as in the toolbar; a running creation blocks a
  // second one from here.
  const bool creating = state.creating_root.has_value();
  ImGui::BeginDisabled(creating);
  if (ImGui::Button("Create##artifact_form")) create_artifact_from_form(state, jobs, root);
  ImGui::EndDisabled();
  probe_last_item(creating ? "Create (running)" : "Create");
  // The error stays under the button for as long as form_error is set, wrapped at the window's
  // edge.
  if (state.form_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kFormErrorRed);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(state.form_error->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item("Form error " + *state.form_error);
  }
}

}  // namespace mossvane
