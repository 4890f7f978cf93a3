/*
 * Turns account and relay requests into background jobs and applies their results on the interface
 * thread. A request function writes its status line and puts a slot into CloudAccountState;
 * apply_cloud_action_results, run once per frame, empties the slots that landed in a fixed order,
 * and a handler may start a follow-up job. A slot that is not null doubles as the busy flag, so
 * the guards only test the pointer. Job bodies work on copies taken when they start and never
 * touch the state.
 */
#include "phone/cloud_controller.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <variant>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

using companion::CloudDevice;
using companion::CloudState;
using companion::DeviceAuthorization;
using companion::DevicePollOutcome;
using companion::DeviceRevokeOutcome;
using companion::RelaySession;
namespace poll = companion::poll_outcome;

double now_of(const CloudAccountServices& s) {
  return (s.clock ? *s.clock : interface_clock()).now_seconds();
}

void log_line(const CloudAccountServices& s, const std::string& line) {
  if (s.log) {
    s.log(line);
  } else {
    std::fputs(line.c_str(), stderr);
  }
}

void say(CloudAccountState& state, std::string_view text, bool error = false) {
  state.cloud_status_line = CloudStatusLine{std::string(text), error};
}

// An interval of 0 or 1 gives 2.0 seconds and 5 gives 5.0. Without the floor, a reply with
// interval 0 would make a poll due on every frame.
double poll_gap(const DeviceAuthorization& auth) {
  return static_cast<double>(std::max<std::uint64_t>(auth.interval, kMinPollIntervalSecs));
}

// Runs `body` with a slot of its own on a job thread and hands its one
// result (none when it gave none, threw, or the thread never started) to
// the returned slot, which wakes the window.
template <class T, class Inner, class Body, class Convert>
CloudJobSlot<T> start_job(const CloudAccountServices& s, Body body, Convert convert) {
  // The job and the state share the slot, so a state that drops it early leaves the job something
  // valid to write to.
  auto slot = std::make_shared<OneShot<std::optional<T>>>(s.waker);
  auto job = [slot, body = std::move(body), convert = std::move(convert)]() mutable {
    std::optional<T> result;
    try {
      auto inner = make_oneshot<Inner>();
      body(inner);
      // The inner slot is read once, right after the body returns, so a body has to set its result
      // before returning.
      if (std::optional<Inner> got = inner->try_take()) result = convert(std::move(*got));
    } catch (...) {
      // An exception leaving the thread would end the process. It becomes an empty result instead,
      // and the set below still runs, so the slot cannot stay busy.
      result.reset();
    }
    (void)slot->set(std::move(result));
  };
  // With no thread to fill it, the slot is filled here with an empty result, and the next frame
  // reports the failure.
  if (!s.spawn || !s.spawn(std::move(job))) (void)slot->set(std::nullopt);
  return slot;
}

template <class T, class Body>
CloudJobSlot<T> start_job(const CloudAccountServices& s, Body body) {
  return start_job<T, T>(s, std::move(body), [](T v) { return v; });
}

// Takes a landed result: none while the job runs; the slot is emptied
// once it landed.
template <class T>
std::optional<std::optional<T>> take(CloudJobSlot<T>& slot) {
  if (!slot) return std::nullopt;
  // Two layers come back: an empty outer one means the job still runs, an empty inner one means it
  // ended without a result.
  std::optional<std::optional<T>> got = slot->try_take();
  if (!got) return std::nullopt;
  // Emptied before the caller applies the result, so that a handler can start the next job in the
  // same slot.
  slot.reset();
  return got;
}

// Does no busy check of its own; start_cloud_devices_load does it first. The loading text is
// compared again when the list lands.
void start_devices_job(CloudAccountState& state, const CloudAccountServices& s) {
  say(state, kLoadingDevices);
  state.devices_job = start_job<Result<std::vector<CloudDevice>>>(
      s, [endpoint = s.endpoint](const auto& out) { companion::run_cloud_devices_job(endpoint, out); });
}

