// Small drawing helpers and scroll-area bodies that several windows share
// (the empty-state body is the shared widgets'): the single icon glyph
// painter and the bodies of the Review Queue's empty state
// and the rewind dialog's list.
//
// Interface thread, inside an ImGui frame and window. Never fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "board/mission_pickers.hpp"
#include "hub/hub_state.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// Which point of the glyph's box sits on the given position.
enum class GlyphAnchor : std::uint8_t { TopLeft, Centre, LeftCentre, RightCentre };

// Paints one character of the icon font at `pos` and returns its box. The
// fonts hold 16-bit characters only: a code point above U+FFFF paints
// nothing and gives an empty box at `pos`.
Rect paint_icon_glyph(ImDrawList& painter, ImVec2 pos, GlyphAnchor anchor, char32_t codepoint, ImFont* font,
                      float size, Rgba colour);

// The Review Queue's scroll-area body with no items.
void review_queue_empty_body(float width, std::string_view message);
// The same body around the empty state `content` draws (after the space).
void review_queue_empty_body(float width, const std::function<void()>& content);

// The rewind dialog's list: one row per target, in order, by the
// transcript's row painter.
using RewindRowPainter = std::function<void(const RewindTarget&)>;
void rewind_list_body(const std::vector<RewindTarget>& targets, const RewindRowPainter& row);

}  // namespace mossvane
