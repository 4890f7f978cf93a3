// How the window benchmarks start their script: on the built program under
// a private X server, with a fresh profile below `profile` (home, config and
// data folders) and no session bus, as a new user's first start.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/process.hpp"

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
