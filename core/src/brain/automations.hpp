// Automations: prompts the workspace's agent runs by itself on a schedule
// (every N seconds, daily at a UTC time, or once at an instant), kept in
// "automations.json" in the workspace brain folder. The agent panel asks
// `automation_is_due` each frame and writes back when one fired or why it
// was paused.
//
// Reading is lenient (a missing or unreadable file reads as none); a file
// that exists but does not read is kept as "automations.json.bad" before a
// writer replaces it.
//
// Threads: any; `automation_is_due` and `describe_schedule` are pure. Writers
// hold the brain write lock from load to save.
// Failures: `save_automations` returns the folder's or the write's error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kAutomationsFileName = "automations.json";
inline constexpr const char* kAutomationNotFound = "Automation not found.";

struct Schedule {
  enum class Kind : std::uint8_t { Every, DailyAt, Once };
  Kind kind = Kind::Every;
  std::uint64_t secs = 0;    // Every
  std::uint32_t hour = 0;    // DailyAt
  std::uint32_t minute = 0;  // DailyAt
  std::string at;            // Once
  bool operator==(const Schedule&) const = default;
};

struct Automation {
  std::string id;
  std::string title;
  std::string prompt;
  Schedule schedule;
  bool enabled = true;
  std::optional<std::string> last_run;       // "lastRun"
  std::optional<std::string> paused_reason;  // "pausedReason"
  std::string created_at;                    // "createdAt"
  bool operator==(const Automation&) const = default;
};

std::filesystem::path automations_file_path(const std::filesystem::path& root);
Result<std::vector<Automation>> parse_automations_file(std::string_view text);
std::string write_automations_file(const std::vector<Automation>& automations);

std::vector<Automation> load_automations(const std::filesystem::path& root);
Status save_automations(const std::filesystem::path& root, const std::vector<Automation>& automations);

// "every 3600 seconds", "daily at 07:05 UTC", "once at <text>".
std::string describe_schedule(const Schedule& schedule);

// Whether an enabled automation should fire at `now` (UTC).
bool automation_is_due(const Automation& automation, std::chrono::system_clock::time_point now);

}  // namespace mossvane
