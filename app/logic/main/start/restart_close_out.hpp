// The window's side of a restart into a rebuild: every open conversation
// is left so the next window resumes it. Running tool calls are marked
// interrupted; the foreground conversation gets the restart note; each
// conversation bound to a folder gets the continuation prompt when it holds
// a mission claim, its mission checkpoint, its own hand-off note and a
// saved session file. Then the phone is told and the window closes
// normally.
//
// Interface thread, once per request inside the frame: the window is about
// to end, so the conversation saves and the hand-off notes are written in
// the call (the brain lock's short retries included) rather than on jobs
// the exit might cut short. The phone notice goes out on an app job, which
// the exit's bounded job wait lets finish. Failures to write a note are
// ignored; a failed session save is logged.
#pragma once

#include "main/app.hpp"

namespace mossvane {

inline constexpr std::string_view kRestartPhoneTitle = "Mossvane restarted";
inline constexpr std::string_view kRestartPhoneBodyInterrupted =
    "The previous run was interrupted. Desktop Mossvane is coming back.";
inline constexpr std::string_view kRestartPhoneBody = "Desktop Mossvane is coming back.";

void close_out_for_restart(App& app);

}  // namespace mossvane
