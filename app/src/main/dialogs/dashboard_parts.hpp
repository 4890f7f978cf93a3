// Drawing parts the Progress and Activity dialogs share: coloured text at
// a size, the dialog's header row (glyph, heading, right-aligned Close), a
// card whose fill and border are painted behind its content, and the
// fixed-width cells of the Activity tables.
//
// Interface thread, inside an ImGui frame (and window). Never fails.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "main/frame/frame_layout.hpp"
#include "theme/colour.hpp"

namespace mossvane {

inline constexpr float kDashboardSmallText = 12.0f;
inline constexpr float kDashboardText = 14.0f;

// One line of text at `size` in `colour` (the current font); an item the
// probe can find by its text.
void dashboard_text(std::string_view text, float size, Rgba colour);
// A code point of the icon font as text.
void dashboard_glyph(char32_t glyph, float size, Rgba colour);

// The header row: glyph, heading and, right-aligned in `width`, the button
// "{close glyph} Close" (at least 84 × 28). True when Close was clicked.
bool dashboard_header(char32_t glyph, std::string_view heading, float width,
                      const std::function<void()>& after_heading = {});

// A card `width` wide (0: the available width) with inner margins `pad`,
// its fill and border painted behind `content`; the card's rectangle.
Rect dashboard_card(float width, ImVec2 pad, Rgba fill, Rgba border, float radius,
                    const std::function<void()>& content);

// Fixed-width cells: each takes exactly `width` and one interactive row's
// height. The text cell cuts its text to the cell with "…" and shows the
// whole text (or `hover`) while hovered.
void fixed_width_label(const std::string& text, float width, Rgba colour);
void fixed_width_text_cell(const std::string& text, float width, Rgba colour, const std::string& hover = {});
void fixed_width_widget(float width, const std::function<void()>& widget);

}  // namespace mossvane
