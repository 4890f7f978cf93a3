// X protocol errors the window lives through. Xlib's own handler prints the
// failed request and ends the process, so one request that the server
// refuses (a picture put with a size the window no longer has, while an
// outside resize is under way) would end the operator's session. Once the
// window and its GL context exist the frame installs a handler that says on
// stderr what failed and counts it; the frame reads the count and paints
// and shows its next frames whole, which puts right whatever that request
// failed to show. SDL and Mesa put handlers of their own in place around a
// few requests of theirs and restore the one before them afterwards.
//
// Any thread (the count is atomic); installing is for the interface thread.
// A lost connection to the display stays fatal: there is nothing left to
// draw on.
#pragma once

#include <cstdint>

namespace mossvane {

// Installs the handler on Xlib; false where the window is not on X11 or
// Xlib cannot be reached.
bool survive_x_errors();

// How many X errors the handler has taken since the process started.
std::uint64_t x_errors_survived();

// Makes the server refuse one request and waits for its answer, which the
// handler takes (a drawable id no client owns asked for its size). False
// when there is no display to ask. For the test of the handler.
bool provoke_x_error_for_test();

}  // namespace mossvane
