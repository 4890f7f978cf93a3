// Console log lines. Every line starts with one of the product's bracketed
// prefixes ("[boot] ", "[mossvane] ", ...) and goes to standard error, or to
// a sink installed by a test or by a front end that wants to show or keep
// the lines. Any thread may log; lines never interleave. Logging never
// throws: a formatting or sink failure loses that one line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace mossvane {

enum class LogPrefix {
  Boot,          // "[boot] "
  Mossvane,      // "[mossvane] "
  Editor,        // "[editor] "
  ProjectCache,  // "[project-cache] "
  Remote,        // "[remote] "
  CloudRelay,    // "[cloud-relay] "
  IdleTrace,     // "[idle-trace] "
  Session,       // "[session] "
};

// The prefix text including its trailing space.
std::string_view log_prefix_text(LogPrefix prefix);

// Receives each finished line (prefix + message, no trailing line break).
// Called with the log lock held, so lines reach it one at a time and in
// order; a sink must not log itself.
using LogSink = std::function<void(std::string_view line)>;

// Installs a sink for every later line; an empty function restores
// standard error. Returns the sink it replaced (empty for standard error).
LogSink set_log_sink(LogSink sink);

// Writes one line: prefix, message, line break.
void log_line(LogPrefix prefix, std::string_view message) noexcept;

// Formats with fmt and writes one line.
template <class... Args>
void logf(LogPrefix prefix, fmt::format_string<Args...> format, Args&&... args) noexcept {
  try {
    log_line(prefix, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {
    // The line is lost; logging must never take its caller down.
  }
}

// Replaces the sink for the lifetime of the object and restores the earlier
// one afterwards. For tests that read what was logged.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink) : previous_(set_log_sink(std::move(sink))) {}
  ~ScopedLogSink() { set_log_sink(std::move(previous_)); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  LogSink previous_;
};

}  // namespace mossvane
