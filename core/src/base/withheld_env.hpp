// Which of the application's environment variables its children do not
// inherit: the credentials (names ending in "_API_KEY" or "_TOKEN") and the
// variables the program was told hold a key of its own (a run's
// `--api-key-env`), whatever they are named. The shell tool and the
// language servers start their children without them.
//
// Threads: any thread (the names told are kept under a lock).
// `withheld_env_names` reads the process environment as it is at the call;
// nothing fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// True for a name a child must not inherit.
bool is_withheld_env_name(std::string_view name);

// Withholds `name` from every child started from now on, for the rest of
// the process (the variable holds a key the program itself uses).
void withhold_env_name(std::string_view name);

// Whether `name` was told with `withhold_env_name`.
bool is_program_key_env_name(std::string_view name);

// The withheld names present in this process's environment now, for
// `ProcessLaunch::unset_env`.
std::vector<std::string> withheld_env_names();

}  // namespace mossvane
