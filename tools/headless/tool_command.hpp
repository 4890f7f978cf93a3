// `mossvane-headless tool`: runs one tool call through the tool gate in a
// headless context and prints the outcome. The end-to-end entry for tool
// tests and benchmarks.
#pragma once

namespace mossvane::headless {

// The usage lines of the command, for the program's help text.
extern const char* const kToolUsage;

// argv after the word "tool". Returns the process exit code: 0 when the
// tool succeeded, 1 when it failed (its text is printed either way), 2 for
// a usage error.
int run_tool_command(int argc, char** argv);

}  // namespace mossvane::headless
