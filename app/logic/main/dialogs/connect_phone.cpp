/*
 * Connects the pairing dialog to the phone server and the settings. Each frame the dialog can be
 * fed from the server's shared state, and at the frame's end its done and save flags are turned
 * into closing, saving and a device list load. Saving and key rotation both update the settings
 * before asking for a server restart. Service callbacks are optional and are tested before each
 * call.
 */
#include "main/dialogs/connect_phone.hpp"

#include "base/uuid.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "remote/ntfy.hpp"
#include "remote/relay_state.hpp"

namespace mossvane {

// The values are read one after another from state the server shares, so they may stem from
// slightly different moments. With no server the result stays default-built.
PhoneCompanionServices::DialogInputs phone_dialog_inputs(const App& app) {
  PhoneCompanionServices::DialogInputs in;
  const auto& server = app.window_services.phone.server;
  if (!server) return in;
  in.last_drop = server->shared->last_drop.get();
  const std::uint8_t link = server->shared->relay_link.load();
  in.relay_link = link > companion::kRelayOffline ? companion::kRelayNone : link;
  in.phone_present = server->shared->phone_present.load();
  return in;
}

void save_pairing_form(App& app) {
  if (!app.settings) return;
  PhoneCompanionState& phone = app.window_services.phone;
  const ConnectPhoneState& form = phone.connect_phone;
  // Must be read before the update below; afterwards the stored address equals the form's and a
  // change could no longer be seen.
  const std::string relay_before = app.settings->snapshot()->remote_relay_url;
  app.settings->update([&form](Settings& s) {
    s.remote_public_url = form.remote_public_url;
    s.remote_ntfy_topic = form.remote_ntfy_topic;
    s.remote_relay_url = form.remote_relay_url;
    s.phone_home_name = form.phone_home_name;
  });
  if (phone.services.set_home_screen_name) phone.services.set_home_screen_name(form.phone_home_name);
  if (app.agent_panel.ntfy_topic)
    companion::set_ntfy_topic(*app.agent_panel.ntfy_topic, form.remote_ntfy_topic);
  const auto settings = app.settings->snapshot();
  const bool waiting = phone.services.relay_sign_in_waiting && phone.services.relay_sign_in_waiting(app);
  // An address change alone is not enough: the companion must be enabled, use the cloud relay and
  // have a sign-in waiting. Otherwise the new address is just stored.
  if (form.remote_relay_url != relay_before && settings->phone_companion_enabled &&
      settings->phone_transport == PhoneTransport::CloudRelay && waiting) {
    request_phone_server_restart(app);
    if (phone.services.cancel_cloud_sign_in) phone.services.cancel_cloud_sign_in(app);
  }
}

void rotate_relay_room_key(App& app) {
  if (!app.settings) return;
  const std::string key = new_uuid_v4();
  app.settings->update([&key](Settings& s) { s.remote_relay_key = key; });
  ConnectPhoneState& dialog = app.window_services.phone.connect_phone;
  dialog.remote_relay_key = key;
  dialog.relay_room_qr.empty();
  request_phone_server_restart(app);
}

// Closing is applied before the comparison with `was_open`, so the device load happens once, on
// the frame where the dialog goes from open to closed, whether `done` or something earlier closed
// it.
void finish_connect_phone_frame(App& app, bool was_open, bool done, bool save) {
  PhoneCompanionState& phone = app.window_services.phone;
  if (done) phone.connect_phone_open = false;
  if (save) save_pairing_form(app);
  const auto settings = app.settings ? app.settings->snapshot() : nullptr;
  if (was_open && !phone.connect_phone_open && settings &&
      settings->phone_transport == PhoneTransport::CloudRelay && phone.services.start_cloud_devices_load) {
    phone.services.start_cloud_devices_load(app);
  }
}

}  // namespace mossvane
