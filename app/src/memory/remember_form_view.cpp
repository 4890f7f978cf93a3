/*
 * Edits the fields of state.remember in place, redrawn from that state each frame. The two text
 * fields write straight into std::string storage, with grow_remember_text enlarging it when ImGui
 * needs room. Saving and cancelling are handed to functions that receive the same state, so
 * nothing typed is kept in this code between frames.
 */
#include "memory/remember_form_view.hpp"

#include <imgui.h>

#include <string>

#include "widgets/item_probe.hpp"

namespace mossvane {

namespace {

// BufTextLen is the new length without the terminator. Resizing may move the string's storage, so
// Buf must be pointed at the new block or ImGui would write to the old one.
int grow_remember_text(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

void draw_remember_form(MemoryTabState& state, const MemoryTabJobs& jobs,
                        const std::optional<std::filesystem::path>& workspace) {
  RememberForm& form = state.remember;
  constexpr float kWidth = 420.0f;
  ImGui::TextUnformatted("Remember");
  ImGui::Separator();
  ImGui::TextUnformatted("Kind");
  ImGui::SetNextItemWidth(kWidth);
  const std::string current(to_string(form.kind));
  if (ImGui::BeginCombo("##remember_kind", current.c_str())) {
    for (const MemoryKind kind : kRememberKinds) {
      const std::string name(to_string(kind));
      if (ImGui::Selectable(name.c_str(), kind == form.kind)) form.kind = kind;
    }
    ImGui::EndCombo();
  }
  probe_last_item("remember kind");
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Text");
  if (form.text.capacity() < 64) form.text.reserve(64);
  // The size passed counts the terminator, hence capacity() + 1: a capacity of 64 gives ImGui 65
  // bytes before it asks for more.
  ImGui::InputTextMultiline("##remember_text", form.text.data(), form.text.capacity() + 1,
                            ImVec2(kWidth, ImGui::GetTextLineHeight() * 4 + 8),
                            ImGuiInputTextFlags_CallbackResize, grow_remember_text, &form.text);
  // The multiline call takes no hint here, so one is painted over the empty box and vanishes once
  // the field has focus.
  if (form.text.empty() && !ImGui::IsItemActive()) {
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 4, at.y + 3), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        "What should be remembered?");
  }
  probe_last_item("remember text");
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Tags (comma-separated)");
  ImGui::SetNextItemWidth(kWidth);
  if (form.tags.capacity() < 32) form.tags.reserve(32);
  ImGui::InputTextWithHint("##remember_tags", "e.g. build, rust, gotcha", form.tags.data(),
                           form.tags.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow_remember_text,
                           &form.tags);
  probe_last_item("remember tags");
  if (form.error) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(208, 87, 87, 255));
    ImGui::TextUnformatted(form.error->c_str());
    ImGui::PopStyleColor();
    probe_last_item(*form.error);
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Separator();
  // Held in a local so BeginDisabled and EndDisabled stay paired even if a click on Save changes
  // the form in between.
  const bool can_save = remember_can_save(form);
  if (!can_save) ImGui::BeginDisabled();
  if (ImGui::Button("Save")) save_remember_form(state, jobs, workspace);
  if (!can_save) ImGui::EndDisabled();
  probe_last_item("Save");
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) cancel_remember_form(form);
  probe_last_item("Cancel");
}

}  // namespace mossvane
