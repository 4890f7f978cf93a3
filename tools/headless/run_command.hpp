// `mossvane-headless run`: one agent run against any OpenAI-compatible
// (Chat Completions), Responses or Anthropic Messages endpoint, printing
// every run event as one JSON line on standard output and exiting with a
// status that says how the run ended. Without --base-url a local model
// server (Ollama on 11434, then LM Studio on 1234) is used.
#pragma once

#include <string_view>

namespace mossvane::headless {

extern const char* const kRunUsage;

// The exit status for a stop reason: 0 a finished answer, 3 cancelled,
// 4 network error, 5 an HTTP error status, 6 the turn cap, 1 anything else.
int run_exit_status(std::string_view stop_reason);

// argv after the word "run"; returns the process exit code (2: usage).
int run_run_command(int argc, char** argv);

}  // namespace mossvane::headless
