// The hosts of the window-wide dialogs whose contents other subsystems
// draw: the usage and progress dashboards and the connect-phone dialog,
// then the dashboards' open requests.

#include <imgui.h>

#include "main/dialogs/connect_phone.hpp"
#include "main/dialogs/dashboards.hpp"
#include "main/hosts/extension_views_view.hpp"
#include "main/frame/frame_parts.hpp"
#include "main/dialogs/progress_dialog.hpp"
#include "main/dialogs/usage_dialog.hpp"
#include "widgets/paint.hpp"
#include "widgets/toolkit_modal.hpp"

namespace mossvane {
namespace {

// Until a dialog's contents are plugged in, it says so and offers a way out.
bool unavailable(const FrameContext& ctx, const char* what) {
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(im_colour(ctx.colours.weak_text)), "%s", what);
  return ImGui::Button("Close");
}

}  // namespace

void draw_service_modals(App& app, const FrameContext& ctx) {
  DashboardHosts& d = app.window_services.dashboards;
  // Usage and progress dashboards.
  const std::optional<std::filesystem::path>& root = app.workspace_view.workspace_path;
  toolkit_modal("usage_dashboard_modal", &d.usage_open, 760,
                [&] { return show_usage_dialog(root, d.usage, dashboard_jobs(app)); });
  toolkit_modal("progress_dashboard_modal", &d.progress_open, 760,
                [&] { return show_progress_dialog(root, d.progress, dashboard_jobs(app)); });

  // Connect-phone dialog.
  PhoneCompanionState& phone = app.window_services.phone;
  const bool was_open = phone.connect_phone_open;
  const PhoneCompanionServices::DialogInputs inputs = phone_dialog_inputs(app);
  bool done = false;
  bool save = false;
  toolkit_modal("connect-phone-modal", &phone.connect_phone_open, 560, [&] {
    if (phone.services.show_phone_pairing_dialog) {
      phone.services.show_phone_pairing_dialog(app, inputs, &done, &save);
    } else {
      done = unavailable(ctx, "Phone pairing is not available in this build.");
    }
    return done;
  });
  finish_connect_phone_frame(app, was_open, done, save);

  apply_dashboard_requests(app);

  // An extension's command waiting for the operator's consent.
  draw_run_command_confirmation(app);
}

}  // namespace mossvane
