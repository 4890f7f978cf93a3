// Painting the blueprint canvas from one frame's camera: the background
// and its grid, the campaign boxes with their headers and toggles, the
// collapsed campaigns' nodes, the links between missions and the mission
// cards with their live glow and status flash. Sizes scale with the zoom
// within fixed ranges; whatever lies well outside the canvas is skipped
// before any colour or text work.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

enum class TextHAlign : std::uint8_t { Left, Centre, Right };
enum class TextVAlign : std::uint8_t { Top, Centre };

// One row of `text` at `size` in the current font, cut with "." where it
// would pass `max_width`; `at` is the left edge, centre or right edge by
// `h`, and the top edge or the vertical centre by `v`. An empty text paints
// nothing. The row's width.
float paint_text_line(ImDrawList& dl, float size, BoardPoint at, TextHAlign h, TextVAlign v, Rgba colour,
                      std::string_view text, float max_width);

// The camera and pointer one frame paints with.
struct BlueprintView {
  BoardRect canvas;
  BoardPoint pan;
  float zoom = 1.0f;
  std::optional<BoardPoint> hover;  // only while the pointer is over the canvas
  std::optional<std::string> selection;
  double now = 0;
};

// Paints the whole canvas for the missions in `visible`, whose card
// centres `positions` holds (null entries: no card) and whose links and
// live flags `derived` holds; true when something on it moves (a flashing
// or live card, a travelling dot), so the caller asks for the next frame.
// Cards and links are culled in blueprint units before any screen work.
bool paint_blueprint(ImDrawList& dl, const BoardState& board, const std::vector<std::size_t>& visible,
                     const BlueprintView& view, const std::vector<const BoardPoint*>& positions,
                     const BlueprintCache& derived);

// The campaign whose header toggle lies under the hover position, if any.
std::optional<std::string> hovered_blueprint_toggle(const BoardState& board, const BlueprintView& view);

}  // namespace mossvane
