// `mossvane-headless brain promote|share`: moves a project memory into the
// team (or global) brain, and commits and pushes the staged team files.
#pragma once

#include <string_view>

namespace mossvane::headless {

// Whether `action` is one of the team actions handled here.
bool is_brain_team_action(std::string_view action);

// `argv` holds the arguments after the action. Exits 0 on success (the
// outcome printed on standard output), 1 when the operation failed (its
// text on standard error), 2 on a usage error.
int run_brain_team_command(std::string_view action, int argc, char** argv);

}  // namespace mossvane::headless
