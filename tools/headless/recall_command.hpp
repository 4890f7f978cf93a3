// `mossvane-headless recall`: one recall query against a workspace brain,
// printed as one JSON line per hit.
#pragma once

namespace mossvane::headless {

extern const char* const kRecallUsage;

// Exits 0 after printing the hits (none is fine), 2 on a usage error.
int run_recall_command(int argc, char** argv);

}  // namespace mossvane::headless
