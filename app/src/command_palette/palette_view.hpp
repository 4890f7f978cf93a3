// The command palette's drawing: a box near the top of the window with the
// query line, the file mode's status line and the list of rows (sections,
// command rows, file rows) laid out only where in view. The per-frame rules
// (keys handed over by the window shell, filtering, ranking, highlight) are
// the controller's; this returns what was chosen by Enter or a click.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <vector>

#include "command_palette/palette.hpp"
#include "widgets/chrome_colours.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct PaletteViewContext {
  ChromeColours colours;
  ImFont* text = nullptr;  // null: the current font
  ImFont* mono = nullptr;
};

// The whole frame of the palette; nothing while it is closed.
std::optional<PaletteAction> show_command_palette(PaletteState& state,
                                                  const std::vector<PaletteAction>& commands,
                                                  const PaletteViewContext& ctx);

// The highlight behind a row: the selection fill for the selected row, at
// 28 % for a hovered one, nothing otherwise.
void paint_palette_row_background(ImDrawList& dl, const Rect& row, bool selected, bool hovered,
                                  Rgba selection_fill);

// A colour multiplied by `k` in linear light (premultiplied, all four
// channels), then back to sRGB.
Rgba scale_linear(Rgba c, float k);

}  // namespace mossvane
