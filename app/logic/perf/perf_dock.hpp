// The performance panel's dockable state: open and kept open, docked on
// the agent seam or floating behind its "PERF" button, whether its handle
// stays shown while the panel is closed (the status bar's chip raises it),
// the attach point and button place (copies of the settings), the
// presentation change its header or a drop asks for (applied at the start
// of the next frame), the rectangles placed this frame, the last resident
// memory reading, the trace snapshot it shows and the frame's facts the
// window hands it.
//
// Interface thread only. Plain values; nothing fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/perf.hpp"
#include "settings/settings.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr float kPerfDefaultFraction = 0.72f;
inline constexpr float kPerfFabWidth = 68.0f;
inline constexpr float kPerfFabHeight = 30.0f;

// What the window knows of this frame: whether a repaint is pending, its
// frame and pass counters, the window's flags and who asked for the frame.
struct PerfFrameFacts {
  bool repaint_pending = false;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  bool focused = false;
  bool minimized = false;
  bool occluded = false;  // the window system does not say; always false
  std::vector<RepaintCause> causes;
};

// The process's resident memory in bytes (none when it cannot be read),
// and when it was read.
struct MemoryReading {
  std::optional<std::uint64_t> bytes;
  std::chrono::steady_clock::time_point at;
};

struct PerfDock {
  bool open = false;
  // The button or handle stays on screen while the panel is closed.
  bool shown = false;
  bool locked_open = false;
  bool attached = true;
  // A presentation asked for by the header's Dock button or a drop on the
  // seam, applied at the start of the next frame.
  std::optional<bool> pending_attach;
  float attach_fraction = kPerfDefaultFraction;
  // The button's top-left corner; none until placed.
  std::optional<Point> fab_pos;
  std::optional<Rect> fab_rect;
  std::optional<Rect> handle_rect;
  // Whether the panel was open when it was last drawn: the click that
  // opened it (the status bar's chip) must not also count as a click away.
  bool open_when_drawn = false;
  std::optional<MemoryReading> memory;
  PerfSnapshot snapshot;
  PerfFrameFacts facts;
};

// From the settings: attached, the fraction (0.72 when not finite, else
// 0.05..0.95) and the button's place when both coordinates are finite.
PerfDock build_perf_dock(const Settings& settings);

}  // namespace mossvane
