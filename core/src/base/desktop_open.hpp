// The one way the program opens something with the desktop's default
// application (`xdg-open`): argv only (never a shell), off the interface
// thread, and only for what is safe to hand over: http, https and mailto
// addresses, and files that are not programs. Targets starting with "-"
// (they would read as the opener's options), other URL schemes,
// executables, libraries and launchers (exe, dll, so, dylib, bin,
// AppImage, .desktop, files with an execute bit) are refused with a notice
// text; the editor opens such files as binary instead.
//
// `check_desktop_target` is pure. `open_with_desktop_now` stats the file and
// spawns the opener (it does not wait for it; the process reaper collects
// it): call it on a job thread. `open_with_desktop` runs it on a detached
// thread of its own and reports there. Failures are error values whose
// text is shown to the operator.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mossvane {

// The syntax checks: not empty, no leading "-", a URL only with an allowed
// scheme, a path not named like a program or library.
Status check_desktop_target(std::string_view target);

// The syntax checks, then the execute bit of an existing file, then the
// opener (`opener` is replaceable for tests; "xdg-open" by default).
Status open_with_desktop_now(const std::string& target, const std::string& opener = "xdg-open");

// The same on a new detached thread; `done` (may be empty) is called there
// with the outcome.
void open_with_desktop(std::string target, std::function<void(Status)> done = {});

}  // namespace mossvane
