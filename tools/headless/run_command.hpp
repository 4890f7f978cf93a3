// `mossvane-headless run`: one agent run against any OpenAI-compatible
// (Chat Completions), Responses or Anthropic Messages endpoint, printing
// every run event as one JSON line on standard output and exiting with a
// status that says how the run ended. Without --base-url a local model
// server (Ollama on 11434, then LM Studio on 1234) is used.
#pragma once

#include <string_view>

namespace mossvane::headless {

extern const char* const kRunUsage;

// argv after the word "run"; returns the process exit code (2: usage; else
// `run_exit_status` of the run's stop reason, run/stop_reasons.hpp).
int run_run_command(int argc, char** argv);

}  // namespace mossvane::headless
