// The blueprint canvas of the main-area board: fills the rest of the area
// with the pannable, zoomable plane of mission cards and campaign boxes,
// turns the toolkit's pointer, wheel and clicks, the window's pinch and the
// keys that click the focused canvas into the canvas's input,
// attaches the mission menu to the card it was opened on, paints, and asks
// for animation frames only while something on it moves.
//
// Interface thread, inside the board's window. Never fails.
#pragma once

#include <optional>

#include "base/waker.hpp"
#include "board/board_state.hpp"
#include "platform/frame_input.hpp"

namespace mossvane {

// The toolkit reports wheel steps; one step scrolls this many points.
inline constexpr float kWheelStepPoints = 50.0f;

struct BlueprintServices {
  Waker* waker = nullptr;  // none: no animation frames are asked for
  bool window_focused = true;
  // The frame's keys (none: the keyboard does not click the canvas) and
  // the touch screen's pinch factor since the last frame.
  const FrameInputList* input = nullptr;
  float zoom_delta = 1.0f;
};

// One frame of the canvas; the mission change chosen in its menu, if any.
std::optional<BoardAction> board_blueprint(BoardState& board, const BlueprintServices& services);

}  // namespace mossvane
