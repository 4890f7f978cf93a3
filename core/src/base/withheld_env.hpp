// Which of the application's environment variables its children do not
// inherit: the credentials (names ending in "_API_KEY" or "_TOKEN"). The
// shell tool and the language servers start their children without them.
//
// Threads: any thread. `withheld_env_names` reads the process environment
// as it is at the call; nothing fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// True for a name a child must not inherit.
bool is_withheld_env_name(std::string_view name);

// The withheld names present in this process's environment now, for
// `ProcessLaunch::unset_env`.
std::vector<std::string> withheld_env_names();

}  // namespace mossvane
