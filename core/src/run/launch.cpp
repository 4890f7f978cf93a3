#include "run/launch.hpp"

#include "sessions/run_perf.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "accounts/auth.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "providers/provider_choice.hpp"
#include "remote/publisher.hpp"
#include "sessions/session_file.hpp"
#include "sessions/session_records.hpp"

namespace mossvane {

namespace re = remote_event;

namespace {

constexpr std::string_view kAgentAccountUnavailable =
    "The agent's configured account is unavailable or unsupported; running on the active provider instead.";

// The UTF-8 form of one code point of the icon font's private-use area.
std::string icon_text(char32_t cp) {
  std::string out;
  utf8_append(out, cp);
  return out;
}

char32_t class_icon(AgentClass agent_class) {
  switch (agent_class) {
    case AgentClass::Architect:
      return 0xE1C8;
    case AgentClass::Engineer:
      return 0xE5D4;
    case AgentClass::Scribe:
      return 0xE3AE;
    case AgentClass::Auditor:
      return 0xE30C;
    case AgentClass::Scout:
      return 0xEA64;
  }
  return 0xE5D4;
}

std::string prompt_with_files(const std::string& prompt, const std::vector<FileContext>& files) {
  std::string out = prompt;
  for (const FileContext& f : files) {
    out += fmt::format("\n\n<file path=\"{}\"{}>\n{}\n</file>", f.path,
                       f.truncated ? " truncated=\"true\"" : "", f.contents);
  }
  return out;
}

// Clears what the previous run left behind.
void reset_run_fields(LiveSession& session) {
  session.run_start_event.reset();
  session.last_error.reset();
  session.model_label.reset();
  session.first_output_at.reset();
  session.output_seen = false;
  session.run_ended = false;
  session.resume_pending = false;
  session.parked_on_background = false;
  session.awaiting_cross_project = false;
  // Until the run's first event arrives the view says it is connecting.
  session.awaiting_activity = true;
  session.progression.reset();
  session.recalled.clear();
  session.pending_ask.reset();
  session.streaming_item.reset();
  session.reveal_chars = 0;
  session.last_usage.reset();
  session.context_breakdown.reset();
  session.campaign_run_done = false;
}

}  // namespace

std::optional<AccountRoute> resolve_account_route(
    const std::optional<std::pair<std::string, std::string>>& request, const std::vector<Account>& accounts,
    const LaunchServices& services) {
  if (!request) return std::nullopt;
  const auto account = find_account(accounts, request->first);
  if (!account || !account->enabled) return std::nullopt;
  if (services.account_ready && !services.account_ready(*account)) return std::nullopt;
  const auto info = provider_info(account->provider);
  if (!info || (info->wire_kind != WireKind::Anthropic && info->wire_kind != WireKind::ChatCompletions)) {
    return std::nullopt;
  }
  // The key itself comes from the secret store in the run's worker.
  return AccountRoute{account->label, account_base_url(*account), std::string(), request->second,
                      info->wire_kind};
}

namespace {

// The account whose key the worker loads, when the account uses one.
std::optional<std::string> key_account_of(const std::string& account_id,
                                          const std::vector<Account>& accounts) {
  const auto account = find_account(accounts, account_id);
  if (!account || !account_uses_api_key(*account)) return std::nullopt;
  return account_id;
}

}  // namespace

RunRoute resolve_run_route(const std::optional<Agent>& agent, const RouteChoice& choice,
                           const LaunchServices& services) {
  RunRoute route;
  route.provider = choice.active_provider;

  if (agent && agent->model) {
    const ParsedModelRoute parsed = parse_model_route(*agent->model);
    if (const auto* sub = std::get_if<parsed_route::Subscription>(&parsed)) {
      route.provider = sub->provider;
      route.model_override = sub->model;
      return route;  // no account, not even the session's selected one
    }
    if (const auto* acc = std::get_if<parsed_route::Account>(&parsed)) {
      route.account_route =
          resolve_account_route(std::make_pair(acc->account_id, acc->model), choice.accounts, services);
      if (!route.account_route) {
        route.notices.emplace_back(kAgentAccountUnavailable);
      } else {
        route.key_account = key_account_of(acc->account_id, choice.accounts);
      }
      return route;
    }
    if (const auto* bad = std::get_if<parsed_route::Invalid>(&parsed)) {
      route.notices.push_back(
          fmt::format("Agent model binding \"{}\" was ignored: {}. Running on {} instead.", *agent->model,
                      bad->message, to_string(choice.active_provider)));
    }
  }

  if (choice.selected_account) {
    route.account_route = resolve_account_route(
        std::make_pair(*choice.selected_account, choice.account_model), choice.accounts, services);
    if (route.account_route) route.key_account = key_account_of(*choice.selected_account, choice.accounts);
  }
  return route;
}

std::optional<ModelPricing> run_token_price(const std::optional<AccountRoute>& route) {
  if (!route) return std::nullopt;
  const std::string base = ascii_lowered(route->base_url.value_or(""));
  for (std::string_view local : {"localhost", "127.0.0.1", "0.0.0.0", "[::1]", ":11434", ":1234"}) {
    if (base.find(local) != std::string::npos) return std::nullopt;
  }
  return model_token_prices(route->model);
}

ReasoningEffort gate_effort(ReasoningEffort effort, SubscriptionProvider provider,
                            const std::optional<AccountRoute>& route, std::string_view model) {
  using E = ReasoningEffort;
  if (effort == E::Auto) return E::Auto;
  bool accepted = false;
  if (route) {
    accepted = route->wire_kind == WireKind::ChatCompletions && model_accepts_reasoning_effort(model, effort);
  } else if (provider == SubscriptionProvider::Codex) {
    accepted = effort == E::Low || effort == E::Medium || effort == E::High || effort == E::XHigh ||
               (effort == E::Ultra && model_supports_max_effort(model));
  } else if (provider == SubscriptionProvider::Grok) {
    accepted = grok_accepts_reasoning_effort(model) &&
               (effort == E::Low || effort == E::Medium || effort == E::High);
  }
  return accepted ? effort : E::Auto;
}

std::string run_label(const std::optional<Agent>& agent, SubscriptionProvider provider,
                      const std::optional<AccountRoute>& route, std::string_view model,
                      ReasoningEffort effort) {
  std::string prefix;
  if (agent)
    prefix = fmt::format("{} {} \xC2\xB7 ", icon_text(class_icon(agent->agent_class)), agent->display_name);
  if (route) return fmt::format("{}{} \xC2\xB7 {}", prefix, route->label, route->model);
  switch (provider) {
    case SubscriptionProvider::Copilot:
      if (model == "auto") return prefix + "Copilot auto";
      return fmt::format("{}Copilot {}", prefix, model);
    case SubscriptionProvider::Codex:
      return fmt::format("{}Codex {} \xC2\xB7 {}", prefix, model, effort_label(effort));
    case SubscriptionProvider::Grok:
      if (grok_accepts_reasoning_effort(model)) {
        return fmt::format("{}Grok {} \xC2\xB7 {}", prefix, model, effort_label(effort));
      }
      return fmt::format("{}Grok {}", prefix, model);
  }
  return prefix;
}

std::vector<RouteCatalogEntry> route_catalogue(const RouteChoice& choice) {
  std::vector<RouteCatalogEntry> out;
  for (const ModelOption& option : list_model_options(choice.model_lists, choice.option_sources)) {
    RouteCatalogEntry entry;
    entry.route = model_option_route(option);
    const auto provider = option.subscription ? parse_subscription_provider(option.provider) : std::nullopt;
    if (provider) {
      entry.supports_effort = *provider == SubscriptionProvider::Grok
                                  ? grok_accepts_reasoning_effort(option.model)
                                  : *provider == SubscriptionProvider::Codex;
      entry.account_mode = AccountMode::Subscription;
    } else {
      entry.supports_effort = false;
      const auto account = find_account(choice.accounts, option.provider);
      entry.account_mode = account ? account->mode : AccountMode::ApiKey;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<ApiMessage> history_window(const std::vector<ApiMessage>& messages) {
  const std::size_t start = messages.size() > kHistoryWindow ? messages.size() - kHistoryWindow : 0;
  std::size_t first = start;
  while (first < messages.size() && messages[first].get_if<api_message::Tool>() != nullptr) ++first;
  return std::vector<ApiMessage>(messages.begin() + static_cast<std::ptrdiff_t>(first), messages.end());
}

ReviewDecision decide_review(LiveSession& session, PermissionMode mode) {
  const bool full = mode == PermissionMode::Bypass;
  const bool plan = mode == PermissionMode::Plan;
  ReviewDecision d;
  if (!session.first_edit_pending) session.first_edit_pending = make_shared_flag();
  if (session.review_every_edit) {
    session.first_edit_pending->store(false);
    session.first_edit_reviewed = false;
    d.every_edit = !full;
  } else if ((session.review_first_edit && !full) || (!session.review_first_edit && plan)) {
    if (!session.first_edit_reviewed) session.first_edit_pending->store(true);
    d.first_edit = true;
  } else {
    session.first_edit_pending->store(false);
    session.first_edit_reviewed = false;
  }
  return d;
}

void launch_agent_run(LiveSession& session, const RouteChoice& choice, LaunchArgs args,
                      const LaunchServices& services) {
  const double now = services.clock->now_seconds();

  // 1. Per-run reset; this run's id, fresh cancel flag and event channel.
  reset_run_fields(session);
  const std::optional<ReasoningEffort> taken_override =
      std::exchange(session.reasoning_override, std::nullopt);
  session.plan_mode = args.permission_mode == PermissionMode::Plan || args.plan_request;
  session.running = true;
  session.plan_bar_visible = false;
  session.run_id = next_run_id();
  session.launched_at = now;
  if (session.isolated) session.merge_pending = true;
  session.cancel = make_shared_flag();
  auto channel = make_channel<RemoteEvent>();
  session.events = std::move(channel.receiver);
  if (!session.foreground) session.foreground = make_shared_flag();
  if (!session.operator_channel) session.operator_channel = std::make_shared<OperatorChannel>();
  if (!session.steer_inbox) session.steer_inbox = std::make_shared<SteeringQueue>();
  if (!session.repaint_throttle) session.repaint_throttle = std::make_shared<RepaintThrottle>();
  if (!session.repaint_interval_ms)
    session.repaint_interval_ms = std::make_shared<std::atomic<std::uint64_t>>(50);

  // The operator's prompt as the transcript shows it.
  {
    TranscriptItem user;
    user.role = TurnRole::User;
    user.text = args.display_text.empty() ? args.prompt : args.display_text;
    user.images = args.images;
    user.documents = args.documents;
    session.transcript.push_back(std::move(user));
  }

  // 2. Agent bookkeeping. The agent's tool posture, counting the run, the
  // memories it starts from and its announcement read the brain: the worker
  // does them.
  session.known_memory_ids.clear();
  if (args.agent) session.brain_root = args.project_folder;

  // 3. The route.
  RunRoute route = resolve_run_route(args.agent, choice, services);
  for (std::string& notice : route.notices) add_notice(session, std::move(notice));

  // 4. The three subscription models.
  std::string grok_model = route.model_override.value_or(args.grok_model);
  std::string codex_model = route.model_override.value_or(choice.codex_model);
  std::string copilot_model = route.model_override.value_or(choice.copilot_model);

  // 5. A ChatGPT model the sign-in no longer serves.
  if (route.provider == SubscriptionProvider::Codex && !route.account_route &&
      is_unsupported_codex_model(codex_model)) {
    add_notice(session, fmt::format("Codex ChatGPT does not support {}; using {} instead.", codex_model,
                                    kDefaultCodexModel));
    codex_model = std::string(kDefaultCodexModel);
  }

  // 6. Token price.
  session.pricing = run_token_price(route.account_route);

  // 7. Images on an xAI model that cannot take them (the notice waits).
  std::optional<std::string> image_notice;
  if (route.provider == SubscriptionProvider::Grok && !route.account_route && !args.images.empty()) {
    const GrokImageModel pick = grok_model_for_images(grok_model, args.images.size());
    if (pick.changed) {
      image_notice = fmt::format(
          "Composer models reject inline images on the API \xE2\x80\x94 using {} for this run (you selected "
          "{}, which "
          "returns \"Image inputs are not supported\").",
          pick.model, grok_model);
      grok_model = pick.model;
    }
  }

  // 8. The run's model.
  std::string model;
  if (route.account_route) {
    model = route.account_route->model;
  } else if (route.provider == SubscriptionProvider::Grok) {
    model = grok_model;
  } else if (route.provider == SubscriptionProvider::Copilot) {
    model = copilot_model;
  } else {
    model = codex_model;
  }

  // 9. The performance tracer's record of the run in progress.
  run_perf_captures().begin(session.run_id, fmt::format("{}:{}", to_string(route.provider), model),
                            session.task_text);

  // 10. Context window.
  session.context_window = context_window_for_model(model);

  // 11. Effort the route accepts.
  const ReasoningEffort effort =
      gate_effort(taken_override.value_or(choice.default_effort), route.provider, route.account_route, model);

  // 12. Route catalogue; 13. run label.
  session.route_catalogue = route_catalogue(choice);
  session.route_label = run_label(args.agent, route.provider, route.account_route, model, effort);

  // 14. Clock and counters.
  session.run_started_at = now;
  session.last_activity_at = now;
  session.run_cost = 0;

  // 15. Fresh context. The worker writes the evicted log; the conversation
  // key must name one safe file, else the conversation stays whole.
  std::vector<ApiMessage> evicted;
  if (session.fresh_context_request) {
    session.fresh_context_request = false;
    if (!session.api_messages.empty() && is_valid_session_id(session.mission_session_id)) {
      const std::size_t moved = session.api_messages.size();
      evicted = std::move(session.api_messages);
      session.api_messages.clear();
      history_changed_from(session, 0);
      // Turns recorded before no longer know where their messages begin.
      ++session.history_generation;
      add_notice(session,
                 fmt::format("New mission \xE2\x80\x94 consolidated {} prior turns into the project brain; "
                             "starting with fresh context.",
                             moved));
    }
  }

  // 16. The pending image notice, then the answer's placeholder.
  if (image_notice) add_notice(session, std::move(*image_notice));
  {
    TranscriptItem placeholder;
    placeholder.role = TurnRole::Assistant;
    session.transcript.push_back(std::move(placeholder));
  }

  // 17. The run's folder.
  session.work_root = args.working_folder;

  // 18. History window, then the prompt.
  std::vector<ApiMessage> history = history_window(session.api_messages);
  session.history_prefix = session.api_messages.size() - history.size();
  const std::string model_prompt = prompt_with_files(args.prompt, args.file_contexts);
  session.api_messages.push_back(api_message::User{model_prompt});
  history_changed_from(session, session.api_messages.size() - 1);

  // 19. Steering: texts of an earlier run are dropped; the queue is open.
  (void)session.steer_inbox->take_texts();
  session.steer_inbox->reopen();

  // 20. Review decisions.
  const ReviewDecision review = decide_review(session, args.permission_mode);
  const bool full = args.permission_mode == PermissionMode::Bypass;

  // 21. The sink.
  RunEventSinkParts parts;
  parts.workspace_root = args.working_folder.string();
  parts.label = project_display_name(args.working_folder);
  parts.mirror = session.foreground;
  parts.phones = services.phones;
  parts.hub = services.hub;
  parts.operator_channel = session.operator_channel;
  parts.notify = services.notify;
  parts.events = std::move(channel.sender);
  parts.repaint = session.repaint_throttle;
  parts.repaint_interval_ms = session.repaint_interval_ms;
  parts.waker = services.waker;
  parts.clock = services.clock;
  auto sink = std::make_shared<SessionRunEventSink>(std::move(parts));

  // The phone acts on the conversation in front.
  if (services.hub && session.foreground->load()) {
    services.hub->set_run_handles(session.operator_channel, session.steer_inbox, session.cancel);
  }

  // 22. The worker.
  RunStartRequest request;
  request.project_folder = args.project_folder;
  request.prompt = model_prompt;
  request.operator_prompt = args.prompt;
  request.evicted_messages = std::move(evicted);
  request.conversation_id = session.mission_session_id;
  request.prompt_paths = session.prompt_paths;
  request.agent = args.agent;
  request.provider = route.provider;
  request.account_route = route.account_route;
  request.key_account = route.key_account;
  request.grok_model = grok_model;
  request.codex_model = codex_model;
  request.copilot_model = copilot_model;
  request.effort = effort;
  request.history = std::move(history);
  request.images = std::move(args.images);
  request.attachments = std::move(args.documents);
  request.working_folder = args.working_folder;
  request.sink = sink;
  request.cancel = session.cancel;
  request.steering = session.steer_inbox;
  request.first_edit_pending = session.first_edit_pending;
  request.checkpoint_seq = session.latest_checkpoint;
  request.operator_channel = session.operator_channel;
  // A dispatch or an isolated chat works in a worktree too, but its
  // operator is present: only a campaign mission run there is unattended.
  request.unattended = session.campaign_run.has_value() && session.worktree.has_value();
  request.run_id = session.run_id;
  // Plan mode by the operator's mode or by the request: the catalogue filter
  // and the gate both read it from the run's context.
  request.read_only = session.plan_mode;
  request.every_edit_review = review.every_edit;
  request.first_edit_review = review.first_edit;
  request.bypass = full;
  request.auto_continue = services.auto_continue;
  // Full access forces team publication off where the worker builds the
  // tool context.
  request.pass_through = services.pass_through;
  request.route_catalogue = session.route_catalogue;

  if (services.start_worker) {
    services.start_worker(std::move(request), services.worker);
  } else if (services.runtime) {
    (void)spawn_run_start_worker(*services.runtime, std::move(request), services.worker);
  } else {
    sink->emit(re::Error{"Run start failed: no agent runtime."});
    sink->emit(re::End{std::string(re::kStopError)});
  }
}

}  // namespace mossvane
