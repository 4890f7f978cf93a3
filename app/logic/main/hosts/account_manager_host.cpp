/*
 * Ties the account manager to the app's job runtime, message queue and agent panel. While the
 * window is open, a frame begins by draining sign-in and manager results; each frame ends by
 * running the requested action and, if accounts changed, starting a job that rereads the store.
 * That job's result comes back as an app message, which updates the panel's list and drops a
 * choice that can no longer run.
 */
#include "main/hosts/account_manager_host.hpp"

#include "accounts/selected_account.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/subscriptions.hpp"

namespace mossvane {

// The job starter holds `app` by reference, so the App must outlive the returned value.
ManagerJobs account_manager_jobs(App& app) {
  return ManagerJobs{[&app](std::function<void()> job) { return spawn_app_job(app, std::move(job)); },
                     app.waker};
}

PanelGui app_panel_gui(const App& app) {
  PanelGui gui;
  gui.waker = app.waker;
  return gui;
}

void open_account_manager(App& app) { reload_accounts(app.account_manager, account_manager_jobs(app)); }

void take_account_manager_request(App& app) {
  // Taking and clearing the request in one step makes one request open the window once.
  if (std::exchange(app.agent_panel.account_manager_request, false)) open_account_manager(app);
}

SubscriptionStatus account_manager_frame_start(App& app) {
  const PanelGui gui = app_panel_gui(app);
  if (drain_signin_results(app.agent_panel, gui)) gui.request_repaint();
  SubscriptionStatus status = connected_subscriptions(app.agent_panel, gui);
  (void)drain_manager_results(app.account_manager);
  return status;
}

bool account_selection_usable(const std::optional<AccountSelection>& selection,
                              const std::vector<Account>& accounts, const std::set<std::string>& ready_ids) {
  // No selection is valid: there is nothing to reset.
  if (!selection) return true;
  const std::optional<Account> account = find_account(accounts, selection->account_id);
  return account && account->enabled && ready_ids.count(account->id) > 0;
}

namespace {

// Reads the store and which keys are set on a job; the panel's list and
// choice follow on the interface thread.
void reload_panel_accounts(App& app) {
  // Captures only the sender and the waker, since the App may be touched on the interface thread
  // alone.
  const bool started = spawn_app_job(app, [sender = app.message_tx, waker = app.waker]() mutable {
    std::vector<Account> accounts = load_accounts();
    std::set<std::string> ready;
    for (const Account& a : accounts) {
      if (account_is_ready(a)) ready.insert(a.id);
    }
    (void)sender.send([accounts = std::move(accounts), ready = std::move(ready)](App& a) {
      AgentPanel& panel = a.agent_panel;
      panel.accounts = accounts;
      // Judged when the message is applied, so a choice made while the job ran is the one tested.
      if (!account_selection_usable(panel.selected_account, accounts, ready)) {
        panel.selected_account.reset();
        (void)spawn_app_job(a, [] { save_selected_account(std::nullopt); });
      }
      connections_changed(panel);
    });
    if (waker) waker->request_repaint();
  });
  // Without a job the old list stays, but the connections are still refreshed.
  if (!started) connections_changed(app.agent_panel);
}

}  // namespace

void account_manager_frame_end(App& app, ProviderAuthAction action) {
  if (action != ProviderAuthAction::None)
    run_provider_auth_action(app.agent_panel, action, app_panel_gui(app));
  if (!std::exchange(app.account_manager.accounts_changed, false)) return;
  app.agent_panel.connected_model_cache.reset();
  reload_panel_accounts(app);
}

}  // namespace mossvane
