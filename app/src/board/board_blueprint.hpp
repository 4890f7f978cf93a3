// The blueprint canvas of the main-area board: fills the rest of the area
// with the pannable, zoomable plane of mission cards and campaign boxes,
// turns the toolkit's pointer, wheel and clicks into the canvas's input,
// attaches the mission menu to the card it was opened on, paints, and asks
// for animation frames only while something on it moves.
//
// Interface thread, inside the board's window. Never fails.
#pragma once

#include <optional>

#include "base/waker.hpp"
#include "board/board_state.hpp"

namespace mossvane {

// The toolkit reports wheel steps; one step scrolls this many points.
inline constexpr float kWheelStepPoints = 50.0f;

struct BlueprintServices {
  Waker* waker = nullptr;  // none: no animation frames are asked for
  bool window_focused = true;
};

// One frame of the canvas; the mission change chosen in its menu, if any.
std::optional<BoardAction> board_blueprint(BoardState& board, const BlueprintServices& services);

}  // namespace mossvane
