/*
 * Connects the phone and cloud pages and the pairing dialog to the application's state. Each hook
 * builds a short-lived context when it is drawn, fills it from the phone state and passes it to
 * the view, so nothing shown is older than that draw. The QR pictures go through a small adapter
 * over the window's texture cache.
 */
#include "main/hosts/phone_views_host.hpp"

#include "main/hosts/cloud_account_host.hpp"
#include "main/dialogs/connect_phone.hpp"
#include "phone/connect_phone_dialog.hpp"
#include "phone/phone_pages.hpp"
#include "remote/connection_info.hpp"
#include "remote/phone_server.hpp"

namespace mossvane {

namespace {

PhoneSetupPageContext setup_context(App& app) {
  PhoneCompanionState& phone = app.window_services.phone;
  PhoneSetupPageContext ctx{phone.cloud, cloud_account_services(app), phone.connect_phone, phone.connect_phone_open};
  // With no server running, the fields set in this block keep their defaults, and the page is
  // drawn all the same.
  if (phone.server) {
    const PhoneServerShared& shared = *phone.server->shared;
    ctx.handle = true;
    // These flags are atomics, each loaded separately, so together they need not describe one
    // single moment.
    ctx.relay_link = shared.relay_link.load();
    ctx.phone_connected = shared.phone_present.load();
    ctx.connected_phone_id = shared.present_phone.get();
    ctx.hosting_address = phone.hosting_address;
    ctx.self_hosted_phone_seen = shared.self_hosted_phone_seen.load();
  }
  ctx.rotate_room_key = [&app] { rotate_relay_room_key(app); };
  ctx.host_label = companion::host_label();
  ctx.set_home_screen_name = phone.services.set_home_screen_name;
  return ctx;
}

}  // namespace

// Both callbacks hold the cache by reference, so it must outlive the returned value.
QrTextures qr_textures_of(TextureCache& cache) {
  QrTextures t;
  t.upload = [&cache](const std::string& name, const QrImage& image) {
    // The picture is square, so its side serves as width and height. Nearest sampling keeps the
    // edges of the code's squares sharp when it is scaled.
    return cache.upload(name, image.side, image.side, image.rgba, TextureSampling::Nearest).has_value();
  };
  t.find = [&cache](const std::string& name) -> std::optional<std::pair<ImTextureID, int>> {
    const auto found = cache.find(name);
    if (!found) return std::nullopt;
    // The width alone is enough for a square picture.
    return std::make_pair(found->id, found->width);
  };
  return t;
}

void install_phone_views(App& app, TextureCache& textures) {
  app.settings_window.account_and_cloud_panel = [&app] {
    AccountCloudPageContext ctx{app.window_services.phone.cloud, cloud_account_services(app), {}};
    show_account_and_cloud_panel(ctx);
  };
  app.settings_window.phone_panel = [&app] {
    PhoneSetupPageContext ctx = setup_context(app);
    show_phone_companion_setup(ctx);
  };
  // The app arrives as an argument here, but the texture cache is captured by reference and has to
  // live as long as this hook.
  app.window_services.phone.services.show_phone_pairing_dialog =
      [&textures](App& a, const PhoneCompanionServices::DialogInputs& in, bool* done, bool* save) {
        PhoneCompanionState& phone = a.window_services.phone;
        ConnectPhoneDialogContext ctx{phone.connect_phone};
        // The caller's own flags are passed through, so the dialog reports saving and closing
        // straight to it.
        ctx.changed = save;
        ctx.close = done;
        ctx.relay_link = in.relay_link;
        ctx.phone_connected = in.phone_present;
        ctx.last_drop = in.last_drop;
        // Must come before the save callback below, which copies the store; without shared state
        // the store stays empty and saving does nothing.
        if (phone.shared) ctx.store = phone.shared->auth;
        ctx.ntfy = a.agent_panel.ntfy_topic;
        ctx.notify = a.agent_panel.phone_notify;
        ctx.port = companion_port(phone.hosting_address);
        ctx.host_label = companion::host_label();
        ctx.set_home_screen_name = phone.services.set_home_screen_name;
        ctx.save_paired_devices = [&a, store = ctx.store] {
          // The job carries its own copy of the store handle, because the context is gone once
          // this draw ends. The outcome of the save is dropped.
          if (store) (void)spawn_app_job(a, [store] { (void)store->save_paired_devices(); });
        };
        ctx.textures = qr_textures_of(textures);
        ctx.window_height = ImGui::GetIO().DisplaySize.y;
        ctx.waker = a.waker;
        show_phone_pairing_dialog(ctx);
      };
}

}  // namespace mossvane
