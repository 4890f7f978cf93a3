// The achievement toasts and the screenshot notice over the whole window: each frame the expired
// toasts are dropped and the rest are painted as cards stacked down from
// the top centre, on the foreground layer so an open modal never hides
// them. While any remains the window asks for the next frame (they fade).
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <string>
#include <vector>

#include "main/frame/frame_parts.hpp"

namespace mossvane {

// What was painted of one toast.
struct ToastCard {
  std::string title;
  Rect rect;
  float alpha = 0;
};

std::vector<ToastCard> draw_achievement_toasts(App& app, const FrameContext& ctx);

// The "Screenshot saved" notice below them while it lasts: one clickable
// line that opens the screenshots folder. Asks for a frame every 250 ms so
// it goes on time. Whether it showed.
bool draw_screenshot_notice(App& app, const FrameContext& ctx);

}  // namespace mossvane
