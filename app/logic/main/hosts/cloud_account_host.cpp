/*
 * Joins the cloud account code and the phone companion to the application. cloud_account_services
 * builds a fresh bundle of callbacks and current values for each operation, with companion_control
 * as the part that steers the phone server. Results are applied by apply_cloud_results, which also
 * answers callers waiting for a relay ticket.
 */
#include "main/hosts/cloud_account_host.hpp"

#include <thread>

#include "agent_panel/connections.hpp"
#include "base/desktop_open.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "remote/connection_info.hpp"
#include "remote/relay_state.hpp"

namespace mossvane {

namespace {

// Turns a failed start into false, so an exception does not reach the code that asked for the job.
bool spawn_cloud_thread(std::function<void()> job) {
  try {
    companion::spawn_cloud_job(std::move(job));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The callbacks hold references to the App and its phone state, so the returned control must not
// outlive the App.
CompanionControl companion_control(App& app) {
  CompanionControl c;
  PhoneCompanionState& phone = app.window_services.phone;
  c.state = [&phone] { return phone.phone_server_state; };
  c.handle_held = [&phone] { return phone.server.has_value(); };
  // Empty means there is no server. A value above kRelayOffline is reported as kRelayNone, so
  // callers see no number beyond the known range.
  c.relay_link = [&phone]() -> std::optional<std::uint8_t> {
    if (!phone.server) return std::nullopt;
    const std::uint8_t link = phone.server->shared->relay_link.load();
    return link > companion::kRelayOffline ? companion::kRelayNone : link;
  };
  c.launch = [&app] { (void)start_phone_companion_server(app); };
  c.stop = [&app] { request_phone_server_stop(app); };
  c.restart = [&app] { request_phone_server_restart(app); };
  c.cancel_restart = [&phone] { phone.phone_server_restart = false; };
  c.send_ticket = [&phone](const std::string& origin, const std::string& ticket) {
    return phone.server && phone.server->send_ticket && phone.server->send_ticket(origin, ticket);
  };
  c.set_phone_pairing_url = [&phone](std::optional<std::string> url) {
    set_phone_pairing_url(phone.connect_phone, std::move(url));
  };
  c.open_connect_phone = [&phone] { phone.connect_phone_open = true; };
  return c;
}

CloudAccountServices cloud_account_services(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  CloudAccountServices s;
  // Built on first use and then kept; an endpoint set beforehand is left in place.
  if (!phone.services.cloud_endpoint) phone.services.cloud_endpoint = companion::build_cloud_endpoint();
  s.endpoint = *phone.services.cloud_endpoint;
  s.spawn = spawn_cloud_thread;
  s.waker = app.waker;
  s.clock = phone.services.cloud_clock;
  s.settings = app.settings;
  // The fallback copies the address into its job, because the reference may be gone by the time
  // the job runs.
  s.open_url = phone.services.open_url ? phone.services.open_url : [](const std::string& url) {
    (void)spawn_cloud_thread([url] { (void)open_with_desktop_now(url); });
  };
  s.log = phone.services.log;
  s.device_name = machine_display_name();
  s.host_label = companion::phone_link_host_label();
  // A value taken now, not a live view; false while no connections are loaded.
  s.snapshot_signed_in = app.agent_panel.connections && app.agent_panel.connections->cloud_signed_in;
  s.recheck_connections = [&app] { start_connection_check(app.agent_panel); };
  s.companion = companion_control(app);
  return s;
}

void apply_cloud_results(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  const CloudResultsReport report = apply_cloud_action_results(phone.cloud, cloud_account_services(app));
  // Empty means no ticket answer came in this round, so the waiters stay queued. An answer of
  // false still goes on to them as a failure.
  if (!report.relay_landed_ok) return;
  // The list is moved out before the calls, since a waiter may ask for another ticket and so add
  // to ticket_waiters. That new entry waits for the next answer.
  std::vector<std::function<void(App&, bool)>> waiters = std::move(phone.ticket_waiters);
  phone.ticket_waiters.clear();
  for (auto& done : waiters) {
    if (done) done(app, *report.relay_landed_ok);
  }
}

void install_cloud_account(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  app.logic_hooks.cloud_account_results = apply_cloud_results;
  phone.services.start_cloud_devices_load = [](App& a) {
    start_cloud_devices_load(a.window_services.phone.cloud, cloud_account_services(a));
  };
  phone.services.restore_relay_desktop_ticket = [](App& a, std::function<void(App&, bool)> done) {
    PhoneCompanionState& p = a.window_services.phone;
    // Queued before the request goes out, so the answer finds it. Two callers queued before one
    // answer both receive that answer.
    p.ticket_waiters.push_back(std::move(done));
    request_desktop_ticket(p.cloud, cloud_account_services(a));
  };
  phone.services.relay_sign_in_waiting = [](App& a) {
    return cloud_sign_in_waiting(a.window_services.phone.cloud);
  };
  phone.services.cancel_cloud_sign_in = [](App& a) { cancel_pending_sign_in(a.window_services.phone.cloud); };
}

}  // namespace mossvane
