// Wall-clock texts and injectable time. `now_rfc3339` is safe from any
// thread. `Sleeper` lets retry schedules be tested without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mossvane {

// Current UTC time as RFC 3339 with milliseconds and "Z":
// 2026-03-05T14:07:09.123Z
std::string now_rfc3339();

// The same format for a given instant.
std::string format_rfc3339_millis(std::chrono::system_clock::time_point tp);

// Parses RFC 3339 / ISO 8601 date-times with an optional fraction and a
// "Z" or numeric offset. Returns none on anything else.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(const std::string& text);

// Milliseconds since the Unix epoch, now.
std::int64_t unix_millis_now();

// Blocks the calling thread; production code uses `real_sleeper()`, tests a
// recorder. Called from worker threads only (never the interface thread).
using Sleeper = std::function<void(std::chrono::milliseconds)>;
const Sleeper& real_sleeper();

}  // namespace mossvane