void start_ticket_job(CloudAccountState& state, const CloudAccountServices& s) {
  state.relay_job = start_job<Result<RelaySession>>(
      s, [endpoint = s.endpoint](const auto& out) { companion::run_cloud_relay_ticket_job(endpoint, out); });
}

void landed_sign_in_change(CloudAccountState& state, const CloudAccountServices& s, bool signed_in) {
  state.signed_in_landed = signed_in;
  // The snapshot may still hold the old answer, so the landed word is stored first and
  // cloud_signed_in prefers it until the recheck is through.
  if (s.recheck_connections) s.recheck_connections();
  reload_saved_account(state, s);
}

// Handles both polls and status refreshes, as they share account_job. Any outcome but Pending ends
// a waiting sign-in, even when it came from a refresh.
void apply_account_state(CloudAccountState& state, const CloudAccountServices& s,
                         std::optional<DevicePollOutcome> message) {
  if (!message) {
    // A missing result leaves the pending sign-in alone, so the scheduler polls again when the
    // next poll is due.
    say(state, "Cloud request did not return a result.", true);
    return;
  }
  // Nothing to reschedule: the next poll time was set when this poll started.
  if (std::holds_alternative<poll::Pending>(*message)) return;
  state.pending_cloud_sign_in.reset();
  state.next_sign_in_poll.reset();
  if (const auto* failed = std::get_if<poll::Failed>(&*message)) {
    say(state, "Cloud sign-in failed: " + failed->error, true);
    return;
  }
  // The job saved the state; the page's copy is read again.
  landed_sign_in_change(state, s, true);
  state.cloud_devices_requested = false;
  start_cloud_devices_load(state, s);
  // Starting the load wrote the loading line, so the clearing has to come after it.
  state.cloud_status_line.reset();
}

void apply_relay_result(CloudAccountState& state, const CloudAccountServices& s,
                        std::optional<Result<RelaySession>> message, CloudResultsReport& report) {
  // Read and cleared before any return, so no path leaves the flag set for the next relay job.
  const bool pairing = std::exchange(state.relay_request_is_pairing, false);
  report.relay_landed_ok = message && message->has_value();
  if (!message) {
    say(state, "Cloud Relay request did not return a result.", true);
    return;
  }
  if (!message->has_value()) {
    say(state,
        std::string(pairing ? "Cloud Relay could not start: " : "Cloud Relay could not reconnect: ") +
            message->error().text(),
        true);
    return;
  }
  RelaySession session = std::move(message->value());
  if (!pairing) {
    apply_relay_session(state, s, std::move(session), kRelayRestored);
    return;
  }
  // The phone's address is handed over first because the session is moved away just below.
  if (!session.phone_url.empty()) {
    if (s.companion.set_phone_pairing_url) s.companion.set_phone_pairing_url(session.phone_url);
    if (s.companion.open_connect_phone) s.companion.open_connect_phone();
  }
  // A reply with a ticket replaces the held session, and so does one with neither ticket nor
  // address. Only an address without a ticket goes on to the lines below.
  if (!session.desktop_ticket.empty() || session.phone_url.empty()) {
    apply_relay_session(state, s, std::move(session), kRelayLinkReady);
    return;
  }
  // An install link alone: the desktop keeps its live relay link.
  if (state.relay_session) {
    // The held desktop_ticket is left as it is, since this reply brought none.
    state.relay_session->relay_origin = session.relay_origin;
    state.relay_session->phone_url = session.phone_url;
  }
  say(state, kRelayLinkReady);
  const bool held = s.companion.handle_held && s.companion.handle_held();
  const std::optional<std::uint8_t> link = s.companion.relay_link ? s.companion.relay_link() : std::nullopt;
  // Link values 1 and 2 count as up, and only with a held handle. A value of 3, or none, leads to
  // the ticket request below.
  const bool up = held && link && (*link == 1 || *link == 2);
  log_line(s, std::string("[cloud-relay] QR keeps live desktop; desktop_up=") + (up ? "true" : "false") + "\n");
  // That ticket lands as a non-pairing result, so it takes the restore branch above and does not
  // open the dialog again.
  if (!up && !state.relay_job) request_desktop_ticket(state, s);
}

}  // namespace

