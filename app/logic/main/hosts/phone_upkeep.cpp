/*
 * Moves the phone server and its relay link forward a step at a time, by polling state kept in
 * PhoneCompanionState. Start and stop requests set phone_server_state; phone_server_upkeep later
 * takes the start's report from start_rx, waits for the server's stopped flag and carries out a
 * pending restart. relay_upkeep reads the running server's shared flags, publishes them to
 * app.frame and times how long the link has been offline before asking for a new desktop ticket.
 * phone_grok_sign_in turns a paired phone's request into at most one running sign-in.
 */
#include "main/hosts/phone_upkeep.hpp"

#include <cstdio>

#include "remote/device_sign_in.hpp"
#include "remote/publisher.hpp"
#include "remote/relay_state.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane {

namespace {

using Clock = std::chrono::steady_clock;

// The line must bring its own newline, since fputs adds none.
void log_line(const PhoneCompanionState& phone, const std::string& line) {
  if (phone.services.log) {
    phone.services.log(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

Clock::time_point now_of(const PhoneCompanionState& phone) {
  return phone.services.now ? phone.services.now() : Clock::now();
}

// Without a session, or with an empty phone_url, the dialog keeps whatever address and open state
// it had.
void show_relay_link(PhoneCompanionState& phone) {
  const auto& session = phone.cloud.relay_session;
  if (session && !session->phone_url.empty()) {
    set_phone_pairing_url(phone.connect_phone, session->phone_url);
    phone.connect_phone_open = true;
  }
}

bool start_core_device_sign_in(App& app) {
  AgentPanel& panel = app.agent_panel;
  PhoneEventSender phones = panel.phone_events ? *panel.phone_events : new_phone_event_channel();
  return ensure_agent_runtime(panel).spawn(
      [phones, tx = panel.signin_results.sender, waker = app.waker](std::stop_token stop) mutable {
        DeviceSignInEnv env{phones};
        env.stop = stop;
        env.sleeper = [stop](std::chrono::milliseconds d) { sleep_unless_stopped(d, stop); };
        const SignInOutcome outcome = run_grok_device_sign_in(env);
        SignInResult result;
        if (outcome.ok) {
          result.name = outcome.text;
        } else {
          result.error = outcome.text;
        }
        (void)tx.send(std::move(result));
        // The result is sent before the wake-up; the other way round, the woken pass could find
        // the channel still empty.
        if (waker) waker->request_repaint();
      });
}

}  // namespace

// True only when a start is now under way. Without a hook, or when the hook hands back no
// receiver, the state stays as it was and the caller may ask again.
bool start_phone_companion_server(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  if (phone.phone_server_state == PhoneServerState::Starting ||
      phone.phone_server_state == PhoneServerState::Running) {
    return false;
  }
  if (!phone.services.start_server) return false;
  auto rx = phone.services.start_server(app);
  if (!rx) return false;
  phone.start_rx = std::move(*rx);
  phone.phone_server_state = PhoneServerState::Starting;
  return true;
}

// A running server is told to shut down at once. A starting one has no handle yet, so only the
// state changes and phone_server_upkeep shuts it down when its report arrives. In the other states
// nothing happens, so a repeated request does not call shut_down twice.
void request_phone_server_stop(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  if (phone.phone_server_state == PhoneServerState::Running) {
    if (phone.server && phone.server->shut_down) phone.server->shut_down();
    phone.phone_server_state = PhoneServerState::StopRequested;
  } else if (phone.phone_server_state == PhoneServerState::Starting) {
    phone.phone_server_state = PhoneServerState::StopRequested;
  }
}

void request_phone_server_restart(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  if (phone.phone_server_state != PhoneServerState::Starting &&
      phone.phone_server_state != PhoneServerState::Running) {
    return;
  }
  phone.phone_server_restart = true;
  request_phone_server_stop(app);
}

// The start's report is handled first and the stop second, so a report that meets a requested stop
// falls through to the stop check in the same pass.
void phone_server_upkeep(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  const bool starting_or_stopping = phone.phone_server_state == PhoneServerState::Starting ||
                                    phone.phone_server_state == PhoneServerState::StopRequested;
  if (starting_or_stopping && phone.start_rx) {
    auto got = phone.start_rx->try_recv();
    // With a stop requested, the state is left alone here: the second half then finds no receiver
    // and, if no server is held, finishes the stop in this pass.
    if (got.closed()) {
      phone.start_rx.reset();
      // The start thread ended without a word: nothing is running.
      if (phone.phone_server_state == PhoneServerState::Starting)
        phone.phone_server_state = PhoneServerState::Stopped;
    } else if (got.has_message()) {
      PhoneStartOutcome outcome = std::move(*got.value);
      if (outcome.address) log_line(phone, "[remote] phone-watch server: " + *outcome.address + "\n");
      phone.hosting_address = outcome.address;
      if (phone.phone_server_state == PhoneServerState::StopRequested) {
        // The handle is kept after the shutdown call because its stopped flag is what the second
        // half waits for.
        if (outcome.handle.shut_down) outcome.handle.shut_down();
        phone.server = std::move(outcome.handle);
      } else {
        // The address decides the outcome: a report without one means the start failed.
        phone.phone_server_state = outcome.address ? PhoneServerState::Running : PhoneServerState::Stopped;
        phone.server = std::move(outcome.handle);
        if (phone.phone_server_state == PhoneServerState::Running) show_relay_link(phone);
      }
      phone.start_rx.reset();
    }
  }

  if (phone.phone_server_state != PhoneServerState::StopRequested) return;
  // Still starting: the stop waits for the start's report (dropping the
  // receiver now would leave a server running that nobody can stop).
  if (phone.start_rx) {
    if (app.waker) app.waker->request_repaint_after(kStopPollMs);
    return;
  }
  // shut_down only asks; the stopped flag tells that the server has ended, and the handle must
  // stay until then.
  if (phone.server && !phone.server->shared->stopped.load()) {
    if (app.waker) app.waker->request_repaint_after(kStopPollMs);
    return;
  }
  phone.server.reset();
  phone.hosting_address.reset();
  phone.phone_server_state = PhoneServerState::Stopped;
  // A restart keeps the relay session, so show_relay_link can offer its link again once the new
  // server is up. The flag is cleared even when the companion has been disabled meanwhile, so no
  // restart stays pending.
  if (phone.phone_server_restart) {
    phone.phone_server_restart = false;
    const auto settings = app.settings ? app.settings->snapshot() : nullptr;
    if (settings && settings->phone_companion_enabled) (void)start_phone_companion_server(app);
  } else {
    phone.cloud.relay_session.reset();
    set_phone_pairing_url(phone.connect_phone, std::nullopt);
  }
}

void note_phone_status(App& app) {
  const PhoneCompanionState& phone = app.window_services.phone;
  // Indexed by the numeric value of PhoneServerState without a bounds check, so a new or reordered
  // state needs the same change here.
  static constexpr PhoneHostState kHost[] = {PhoneHostState::Off, PhoneHostState::Starting,
                                             PhoneHostState::Running, PhoneHostState::Stopping};
  app.frame.phone_host = kHost[static_cast<std::size_t>(phone.phone_server_state)];
  RelayState relay = RelayState::None;
  if (phone.server) {
    const PhoneServerShared& shared = *phone.server->shared;
    const std::uint8_t link = shared.relay_link.load();
    if (link == companion::kRelayOnline) {
      // Presence counts only while the link is online, so a flag left set on a dropped link does
      // not show a connected phone.
      relay = shared.phone_present.load() ? RelayState::PhoneConnected : RelayState::Ready;
    } else if (link == companion::kRelayOffline) {
      relay = RelayState::Offline;
    } else {
      relay = RelayState::Connecting;
    }
  }
  app.frame.relay = relay;
}

void relay_upkeep(App& app) {
  note_phone_status(app);
  PhoneCompanionState& phone = app.window_services.phone;
  const auto settings = app.settings ? app.settings->snapshot() : nullptr;
  if (!settings || settings->phone_transport != PhoneTransport::CloudRelay) {
    phone.relay_presence_seen.reset();
    phone.relay_ticket_restoring = false;
    phone.relay_offline_since.reset();
    return;
  }
  if (!phone.server) {
    // Once a server is back, the same phone counts as new and the device list loads again.
    phone.relay_presence_seen.reset();
    return;
  }
  const PhoneServerShared& shared = *phone.server->shared;
  const std::uint8_t link = shared.relay_link.load();
  const bool present = shared.phone_present.load();
  const std::optional<std::string> who = shared.present_phone.get();

  if (present) {
    // A phone without a name gets a placeholder key. When its name arrives, say "dev-7", the key
    // differs from "connected" and the list is loaded a second time.
    std::string key = who.value_or("connected");
    if (phone.relay_presence_seen != key) {
      phone.relay_presence_seen = std::move(key);
      if (phone.services.start_cloud_devices_load) phone.services.start_cloud_devices_load(app);
    }
  } else {
    phone.relay_presence_seen.reset();
  }

  if (link == companion::kRelayOnline) {
    // This is where a successful renewal ends: its callback leaves the flag set until the link is
    // really online.
    phone.relay_ticket_restoring = false;
    phone.relay_offline_since.reset();
    return;
  }
  if (link != companion::kRelayOffline) {
    // Neither online nor offline: the grace starts over, but a renewal under way keeps its flag so
    // that no second one joins it.
    phone.relay_offline_since.reset();
    return;
  }
  const Clock::time_point now = now_of(phone);
  if (!phone.relay_offline_since) phone.relay_offline_since = now;
  const auto offline =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *phone.relay_offline_since);
  // The wake-up is set for the rest of the grace: after 1200 ms offline it is 1800 ms. Whole
  // milliseconds below the grace leave at least 1, so the delay is never zero.
  if (offline < kRelayOfflineGrace) {
    if (app.waker)
      app.waker->request_repaint_after(static_cast<std::uint32_t>((kRelayOfflineGrace - offline).count()));
    return;
  }
  // The timer keeps running while one of these blocks the renewal, so it goes out on the first
  // later pass that finds none of them.
  if (phone.phone_server_state != PhoneServerState::Running || !phone.cloud.relay_session ||
      relay_request_running(phone.cloud) || phone.cloud.relay_request_is_pairing || phone.phone_server_restart ||
      phone.relay_ticket_restoring || !phone.services.restore_relay_desktop_ticket) {
    return;
  }
  // Set before the call, because a callback that ran at once with a failure would otherwise have
  // its reset overwritten.
  phone.relay_ticket_restoring = true;
  log_line(phone, "[cloud-relay] restoring desktop ticket after " + std::to_string(offline.count()) +
                      "ms offline\n");
  phone.services.restore_relay_desktop_ticket(app, [](App& a, bool ok) {
    if (ok) return;
    // A failed renewal lets the next offline grace try again.
    PhoneCompanionState& p = a.window_services.phone;
    p.relay_ticket_restoring = false;
    p.relay_offline_since.reset();
  });
}

void phone_grok_sign_in(App& app) {
  AgentPanel& panel = app.agent_panel;
  if (!panel.remote_hub) return;
  const std::optional<std::string> provider = panel.remote_hub->take_reauthenticate();
  // An empty optional also differs from "grok", so this covers both no request and another
  // provider, whose request is taken and dropped.
  if (provider != "grok") return;
  if (panel.signin_running) {
    if (panel.phone_events) {
      broadcast_phone_event(*panel.phone_events, RemoteEvent(remote_event::Notice{kGrokSignInBusy}));
    }
    return;
  }
  panel.signin_running = true;
  panel.signin_provider = 0;
  panel.signin_status = kGrokSignInWaiting;
  PhoneCompanionState& phone = app.window_services.phone;
  const bool started = phone.services.start_grok_device_sign_in
                           ? phone.services.start_grok_device_sign_in(app)
                           : start_core_device_sign_in(app);
  // Without this rollback signin_running would stay set and later requests would be turned away as
  // busy.
  if (!started) {
    panel.signin_running = false;
    panel.signin_provider = 255;
    panel.signin_status = "Sign-in failed: the app is shutting down.";
  }
}

}  // namespace mossvane
