// The window frame's geometry and the per-frame bookkeeping behind it: the
// fixed bands (title bar, status bar, rail), the sidebar's and the agent
// column's width rules, the agent column's stored ratio, the eight resize
// zones along the window's edges, the answer the window shell's hit test
// gives for a point, the effects pause and the frame-time history.
//
// Interface thread (the hit test answer is pure and may run wherever the
// platform calls it). Pure values; never fails.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr float kTitleBarHeight = 36.0f;
inline constexpr float kStatusBarHeight = 26.0f;
inline constexpr float kRailWidth = 46.0f;
inline constexpr float kCollapsedAgentWidth = 30.0f;
inline constexpr float kSidebarDefaultWidth = 300.0f;
inline constexpr float kSidebarMinWidth = 120.0f;
inline constexpr float kAgentColumnMinWidth = 380.0f;
inline constexpr float kResizeZone = 6.0f;
inline constexpr float kSplitterThickness = 6.0f;
inline constexpr std::size_t kFrameTimesKept = 120;

// Sidebar width range for an available width: max = clamp(W − 360, 120,
// 520), min = min(max, 120).
float sidebar_max_width(float available);

// The narrow-window rule: the main area keeps this much beside a sidebar
// and an agent column at their minimums, down to the smallest window.
inline constexpr float kMainAreaMinWidth = 160.0f;
// The sidebar's width shown this frame. `preferred` is the operator's
// (dragged) width, which a narrow window never shrinks, so it comes back
// when the window grows; `body` is the width right of the rail and
// `agent_reserve` what the agent column needs at least (its minimum, or
// the collapsed strip). The range is the one above, its maximum lowered
// until the main area keeps `kMainAreaMinWidth` (never below 120).
float shown_sidebar_width(float preferred, float body, float agent_reserve);

// The title bar's project switcher in a strip `available` wide: the
// command pill's width clamp(available − 8, 200, 440), lowered while the
// pair (the 28-point project pill, 6 of gap, the command pill plus its 20
// of margins) would not fit, so it never covers the window controls or
// the status buttons; and the pair's whole width.
float switcher_pill_width(float available);
inline float switcher_pair_width(float available) { return switcher_pill_width(available) + 54.0f; }

// The agent column's maximum: clamp(W − 360, 380, 1000), W at least 1.
float agent_column_max_width(float window_width);
// `agent_panel_ratio` clamped to 0.15..0.65, 0.38 when not finite.
float clamp_agent_ratio(float ratio);
// clamp(W' × ratio, 380, max), W' = 1200 when W is not a positive normal.
float agent_column_target_width(float window_width, float ratio);

// What the agent column keeps between frames.
struct AgentColumnBook {
  std::optional<float> last_window_width;
  bool dragging_previous = false;
  std::optional<float> width;  // the column's remembered width; none: not laid out yet
};

struct AgentColumnFrame {
  float width = 0;                      // the width to draw this frame
  float max_width = 0;                  // the drag limit
  std::optional<float> ratio_to_store;  // set when a drag just ended and moved the ratio
};

// One frame of the shown agent column. `dragged_width` is the width the
// operator's drag asks for this frame (none when the edge is not dragged).
AgentColumnFrame agent_column_frame(AgentColumnBook& book, float window_width, float stored_ratio,
                                    std::optional<float> dragged_width);

// The main window's bands for a screen rectangle.
struct FrameBands {
  Rect title;  // empty with native chrome
  Rect status;
  Rect rail;
  Rect body;  // between the rail and the right edge, under the title, above the status bar
};
FrameBands frame_bands(const Rect& screen, bool native_chrome);

// The resize zones, in this order: left, right, top, bottom, top-left,
// top-right, bottom-left, bottom-right.
enum class ResizeDirection : std::uint8_t {
  West,
  East,
  North,
  South,
  NorthWest,
  NorthEast,
  SouthWest,
  SouthEast
};
struct ResizeZone {
  Rect rect;
  ResizeDirection direction;
};
std::array<ResizeZone, 8> resize_zones(const Rect& screen);

// What the frame publishes for the window shell's hit test each frame.
struct ChromeRegions {
  bool enabled = false;  // false with native chrome
  Rect screen;
  Rect title;                 // the drag handle
  std::vector<Rect> buttons;  // controls inside the title bar (take their own clicks)
  bool maximized = false;     // a maximised window neither moves nor resizes from here
};

enum class HitAnswer : std::uint8_t {
  Normal,
  Draggable,
  ResizeWest,
  ResizeEast,
  ResizeNorth,
  ResizeSouth,
  ResizeNorthWest,
  ResizeNorthEast,
  ResizeSouthWest,
  ResizeSouthEast
};
// Resize zones first (not while maximised), then the bare title bar (not
// while maximised: the first drag of a maximised window only restores it,
// which the frame handles itself).
HitAnswer chrome_hit_test(const ChromeRegions& regions, float x, float y);

// The window geometry behind the effects pause.
struct WindowGeometry {
  std::optional<Rect> inner;
  std::optional<float> pixels_per_point;
  std::optional<bool> maximized;
};
// Stores `now_geometry` into `kept` and tells whether it changed against a
// known earlier value (any coordinate, the scale by more than 0.001, the
// maximised state when known both times).
bool geometry_changed(WindowGeometry& kept, const WindowGeometry& now_geometry);

// One frame's effects pause: a geometry change pauses heavy effects for
// 0.35 s, a scroll for 0.2 s (with a repaint after 220 ms so they come
// back), a maximise from the title bar until its settle time; reduced
// effects keep them off.
struct EffectsPause {
  bool paused = false;
  std::optional<int> repaint_after_ms;
};
EffectsPause update_effects_pause(WindowGeometry& kept, double& pause_until,
                                  const WindowGeometry& now_geometry, double now, bool reduced_effects,
                                  bool scrolled, double settle_until);

// Appends a frame duration (seconds) when finite and positive; keeps 120.
void record_frame_time(std::deque<float>& times, float seconds);

struct FrameRate {
  float fps = 0;
  float mean_ms = 0;
  float max_ms = 0;
};
FrameRate frame_rate(const std::deque<float>& times);

// Whether a frame counts as operator activity.
struct FrameInput {
  bool any_event = false;
  std::array<bool, 5> buttons{};
  float wheel_x = 0;
  float wheel_y = 0;
};
bool frame_has_operator_input(const FrameInput& input);

// The scanline overlay's line positions from `top` to `bottom`, every 3.
std::vector<float> scanline_rows(float top, float bottom);

// The retro effects keep their own colours whatever the theme: a bevel's lit
// and shaded edges, and the scanlines' tint (premultiplied).
inline constexpr Rgba kBevelLight = rgb(255, 255, 255);
inline constexpr Rgba kBevelShade = rgb(64, 64, 64);
inline constexpr Rgba kScanlineTint = Rgba{0, 0, 0, 48};

}  // namespace mossvane
