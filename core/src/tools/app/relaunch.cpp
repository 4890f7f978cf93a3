/*
 * Parses the relaunch command line, waits for the old process to leave /proc and starts the new
 * executable detached. The quitting instance enters through relaunch_command_line, which starts
 * its own executable with the flags that parse_relaunch_arguments reads back in the second
 * process. There relaunch_after_exit does the waiting and the start, through replaceable clock,
 * probe and spawn functions.
 */
#include "tools/app/relaunch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <string_view>
#include <system_error>

namespace mossvane {

namespace {

// The first occurrence of the flag decides, and the argument after it is taken as it stands. A
// flag in last place has no value.
std::optional<std::string> value_after(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

RelaunchOptions parse_relaunch_arguments(const std::vector<std::string>& args) {
  RelaunchOptions options;
  if (auto start = value_after(args, "--start")) options.start = *start;
  if (auto workspace = value_after(args, "--workspace"))
    options.workspace = std::filesystem::path(*workspace);
  if (auto pid = value_after(args, "--wait-pid")) {
    std::uint32_t value = 0;
    const char* first = pid->data();
    const char* last = first + pid->size();
    auto [end, ec] = std::from_chars(first, last, value, 10);
    // from_chars reads 4 from "4x" and stops, so end == last is what rejects trailing text.
    // 99999999999 exceeds 4294967295 and sets ec. A rejected value leaves wait_pid at 0, meaning
    // no wait.
    if (ec == std::errc() && end == last && !pid->empty() && (*pid)[0] != '-' && (*pid)[0] != '+') {
      options.wait_pid = value;
    }
  }
  return options;
}

bool has_relaunch_flag(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == kRelaunchFlag) return true;
  }
  return false;
}

bool proc_entry_exists(std::uint32_t pid) {
  struct stat st {};
  const std::string path = "/proc/" + std::to_string(pid);
  // A failed stat counts as gone and ends the wait. A process that has exited but has not been
  // reaped keeps its /proc entry and still counts as present.
  return ::stat(path.c_str(), &st) == 0;
}

Result<pid_t> spawn_detached_process(ProcessLaunch launch) {
  // These four settings replace whatever the caller put in the launch.
  launch.stdin_mode = StdinMode::Null;
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  launch.grouping = ProcessGrouping::NewGroup;
  return spawn_detached(std::move(launch));
}

int relaunch_after_exit(const RelaunchOptions& options, const RelaunchEnvironment& env) {
  std::ostream& err = env.err != nullptr ? *env.err : std::cerr;
  if (options.start.empty()) {
    err << "[mossvane] --relaunch is missing --start\n" << std::flush;
    return kRelaunchMissingStart;
  }
  if (options.wait_pid != 0) {
    const auto exists = env.process_exists ? env.process_exists : proc_entry_exists;
    // The deadline is fixed once, before the first probe, so slow probes or sleeps use up the
    // limit instead of extending it.
    const auto deadline = env.now() + env.wait_limit;
    // The old instance is never signalled: past the deadline the new one is
    // started even though the old one still runs.
    while (env.now() < deadline && exists(options.wait_pid)) env.sleeper(env.poll_interval);
  }
  ProcessLaunch launch;
  launch.program = options.start.string();
  if (options.workspace) launch.args.push_back(options.workspace->string());
  auto spawned = env.spawn ? env.spawn(launch) : spawn_detached_process(launch);
  if (!spawned) {
    err << "[mossvane] relaunch spawn failed: " << spawned.error().text() << "\n" << std::flush;
    return kRelaunchSpawnFailed;
  }
  return kRelaunchStarted;
}

ProcessLaunch relaunch_command(const std::filesystem::path& exe, std::uint32_t pid,
                               const std::filesystem::path& staged, const std::filesystem::path& workspace) {
  ProcessLaunch launch;
  launch.program = exe.string();
  // The parser looks flags up by name, so their order is free, but each value must directly follow
  // its flag.
  launch.args = {kRelaunchFlag,   "--wait-pid",  std::to_string(pid), "--start",
                 staged.string(), "--workspace", workspace.string()};
  return launch;
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return errno_error(ec.value(), ec.message());
  return path;
}

Status relaunch_command_line(std::uint32_t pid, const std::filesystem::path& staged,
                             const std::filesystem::path& workspace) {
  auto exe = current_executable();
  if (!exe) return fail_text("current_exe: " + exe.error().text());
  auto spawned = spawn_detached_process(relaunch_command(*exe, pid, staged, workspace));
  if (!spawned) return fail_text("spawn restarter: " + spawned.error().text());
  return ok();
}

}  // namespace mossvane
