// mossvane-headless: drives the core without a window (end-to-end tests,
// benchmarks, diagnostics).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/subreaper.hpp"
#include "brain/prompt_usage.hpp"
#include "brain_command.hpp"
#include "campaign_command.hpp"
#include "ext_command.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp_command.hpp"
#include "mcp_serve_command.hpp"
#include "project_command.hpp"
#include "prompt/prepare_tool.hpp"
#include "recall_command.hpp"
#include "run/maintenance_service.hpp"
#include "run_command.hpp"
#include "tool_command.hpp"
#include "tools/mod.hpp"
#include "tools/shell/background_jobs.hpp"

namespace {
constexpr const char* kUsageHead =
    "usage: mossvane-headless <command> [options]\n"
    "\n"
    "commands:\n"
    "  help        print this text\n";

// The leading std::string makes each + a string append, since two const char* values cannot be
// added. The text is also printed after an unknown command, so a new command's usage constant has
// to be joined in here to show up in either place.
std::string usage() {
  return std::string(kUsageHead) + mossvane::headless::kToolUsage + mossvane::headless::kRunUsage +
         mossvane::headless::kRecallUsage + mossvane::headless::kBrainUsage +
         mossvane::headless::kCampaignUsage + mossvane::headless::kMcpUsage + mossvane::headless::kExtUsage +
         mossvane::headless::kMcpServeUsage + mossvane::headless::kProjectUsage;
}
}  // namespace

int main(int argc, char** argv) {
  // With the signal ignored, writing to a closed pipe or socket fails with EPIPE instead of
  // killing the process, so the clean-up below still gets its turn.
  std::signal(SIGPIPE, SIG_IGN);
  // Commands that leave their process group (`setsid ... &`) stay in our
  // tree, where their command's clean-up can still end them.
  if (mossvane::Status reaper = mossvane::become_child_subreaper(); !reaper) {
    // Only reported: the command still runs without the subreaper role.
    std::fprintf(stderr, "mossvane-headless: %s\n", reaper.error().text().c_str());
  }
  // Done before the dispatch, so that a command using the default registry finds this body already
  // in place.
  mossvane::register_prepare_tool_body(mossvane::default_tool_registry());
  // The argc test comes first because argv[1] is null when no command is given. That case prints
  // the usage to stderr and exits 2; a request for help prints it to stdout and exits 0.
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage().c_str(), argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // -1 means that no handler has taken the command yet. The words compared below all differ, so at
  // most one test matches. Handlers get the arguments without the program name and command word:
  // `recall --limit 3 x` has an argc of 5 here and passes on 3.
  int status = -1;
  if (std::strcmp(argv[1], "tool") == 0) status = mossvane::headless::run_tool_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "recall") == 0)
    status = mossvane::headless::run_recall_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "run") == 0) status = mossvane::headless::run_run_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "brain") == 0) status = mossvane::headless::run_brain_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "campaign") == 0)
    status = mossvane::headless::run_campaign_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "mission") == 0)
    status = mossvane::headless::run_mission_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "ext-list") == 0)
    status = mossvane::headless::run_ext_list_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "project") == 0)
    status = mossvane::headless::run_project_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "ext-trust") == 0)
    status = mossvane::headless::run_ext_trust_command(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "mcp-serve") == 0)
    status = mossvane::headless::run_mcp_serve_command(argc - 2, argv + 2);
  // Still negative for the MCP words and for unknown ones; run_mcp_command tells them apart by
  // returning -1 for a word that is not its own. The handlers above must therefore never return a
  // negative status, or their command would end up reported as unknown.
  if (status < 0) status = mossvane::headless::run_mcp_command(argv[1], argc - 2, argv + 2);
  // Failed commands and usage errors pass through here too. A handler has to return its status,
  // since calling exit itself would skip these steps.
  if (status >= 0) {
    // Jobs the command started end with it, as a shell's jobs do.
    (void)mossvane::stop_all_background_jobs();
    mossvane::shutdown_mcp_clients();  // MCP servers a run started end with it too
    // A run's brain capture may still be writing memories.
    mossvane::finish_run_captures(std::chrono::seconds(20));
    (void)mossvane::wait_prompt_usage_idle(std::chrono::seconds(20));
    return status;
  }
  std::fprintf(stderr, "mossvane-headless: unknown command '%s'\n\n%s", argv[1], usage().c_str());
  return 2;
}
