/*
 * Copies a memory record into plain display inputs, then draws them as a title strip over a
 * scrolling child region. Drawing keeps no state of its own: the strip's response and the button
 * click travel back in the outcome, and the close cross reports through `open`. The inputs hold
 * their own strings, so drawing does not go back to the record.
 */
#include "memory/memory_detail_view.hpp"

#include <imgui.h>

#include <algorithm>

#include "memory/memory_looks.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {

namespace {
constexpr float kMemoryDetailBodyHeight = 300;
}  // namespace

MemoryDetailInputs memory_detail_inputs(const MemoryRecord& record) {
  MemoryDetailInputs in;
  in.title = std::string("Memory / ") + memview::kind_look(record.kind).label;
  in.kind = record.kind;
  in.salience = record.salience;
  in.heading = record.summary;
  in.text = record.text;
  in.tags = record.tags;
  return in;
}

MemoryDetailOutcome draw_memory_detail(const MemoryDetailInputs& in, bool* open) {
  using namespace memview;
  MemoryDetailOutcome out;
  out.title = draw_modal_title_bar_str(in.title, open);
  // A window that sizes itself to a child filling it would have no height:
  // the scroll area has one of its own.
  ImGui::BeginChild("##memory_detail_body", ImVec2(0, kMemoryDetailBodyHeight), false);
  ImGui::PushTextWrapPos(0.0f);
  const KindLook look = kind_look(in.kind);
  const std::string head = glyph(look.glyph) + " " + look.label;
  colored_text(look.colour, head);
  probe_last_item(head);
  // An absent salience and a stored 0 both count as unpinned; any other value shows the mark.
  if (in.salience && *in.salience != 0) {
    ImGui::SameLine();
    colored_text(col(216, 162, 0), glyph(0xE46A));
    probe_last_item("pinned");
  }
  const float inspect = text_width("Inspect");
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - inspect));
  colored_text(weak_colour(), "Inspect");
  // The dummy brings its own item spacing: with a spacing of 4 it is 2 tall, so the gap grows by 6
  // in all.
  ImGui::Dummy(ImVec2(0, std::max(0.0f, 6 - ImGui::GetStyle().ItemSpacing.y)));
  if (ImGui::Button("Show in graph")) out.show_in_graph = true;
  probe_last_item("Show in graph");
  hover_text("Open the memory graph and center on this node");
  ImGui::Separator();
  if (!in.heading.empty()) {
    colored_text(strong_colour(), in.heading);
    probe_last_item("heading " + in.heading);
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 4 - ImGui::GetStyle().ItemSpacing.y)));
  }
  // A memory whose text merely equals its heading shows it once.
  if (!in.text.empty() && in.text != in.heading) {
    ImGui::TextUnformatted(in.text.c_str(), in.text.c_str() + in.text.size());
    probe_last_item("text " + in.text);
  }
  if (!in.tags.empty()) {
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 6 - ImGui::GetStyle().ItemSpacing.y)));
    std::string joined;
    for (const std::string& tag : in.tags) {
      if (!joined.empty()) joined += " / ";
      joined += tag;
    }
    colored_text(weak_colour(), joined);
    probe_last_item("tags " + joined);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  return out;
}

}  // namespace mossvane
