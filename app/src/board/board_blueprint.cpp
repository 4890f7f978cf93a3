/*
 * Runs one frame of the canvas in a fixed order. The mission list is filtered first, and an empty
 * result ends the frame with a placeholder. Otherwise one invisible button covers the remaining
 * area, and the mouse, wheel and key state around it is gathered into a `BlueprintInput`.
 * `blueprint_frame_step` turns that into a camera, positions and perhaps an action, and the
 * painter draws from those results. The drag state and the caches live in the board between
 * frames; whether the canvas has the keys lives in the window's storage.
 */
#include "board/board_blueprint.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "base/perf.hpp"
#include "base/utf8.hpp"
#include "board/board_blueprint_paint.hpp"
#include "board/board_canvas.hpp"
#include "board/board_geometry.hpp"
#include "board/board_model.hpp"
#include "board/board_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/panel_widgets.hpp"

namespace mossvane {

namespace {

// Centres a column of at most 320 points and starts it 60 points above the middle. In an area of
// 800 by 600 it begins 240 right and 240 down. The wrap position is set after the cursor has moved
// because it is measured from the window, not from the column.
void blueprint_placeholder_block(BlueprintEmpty empty) {
  const BlueprintPlaceholder p = blueprint_placeholder(empty);
  std::string icon;
  utf8_append(icon, p.glyph);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 at = ImGui::GetCursorPos();
  const float width = std::min(320.0f, std::max(avail.x, 1.0f));
  ImGui::SetCursorPos(
      ImVec2(at.x + std::max(0.0f, (avail.x - width) * 0.5f), at.y + std::max(0.0f, avail.y * 0.5f - 60.0f)));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  empty_state_block(icon, p.title, p.hint);
  ImGui::PopTextWrapPos();
  probe_last_item(p.title);
}

std::optional<BoardPoint> point_of(ImVec2 p) {
  // The toolkit marks an absent mouse with an invalid position; passing that on would look like a
  // pointer very far away.
  if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
  return BoardPoint{p.x, p.y};
}

}  // namespace

std::optional<BoardAction> board_blueprint(BoardState& board, const BlueprintServices& services) {
  const PerfSpan span("board.blueprint");
  std::vector<std::size_t> visible;
  std::uint64_t missions_key = 0;
  {
    const PerfSpan model("board.blueprint.model");
    // Computed once and handed to the later steps, so the whole frame works from one key.
    missions_key = blueprint_missions_key(board);
    visible = cached_blueprint_visible(board, missions_key);
  }
  if (const BlueprintEmpty empty = blueprint_empty_state(board, visible); empty != BlueprintEmpty::None) {
    blueprint_placeholder_block(empty);
    return std::nullopt;
  }

  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The button needs a size above zero, so a collapsed area still gets one point each way.
  const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  const bool pressed = ImGui::InvisibleButton(
      "##blueprint_canvas", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // Claims the wheel for the canvas so that the window around it does not scroll too. It acts on
  // the last item, so it must follow the button directly.
  ImGui::SetItemUsingMouseWheel();
  probe_last_item("Blueprint canvas");
  const ImGuiIO& io = ImGui::GetIO();
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool in_drag = board.dragged_card.has_value() || board.panning;

  BlueprintInput in;
  in.canvas = BoardRect{min.x, min.y, min.x + size.x, min.y + size.y};
  in.hovered = hovered;
  in.hover = point_of(io.MousePos);
  if (hovered || active) in.pointer = in.hover;
  // The first drag frame reports the whole way from the press: pressed at x 100 and now at 107
  // gives a delta of 7. Later frames take the other branch and report just the movement since the
  // frame before.
  if (active && !in_drag && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    in.drag_started = true;
    in.drag_origin = BoardPoint{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
    // The movement below the drag threshold belongs to the drag as well.
    if (in.pointer) in.drag_delta = {in.pointer->x - in.drag_origin->x, in.pointer->y - in.drag_origin->y};
  } else if (in_drag) {
    in.drag_delta = {io.MouseDelta.x, io.MouseDelta.y};
    // Reads the button itself, not the item, so letting go outside the canvas ends the drag as
    // well.
    in.drag_stopped = !ImGui::IsMouseDown(ImGuiMouseButton_Left);
  }
  // The invisible button answers to both mouse buttons, so the left release is checked separately.
  // The release that ends a drag does not count as a click.
  in.clicked = pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !in_drag;
  in.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  in.secondary_clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  // A press on the canvas gives it the keys until a press anywhere else or
  // a text field takes them; Space or Enter then clicks it where the
  // pointer hovers. The toolkit's own keyboard focus is not used: it hands
  // a newly focused window's first item the focus unasked.
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  const ImGuiID keys_id = ImGui::GetItemID();
  bool has_keys = storage.GetBool(keys_id, false);
  // Gaining the keys comes before the two checks that take them away, so an active text field wins
  // even in the frame of the press.
  if (ImGui::IsItemActivated()) has_keys = true;
  for (int b = 0; b < 3 && has_keys; ++b)
    if (ImGui::IsMouseClicked(b) && !hovered) has_keys = false;
  if (io.WantTextInput) has_keys = false;
  storage.SetBool(keys_id, has_keys);
  in.key_clicked = has_keys && services.input && blueprint_key_click(services.input->events());
  in.scroll_y = hovered ? io.MouseWheel * kWheelStepPoints : 0.0f;
  in.zoom_delta = services.zoom_delta;
  in.now = ImGui::GetTime();

  const BlueprintFrame frame = blueprint_frame_step(
      board, visible, in,
      [](const Quest& q) {
        const MissionMenuChoice choice = mission_context_menu(q);
        return BlueprintMenuChoice{choice.action, choice.open_details};
      },
      missions_key);
  if (!frame.paint) return frame.action;

  {
    const PerfSpan paint("board.blueprint.paint");
    track_blueprint_status(board, in.now, missions_key);
    const BlueprintCache& derived = blueprint_card_links(board, frame.visible, frame.positions, missions_key);
    BlueprintView view;
    view.canvas = in.canvas;
    view.pan = frame.camera.pan;
    view.zoom = frame.camera.zoom;
    // Without this check a pointer over a window lying on top of the canvas would still light up
    // toggles beneath it.
    if (hovered) view.hover = in.hover;
    view.selection = frame.selection;
    view.now = in.now;
    // The painter runs the same hit test on the same view, so the hand cursor and the lit toggle
    // agree.
    if (hovered_blueprint_toggle(board, view)) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool moving =
        paint_blueprint(*ImGui::GetWindowDrawList(), board, frame.visible, view, frame.positions, derived);
    if (moving && services.waker)
      request_animation_repaint(*services.waker, services.window_focused, "blueprint.live");
  }
  return frame.action;
}

}  // namespace mossvane