bool cloud_account_busy(const CloudAccountState& state) {
  return state.sign_in_job || state.account_job || state.sign_out_job;
}

// A list load and a revoke exclude each other, as both change cloud_devices when they land.
bool cloud_devices_busy(const CloudAccountState& state) { return state.devices_job || state.revoke_job; }

bool relay_request_running(const CloudAccountState& state) { return state.relay_job != nullptr; }

bool cloud_signed_in(const CloudAccountState& state, const CloudAccountServices& services) {
  return state.signed_in_landed.value_or(services.snapshot_signed_in);
}

bool cloud_sign_in_waiting(const CloudAccountState& state) {
  return state.pending_cloud_sign_in.has_value() || state.sign_in_job != nullptr;
}

void begin_cloud_sign_in(CloudAccountState& state, const CloudAccountServices& s) {
  if (state.sign_in_job || state.pending_cloud_sign_in) return;
  say(state, kStartingSignIn);
  state.sign_in_job = start_job<Result<DeviceAuthorization>>(
      s, [endpoint = s.endpoint, name = s.device_name](const auto& out) {
        companion::start_cloud_device_sign_in(endpoint, name, out);
      });
}

// A poll already running is not recalled: account_job stays, and its answer is still applied, even
// if it signs the account in.
void cancel_pending_sign_in(CloudAccountState& state) {
  state.pending_cloud_sign_in.reset();
  state.next_sign_in_poll.reset();
  say(state, kSignInCancelled);
}

void begin_cloud_sign_out(CloudAccountState& state, const CloudAccountServices& s) {
  if (state.sign_out_job) return;
  say(state, kSigningOut);
  state.sign_out_job = start_job<Status>(
      s, [endpoint = s.endpoint](const auto& out) { companion::run_cloud_sign_out_job(endpoint, out); });
}

void refresh_cloud_status(CloudAccountState& state, const CloudAccountServices& s) {
  // Polls use the same slot, so a refresh asked for during a poll does nothing, and a running
  // refresh holds back the next poll.
  if (state.account_job) return;
  say(state, kCheckingCloud);
  state.account_job = start_job<DevicePollOutcome, Result<CloudState>>(
      s, [endpoint = s.endpoint](const auto& out) { companion::run_cloud_session_refresh_job(endpoint, out); },
      [](Result<CloudState> got) -> DevicePollOutcome {
        // Put into the shape of a poll's answer so that apply_account_state serves both; a good
        // refresh therefore reloads the device list too.
        if (got) return poll::SignedIn{std::move(got.value())};
        return poll::Failed{got.error().text()};
      });
}

void start_cloud_devices_load(CloudAccountState& state, const CloudAccountServices& s) {
  state.cloud_devices_requested = true;
  if (cloud_devices_busy(state)) {
    // Only remembered here. The next list result picks it up, so several requests made meanwhile
    // become one load; a revoke that lands does not.
    state.cloud_devices_reload_pending = true;
    return;
  }
  state.cloud_devices_reload_pending = false;
  start_devices_job(state, s);
}

void revoke_cloud_device(CloudAccountState& state, const CloudAccountServices& s, std::string id) {
  if (cloud_devices_busy(state)) return;
  say(state, kRevokingDevice);
  state.revoke_job = start_job<DeviceRevokeOutcome>(s, [endpoint = s.endpoint, id = std::move(id)](
                                                           const auto& out) mutable {
    companion::run_cloud_device_revoke_job(endpoint, std::move(id), out);
  });
}

void request_desktop_ticket(CloudAccountState& state, const CloudAccountServices& s) {
  // The guard comes before the flags, because relay_request_is_pairing describes the job now in
  // the slot.
  if (state.relay_job) return;
  state.relay_request_is_pairing = false;
  // Set when the request starts, not when it succeeds, so a failed restore is not repeated on each
  // frame.
  state.relay_restore_attempted = true;
  start_ticket_job(state, s);
}

