// The idle trace: with MOSSVANE_IDLE_TRACE set, the window counts its logic
// and drawing passes and prints one "[idle-trace] " summary a second, so a
// window that wakes when it should sleep shows why.
//
// Interface thread only. Never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/perf.hpp"

namespace mossvane {

struct IdleTrace {
  double next_report = 0;  // interface-clock seconds; 0 before the first pass
  std::uint32_t logic_ticks = 0;
  std::uint32_t ui_frames = 0;
  bool enabled = false;
};

// What the frame loop knows about the window at the time of a report.
struct IdleTraceWindow {
  bool repaint_requested = false;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  std::optional<bool> focused;
  std::optional<bool> minimized;
  std::optional<bool> maximized;
  std::optional<bool> occluded;
  std::string causes = "[]";  // the repaint causes, as a debug list
};

// The repaint causes as a debug list: "[file:line reason, ...]", "[]" for
// none; the same list the performance trace reports by file name.
std::string repaint_causes_debug_list(const std::vector<RepaintCause>& causes);

// The performance trace's wake counter a cause adds to: "wake " and the
// view or job that asked, named by its source file below the tree it lives
// in and its line: "wake agent_panel/transcript/messages:600" for a view,
// "wake logic/terminal_panel/terminal_drain:88" for a controller, "wake
// core/run/run_event_sink:133" for the core; a file outside those trees by
// its base name.
std::string wake_cause_name(const RepaintCause& cause);
// The counters of frames drawn for input, and for the frames that settle
// after it.
inline constexpr std::string_view kWakeInput = "wake input";
inline constexpr std::string_view kWakeSettle = "wake settle";

// Called at the start of a logic pass (after adding to `logic_ticks`) and
// of a drawing pass (after adding to `ui_frames`). Returns the line to print
// (with its line feed) when a report is due; resets the counters then.
std::optional<std::string> idle_trace_tick(IdleTrace& trace, double now, const IdleTraceWindow& window);

}  // namespace mossvane
