// The account manager's content (780 × 500 points): header, provider
// sidebar, overview, subscription pages and the account form with its
// model rows, add row, connection test row and embeddings section. It edits
// only the manager's state; slow work goes through the manager's jobs.
//
// Interface thread, inside the host's modal window. Never fails.
#pragma once

#include <functional>
#include <string>

#include "account_manager/account_manager.hpp"

namespace mossvane {

inline constexpr float kAccountManagerWidth = 780.0f;
inline constexpr float kAccountManagerHeight = 500.0f;

// What the content needs besides the manager: its jobs and the opener of
// the usage and download pages.
struct AccountManagerEnv {
  ManagerJobs jobs;
  std::function<void(const std::string& url)> open_url;
  std::string grok_usage_url;
  std::string gh_cli_install_url;
};

struct AccountManagerFrame {
  ProviderAuthAction action = ProviderAuthAction::None;
  bool close = false;  // the close button or Done
};

AccountManagerFrame show_account_manager(AccountManager& manager, const SubscriptionStatus& subs,
                                         const AccountManagerEnv& env);

// The embeddings section's two states for the account `account`.
void draw_embedding_choice(AccountManager& manager, const Account& account, const ManagerJobs& jobs);
void draw_embedding_active(AccountManager& manager, const std::string& model, const ManagerJobs& jobs);

}  // namespace mossvane
