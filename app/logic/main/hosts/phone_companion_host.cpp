#include "main/hosts/phone_companion_host.hpp"

#include <memory>
#include <utility>

#include "base/utf8.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "remote/connection_info.hpp"
#include "remote/phone_auth_store.hpp"
#include "remote/web_push_store.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace {

constexpr const char* kPairedDevicesFile = "remote-devices.json";
constexpr const char* kWebPushFile = "webpush.json";

// The companion writes its flags and texts straight into the window's
// record of them, so the window reads them without a copy.
companion::CompanionLinks links_into(const std::shared_ptr<PhoneServerShared>& shared) {
  companion::CompanionLinks links;
  links.stopped = std::shared_ptr<std::atomic<bool>>(shared, &shared->stopped);
  links.relay_link_state = std::shared_ptr<std::atomic<std::uint8_t>>(shared, &shared->relay_link);
  links.relay_drop_reason =
      std::shared_ptr<SharedSlot<std::optional<std::string>>>(shared, &shared->last_drop);
  links.relay_phone_connected = std::shared_ptr<std::atomic<bool>>(shared, &shared->phone_present);
  links.connected_phone_id =
      std::shared_ptr<SharedSlot<std::optional<std::string>>>(shared, &shared->present_phone);
  links.self_hosted_phone_seen =
      std::shared_ptr<std::atomic<std::int64_t>>(shared, &shared->self_hosted_phone_seen);
  return links;
}

}  // namespace

PhoneCompanionStarter phone_companion_starter(companion::ListenerOptions listen) {
  return [listen = std::move(listen)](const companion::PhoneServerState& state,
                                      const companion::CompanionTransport& transport) {
    PhoneStartOutcome outcome;
    // Dropping the window's handle drops the companion's, which stops it.
    auto handle = std::make_shared<companion::PhoneCompanionHandle>(companion::start_phone_companion(
        state, transport, listen, companion::kPhoneKeepAlivePeriod, links_into(outcome.handle.shared)));
    outcome.address = handle->hosting_address;
    outcome.handle.shut_down = [handle] { handle->stop(); };
    outcome.handle.send_ticket = [handle](const std::string& origin, const std::string& ticket) {
      return handle->relay_ticket_queue && handle->relay_ticket_queue->send({origin, ticket});
    };
    return outcome;
  };
}

companion::CompanionTransport configured_phone_transport(const Settings& settings) {
  companion::transport::SelfHostedRelay relay{std::string(trim_unicode(settings.remote_relay_url)),
                                              std::string(trim_unicode(settings.remote_relay_room)),
                                              std::string(trim_unicode(settings.remote_relay_key))};
  if (relay.url.empty() || relay.room.empty() || relay.key.empty()) return companion::transport::None{};
  return relay;
}

void install_phone_companion(App& app, const Settings& settings, const PhoneCompanionStarter& start) {
  AgentPanel& panel = app.agent_panel;
  PhoneCompanionState& phone = app.window_services.phone;
  companion::set_home_screen_name(settings.phone_home_name);
  phone.services.set_home_screen_name = [](const std::string& name) {
    companion::set_home_screen_name(name);
  };

  auto root = std::make_shared<PhoneWorkspaceRoot>();
  app.session.services.set_phone_workspace_root = [root](const std::optional<std::filesystem::path>& folder) {
    root->set(folder);
  };
  app.session.services.set_shared_project_name =
      [hub = panel.remote_hub](const std::optional<std::string>& name) {
        if (hub) hub->set_shared_project_name(name);
      };
  phone.shared = std::make_shared<const companion::PhoneServerState>(companion::PhoneServerState{
      panel.phone_events ? *panel.phone_events : new_phone_event_channel(), panel.remote_hub,
      companion::load_paired_devices(config_file_path(kPairedDevicesFile)), root,
      companion::load_webpush_store(config_file_path(kWebPushFile))});

  if (!start) return;
  phone.services.start_server = [start](App& a) -> std::optional<Receiver<PhoneStartOutcome>> {
    std::shared_ptr<const companion::PhoneServerState> shared = a.window_services.phone.shared;
    if (!shared) return std::nullopt;
    // The settings of this start: a relay changed since takes effect with
    // the next one.
    const std::shared_ptr<const Settings> settings = a.settings ? a.settings->snapshot() : nullptr;
    const Settings wanted = settings ? *settings : default_settings();
    // The managed relay's session when one is held; else the operator's
    // own relay when it is set up.
    std::optional<companion::transport::ManagedRelay> managed;
    if (const auto& session = a.window_services.phone.cloud.relay_session)
      managed = companion::transport::ManagedRelay{session->relay_origin, session->desktop_ticket};
    auto [tx, rx] = make_channel<PhoneStartOutcome>();
    const bool spawned = spawn_app_job(a, [start, shared, wanted, managed, tx = std::move(tx),
                                           messages = a.message_tx, waker = a.waker]() mutable {
          if (managed) {
            (void)tx.send(start(*shared, *managed));
            if (waker) waker->request_repaint();
            return;
          }
          Settings with_key = wanted;
          // The relay's key is made (or read) here, the first time the relay
          // is used, on this job: a keyring prompt never holds a frame.
          if (!trim_unicode(with_key.remote_relay_url).empty() &&
              trim_unicode(with_key.remote_relay_key).empty()) {
            with_key.remote_relay_key = ensure_relay_key(process_relay_key_sync());
            messages.send([key = with_key.remote_relay_key](App& app) {
              if (!app.settings) return;
              app.settings->update([&key](Settings& s) {
                if (s.remote_relay_key.empty()) s.remote_relay_key = key;
              });
            });
          }
          (void)tx.send(start(*shared, configured_phone_transport(with_key)));
          if (waker) waker->request_repaint();
        });
    if (!spawned) return std::nullopt;
    return std::move(rx);
  };

  // A companion that is on starts from the first logic pass, once the
  // stored relay key has been read (`read_stored_secrets`): start-up never
  // waits on the secret store.
}

}  // namespace mossvane
