// The splash the window paints while the application is being built: a dark
// background, the logo mark, the product name, "Starting" with up to three
// animated dots and an 18-segment spinner turning at 2.2 radians per second.
//
// Drawing only needs an ImGui draw list and fonts (no window, no GL), so it
// can be checked in a headless frame. Interface thread only; never fails.
#pragma once

#include <imgui.h>

#include <string>

#include "fonts/ui_fonts.hpp"

namespace mossvane {

// Background of the splash and the window's clear colour until the
// application paints its own.
inline const ImVec4 kSplashBackground(30 / 255.0f, 30 / 255.0f, 30 / 255.0f, 1.0f);
// The splash animates while shown; this is the repaint interval it asks for.
inline constexpr unsigned kSplashRepaintMs = 33;
inline constexpr int kSpinnerSegments = 18;
inline constexpr double kSpinnerRadiansPerSecond = 2.2;

// "Starting" followed by ⌊3t⌋ mod 4 dots (one more every third of a second).
std::string starting_text(double seconds);

// Opacity (0-255) of spinner segment `i` (0..17): ⌊i·200/18⌋, so the
// trailing segment is invisible and the leading one the most opaque.
int spinner_segment_alpha(int i);

// Paints the splash into `draw_list` over the rectangle at `origin` of
// `size`, animated for `seconds` since start. Null fonts fall back to the
// current ImGui font. With a `logo` texture the mark is drawn 96 × 96;
// without one, a green rounded square with the initial stands in.
void draw_splash(ImDrawList& draw_list, ImVec2 origin, ImVec2 size, double seconds, const UiFonts& fonts,
                 ImTextureID logo = nullptr);

}  // namespace mossvane
