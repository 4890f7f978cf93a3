/*
 * Turns one number, the seconds since start, into the frame's animation: the count of dots after
 * "Starting" and the angle of the spinner. draw_splash lays everything out from the centre of the
 * given rectangle and paints back to front, with the background first and the spinner last. It
 * resolves null fonts before it measures any text. Nothing is remembered between calls, so equal
 * arguments under the same ImGui font state give the same picture.
 */
#include "main/start/splash.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace mossvane {
namespace {

constexpr ImU32 kBackground = IM_COL32(30, 30, 30, 255);
constexpr ImU32 kSplashAccent = IM_COL32(63, 174, 90, 255);
constexpr ImU32 kNameColour = IM_COL32(230, 230, 230, 255);
constexpr ImU32 kStatusColour = IM_COL32(154, 154, 154, 255);
constexpr ImU32 kLetterColour = IM_COL32(255, 255, 255, 255);

// Callers pass fonts through here first, because centred_text dereferences its font without a
// check.
const ImFont* or_current(const ImFont* font) { return font ? font : ImGui::GetFont(); }

// Draws `text` with its box centred on `centre`.
void centred_text(ImDrawList& dl, const ImFont* font, float size, ImVec2 centre, ImU32 colour,
                  const std::string& text) {
  // No width limit and no wrapping, so the text is measured as one line.
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  // Whole-pixel positions keep the glyphs from blurring.
  const ImVec2 pos(std::floor(centre.x - extent.x * 0.5f), std::floor(centre.y - extent.y * 0.5f));
  dl.AddText(font, size, pos, colour, text.c_str());
}

}  // namespace

std::string starting_text(double seconds) {
  // A negative time counts as 0. At 1.34 s, 3 × 1.34 = 4.02 gives step 4, and 4 mod 4 brings back
  // zero dots.
  const double steps = std::floor(3.0 * std::max(seconds, 0.0));
  const int dots = static_cast<int>(std::fmod(steps, 4.0));
  return "Starting" + std::string(static_cast<std::size_t>(dots), '.');
}

// Integer division rounds down: segment 17 gives 3400 / 18 = 188.
int spinner_segment_alpha(int i) { return i * 200 / kSpinnerSegments; }

void draw_splash(ImDrawList& dl, ImVec2 origin, ImVec2 size, double seconds, const UiFonts& fonts,
                 ImTextureID logo) {
  const ImVec2 far(origin.x + size.x, origin.y + size.y);
  dl.AddRectFilled(origin, far, kBackground, 0.0f);
  const float cx = origin.x + size.x * 0.5f;
  const float cy = origin.y + size.y * 0.5f;
  const ImFont* display = or_current(fonts.display);
  const ImFont* text = or_current(fonts.text);

  const ImVec2 mark(cx, cy - 36.0f);
  if (logo != nullptr) {
    dl.AddImage(logo, ImVec2(mark.x - 48.0f, mark.y - 48.0f), ImVec2(mark.x + 48.0f, mark.y + 48.0f),
                ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  } else {
    // Without the logo texture: a rounded green square with the initial.
    dl.AddRectFilled(ImVec2(mark.x - 36.0f, mark.y - 36.0f), ImVec2(mark.x + 36.0f, mark.y + 36.0f),
                     kSplashAccent, 16.0f);
    centred_text(dl, display, 36.0f, mark, kLetterColour, "M");
  }

  centred_text(dl, display, 28.0f, ImVec2(cx, cy + 40.0f), kNameColour, "Mossvane");
  centred_text(dl, text, 14.0f, ImVec2(cx, cy + 72.0f), kStatusColour, starting_text(seconds));

  const ImVec2 hub(cx, cy + 108.0f);
  constexpr float kRadius = 10.0f;
  constexpr double kStep = 2.0 * std::numbers::pi / kSpinnerSegments;
  const double base = kSpinnerRadiansPerSecond * seconds;
  for (int i = 0; i < kSpinnerSegments; ++i) {
    const double a0 = base + i * kStep;
    // Segments start 20 degrees apart and span 0.7 of that, so 14 degrees of line are followed by
    // a 6 degree gap.
    const double a1 = base + (i + 0.7) * kStep;
    const ImVec2 p0(hub.x + kRadius * static_cast<float>(std::cos(a0)),
                    hub.y + kRadius * static_cast<float>(std::sin(a0)));
    const ImVec2 p1(hub.x + kRadius * static_cast<float>(std::cos(a1)),
                    hub.y + kRadius * static_cast<float>(std::sin(a1)));
    // ImGui blends with straight alpha: the accent at this opacity is the
    // faded accent once blended.
    dl.AddLine(p0, p1, IM_COL32(63, 174, 90, spinner_segment_alpha(i)), 2.0f);
  }
}

}  // namespace mossvane
