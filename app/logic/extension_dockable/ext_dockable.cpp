/*
 * Works out where an extension's tool is drawn and how its placement changes, with plain
 * arithmetic on rectangles and edits to one ExtDockableState. A header click or a drop only
 * records a pending placement; apply_pending_placement later turns it into the attached flag and
 * opens the tool. Each fraction stored or turned into a height here passes through
 * bounded_ext_fraction, so the anchor, the handle, a drag and a drop all keep to one range.
 */
#include "extension_dockable/ext_dockable.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dockable_overlay/dock_geometry.hpp"

namespace mossvane {

namespace {

constexpr char kUnitSeparator = '\x1F';

// Plain range tests refuse the bytes of a multi-byte UTF-8 character, which std::isalnum must not
// be given as negative chars.
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string extension_dockable_id(const ExtDockableState& state, std::string_view suffix) {
  std::string id;
  // The 2 stands for the two separators, so one reservation covers all the appends.
  id.reserve(state.extension_id.size() + state.view_id.size() + suffix.size() + 2);
  id.append(state.extension_id);
  id.push_back(kUnitSeparator);
  id.append(state.view_id);
  // A second separator keeps a view id that ends like a suffix from
  // meeting another view's id.
  id.push_back(kUnitSeparator);
  id.append(suffix);
  return id;
}

std::string ext_fab_label(std::string_view title) {
  std::string label;
  for (const char c : title) {
    if (!ascii_alnum(c)) continue;
    // Shifts by the distance between the alphabets, whatever the locale: 'g' becomes 'G', while
    // digits and capitals pass unchanged.
    label.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (label.size() == 3) break;
  }
  return label.empty() ? std::string("EXT") : label;
}

float bounded_ext_fraction(float fraction) {
  // std::clamp would hand NaN straight back, because its comparisons are all false, so this test
  // has to come first.
  if (!std::isfinite(fraction)) return kExtDefaultFraction;
  return std::clamp(fraction, kExtMinFraction, kExtMaxFraction);
}

float set_ext_attach_fraction(ExtDockableState& state, float top, float bottom, float pointer_y) {
  // Clamped first, so only a pointer that is no number gives the default.
  const float t = std::clamp((pointer_y - top) / std::max(bottom - top, 1.0f), 0.0f, 1.0f);
  const float f = bounded_ext_fraction(t);
  // A stored NaN makes the difference NaN and the comparison false, so without the first test it
  // would never be replaced.
  if (!std::isfinite(state.attach_fraction) || std::fabs(f - state.attach_fraction) > 0.002f)
    state.attach_fraction = f;
  return f;
}

bool apply_pending_placement(ExtDockableState& state) {
  // The exchange empties the request before any return, so one that matches the current placement
  // cannot linger.
  const std::optional<ExtDockPlacement> pending = std::exchange(state.pending_placement, std::nullopt);
  if (!pending) return false;
  const bool attached = *pending == ExtDockPlacement::Attached;
  if (attached == state.attached) return false;
  state.attached = attached;
  state.open = true;
  return true;
}

// On a seam from 40 to 840 the default 0.22 gives 40 + 176 = 216.
float ext_anchor_y(const Rect& seam, float fraction) {
  return seam.y0 + std::min(bounded_ext_fraction(fraction), 1.0f) * (seam.y1 - seam.y0);
}

Rect ext_docked_handle_rect(const Rect& seam, float fraction) {
  // The centre lies half a width left of the seam, which puts the handle's right edge exactly on
  // seam.x0.
  const float cx = seam.x0 - kSeamHandleWidth / 2;
  const float cy = ext_anchor_y(seam, fraction);
  return Rect{cx - kSeamHandleWidth / 2, cy - kSeamHandleHeight / 2, cx + kSeamHandleWidth / 2,
              cy + kSeamHandleHeight / 2};
}

ExtPanelSize ext_docked_size(const Rect& screen, const Rect& seam) {
  // Half the screen within 280 to 400, cut to the room left of the seam less 20 points, a room
  // that counts as at least 240.
  const float w = std::min(std::clamp(screen.width() * 0.5f, 280.0f, 400.0f),
                           std::max(seam.x0 - screen.x0 - 20.0f, 240.0f));
  // Half the seam within 240 to 440, then at most 60 % of the screen, a limit that itself never
  // falls below 220.
  const float h =
      std::min(std::clamp(seam.height() * 0.5f, 240.0f, 440.0f), std::max(0.6f * screen.height(), 220.0f));
  return ExtPanelSize{w, h};
}

ExtPanelSize ext_popper_size(const Rect& screen) {
  return ExtPanelSize{std::clamp(screen.width() * 0.5f, 280.0f, 400.0f),
                      std::clamp(screen.height() * 0.5f, 260.0f, 440.0f)};
}

Point ext_fab_origin(const ExtDockableState& state, const Rect& screen) {
  if (state.fab_pos) return *state.fab_pos;
  return clamp_panel_origin(screen, screen.x1 - 72.0f, screen.y1 - 184.0f, kExtFabWidth, kExtFabHeight);
}

void request_ext_placement(ExtDockableState& state, bool attached, const Rect& screen, const Rect& handle,
                           float anchor_y) {
  // 66 is the button's width of 56 plus a gap of 10, and 15 is half its height.
  if (!attached && !state.fab_pos) {
    state.fab_pos =
        clamp_panel_origin(screen, handle.x0 - 66.0f, anchor_y - 15.0f, kExtFabWidth, kExtFabHeight);
  }
  if (attached != state.attached) {
    state.pending_placement = attached ? ExtDockPlacement::Attached : ExtDockPlacement::Detached;
  } else {
    // Asking for the present placement withdraws an opposite request that is still waiting.
    state.pending_placement.reset();
  }
}

void drop_ext_fab(ExtDockableState& state, const Rect& fab, const Rect& seam) {
  // The divisor is at least 1, so a seam of no height cannot divide by zero.
  const float t = ((fab.y0 + fab.y1) * 0.5f - seam.y0) / std::max(seam.height(), 1.0f);
  state.attach_fraction = bounded_ext_fraction(std::clamp(t, 0.0f, 1.0f));
  state.pending_placement = ExtDockPlacement::Attached;
}

std::string ext_handle_tooltip(std::string_view title, bool open) {
  return std::string(open ? "Close " : "Open ") + std::string(title) + "\nDrag to move attach point";
}

std::string ext_fab_tooltip(std::string_view title, bool dragged, bool near_seam, bool open) {
  // The tests run from the most specific state down; near_seam matters only while the button is
  // dragged.
  const std::string t(title);
  if (dragged && near_seam) return "Release to dock " + t + " on the agent seam";
  if (dragged) return "Drag " + t + " \xC2\xB7 near the agent seam to re-dock";
  if (open) return "Drag " + t + "; click to hide \xC2\xB7 drag to agent seam to re-dock";
  return "Open " + t + " \xC2\xB7 drag to agent seam to re-dock";
}

}  // namespace mossvane
