// Popups, menus and tooltips alike wherever they open: placed inside the
// window (moved left and up from the window's right and bottom edges just
// as far as their size asks), with the theme's popup shadow around them.
// Their fill, outline and inner margin come from the installed style.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/theme.hpp"

namespace mossvane {

// Keeps this far from the window's edges.
inline constexpr float kPopupEdgeMargin = 4;

// The top-left corner for a popup of `size` that would stand at `wanted`:
// moved left and up just far enough to end `kPopupEdgeMargin` inside
// `bounds`, but never past its left or top edge (a popup larger than the
// window keeps its top-left corner in view).
ImVec2 popup_inside(ImVec2 wanted, ImVec2 size, const ImRect& bounds);
// The same inside the whole window.
ImVec2 popup_inside_window(ImVec2 wanted, ImVec2 size);

// Paints `shadow` around `window`, on its own draw list and only outside
// its rectangle, so whatever it lies over darkens and its content does not.
void paint_popup_shadow(ImGuiWindow& window, const Shadow& shadow);
// Counts the current window (a floating one placed by hand, not opened as
// a toolkit popup) among this frame's popups.
void mark_current_window_as_popup();
// The shadow of every popup, menu and tooltip shown this frame. Called once,
// after everything is drawn and before the frame is rendered.
void paint_popup_shadows(const Shadow& shadow);

}  // namespace mossvane
