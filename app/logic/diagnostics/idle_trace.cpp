/*
 * Formats idle-trace reports and turns repaint causes into readable text. idle_trace_tick works on
 * counters its caller raises beforehand, and returns the line instead of printing it. Its causes
 * come ready-made in the window record, for which repaint_causes_debug_list produces a matching
 * format; wake_cause_name stands apart and names a single cause.
 */
#include "diagnostics/idle_trace.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mossvane {
namespace {

std::string opt(const std::optional<bool>& v) {
  if (!v) return "None";
  return *v ? "Some(true)" : "Some(false)";
}

std::optional<bool> visible(const IdleTraceWindow& w) {
  if (w.minimized == true || w.occluded == true) return false;
  // Neither value is true here, so one unknown leaves the answer open.
  if (!w.minimized || !w.occluded) return std::nullopt;
  return true;
}

}  // namespace

std::string repaint_causes_debug_list(const std::vector<RepaintCause>& causes) {
  std::string out = "[";
  for (std::size_t i = 0; i < causes.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{}:{} {}", causes[i].file, causes[i].line, causes[i].reason);
  }
  out += "]";
  return out;
}

std::string wake_cause_name(const RepaintCause& cause) {
  std::string path = cause.file;
  std::replace(path.begin(), path.end(), '\\', '/');
  struct Tree {
    std::string_view marker;
    std::string_view prefix;
  };
  static constexpr Tree kTrees[] = {
      {"app/src/", ""}, {"app/logic/", "logic/"}, {"core/src/", "core/"}, {"companion/src/", "companion/"}};
  // The tree named last in the path wins: a checkout may itself sit in a
  // folder that looks like one.
  std::string name;
  std::size_t best = std::string::npos;
  for (const Tree& tree : kTrees) {
    const std::size_t at = path.rfind(tree.marker);
    // Positions decide, not the table's order: in "/core/src/old/app/src/perf/x.cpp" the marker
    // "app/src/" starts later than "core/src/", so the name is "perf/x".
    if (at == std::string::npos || (best != std::string::npos && at < best)) continue;
    best = at;
    name = std::string(tree.prefix) + path.substr(at + tree.marker.size());
  }
  if (best == std::string::npos) {
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // The dot must follow the last slash, or a dotted folder name would be cut in place of an
  // extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return fmt::format("wake {}:{}", name, cause.line);
}

std::optional<std::string> idle_trace_tick(IdleTrace& trace, double now, const IdleTraceWindow& window) {
  if (!trace.enabled) return std::nullopt;
  // Zero means not yet scheduled; counts made before this pass are kept for the first report.
  if (trace.next_report == 0) {
    trace.next_report = now + 1;
    return std::nullopt;
  }
  if (now < trace.next_report) return std::nullopt;
  std::string line = fmt::format(
      "[idle-trace] logic_ticks={} ui_frames={} requested_repaint={} frame={} pass={} viewport={{focused={}, "
      "minimized={}, maximized={}, occluded={}, visible={}}} causes={}\n",
      trace.logic_ticks, trace.ui_frames, window.repaint_requested, window.frame, window.pass,
      opt(window.focused), opt(window.minimized), opt(window.maximized), opt(window.occluded),
      opt(visible(window)), window.causes);
  trace.logic_ticks = 0;
  trace.ui_frames = 0;
  trace.next_report = now + 1;
  return line;
}

}  // namespace mossvane
