/*
 * Works out what the welcome screen shows from the recents list and the connection snapshot, and
 * turns one frame's requests into calls on the rest of the app. The three queries change nothing,
 * and no state is kept here between calls.
 */
#include "main/dialogs/welcome.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/dialogs/clone_dialog.hpp"
#include "main/workspace/project_list.hpp"
#include "main/workspace/workspace_session.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::vector<fs::path> welcome_recents(const std::vector<fs::path>& recents) {
  // The bound keeps the end iterator inside a shorter or empty list.
  const std::size_t n = std::min(recents.size(), kWelcomeRecents);
  return std::vector<fs::path>(recents.begin(), recents.begin() + static_cast<std::ptrdiff_t>(n));
}

std::string recent_project_label(const fs::path& folder) {
  fs::path name = folder.filename();
  // "/src/kiln/" has an empty filename; its parent "/src/kiln" gives "kiln". For "/" the parent is
  // "/" again, so the next line falls back to the path itself.
  if (name.empty()) name = folder.parent_path().filename();  // a trailing separator
  if (name.empty()) name = folder;
  return utf8_sanitize(name.string());
}

bool model_connected(const App& app) {
  const AgentPanel& panel = app.agent_panel;
  if (panel.gh_account) return true;
  if (!panel.connections) return false;
  const ConnectionSnapshot& c = *panel.connections;
  if (c.grok_signed_in || c.codex_signed_in) return true;
  // An account counts only when ready and enabled both hold.
  return std::any_of(c.accounts.begin(), c.accounts.end(),
                     [](const AccountReadiness& a) { return a.ready && a.account.enabled; });
}

void apply_welcome_requests(App& app, const WelcomeRequests& r) {
  // Separate ifs, not a chain: one frame may carry several requests, and each is carried out.
  if (r.open_folder) pick_and_open_project_folder(app);
  if (r.clone_repo) open_clone_dialog(app);
  if (r.connect_model) open_account_manager(app);
  if (r.open_recent) switch_workspace(app, *r.open_recent);
  if (r.remove_recent) remove_project_from_list(app, *r.remove_recent, interface_clock().now_seconds());
}

}  // namespace mossvane
