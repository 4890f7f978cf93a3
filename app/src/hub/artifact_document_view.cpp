/*
 * Draws one artifact as a column of immediate-mode pieces. artifact_document_view sets up the ID
 * scope, spacing and group, then runs the header, title, source chip, tag chips and the boxed
 * chunk and body rows. The pieces share no state but the caller's request: a click overwrites it
 * and an idle frame leaves it as it was, so a caller that wants this frame's click starts from a
 * fresh one.
 */
#include "hub/artifact_document_view.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "hub/artifact_controls.hpp"
#include "hub/artifact_list_widgets.hpp"
#include "memory/memory_looks.hpp"
#include "memory/memory_ui.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {

namespace {

ImU32 doc_colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

}  // namespace

// Needs an item already drawn on the row, since SameLine continues it. The right edge is the
// cursor plus the remaining width: with the cursor at 100 and 200 left, a 50 wide text starts at
// 250; with 40 left it would start at 90, over the item before it, so it stays at 100.
void artifact_version_label(const Artifact& artifact) {
  const std::string text = artifact_version_text(artifact);
  const float width = ImGui::CalcTextSize(text.c_str()).x;
  ImGui::SameLine();
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  if (right - width > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right - width);
  memview::colored_text(memview::weak_colour(), text);
  probe_last_item("Version " + text);
  artifact_hover(artifact_version_hover(artifact));
}

void artifact_doc_header(const Artifact& artifact, Rgba kind_colour,
                         std::chrono::system_clock::time_point now) {
  memview::colored_text(doc_colour(kind_colour), artifact_kind_label(artifact.kind));
  probe_last_item("Kind badge " + artifact.title);
  artifact_hover(artifact_kind_hover(artifact));
  ImGui::SameLine();
  memory_strength_bar(artifact_document_strength(artifact, now));
  artifact_version_label(artifact);
}

void artifact_source_chip(const Artifact& artifact, ArtifactViewRequest& request) {
  const std::string hover = artifact_provenance_text(artifact);
  // An artifact without a source counts as manual, so the mission branch is reached only with a
  // source set and may dereference it.
  const ArtifactSourceKind kind = artifact.source ? artifact.source->kind : ArtifactSourceKind::Manual;
  switch (kind) {
    case ArtifactSourceKind::MemoryPromotion:
      memview::colored_text(doc_colour(kArtifactCyan), "source: memory");
      break;
    case ArtifactSourceKind::Manual:
      memview::colored_text(memview::weak_colour(), "source: manual");
      break;
    case ArtifactSourceKind::MissionRetrospective: {
      ImGui::PushStyleColor(ImGuiCol_Text, doc_colour(kArtifactMissionColour));
      // The mission id after ## feeds the widget's ID without being shown. The size is measured
      // from the visible part, as a zero size would stretch the clickable area across the row.
      const std::string label = "source: mission##" + artifact.source->mission_id;
      const ImVec2 size = ImGui::CalcTextSize("source: mission");
      if (ImGui::Selectable(label.c_str(), false, 0, size)) {
        request = ArtifactViewRequest{ArtifactViewRequestKind::OpenMission, artifact.source->mission_id};
      }
      ImGui::PopStyleColor();
      break;
    }
  }
  probe_last_item("Source " + artifact.title);
  artifact_hover(hover);
}

void artifact_tag_chips(const Artifact& artifact, const std::optional<std::string>& tag_filter,
                        ArtifactViewRequest& request) {
  if (artifact.tags.empty()) return;
  memview::WrapRow row;
  for (const std::string& tag : artifact.tags) {
    const float width = ImGui::CalcTextSize(tag.c_str()).x;
    row.next(width);
    ImGui::PushStyleColor(ImGuiCol_Text, memview::weak_colour());
    // An unset filter equals no tag, so no chip is marked then. A click on the marked chip asks
    // for its tag again.
    if (ImGui::Selectable((tag + "##doc_tag").c_str(), tag_filter == tag, 0, ImVec2(width, 0))) {
      request = ArtifactViewRequest{ArtifactViewRequestKind::FilterTag, tag};
    }
    ImGui::PopStyleColor();
    probe_last_item(fmt::format("Doc tag {} {}", artifact.title, tag));
    artifact_hover("Filter artifacts by this tag");
  }
}

void artifact_body_row(const Artifact& artifact, const ArtifactChunkStats& stats,
                       ArtifactViewRequest& request) {
  if (ImGui::SmallButton("Open / edit body"))
    request = ArtifactViewRequest{ArtifactViewRequestKind::OpenBody, {}};
  probe_last_item("Open / edit body " + artifact.title);
  artifact_hover("Open the markdown body in the editor");
  // The text joins the button's row only with more than 8 to spare: with 300 available and a 110
  // wide button, a 150 wide text fits (190 > 158), while 185 does not (190 < 193) and goes to the
  // next row.
  const std::string text = artifact_body_text(artifact, stats);
  // After the button's own width, what is left of the row inside the box.
  if (avail_width() - ImGui::GetItemRectSize().x > ImGui::CalcTextSize(text.c_str()).x + 8) ImGui::SameLine();
  // A long slug would run out of the box: cut it, the full path stays in
  // the hover.
  memview::truncated_text(memview::weak_colour(), text);
  probe_last_item("Body " + artifact.title);
  artifact_hover(text);
}

void artifact_document_view(const Artifact& artifact, Rgba kind_colour, const ArtifactChunkStats& stats,
                            const std::optional<std::string>& tag_filter, ArtifactViewRequest& request,
                            std::chrono::system_clock::time_point now) {
  // The slug scopes the widget IDs, so labels that repeat from one artifact to the next, such as
  // the body button's, stay distinct.
  ImGui::PushID(artifact.slug.c_str());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
  ImGui::BeginGroup();
  artifact_doc_header(artifact, kind_colour, now);
  // A wrap position of 0 means the window's right edge; it is popped at once so the rows below
  // keep their own layout.
  ImGui::PushTextWrapPos(0.0f);
  memview::colored_text(memview::strong_colour(), artifact.title);
  ImGui::PopTextWrapPos();
  probe_last_item("Title " + artifact.title);
  artifact_source_chip(artifact, request);
  artifact_tag_chips(artifact, tag_filter, request);
  // What recall holds of the artifact (its chunks and its body) stands in
  // a box outlined in a quiet shade of the kind's colour.
  (void)artifact_chunk_box(ChunkBoxStroke{1, scale_color(kind_colour, 0.45f)}, [&] {
    const ArtifactChunkLine line = artifact_chunk_line(stats);
    memview::colored_text(doc_colour(line.colour), line.text);
    probe_last_item("Chunks " + artifact.title);
    artifact_hover(line.hover);
    artifact_body_row(artifact, stats, request);
  });
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace mossvane
