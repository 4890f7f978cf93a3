/*
 * Draws the refactoring widgets with ImGui and turns presses into calls on the editor's rename,
 * code-action, format and workspace-edit functions. The state between frames lives in EditorTabs:
 * an optional or a list there decides whether a part is drawn at all, and the next frame shows
 * what a call left behind. Buttons and labels go through small helpers that also register them
 * with the item probe under their visible text. Where a press could change the data being drawn,
 * it is noted first and acted on after the drawing ends.
 */
#include "editor/refactor_panel.hpp"

#include <algorithm>

#include "editor/editor_refactor.hpp"
#include "editor/workspace_edit.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/toolkit_modal.hpp"

namespace mossvane {

namespace {

// The label serves as visible text, ImGui ID and probe name, so two buttons with one label in the
// same ID scope would collide. The probe call must directly follow the button because it records
// the last item.
bool refactor_button(const std::string& label, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label.c_str());
  if (!enabled) ImGui::EndDisabled();
  probe_last_item(label);
  return clicked && enabled;
}

void refactor_label(const std::string& text) {
  ImGui::TextUnformatted(text.c_str());
  probe_last_item(text);
}

// The next button on this row when it fits, else on the next one.
void refactor_wrap(const std::string& label) {
  // A button is as wide as its text plus the frame padding on both sides; this predicts that width
  // before the button exists.
  const float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w;
  // Both sides are screen coordinates. The sum starts from the last item's right edge, so call
  // this straight after the previous button, with no other item between.
  if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

}  // namespace

void show_refactor_rows(EditorTabs& tabs, bool ready, const EditorSettings& settings) {
  ImGui::Dummy(ImVec2(0, 4));
  refactor_label("Refactor");
  if (refactor_button("Rename Symbol (F2)", ready)) begin_rename_symbol(tabs);
  refactor_wrap("Quick Fix... (Ctrl+.)");
  if (refactor_button("Quick Fix... (Ctrl+.)", ready)) request_code_actions(tabs);
  refactor_wrap("Organize Imports (Shift+Alt+O)");
  if (refactor_button("Organize Imports (Shift+Alt+O)", ready)) organize_imports(tabs, false, settings);
  ImGui::Dummy(ImVec2(0, 4));
  refactor_label("Format");
  // prettier needs no language server.
  if (refactor_button("Format Document (Shift+Alt+F)",
                      ready || settings.formatter == FormatterChoice::Prettier))
    format_active_document(tabs, settings);
}

void show_rename_box(EditorTabs& tabs) {
  if (!tabs.rename_box) return;
  refactor_label("Rename");
  ImGui::SameLine();
  char buf[256];
  // Keeps one byte for the terminator: a 300-byte name shows its first 255 bytes. The box itself
  // changes only when the field reports an edit.
  const std::size_t n = std::min(tabs.rename_box->size(), sizeof(buf) - 1);
  std::copy_n(tabs.rename_box->data(), n, buf);
  buf[n] = '\0';
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 40.0f));
  if (ImGui::InputText("##rename_box", buf, sizeof(buf))) tabs.rename_box = std::string(buf);
  probe_last_item("rename field");
  // Losing focus by a click elsewhere also deactivates the field, so Enter must be down too. The
  // test reads the last item, hence its place before the buttons, and the text typed this frame is
  // already stored in the box.
  const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter);
  if (entered) start_symbol_rename(tabs);
  if (refactor_button("Apply", true)) start_symbol_rename(tabs);
  ImGui::SameLine();
  if (refactor_button("Cancel", true)) cancel_symbol_rename(tabs);
}

void show_code_action_list(EditorTabs& tabs) {
  if (tabs.code_actions.empty()) return;
  refactor_label("Code actions");
  // The press is kept until the loop ends, so running an action cannot disturb the list while it
  // is being walked.
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < tabs.code_actions.size(); ++i) {
    // The index keeps the IDs apart when two actions have the same label.
    ImGui::PushID(static_cast<int>(i));
    if (refactor_button(code_action_label(tabs.code_actions[i]), true)) clicked = i;
    ImGui::PopID();
  }
  if (clicked) run_code_action(tabs, *clicked);
}

void show_workspace_edit_modal_body(const std::vector<std::string>& lines, bool has_file_operations,
                                    bool& allow_file_operations, bool& apply, bool& cancel, ImFont* mono) {
  ImGui::Dummy(ImVec2(420.0f, 0));
  refactor_label("Apply workspace edit?");
  ImGui::Dummy(ImVec2(0, 4));
  refactor_label("Preview of files the language server wants to change.");
  ImGui::Dummy(ImVec2(0, 6));
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // At least one row and 8 points of margin, capped at 180: with 17-point rows, 3 lines give 59,
  // while 20 lines would give 348 and scroll inside 180.
  const float height =
      std::min(180.0f, row * static_cast<float>(std::max<std::size_t>(lines.size(), 1)) + 8.0f);
  ImGui::BeginChild("workspace_edit_summary", ImVec2(420.0f, height), false);
  if (mono) ImGui::PushFont(mono);
  for (const std::string& line : lines) refactor_label(line);
  if (mono) ImGui::PopFont();
  ImGui::EndChild();
  if (has_file_operations) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Checkbox("Allow create/rename/delete inside this workspace", &allow_file_operations);
    probe_last_item("Allow create/rename/delete inside this workspace");
    refactor_label("File operations outside the workspace are always refused.");
  }
  ImGui::Dummy(ImVec2(0, 8));
  // The flags are set but never cleared here, so the caller starts both at false.
  if (refactor_button("Apply", true)) apply = true;
  ImGui::SameLine();
  if (refactor_button("Cancel", true)) cancel = true;
}

void show_workspace_edit_modal(EditorTabs& tabs, ImFont* mono) {
  if (!tabs.pending_workspace_edit) return;
  const std::vector<std::string> lines = workspace_edit_summary(*tabs.pending_workspace_edit);
  const bool has_ops = !tabs.pending_workspace_edit->file_operations.empty();
  bool open = true;
  bool apply = false;
  bool cancel = false;
  toolkit_modal("editor_workspace_edit", &open, 420.0f, [&] {
    show_workspace_edit_modal_body(lines, has_ops, tabs.allow_file_operations, apply, cancel, mono);
    return apply || cancel;
  });
  // The answer is applied after the modal has finished drawing, since it may end the pending edit.
  // Apply is tested first; a modal closed in some other way counts as a cancel.
  if (apply) {
    confirm_workspace_edit(tabs);
  } else if (cancel || !open) {
    cancel_workspace_edit(tabs);
  }
}

}  // namespace mossvane
