/*
 * Decides whether a completed primary click closes an open panel: a drag's release yields no
 * point, and no point closes nothing.
 */
#include "dockable_overlay/click_away.hpp"

#include <algorithm>
#include <cmath>

namespace mossvane {

std::optional<OverlayPoint> primary_click_pos(const PrimaryButtonFrame& button) {
  if (!button.released || button.dragged) return std::nullopt;
  return button.position;
}

bool click_away_closes(bool open, bool locked_open, const std::optional<OverlayPoint>& click,
                       const OverlayRect& panel, const std::optional<OverlayRect>& fab,
                       const std::optional<OverlayRect>& handle) {
  if (!open || locked_open || !click) return false;
  const auto [x, y] = *click;
  if (panel.grown(kClickAwayPanelMargin).contains(x, y)) return false;
  for (const auto& control : {fab, handle}) {
    if (control && control->grown(kClickAwayControlMargin).contains(x, y)) return false;
  }
  return true;
}

// The check comes first because NaN fails every comparison std::clamp makes. The fallback is
// returned unclamped, and lo must not exceed hi.
float clamp_dock_value(float value, float fallback, float lo, float hi) {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

}  // namespace mossvane
