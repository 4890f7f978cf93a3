// How the window benchmarks start their script: on the built program under
// a private X server, with a fresh profile below `profile` (home, config and
// data folders) and no session bus, as a new user's first start.
#pragma once

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "file_contents.hpp"

inline mossvane::ProcessLaunch window_bench_launch(const std::string& script, std::vector<std::string> args,
                                                   const std::filesystem::path& profile) {
  mossvane::ProcessLaunch launch;
  launch.program = "xvfb-run";
  launch.args = {"-a",
                 "-s",
                 "-screen 0 1280x1024x24",
                 "bash",
                 std::string(MOSSVANE_BENCH_DIR) + "/" + script,
                 MOSSVANE_APP_BIN};
  for (std::string& arg : args) launch.args.push_back(std::move(arg));
  launch.set_env = {{"HOME", (profile / "home").string()},
                    {"XDG_CONFIG_HOME", (profile / "config").string()},
                    {"XDG_DATA_HOME", (profile / "data").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (profile / "no-bus").string()}};
  return launch;
}

// Runs `script` as `window_bench_launch` starts it, within `timeout`. False
// when it did not end well, with its own output and the program's log
// ("app.log" in `out`) on standard error.
inline bool run_window_bench(const std::string& script, std::vector<std::string> args,
                             const std::filesystem::path& profile, const std::filesystem::path& out,
                             std::chrono::seconds timeout) {
  mossvane::RunOptions options;
  options.timeout = timeout;
  auto ran = mossvane::run_process(window_bench_launch(script, std::move(args), profile), options);
  if (ran && !ran->timed_out && ran->status.exit_code == 0) return true;
  std::cerr << (ran ? ran->stderr_bytes : ran.error().text())
            << mossvane::testing::file_contents(out / "app.log");
  return false;
}
