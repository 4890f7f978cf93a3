// The connect-phone dialog's host: what the pairing dialog is shown of the
// phone companion server (relay link, presence, last drop), writing the
// dialog's four texts back into the settings when it saves (renaming the
// phone web app, and restarting the server when the relay address changed
// while the managed relay's sign-in waits), and loading the cloud device
// list when the dialog closes on the cloud relay. The dialog's contents are
// the phone pairing subsystem's (`PhoneCompanionServices`).
//
// Interface thread. Never fails; the settings store reports its own write
// failures.
#pragma once

#include "main/app.hpp"

namespace mossvane {

// Without a server: no link state, no phone, no drop reason. Link states of
// 4 and above count as 0.
PhoneCompanionServices::DialogInputs phone_dialog_inputs(const App& app);

// The dialog's save: the four texts into the settings, the home screen
// name to the phone web app, and the relay restart rule.
void save_pairing_form(App& app);

// A fresh room key for the operator's own relay, from the system's random
// source: kept in the settings (whose save puts it in the secret store, never
// in the file) and in the dialog's copy, and the companion restarts at once
// so the relay link dials with it; links carrying the old key stop working.
void rotate_relay_room_key(App& app);

// The end of the host's frame: `was_open` at its start, the dialog's done
// and save slots.
void finish_connect_phone_frame(App& app, bool was_open, bool done, bool save);

}  // namespace mossvane
