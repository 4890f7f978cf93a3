// Two drawing pieces of the Artifacts tab's list: the frame around an
// artifact's recall chunks, and the context menu of one artifact row.
//
// Interface thread, inside the list's frame (the menu inside its open
// popup). Never fails.
#pragma once

#include <functional>
#include <optional>

#include "memory/artifact_library.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// The list's content in a frame of the given stroke: no fill, 8 points
// inside on every side, the theme's widget rounding, nothing outside.
// Returns the frame's rectangle.
struct ChunkBoxStroke {
  float width = 1;
  Rgba colour;
};
Rect artifact_chunk_box(ChunkBoxStroke stroke, const std::function<void()>& content);

// The row menu's one button, "Open / edit body": a click makes opening the
// body the row's pending action (any earlier one and its text dropped) and
// closes the menu; the list then acts on it.
void artifact_row_menu(std::optional<ArtifactRowAction>& pending);

}  // namespace mossvane
