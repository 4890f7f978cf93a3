/*
 * Runs one frame of the account manager: takes a pending request, draws the modal if the manager
 * is open, then passes the sign-in action on. `account_manager_frame_end` is called even with the
 * modal closed, and then gets None. Closing is a question put to `request_manager_close`, which
 * can refuse it.
 */
#include "main/dialogs/account_manager_modal.hpp"

#include <imgui.h>

#include "account_manager/view.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/frame/panel_actions.hpp"
#include "widgets/modal.hpp"

namespace mossvane {

void show_account_manager_modal(App& app) {
  take_account_manager_request(app);
  AccountManager& manager = app.account_manager;
  // True for a single frame: cleared here and set again below only when a close goes through.
  manager.closed_this_frame = false;
  ProviderAuthAction action = ProviderAuthAction::None;
  if (manager.open) {
    const SubscriptionStatus subs = account_manager_frame_start(app);
    const std::shared_ptr<const Settings> settings =
        app.settings ? app.settings->snapshot() : std::make_shared<Settings>();
    AccountManagerEnv env;
    env.jobs = account_manager_jobs(app);
    env.open_url = [&app](const std::string& url) { open_address_with_desktop(app, url); };
    env.grok_usage_url = settings->grok_usage_url;
    env.gh_cli_install_url = settings->gh_cli_install_url;
    const ImGuiStyle& style = ImGui::GetStyle();
    ModalSizeLimits limits;
    // Padding is added on both sides, and the three widths are equal, so the width cannot vary: a
    // padding of 8 adds 16.
    limits.min_width = kAccountManagerWidth + 2 * style.WindowPadding.x;
    limits.max_width = limits.min_width;
    limits.default_width = limits.min_width;
    limits.default_height = kAccountManagerHeight + 2 * style.WindowPadding.y;
    limits.max_height = limits.default_height;
    limits.resizable = false;
    const bool still_open = show_modal_window(
        "account-manager-modal", limits,
        [&](bool* open) {
          const AccountManagerFrame frame = show_account_manager(manager, subs, env);
          action = frame.action;
          if (frame.close) *open = false;
          // Read inside the body, where the modal is still ImGui's current window.
          const ImVec2 pos = ImGui::GetWindowPos();
          const ImVec2 size = ImGui::GetWindowSize();
          manager.screen_rect = std::array<float, 4>{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
          return ModalTitleResponse{};
        },
        &manager.open);
    // Every way of closing asks first when the form holds what was never
    // saved; the window stays and says so.
    if (!still_open && !request_manager_close(manager)) {
      // The modal was handed `manager.open` and may have cleared it, so a refused close sets it
      // back.
      manager.open = true;
    } else if (!still_open) {
      manager.open = false;
      manager.screen_rect.reset();
      manager.closed_this_frame = true;
    }
  }
  account_manager_frame_end(app, action);
}

}  // namespace mossvane