void request_install_link(CloudAccountState& state, const CloudAccountServices& s) {
  if (state.relay_job) return;
  say(state, kPreparingPhoneLink);
  state.relay_request_is_pairing = true;
  // Lets the automatic restore run again if this request ends without leaving a session.
  state.relay_restore_attempted = false;
  state.relay_job = start_job<Result<RelaySession>>(
      s, [endpoint = s.endpoint, label = s.host_label](const auto& out) {
        companion::run_cloud_relay_session_job(endpoint, label, out);
      });
}

void apply_relay_session(CloudAccountState& state, const CloudAccountServices& s, RelaySession session,
                         std::string_view text) {
  // Stored before the companion is moved, as the Running case sends the ticket from the stored
  // copy.
  state.relay_session = std::move(session);
  if (s.settings) {
    s.settings->update([](Settings& settings) {
      settings.phone_companion_enabled = true;
      settings.phone_transport = PhoneTransport::CloudRelay;
    });
  }
  say(state, text);
  const CompanionControl& c = s.companion;
  const auto restart = [&c] {
    if (c.restart) c.restart();
  };
  switch (c.run_state()) {
    case PhoneServerState::Running: {
      const RelaySession& held = *state.relay_session;
      // Whitespace counts as empty: a ticket of two spaces is not sent and leads to a restart.
      const bool usable = !trim_unicode(held.relay_origin).empty() && !trim_unicode(held.desktop_ticket).empty();
      const bool handle = c.handle_held && c.handle_held();
      // The tests run left to right, so a ticket is sent only with a handle and usable values. A
      // refused send falls back to a restart; an accepted one leaves the companion running.
      if (!handle || !usable || !c.send_ticket || !c.send_ticket(held.relay_origin, held.desktop_ticket))
        restart();
      break;
    }
    case PhoneServerState::Starting:
      restart();
      break;
    case PhoneServerState::Stopped:
    case PhoneServerState::StopRequested:
      if (c.launch) c.launch();
      break;
  }
}

void forget_relay_session(CloudAccountState& state, const CloudAccountServices& s) {
  state.relay_session.reset();
  if (s.companion.set_phone_pairing_url) s.companion.set_phone_pairing_url(std::nullopt);
  const auto settings = s.settings ? s.settings->snapshot() : nullptr;
  // With another transport the companion does not depend on this session and keeps running.
  if (settings && settings->phone_transport == PhoneTransport::CloudRelay) {
    if (s.companion.cancel_restart) s.companion.cancel_restart();
    if (s.companion.stop) s.companion.stop();
  }
}

void reload_saved_account(CloudAccountState& state, const CloudAccountServices& s) {
  // Replacing the slot drops the result of a read still under way, so only the latest read is
  // applied.
  state.saved_account_job = start_job<std::optional<CloudState>>(
      s, [read = s.read_saved_account](const auto& out) {
        (void)out->set(read ? read() : companion::load_cloud_account_state());
      });
}

