// The first half of every interactive run start, on the interface thread:
// `launch_agent_run` decides the run's route (the roster agent's binding,
// else the conversation's choice; a configured account wins over the
// subscription provider for everything route-dependent), writes the
// route-dependent state of the conversation (run label, token price,
// context window, notices, the effort the route accepts, the route
// catalogue), moves the history out on a fresh-context request, cuts the
// history window the run sees, settles the review flags, gives the run a
// fresh event channel and cancel flag, builds the run's event sink and
// starts `run_start_worker` on the agent runtime. It does no network or
// sign-in work and never waits for the run.
//
// The route choice and model lists are plain values the panel embeds and
// passes in (`RouteChoice`); the panel itself is never taken.
//
// Threads: the interface thread (the session is touched only there). It
// touches no file, lock or secret: the agent's run count, the memories the
// run starts from, its `RunStart`, the evicted log of a fresh context and
// the account's key are the worker's (run_start_worker.hpp); account
// readiness comes through `LaunchServices` from the panel's snapshot.
// Failures: none are returned; problems become notices and
// fallbacks, and everything after the launch arrives as run events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts.hpp"
#include "accounts/runtime.hpp"
#include "providers/model_lists.hpp"
#include "providers/model_routes.hpp"
#include "providers/provider_choice.hpp"
#include "run/live_session.hpp"
#include "run/phone_inbox.hpp"
#include "run/run_event_sink.hpp"
#include "run/run_start_worker.hpp"
#include "settings/settings.hpp"

namespace mossvane {

inline constexpr std::size_t kHistoryWindow = 60;

// The permission mode is the settings' (plan, accept edits, bypass = Full
// access).

// The operator's route choice, as the panel holds it.
struct RouteChoice {
  SubscriptionProvider active_provider = SubscriptionProvider::Grok;
  std::string codex_model = std::string(kDefaultCodexModel);
  std::string copilot_model = std::string(kDefaultCopilotModel);
  // The selected account route (account id, model); none: the subscription.
  std::optional<std::string> selected_account;
  std::string account_model;
  std::vector<Account> accounts;
  ReasoningEffort default_effort = ReasoningEffort::Auto;
  // What the route catalogue is listed from.
  ModelLists model_lists;
  ModelOptionSources option_sources;
};

// The panel's arguments of one launch.
struct LaunchArgs {
  // The folder whose `.mossvane/` holds the brain (prompt context, brain
  // lock, restart hand-off, roster records).
  std::filesystem::path project_folder;
  // The folder the run's tools work in (a worktree for isolated chats).
  std::filesystem::path working_folder;
  // The transcript's text for the prompt; the prompt itself goes to the model.
  std::string display_text;
  std::string prompt;
  std::string grok_model = std::string(kDefaultGrokModel);
  PermissionMode permission_mode = PermissionMode::AcceptEdits;
  // A planning request (a planning kickoff): the run is in plan mode whatever
  // the operator's permission mode.
  bool plan_request = false;
  // Files whose contents travel with the prompt.
  std::vector<FileContext> file_contexts;
  std::vector<std::string> images;  // data URLs
  std::vector<ContextAttachment> documents;
  std::optional<Agent> agent;
};

// What the launch needs of its surroundings.
struct LaunchServices {
  std::shared_ptr<AgentRuntime> runtime;
  std::shared_ptr<Waker> waker;
  const InterfaceClock* clock = &interface_clock();
  std::optional<PhoneEventSender> phones;
  std::shared_ptr<RemoteHub> hub;
  PhoneNotifyHandles notify;
  // The worker's services (prompt builder, sign-ins, the Copilot session
  // run, run services).
  std::shared_ptr<const RunStartServices> worker = std::make_shared<RunStartServices>();
  // Account readiness, answered from the panel's snapshot of the secret
  // names that are set; none: every enabled account counts as ready here and
  // the worker, which loads the key, reports a missing one. The launch never
  // asks the secret store.
  std::function<bool(const Account&)> account_ready;
  // Settings carried into the run, filled from the settings snapshot
  // (including the Copilot agent's start options).
  RunPassThrough pass_through;
  bool auto_continue = false;
  // Starts the worker; none: `spawn_run_start_worker` on `runtime`.
  std::function<void(RunStartRequest request, std::shared_ptr<const RunStartServices> services)> start_worker;
};

// The route a launch settles on.
struct RunRoute {
  SubscriptionProvider provider = SubscriptionProvider::Grok;
  std::optional<std::string> model_override;
  std::optional<AccountRoute> account_route;
  // The API-key account whose key the worker loads.
  std::optional<std::string> key_account;
  std::vector<std::string> notices;
};

// The account route of (account id, model): none when there is no request,
// the account is missing, disabled or not ready, or its provider is unknown
// or speaks neither Anthropic Messages nor Chat Completions. Its key is left
// empty: the worker loads it (`RunStartRequest::key_account`).
std::optional<AccountRoute> resolve_account_route(
    const std::optional<std::pair<std::string, std::string>>& request, const std::vector<Account>& accounts,
    const LaunchServices& services);

// Route precedence: the agent's binding, then the conversation's choice.
RunRoute resolve_run_route(const std::optional<Agent>& agent, const RouteChoice& choice,
                           const LaunchServices& services);

// No price for account routes to a local server (the base URL names
// "localhost", "127.0.0.1", "0.0.0.0", "[::1]", ":11434" or ":1234", any
// case), else the model's prices; none without an account route.
std::optional<ModelPricing> run_token_price(const std::optional<AccountRoute>& route);

// The effort the route takes: the requested one when the route accepts it,
// else Auto.
ReasoningEffort gate_effort(ReasoningEffort effort, SubscriptionProvider provider,
                            const std::optional<AccountRoute>& route, std::string_view model);

// The run's label ("Codex gpt-5.6-terra · Auto", "acc · model"), with the
// agent's class icon and name in front when there is an agent.
std::string run_label(const std::optional<Agent>& agent, SubscriptionProvider provider,
                      const std::optional<AccountRoute>& route, std::string_view model,
                      ReasoningEffort effort);

// One entry per model option, in the options' order.
std::vector<RouteCatalogEntry> route_catalogue(const RouteChoice& choice);

// The last 60 messages, without leading tool results.
std::vector<ApiMessage> history_window(const std::vector<ApiMessage>& messages);

// The review flags of a run (and the session's shared flag and marker).
struct ReviewDecision {
  bool every_edit = false;
  bool first_edit = false;
};
ReviewDecision decide_review(LiveSession& session, PermissionMode mode);

// Starts a run of `session` (see the file comment).
void launch_agent_run(LiveSession& session, const RouteChoice& choice, LaunchArgs args,
                      const LaunchServices& services);

}  // namespace mossvane
