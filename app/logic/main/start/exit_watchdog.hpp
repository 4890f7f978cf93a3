// What the closing program is doing, and the watchdog that ends a close
// that hangs. Each step of the exit names itself (`note_exit_step`); when
// the update's watchdog finds the process still there after its grace, it
// writes one log line naming the step that hung and ends the process with
// a non-zero status, so the updater (and whoever reads the status) knows
// the exit was not clean.
//
// Threads: any; the step is kept under a lock. Nothing fails.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace mossvane {

// The status of a process the watchdog ended (what `timeout` gives a
// command it had to end).
inline constexpr int kHungExitStatus = 124;
inline constexpr std::chrono::seconds kExitWatchdogGrace{20};

void note_exit_step(std::string_view what);
// The step noted last ("closing the window" before any was noted).
std::string current_exit_step();

// "[exit] the program did not end within {s} s while {step}; ending it".
std::string hung_exit_line(std::chrono::milliseconds grace, std::string_view step);

struct ExitWatchdog {
  std::chrono::milliseconds grace = kExitWatchdogGrace;
  // Writes the line (stderr when empty) and ends the process with the
  // status (std::_Exit when empty).
  std::function<void(const std::string&)> log;
  std::function<void(int)> end;
};

// Starts a detached thread that, after the grace, logs the hung step and
// ends the process.
void start_exit_watchdog(ExitWatchdog watchdog = {});

}  // namespace mossvane
