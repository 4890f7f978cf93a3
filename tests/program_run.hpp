// Runs the built programs from the end-to-end tests: the arguments go to the
// program exactly as given (no shell between), through the one process
// spawner, and both output streams come back whole.
//
// Threads: any test thread. Failures: a program that could not start gives
// status -1 with the reason in `err`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "program_paths.hpp"

namespace mossvane::testing {

struct ProgramRun {
  int status = -1;  // the exit code; -1 when a signal ended the program or it never started
  std::string out;
  std::string err;
};

inline ProgramRun run_program(const ProcessLaunch& launch) {
  auto result = run_process(launch);
  if (!result) return {-1, "", result.error().text()};
  return {result->status.exit_code, std::move(result->stdout_bytes), std::move(result->stderr_bytes)};
}

// `mossvane-headless ARGS...`
inline ProgramRun run_headless(std::vector<std::string> args) {
  ProcessLaunch launch;
  launch.program = headless_bin();
  launch.args = std::move(args);
  return run_program(launch);
}

// `mossvane-headless tool ARGS...`
inline ProgramRun run_headless_tool(std::vector<std::string> args) {
  args.insert(args.begin(), "tool");
  return run_headless(std::move(args));
}

}  // namespace mossvane::testing
