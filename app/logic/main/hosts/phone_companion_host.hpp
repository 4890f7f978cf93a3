// The desktop's side of the phone companion at start-up: the paired
// devices and Web Push stores loaded from the configuration folder, the
// home-screen name from the settings, the workspace root and project name
// the phone routes read, and the window's start of the companion server
// (a job, like every later start), asked for when the settings enable the
// companion; the logic pass takes its outcome.
//
// Threads: `install_phone_companion` on the boot thread; it never waits
// for the server, which lives on its own thread. Failures: a store that
// does not read starts empty (kept aside by the store); a server that
// cannot listen leaves the window's state Stopped.
#pragma once

#include <functional>
#include <ostream>

#include "http/phone_listener.hpp"
#include "main/app.hpp"
#include "remote/phone_companion.hpp"
#include "settings/settings.hpp"

namespace mossvane {

// Starts a companion over the shared state, reachable through the given
// transport besides the loopback address, and waits for its report.
using PhoneCompanionStarter = std::function<PhoneStartOutcome(const companion::PhoneServerState&,
                                                              const companion::CompanionTransport&)>;

// The real server: 127.0.0.1 on the ports of `listen` (7730 and on by
// default), with the transport it is given.
PhoneCompanionStarter phone_companion_starter(companion::ListenerOptions listen = {});

// The operator's own relay when its address, room and key are all set
// (trimmed), else none.
companion::CompanionTransport configured_phone_transport(const Settings& settings);

// The start-up's phone steps over the panel's hub and event channel.
// `start` null: nothing is started (the stores are still loaded).
void install_phone_companion(App& app, const Settings& settings, const PhoneCompanionStarter& start);

}  // namespace mossvane
