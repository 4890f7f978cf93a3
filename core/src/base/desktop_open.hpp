// The one way the program opens something with the desktop's default
// application (`xdg-open`): argv only (never a shell), off the interface
// thread, and only for what is safe to hand over: http and https
// addresses, mailto addresses without attachments, and files that are not
// programs. Targets starting with "-"
// (they would read as the opener's options), other URL schemes,
// executables, libraries and launchers (exe, dll, so and versioned
// ".so." libraries, dylib, bin, AppImage, .desktop, files with an execute
// bit) are refused with a notice text; the editor opens such files as
// binary instead.
//
// `check_desktop_target` is pure. `open_with_desktop_now` stats the file and
// spawns the opener (it does not wait for it; the process reaper collects
// it): call it on a job thread. `open_with_desktop` runs it on a thread the
// caller owns (the returned jthread joins when dropped) and reports there. Failures are error values whose
// text is shown to the operator.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"

namespace mossvane {

// The one rule for names the opener refuses: a program, library or
// launcher extension (ASCII case ignored) or a versioned library name
// ("libfoo.so.6"). Files so named open in the editor instead.
bool is_refused_program_name(std::string_view name);

// An http or https address (scheme case ignored).
bool is_web_address(std::string_view target);

// The syntax checks: not empty, no leading "-", a URL only with an allowed
// scheme, a path not named like a program or library.
Status check_desktop_target(std::string_view target);

// The syntax checks, then the execute bit of an existing file, then the
// opener (`opener` is replaceable for tests; "xdg-open" by default).
Status open_with_desktop_now(const std::string& target, const std::string& opener = "xdg-open");

// The same on a new thread; `done` (may be empty) is called there with the
// outcome. Keep the returned thread with the owner of anything `done`
// touches: dropping it waits for the opener to be started (a fork and exec).
[[nodiscard]] std::jthread open_with_desktop(std::string target, std::function<void(Status)> done = {},
                                             std::string opener = "xdg-open");

}  // namespace mossvane
