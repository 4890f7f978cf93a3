// The agent panel's record, as application construction fills it: the
// foreground conversation, the provider choice and accounts, the model
// lists, and the process's phone hub and event channel that its runs
// report through. The panel's controller grows this record.
//
// Interface thread only once built. Never fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "accounts/selected_account.hpp"
#include "providers/model_catalog.hpp"
#include "providers/model_routes.hpp"
#include "remote/phone_event_channel.hpp"
#include "run/live_session.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane {

struct AgentPanel {
  LiveSession foreground;
  SubscriptionProvider provider = SubscriptionProvider::Grok;
  std::vector<Account> accounts;
  std::optional<AccountSelection> selected_account;
  std::string codex_model;
  std::vector<std::string> codex_models;
  std::string copilot_model;
  std::vector<CopilotModel> copilot_models;
  ReasoningEffort reasoning_effort = ReasoningEffort::Auto;
  std::vector<std::string> grok_models;
  // The process's one phone hub and event channel (shared with the phone
  // server), never a second pair of the panel's own.
  std::shared_ptr<RemoteHub> remote_hub;
  std::optional<PhoneEventSender> phone_events;
};

}  // namespace mossvane
