/*
 * Keeps the name of the current exit step under a lock and runs a detached thread that sleeps for
 * the grace, then reports that step and ends the process. A process that ends sooner takes the
 * sleeping thread with it, so nothing has to cancel it.
 */
#include "main/start/exit_watchdog.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace mossvane {

namespace {

std::mutex g_exit_step_mutex;
std::string& exit_step() {
  static std::string* step = new std::string("closing the window");  // read until the process ends
  return *step;
}

}  // namespace

void note_exit_step(std::string_view what) {
  std::lock_guard lock(g_exit_step_mutex);
  exit_step() = std::string(what);
}

std::string current_exit_step() {
  std::lock_guard lock(g_exit_step_mutex);
  return exit_step();
}

std::string hung_exit_line(std::chrono::milliseconds grace, std::string_view step) {
  // The cast drops the fraction: a grace of 1999 ms is printed as 1 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(grace).count();
  return fmt::format("[exit] the program did not end within {} s while {}; ending it\n", seconds, step);
}

void start_exit_watchdog(ExitWatchdog watchdog) {
  std::thread([watchdog = std::move(watchdog)] {
    std::this_thread::sleep_for(watchdog.grace);
    const std::string line = hung_exit_line(watchdog.grace, current_exit_step());
    if (watchdog.log) {
      watchdog.log(line);
    } else {
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    }
    if (watchdog.end) {
      watchdog.end(kHungExitStatus);
    } else {
      // Skips static destructors and exit handlers, as one of those may be what hangs.
      std::_Exit(kHungExitStatus);
    }
  }).detach();
}

}  // namespace mossvane
