// The relaunch of the application after a restart request. The quitting
// instance starts a second copy of its own executable with the relaunch
// command line ("--relaunch --wait-pid <pid> --start <new exe> --workspace
// <folder>") and exits; that copy runs only `relaunch_after_exit`: it waits
// (at most 45 s) until the old process has gone, starts the new executable
// on the workspace as an independent process (new process group, null
// standard streams) and returns the exit code its process ends with.
//
// Threads: any; `relaunch_after_exit` blocks for up to the wait limit.
// Failures: `relaunch_command_line` returns the failure text
// ("current_exe: ...", "spawn restarter: ..."); `relaunch_after_exit`
// reports on its error stream and returns 1 (start failed) or 2 (no
// executable given).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace mossvane {

inline constexpr const char* kRelaunchFlag = "--relaunch";

struct RelaunchOptions {
  // The executable to start; empty when `--start` or its value is missing.
  std::filesystem::path start;
  // The workspace the new instance opens; its only argument.
  std::optional<std::filesystem::path> workspace;
  // The instance to wait for; 0 means do not wait.
  std::uint32_t wait_pid = 0;
  bool operator==(const RelaunchOptions&) const = default;
};

// Exit codes of `relaunch_after_exit`.
inline constexpr int kRelaunchStarted = 0;
inline constexpr int kRelaunchSpawnFailed = 1;
inline constexpr int kRelaunchMissingStart = 2;

// The relaunch options of a command line (arguments after the program
// name). A `--wait-pid` that is not a decimal 32-bit number counts as 0.
RelaunchOptions parse_relaunch_arguments(const std::vector<std::string>& args);
// Whether a command line asks for the relaunch runner.
bool has_relaunch_flag(const std::vector<std::string>& args);

// What the runner uses of the machine; tests replace the parts.
struct RelaunchEnvironment {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  Sleeper sleeper = real_sleeper();
  // Whether a process still has an entry under /proc.
  std::function<bool(std::uint32_t pid)> process_exists;
  // Starts the new instance; the default is `spawn_detached_process`.
  std::function<Result<pid_t>(ProcessLaunch)> spawn;
  std::ostream* err = nullptr;  // null: standard error
  std::chrono::milliseconds wait_limit{45'000};
  std::chrono::milliseconds poll_interval{200};
};

// True while "/proc/<pid>" can be examined.
bool proc_entry_exists(std::uint32_t pid);

// Waits for the old instance (bounded), then starts `start` with the
// workspace as its only argument. Returns 0, 1 or 2 (see above).
int relaunch_after_exit(const RelaunchOptions& options, const RelaunchEnvironment& env = {});

// Starts a child that outlives us: standard input, output and error on the
// null device, leader of a new process group, not waited for.
Result<pid_t> spawn_detached_process(ProcessLaunch launch);

// The restarter's command: `exe` "--relaunch" "--wait-pid" <pid> "--start"
// <staged> "--workspace" <workspace>.
ProcessLaunch relaunch_command(const std::filesystem::path& exe, std::uint32_t pid,
                               const std::filesystem::path& staged, const std::filesystem::path& workspace);

// The path of the running executable (/proc/self/exe).
Result<std::filesystem::path> current_executable();

// Starts the restarter for this process (a copy of the running executable
// in relaunch mode) detached. Returns the failure text on failure.
Status relaunch_command_line(std::uint32_t pid, const std::filesystem::path& staged,
                             const std::filesystem::path& workspace);

}  // namespace mossvane
