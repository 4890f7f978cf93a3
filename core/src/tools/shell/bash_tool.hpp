// The `Bash` tool: one shell command line, run in the foreground with a
// time-out (its output returned) or started as a background job (optionally
// waiting until a dev server answers on a loopback URL). Before anything
// runs it refuses, in this order: network-shaped commands while the sandbox
// is on, catastrophic commands in every mode, and risky commands that are
// not allowlisted when command approval is on and nobody can be asked.
//
// Threads: a tool worker; the call blocks for the foreground run or the
// readiness wait. Failures are the tool's failure texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/shell/background_jobs.hpp"
#include "tools/shell/shell_context.hpp"
#include "tools/shell/shell_spawn.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane {

inline constexpr std::int64_t kBashDefaultTimeoutMs = 120'000;
inline constexpr std::int64_t kBashMinTimeoutMs = 1'000;
inline constexpr std::int64_t kBashMaxTimeoutMs = 600'000;

struct BashToolOptions {
  ShellWaits waits;
  // Resolves the readiness URL's host.
  HostResolver resolver = system_resolve;
};

ShellToolResult run_bash_tool(const Json& arguments, const ShellToolContext& context,
                              const BashToolOptions& options = {});

// The readiness request of a background call: none when `readiness_url` is
// absent or blank, else the normalised loopback URL and the wait bound, or
// the refusal text as the error.
Result<std::optional<ReadinessRequest>> validate_readiness_url(const Json& arguments,
                                                               const HostResolver& resolver);

// The foreground result text before redaction.
std::string bash_result_text(std::string_view command, const CommandOutcome& outcome, std::int64_t timeout_ms,
                             bool cancel_set_now);

// The hint for a cargo build blocked by a running executable, or none.
std::optional<std::string> build_lock_hint(std::string_view command, std::string_view stdout_text,
                                           std::string_view stderr_text);

}  // namespace mossvane
