// The desktop's side of the phone companion at start-up: the paired
// devices and Web Push stores loaded from the configuration folder, the
// home-screen name from the settings, the workspace root and project name
// the phone routes read, and the companion server started on the boot
// thread when the settings ask for it (its address line printed, the
// window's server state set). Later starts (the window's restart after a
// settings change) run the same starter on a job.
//
// Threads: `install_phone_companion` on the boot thread (it blocks until the
// server reports); the started server lives on its own thread. Failures:
// a store that does not read starts empty (kept aside by the store); a
// server that cannot listen leaves the window's state Stopped.
#pragma once

#include <functional>
#include <ostream>

#include "http/phone_listener.hpp"
#include "main/app.hpp"
#include "remote/phone_companion.hpp"
#include "settings/settings.hpp"

namespace mossvane {

// Starts a companion over the shared state and waits for its report.
using PhoneCompanionStarter = std::function<PhoneStartOutcome(const companion::PhoneServerState&)>;

// The real server: 127.0.0.1 on the ports of `listen` (7730 and on by
// default), no relay transport.
PhoneCompanionStarter phone_companion_starter(companion::ListenerOptions listen = {});

// The start-up's phone steps over the panel's hub and event channel.
// `start` null: nothing is started (the stores are still loaded). `log`
// receives the address line (null: standard error).
void install_phone_companion(App& app, const Settings& settings, const PhoneCompanionStarter& start,
                             const std::function<void(const std::string&)>& log = {});

}  // namespace mossvane
