// The agent panel's small shared widgets: the status pill, the capacity
// gauge card, the empty-state block and the framed chat bubble. Bubble bodies are
// drawn by the caller (passed in), so the transcript's renderers stay where
// they live.
//
// Threads: the interface thread, inside a frame. Nothing here keeps state
// of its own and nothing fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

// The needs-input amber is the shared widgets' (widgets/colour.hpp).
inline constexpr Rgba kWorkingGreen = kStatusGreen;

// A small rounded pill with the label in `color` (fill at 16 % in dark mode,
// 10 % in light mode; stroke at 55 %).
void draw_status_pill(std::string_view label, Rgba color, bool dark_mode = true);

// One capacity card inside the area the caller reserved: a frame (inner
// margin 8 × 6), `title` strong and cut short, the "used/limit" pill at the
// row's right end, a 6-point bar of the used share and `caption`, small and
// wrapped, all `width` − 16 wide. Noted for view tests as
// "Lane {title}: {used} of {limit}", "Gauge pill {title}: {used}/{limit}"
// and "Gauge bar {title}: {percent}%".
void show_capacity_gauge(float width, std::string_view title, std::uint64_t used, std::uint64_t limit,
                         Rgba colour, std::string_view caption);
// Reserves `width` × 104 at the cursor, picks the gauge's colour
// (`capacity_gauge_colour`) and draws the card in it.
void draw_capacity_gauge(std::string_view title, std::uint64_t used, std::uint64_t limit,
                         std::string_view caption, float width);

// A placeholder: the icon glyph, the title and the hint.
void empty_state_block(std::string_view icon, std::string_view title, std::string_view hint);
// Its contents: 24 points, the icon (22, emphasis colour), 8, the title
// (15, strong, wrapped), 4, the hint (11.5, weak, wrapped), 12; nothing
// selectable.
void empty_state_body(std::string_view icon, std::string_view title, std::string_view hint);

// The framed bubble around a chat message: `content` draws the message
// inside margins of 10 × 8; the bubble takes `width` (at least 1) and its
// content's height. `fill` and `stroke` are the theme's colours (used at
// 55 %). Returns the bubble's height.
float chat_message_frame(const std::function<void()>& content, float width, Rgba fill, Rgba stroke);

}  // namespace mossvane