CloudResultsReport apply_cloud_action_results(CloudAccountState& state, const CloudAccountServices& s) {
  CloudResultsReport report;
  const double now = now_of(s);
  if (!state.saved_account_read && !state.saved_account_job) reload_saved_account(state, s);

  // 1. The sign-in's start.
  if (auto got = take(state.sign_in_job)) {
    if (!*got) {
      say(state, "Cloud sign-in did not return a result.", true);
    } else if (!(*got)->has_value()) {
      say(state, "Cloud sign-in could not start: " + (*got)->error().text(), true);
    } else {
      DeviceAuthorization auth = std::move((*got)->value());
      if (s.open_url) s.open_url(auth.verification_uri);
      // The first poll also waits a full gap: with interval 5, a start landing at 1000 is first
      // polled at 1005.
      state.next_sign_in_poll = now + poll_gap(auth);
      say(state, kBrowserOpened);
      state.pending_cloud_sign_in = std::move(auth);
    }
  }

  // 2. The poll scheduler: one poll at a time, each at least the interval
  // after the one before.
  if (state.pending_cloud_sign_in && !state.account_job && state.next_sign_in_poll &&
      now >= *state.next_sign_in_poll) {
    state.account_job = start_job<DevicePollOutcome>(
        s, [endpoint = s.endpoint, code = state.pending_cloud_sign_in->device_code](const auto& out) {
          companion::poll_cloud_device_sign_in(endpoint, code, out);
        });
    // Counted from the poll's start, not its answer. If that answer comes after the new due time,
    // the next frame polls again.
    state.next_sign_in_poll = now + poll_gap(*state.pending_cloud_sign_in);
  }

  // 3. Polls and status refreshes.
  if (auto got = take(state.account_job)) apply_account_state(state, s, std::move(*got));

  // 4. The sign-out: local whatever the service said.
  if (auto got = take(state.sign_out_job)) {
    state.cloud_devices.clear();
    state.cloud_devices_requested = false;
    forget_relay_session(state, s);
    if (!*got) {
      say(state, "Signed out locally, but the Cloud sign-out request did not return a result.", true);
    } else if (!(*got)->has_value()) {
      say(state,
          "Signed out locally, but this desktop could not be revoked remotely: " + (*got)->error().text(), true);
    } else {
      say(state, "Signed out of Mossvane Cloud.");
    }
    // A token the secret store kept is still a sign-in.
    const bool kept = *got && !(*got)->has_value() && (*got)->error().text() == companion::kCloudTokenNotRemoved;
    landed_sign_in_change(state, s, kept);
  }

  // 5. The device list.
  if (auto got = take(state.devices_job)) {
    if (!*got) {
      say(state, "Cloud device request did not return a result.", true);
    } else if (!(*got)->has_value()) {
      say(state, "Cloud devices could not load: " + (*got)->error().text(), true);
    } else {
      state.cloud_devices = std::move((*got)->value());
      // Only the loading line goes: a line said since (the relay restored,
      // a sign-in) stays.
      if (state.cloud_status_line && state.cloud_status_line->text == kLoadingDevices)
        state.cloud_status_line.reset();
    }
    // Runs after a failed list too. The slot is already empty here, so the load can start at once.
    if (std::exchange(state.cloud_devices_reload_pending, false)) start_cloud_devices_load(state, s);
  }

  // 6. A revoke.
  if (auto got = take(state.revoke_job)) {
    if (!*got) {
      say(state, "Cloud device revocation did not return a result.", true);
    } else if (!(*got)->outcome) {
      say(state, "Cloud device could not be revoked: " + (*got)->outcome.error().text(), true);
    } else {
      const std::string& id = (*got)->device_id;
      std::erase_if(state.cloud_devices, [&id](const CloudDevice& d) { return d.id == id; });
      say(state, "Cloud account device revoked.");
    }
  }

  // 7. The relay.
  if (auto got = take(state.relay_job)) apply_relay_result(state, s, std::move(*got), report);

  // The saved account state's copy.
  if (auto got = take(state.saved_account_job)) {
    state.saved_account = *got ? std::move(**got) : std::nullopt;
    // Set even when no account was found, so the first read is not started again each frame.
    state.saved_account_read = true;
  }

  // 8. The automatic relay restore, once per run.
  const auto settings = s.settings ? s.settings->snapshot() : nullptr;
  // Comes after the relay and saved-account steps, so a session or account that landed in this
  // frame already counts.
  if (settings && settings->phone_companion_enabled && state.saved_account && !state.relay_session &&
      !state.relay_job && !state.relay_restore_attempted) {
    request_desktop_ticket(state, s);
  }

  // A due poll needs a frame even when the window is idle.
  if (state.pending_cloud_sign_in && !state.account_job && state.next_sign_in_poll && s.waker) {
    // The clock is read again because the steps above took time; an overdue poll gives 0.
    const double wait = std::max(0.0, *state.next_sign_in_poll - now_of(s));
    // Rounded up so the frame does not come before the poll is due: 1.2345 seconds becomes 1235
    // ms.
    s.waker->request_repaint_after(static_cast<std::uint32_t>(std::ceil(wait * 1000.0)));
  }
  return report;
}

}  // namespace mossvane
