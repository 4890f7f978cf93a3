#include "base/log.hpp"

#include <cstdio>
#include <mutex>

namespace mossvane {

namespace {

struct LogState {
  std::mutex mutex;
  LogSink sink;
};

LogState& state() {
  // Never destroyed: threads may still log while static destructors run.
  static LogState* s = new LogState;
  return *s;
}

}  // namespace

std::string_view log_prefix_text(LogPrefix prefix) {
  switch (prefix) {
    case LogPrefix::Boot:
      return "[boot] ";
    case LogPrefix::Mossvane:
      return "[mossvane] ";
    case LogPrefix::Editor:
      return "[editor] ";
    case LogPrefix::ProjectCache:
      return "[project-cache] ";
    case LogPrefix::Remote:
      return "[remote] ";
    case LogPrefix::CloudRelay:
      return "[cloud-relay] ";
    case LogPrefix::IdleTrace:
      return "[idle-trace] ";
    case LogPrefix::Session:
      return "[session] ";
  }
  return "[mossvane] ";
}

LogSink set_log_sink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  LogSink previous = std::move(s.sink);
  s.sink = std::move(sink);
  return previous;
}

void log_line(LogPrefix prefix, std::string_view message) noexcept {
  try {
    std::string line;
    const auto p = log_prefix_text(prefix);
    line.reserve(p.size() + message.size() + 1);
    line.append(p);
    line.append(message);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
      s.sink(line);
      return;
    }
    line.push_back('\n');
    // One write per line keeps lines whole even next to other writers.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // Out of memory or a throwing sink: drop the line.
  }
}

}  // namespace mossvane
