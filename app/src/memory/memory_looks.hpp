// The looks the memory views share: the kind and tier tables, colour
// scaling, and drawing a record's text as it is (never as a format).
//
// Interface thread, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "brain/scheduler.hpp"
#include "memory/lifecycle.hpp"
#include "memory/record.hpp"
#include "theme/colour.hpp"
#include "widgets/row_fit.hpp"

namespace mossvane::memview {

std::string glyph(char32_t code);
inline ImU32 col(int r, int g, int b) { return IM_COL32(r, g, b, 255); }
inline ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
// All four channels times `f`, rounded and clamped.
ImU32 scaled(ImU32 colour, float f);
ImU32 weak_colour();
ImU32 strong_colour();
// A colour as the eye sees it on the ground the memory views draw on (the
// window's fill, or a framed block's fill laid over it), moved just far
// enough to read there; on a tint of its own laid over that ground.
ImU32 readable_here(ImU32 colour);
ImU32 readable_on_tint_here(ImU32 colour, ImU32 tint);

struct KindLook {
  char32_t glyph;
  const char* label;
  ImU32 colour;
};
KindLook kind_look(MemoryKind kind);

struct TierLook {
  const char* label;
  ImU32 colour;
  const char* hover;
};
TierLook tier_look(MemoryLifecycleTier tier);
inline constexpr MemoryLifecycleTier kTierOrder[6] = {
    MemoryLifecycleTier::Working, MemoryLifecycleTier::Durable,  MemoryLifecycleTier::Episode,
    MemoryLifecycleTier::Dormant, MemoryLifecycleTier::Archived, MemoryLifecycleTier::Superseded};

// The right edge the blocks' rows keep to (inside a framed block, its
// inner edge; otherwise the window's content edge).
float row_right_edge();
// Room from the cursor to that edge.
float room_left();
// While alive, rows end at `right` (a screen x) for `truncated_text`.
class RowRightEdge {
 public:
  explicit RowRightEdge(float right);
  ~RowRightEdge();
  RowRightEdge(const RowRightEdge&) = delete;
  RowRightEdge& operator=(const RowRightEdge&) = delete;

 private:
  float saved_;
};

// A block framed by a fill, a 1-point border and inner margins, as tall as
// what `body` draws; inside, rows keep to the inner edge. Not nested.
void framed_block(ImU32 fill, ImU32 border, float margin_x, float margin_y, float radius,
                  const std::function<void()>& body);

// Places the next item of a wrapping row: beside the last one when `width`
// still fits before the edge, on a new line otherwise.
class WrapRow {
 public:
  explicit WrapRow(float spacing_x = 6) : spacing_x_(spacing_x) {}
  void next(float width);

 private:
  float spacing_x_;
  bool first_ = true;
};
float text_width(std::string_view text);
float chip_width(std::string_view text);

void colored_text(ImU32 colour, std::string_view text);
// `text` wrapped at the available width like a wrapping label, in a
// frameless read-only field as tall as its lines, so it can be selected
// and copied. A break at a space takes the space's place, so a copy
// differs from the text only in that white space.
void selectable_wrapped_text(const char* id, std::string_view text);
// The text as that field shows it: each line at most `width` wide.
std::string wrap_for_width(std::string_view text, ImFont* font, float size, float width);
// The same, cut with an ellipsis at the available width.
void truncated_text(ImU32 colour, std::string_view text);
void hover_text(const char* text);

const char* maintenance_kind_label(MaintenanceJobKind kind);

}  // namespace mossvane::memview
