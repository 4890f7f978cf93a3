// The window's side of the phone companion: the server's start outcome and
// a requested stop (with a restart when the pairing settings changed), the
// managed relay's upkeep (the cloud device list refreshed when the phone's
// presence changes, the desktop ticket renewed after the link has been
// offline for 3 seconds), and a paired phone's request to sign Grok in
// again. The server, its relay link and the cloud account are the phone
// companion subsystems'; they are reached through
// `PhoneCompanionState::services`.
//
// Interface thread only; never blocks (the start outcome is polled, shared
// flags are read with atomic loads, the presence text under its lock).
// Failures are the other subsystems' to report; a failed ticket renewal
// lets the next offline grace try again.
#pragma once

#include <chrono>
#include <string>

#include "main/app.hpp"

namespace mossvane {

inline constexpr std::chrono::milliseconds kRelayOfflineGrace{3000};
// How often a stop that has not reported yet is looked at again.
inline constexpr std::uint32_t kStopPollMs = 100;
inline constexpr const char* kGrokSignInBusy = "Grok sign-in is already in progress.";
inline constexpr const char* kGrokSignInWaiting =
    "Waiting for Grok approval on your paired phone\xE2\x80\xA6";

// Starts the server (state 1) when the seam starts one.
bool start_phone_companion_server(App& app);
// A stop request from the phone settings: the server is told to shut down
// now, or as soon as its start reports.
void request_phone_server_stop(App& app);
// A stop after which the server starts again (while the companion stays
// enabled); nothing unless the server is starting or running.
void request_phone_server_restart(App& app);

// What the status bar shows of the server and the relay link.
void note_phone_status(App& app);

// The logic pass's steps (the relay's also notes the status).
void phone_server_upkeep(App& app);
void relay_upkeep(App& app);
void phone_grok_sign_in(App& app);

}  // namespace mossvane
