// `mossvane-headless brain`: the brain's deterministic scans of a workspace,
// printed as JSON (the health pass as its one line).
#pragma once

namespace mossvane::headless {

extern const char* const kBrainUsage;

// Exits 0 after printing, 2 on a usage error.
int run_brain_command(int argc, char** argv);

}  // namespace mossvane::headless
