// What a run's stop reason means to a program that ran it: the exit status
// of `mossvane-headless run`. The stop reasons themselves are the constants
// of remote/remote_event.hpp.
//
// Threads: any. Nothing fails.
#pragma once

#include <string_view>

namespace mossvane {

// 0 a finished answer (a natural finish, or a run that goes on parked on its
// background jobs or with another agent), 3 cancelled, 4 network error, 5 an
// HTTP error status, 6 the turn cap, 1 anything else.
int run_exit_status(std::string_view stop_reason);

}  // namespace mossvane
