// `mossvane-headless project scan`: the read-only project scan of a
// workspace as JSON, the setup runbook it would file, or the first-open job
// run for real.
#pragma once

namespace mossvane::headless {

extern const char* const kProjectUsage;

// Exits 0 after printing, 2 on a usage error.
int run_project_command(int argc, char** argv);

}  // namespace mossvane::headless
