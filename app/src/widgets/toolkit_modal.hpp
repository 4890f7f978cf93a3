// The toolkit's modal dialog of the window-wide hosts: centred over a
// dimmed backdrop, closed by its own buttons (the body returns true), a
// click on the backdrop, or Escape while no popup menu is open. Modals
// raised together show one at a time, in the order they were opened.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace mossvane {

// A toolkit modal shown while `*open`: centred, closed by its buttons, a
// backdrop click, or Escape while no popup menu is open.
// Opens the modal `id` unless another popup holds its level, and says
// whether it is open. Two modals opened at one level close each other in
// turn, each frame, and neither is ever drawn (it is hidden in its first
// frame while it sizes itself); so one waits for the other to close.
inline bool open_toolkit_modal_in_turn(const char* id) {
  if (ImGui::IsPopupOpen(id)) return true;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.Size > g.BeginPopupStack.Size) return false;
  ImGui::OpenPopup(id);
  return true;
}

template <class Body>
void toolkit_modal(const char* id, bool* open, float width, Body body) {
  if (!*open) return;
  if (!open_toolkit_modal_in_turn(id)) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, vp->Size.y));
  bool close = false;
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    close = body();
    // A popup menu opened inside the modal sits above it in the stack.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool menu_open = g.OpenPopupStack.Size > g.BeginPopupStack.Size;
    if (!menu_open && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
    // A click on the dimmed backdrop: outside the modal's own rectangle.
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !menu_open &&
        !ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false))
      close = true;
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (close) *open = false;
}

// Closes the modal `id` (and whatever opened over it) when its state went
// away outside its body, so the backdrop does not outlive it.
inline void close_toolkit_modal(const char* id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID popup = ImGui::GetID(id);
  for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
    if (g.OpenPopupStack[i].PopupId == popup) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
  }
}

// A toolkit modal that only its own buttons close (the body returns true):
// Escape and backdrop clicks leave it open, for dialogs whose work must not
// be dropped by a stray key.
template <class Body>
void toolkit_fixed_modal(const char* id, float width, Body body) {
  if (!open_toolkit_modal_in_turn(id)) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, vp->Size.y));
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    if (body()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace mossvane
