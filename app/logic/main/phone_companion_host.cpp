#include "main/phone_companion_host.hpp"

#include <cstdio>
#include <memory>
#include <utility>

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
  return links;
}

}  // namespace

PhoneCompanionStarter phone_companion_starter(companion::ListenerOptions listen) {
  return [listen = std::move(listen)](const companion::PhoneServerState& state) {
    PhoneStartOutcome outcome;
    // Dropping the window's handle drops the companion's, which stops it.
    auto handle = std::make_shared<companion::PhoneCompanionHandle>(companion::start_phone_companion(
        state, companion::transport::None{}, listen, companion::kPhoneKeepAlivePeriod,
        links_into(outcome.handle.shared)));
    outcome.address = handle->hosting_address;
    outcome.handle.shut_down = [handle] { handle->stop(); };
    return outcome;
  };
}

void install_phone_companion(App& app, const Settings& settings, const PhoneCompanionStarter& start,
                             const std::function<void(const std::string&)>& log) {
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
  phone.shared = companion::PhoneServerState{
      panel.phone_events ? *panel.phone_events : new_phone_event_channel(), panel.remote_hub,
      companion::load_paired_devices(config_file_path(kPairedDevicesFile)), root,
      companion::load_webpush_store(config_file_path(kWebPushFile))};

  if (!start) return;
  phone.services.start_server = [start](App& a) -> std::optional<Receiver<PhoneStartOutcome>> {
    auto shared = a.window_services.phone.shared;
    if (!shared) return std::nullopt;
    auto [tx, rx] = make_channel<PhoneStartOutcome>();
    const bool spawned =
        spawn_app_job(a, [start, state = std::move(*shared), tx = std::move(tx), waker = a.waker]() mutable {
          (void)tx.send(start(state));
          if (waker) waker->request_repaint();
        });
    if (!spawned) return std::nullopt;
    return std::move(rx);
  };

  if (!settings.phone_companion_enabled) return;
  PhoneStartOutcome outcome = start(*phone.shared);
  if (outcome.address) {
    const std::string line = "[remote] phone-watch server: " + *outcome.address + "\n";
    if (log) {
      log(line);
    } else {
      std::fputs(line.c_str(), stderr);
    }
  }
  phone.phone_server_state = outcome.address ? PhoneServerState::Running : PhoneServerState::Stopped;
  phone.server = std::move(outcome.handle);
}

}  // namespace mossvane
