// The window's host of the account manager, without drawing: opening it on
// request, the per-frame drain of its job results and of the sign-ins while
// it is open, carrying out the sign-in or sign-out it asked for, and
// keeping the agent panel's account choice valid after accounts changed.
// The modal itself is drawn by the view (`show_account_manager_modal`).
//
// Threads: the interface thread. The account store and the secret store are
// read on jobs whose results come back as app messages. Never fails.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account_manager/account_manager.hpp"
#include "main/app.hpp"

namespace mossvane {

// Jobs of the manager: the app's job runtime, and the app's waker.
ManagerJobs account_manager_jobs(App& app);
PanelGui app_panel_gui(const App& app);

// Opens the window (`reload_accounts`) when the agent panel asked for it.
void take_account_manager_request(App& app);
// Opens the window (the view name "account-manager" and every other way in).
void open_account_manager(App& app);

// The start of an open window's frame: sign-in results, the subscription
// status, then the manager's own results.
SubscriptionStatus account_manager_frame_start(App& app);

// The end of every frame: the requested action, then a change of accounts.
void account_manager_frame_end(App& app, ProviderAuthAction action);

// Whether a selection still points at an account the panel can run.
bool account_selection_usable(const std::optional<AccountSelection>& selection,
                              const std::vector<Account>& accounts, const std::set<std::string>& ready_ids);

}  // namespace mossvane
