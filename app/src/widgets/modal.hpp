// The floating modal pattern of the window: a title-less window whose
// content draws its own title strip (`draw_modal_title_bar_str`, or the
// styled `draw_modal_title_bar`), placed at a position kept in memory under
// its id combined with "modal_pos" (centred less (210, 180) when none),
// moved by dragging that strip within the screen, and closed by its close
// button, a click on its backdrop, or Escape while it is the topmost modal
// and no popup menu is open (the Escape press is consumed so nothing else
// acts on it). Closing forgets the position, so the next opening is
// centred again, unless the limits ask to keep it.
//
// Interface thread, inside an ImGui frame. `begin_modal_frame` once per
// frame before any modal. Never fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/modal_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

// What the title strip reports.
struct ModalTitleResponse {
  bool hovered = false;
  bool dragging = false;
  Point drag_delta;  // this frame's drag distance
};

// A 32-point bar (at least 120 wide): drag handle, centred title (cut to
// the bar width less 72), close cross 18 points from the right edge, a
// hairline and 8 points of space. Clears `*open` when the cross is clicked.
ModalTitleResponse draw_modal_title_bar_str(std::string_view title, bool* open);

struct StyledSpan {
  std::string text;
  Rgba colour;
};
// The same bar with a title made of coloured spans.
ModalTitleResponse draw_modal_title_bar(const std::vector<StyledSpan>& title, bool* open);

// Once per frame, before the first modal: settles which modal is topmost
// and frees the Escape press.
void begin_modal_frame();

// True when Escape was pressed this frame and no modal has taken it.
bool escape_pending();
// Takes this frame's Escape press for a window that closed on it.
void consume_escape();
// Whether a modal window was drawn in the previous frame (it takes Esc).
bool modal_shown_last_frame();
// Moves the current window just behind the dialogs drawn last frame, so
// nothing that comes forward every frame stands over an open dialog.
void keep_behind_dialogs();

// Shows one floating modal while `*open`: positions it, calls `body` with
// the title bar's outcome slot, applies its drag, and applies the close
// rule. Returns false when the modal closed in this frame (or was closed).
bool show_modal_window(const char* id, const ModalSizeLimits& limits,
                       const std::function<ModalTitleResponse(bool* open)>& body, bool* open);

// The remembered position of a modal (none when closed, unless it keeps
// its position, or never shown).
std::optional<Point> modal_position(const char* id);

}  // namespace mossvane
