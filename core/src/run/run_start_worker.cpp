/*
 * Takes a prepared start request to a running agent: builds the system prompt, picks the provider
 * for the route, assembles the tool context and hands all of it to the run loop or the Copilot
 * session. Events travel through a chain of sinks: one adds unread steering texts to `End`, and
 * with an agent a second one in front of it tallies tool calls and counts the run. A failed step
 * emits `Error` and `End` through the same chain and stops the worker. The counting sink has to be
 * marked as started just before the hand-over, so a start that fails earlier is not counted.
 * ChatGPT sessions are refreshed under one process-wide lock shared by all runs.
 */
#include "run/run_start_worker.hpp"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "accounts/oauth.hpp"
#include "accounts/oauth_settings.hpp"
#include "base/utf8.hpp"
#include "brain/agent_cards.hpp"
#include "brain/agent_levels.hpp"
#include "brain/brain_texts.hpp"
#include "memory/store.hpp"
#include "prompt/attached_files.hpp"
#include "providers/harness_texts.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_chat.hpp"
#include "providers/provider_grok.hpp"
#include "providers/provider_responses.hpp"
#include "remote/unsent_prompt.hpp"
#include "roster/agent_classes.hpp"
#include "run/run_outcome.hpp"
#include "sessions/evicted_log.hpp"
#include "sessions/session_records.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {

namespace re = remote_event;

namespace {

// `Error` goes first because `End` closes the run and is the event the wrapping sinks act on.
void fail(RunEventSink& sink, std::string text, std::string_view stop_reason) {
  sink.emit(re::Error{std::move(text)});
  sink.emit(re::End{std::string(stop_reason)});
}

// Every end of a run started here hands the steering texts nobody read back
// to the conversation. The run loop closes the queue itself when it ends;
// the Copilot route and a start that fails never read it, so the queue is
// closed once more on the way out and whatever it still holds joins `End`.
class HandBackSteering final : public RunEventSink {
 public:
  // Both pointers must be non-null, since `emit` uses them unchecked; `handing_back_steering` sees
  // to that before it builds one.
  HandBackSteering(std::shared_ptr<RunEventSink> inner, std::shared_ptr<SteeringQueue> queue)
      : inner_(std::move(inner)), queue_(std::move(queue)) {}
  void emit(RemoteEvent event) override {
    // The pointer leads into the event held here, so the texts are added in place before the event
    // is forwarded. They are appended, which keeps any the run loop has already put into `End` in
    // front.
    if (auto* end = std::get_if<re::End>(&event.value)) {
      for (std::string& text : queue_->close()) end->unread_steering.push_back(std::move(text));
    }
    inner_->emit(std::move(event));
  }

 private:
  std::shared_ptr<RunEventSink> inner_;
  std::shared_ptr<SteeringQueue> queue_;
};

// Gives callers a sink they can emit to without a null check. Without a queue there is nothing to
// hand back, so the sink is returned unwrapped.
std::shared_ptr<RunEventSink> handing_back_steering(std::shared_ptr<RunEventSink> sink,
                                                    std::shared_ptr<SteeringQueue> queue) {
  if (!sink) sink = std::make_shared<FunctionRunEventSink>(nullptr);
  if (!queue) return sink;
  return std::make_shared<HandBackSteering>(std::move(sink), std::move(queue));
}

// Turns an empty conversation id into an absent one for the providers that take it as an optional.
std::optional<std::string> non_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The ids of the memories a run can learn against: active, not events.
std::set<std::string> learnable_memory_ids(const std::vector<MemoryRecord>& memories) {
  std::set<std::string> out;
  for (const MemoryRecord& m : memories) {
    // The same two conditions filter the memories in `AgentRunCountingSink::count_run`. If they
    // drifted apart, a memory left out here but accepted there would be reported as newly learned.
    if (m.status == MemoryStatus::Active && m.kind != MemoryKind::Event) out.insert(m.id);
  }
  return out;
}

// Counts the lead agent's run when the run ends, as delegates are counted:
// on the run's own thread, once, and only for a run that started. The count
// and what the run left in the memory store go out as `Progression` just
// before the run's `End`, so the panel holds it when it applies the end.
class AgentRunCountingSink final : public RunEventSink {
 public:
  // `known_memories` must be a snapshot from before the run, as `count_run` reports what is
  // missing from it. The agent is held by value, so the sink doesn't depend on the request's
  // lifetime.
  AgentRunCountingSink(std::shared_ptr<RunEventSink> inner, std::filesystem::path brain_root, Agent agent,
                       std::set<std::string> known_memories)
      : inner_(std::move(inner)),
        brain_root_(std::move(brain_root)),
        agent_(std::move(agent)),
        known_memories_(std::move(known_memories)) {}

  // Until this is called, an `End` passes through uncounted, which is how failed starts stay out
  // of the agent's run count.
  void mark_started() { started_.store(true); }

  // Tool events feed the tally, `End` may put a `Progression` in front of itself, and whatever
  // came in is forwarded last. The tally lock is released before anything is forwarded, so the
  // inner sink is not called with it held.
  void emit(RemoteEvent event) override {
    if (const re::ToolStart* start = event.get_if<re::ToolStart>()) {
      const std::lock_guard lock(tally_mutex_);
      // Remembers the name so the matching `ToolDone`, looked up by call id, can be tallied under
      // it.
      call_names_[start->id] = start->name;
    } else if (const re::ToolDone* done = event.get_if<re::ToolDone>()) {
      const std::lock_guard lock(tally_mutex_);
      const auto name = call_names_.find(done->id);
      // A finished call whose start was not seen still counts, under an empty name. The view
      // points into the map entry, so the entry may be erased only after `add` returns.
      tally_.add(name == call_names_.end() ? std::string_view() : std::string_view(name->second), done->ok,
                 done->result);
      // Keeps the map down to open calls, and a later call with the same id can't pick up the old
      // name.
      if (name != call_names_.end()) call_names_.erase(name);
    }
    // A prompt the model never saw (hooks declined, a hook's block) is no
    // run of the agent's, nor is a run whose every call was refused or
    // failed: it did nothing, so no count and no progression card.
    const re::End* end = event.get_if<re::End>();
    // `exchange` stands last so that short-circuiting protects it: an `End` refused by an earlier
    // condition doesn't use up the single count. The first `End` that gets this far reads false
    // and counts; a second reads true and is only forwarded.
    if (end && started_.load() && !re::prompt_never_sent(end->stop_reason) && !did_no_work() &&
        !counted_.exchange(true)) {
      // Sent straight to the inner sink, and before the `End` below. When nothing could be
      // recorded, `End` goes out alone.
      if (std::optional<re::Progression> progression = count_run()) inner_->emit(std::move(*progression));
    }
    inner_->emit(std::move(event));
  }

 private:
  // Takes the tally lock itself, so it must not be called with that lock held: `std::mutex` is not
  // recursive.
  bool did_no_work() {
    const std::lock_guard lock(tally_mutex_);
    return run_did_no_work(tally_.outcome());
  }

  // Records the run first, then reads the memory store again and lists what the run's starting
  // snapshot lacked.
  std::optional<re::Progression> count_run() {
    const AgentRunProgress progress = record_agent_run(brain_root_, agent_.id);
    if (progress.runs == 0) return std::nullopt;  // nothing was recorded
    re::Progression out;
    out.agent = agent_.display_name;
    out.agent_id = agent_.id;
    out.level = progress.level;
    out.leveled_up = progress.leveled_up;
    out.bar = progress.bar;
    out.bar_before = progress.bar_before;
    out.runs = progress.runs;
    for (const MemoryRecord& m : load_project_memories_or_empty(brain_root_)) {
      // With a and b known at the start and a, b and c active now, only c is reported. A memory
      // that existed but was not active at the start is missing from the snapshot too, so it is
      // listed if it is active by now.
      if (m.status != MemoryStatus::Active || m.kind == MemoryKind::Event || known_memories_.contains(m.id))
        continue;
      // Trimmed before the empty test, so a summary of blanks alone gives way to the start of the
      // memory's text.
      const std::string_view summary = trim_unicode(m.summary);
      out.learned.push_back(
          re::LearnedItem{std::string(to_string(m.kind)),
                          std::string(summary.empty() ? utf8_cut(trim_unicode(m.text), 140) : summary)});
    }
    return out;
  }

  std::shared_ptr<RunEventSink> inner_;
  std::filesystem::path brain_root_;
  Agent agent_;
  std::set<std::string> known_memories_;
  // Atomic because the worker's thread sets it while events may be emitted from another.
  std::atomic<bool> started_{false};
  std::atomic<bool> counted_{false};
  // Guards `call_names_` and `tally_`.
  std::mutex tally_mutex_;
  std::map<std::string, std::string> call_names_;  // of the calls started, by call id
  RunCallTally tally_;
};

// A function-local static is created once, on first use, even when several threads arrive
// together, so all refreshes in the process share this mutex.
std::mutex& codex_refresh_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::optional<std::string> restart_handoff_block(std::string_view note) {
  const std::string_view trimmed = trim_unicode(note);
  if (trimmed.empty()) return std::nullopt;
  return prompt::restart_handoff_block(trimmed);
}

// Translates between the worker's types and those of the prompt task, in both directions. A build
// error is passed back unchanged and the worker words it for the operator.
Result<PromptBuildOutput> WorkspacePromptBuilder::build(const PromptBuildInput& input) {
  prompt::PromptBuildRequest request;
  request.workspace_root = input.project_folder;
  // Both roots are the project folder here. The run's working folder, which can differ, only
  // enters through the tool context in `build_run_config`.
  request.brain_root = input.project_folder;
  request.prompt = input.prompt;
  request.session_id = input.conversation_id;
  // Without an agent the claim fields keep their defaults.
  if (input.agent) {
    request.claim_agent_id = input.agent->id;
    request.claim_agent_name = input.agent->display_name;
  }
  request.known_projects.assign(input.prompt_paths.begin(), input.prompt_paths.end());
  request.agent = input.agent;
  request.event_sink = input.sink;
  request.plan_mode = input.plan;
  request.full_access = input.bypass;
  request.sandbox_mode = input.sandbox_mode;
  request.memory_review = input.session_flags.memory_review;
  request.team_run = input.session_flags.team_run;
  request.ci_auto_fix = input.session_flags.ci_auto_fix;
  request.agent_handles_campaigns = input.session_flags.agent_handles_campaigns;
  request.agent_publishes_team_memory = input.session_flags.agent_publishes_team_memory;
  request.run_id = input.run_id;
  Result<prompt::PromptBuildResult> built = prompt::build_prompt_task(std::move(request), services_);
  if (!built) return built.error();
  PromptBuildOutput out;
  out.system_prompt = std::move(built->built.system_prompt);
  for (prompt::BriefMemory& memory : built->built.brief_memories) {
    re::RecalledItem item;
    item.id = std::move(memory.id);
    item.kind = std::move(memory.kind);
    // An origin word that doesn't parse is shown as project scope rather than failing the whole
    // prompt.
    item.origin =
        re::parse_memory_scope(recall_origin_word(memory.origin)).value_or(re::MemoryScope::Project);
    item.text = std::move(memory.text);
    item.flags = std::move(memory.cautions);
    item.via = std::move(memory.via);
    out.recalled.push_back(std::move(item));
  }
  return out;
}

bool codex_session_needs_refresh(const CodexSession& session, std::uint64_t now_ms) {
  // Zero stands for no known expiry, so such a session is used as it is.
  if (session.expires_at_ms == 0) return false;
  // The values are unsigned, so subtracting past the expiry would wrap to a huge remainder and an
  // expired session would look fresh. With now at 1,000,000, an expiry of 1,060,000 leaves exactly
  // 60,000 and is kept; 1,059,999 leaves 59,999 and is refreshed.
  const std::uint64_t remaining = session.expires_at_ms > now_ms ? session.expires_at_ms - now_ms : 0;
  return remaining < kCodexRefreshMarginMs;
}

// Checks twice: once without the lock, so runs with a valid session don't queue behind a refresh,
// and once more under it.
Result<CodexSession> codex_session_for_run(const CodexRunAuthEnv& env) {
  auto load = [&] { return env.load ? env.load() : load_codex_session(); };
  auto now = [&] { return env.now_ms ? env.now_ms() : now_unix_ms(); };

  std::optional<CodexSession> session = load();
  if (!session) return fail_text(std::string(kNotSignedInToChatGpt));
  if (!codex_session_needs_refresh(*session, now())) return *session;

  // Held until the function returns, through the token request and the save, so that a waiting run
  // finds the new session when it loads again.
  std::lock_guard lock(codex_refresh_lock());
  // Another run may have refreshed while this one waited; its rotation
  // would make our refresh token stale.
  session = load();
  if (!session) return fail_text(std::string(kNotSignedInToChatGpt));
  // The time is asked for anew, since waiting for the lock may have taken long.
  if (!codex_session_needs_refresh(*session, now())) return *session;

  if (!session->refresh_token || session->refresh_token->empty())
    return fail_text(std::string(kNoRefreshToken));
  auto client = HttpClient::create(env.http_options);
  if (!client) return fail_text(client.error().text());
  const OAuthSettings settings = oauth_settings();
  // The address and the client id fall back separately, so an environment may override just one of
  // them.
  const std::string base = env.auth_base_url.empty() ? settings.chatgpt_auth_base_url : env.auth_base_url;
  const std::string client_id = env.client_id.empty() ? settings.chatgpt_client_id : env.client_id;
  auto tokens = request_refresh_grant(*client, base + "/oauth/token", *session->refresh_token, client_id);
  if (!tokens) return std::move(tokens).error();
  CodexSession fresh = codex_session_from_tokens(*tokens, now());
  // A refresh answer may leave out the refresh token when the old one stays valid. Carrying it
  // over, and the account id likewise, keeps the next refresh possible and the provider's account
  // known.
  if (!fresh.refresh_token) fresh.refresh_token = session->refresh_token;
  if (!fresh.account_id) fresh.account_id = session->account_id;
  // Saved before it is used: if the server rotated the refresh token, the stored one is stale and
  // later runs would load it. A failed save therefore fails the start.
  const Status saved = env.save ? env.save(fresh) : save_codex_session(fresh);
  if (!saved) return fail_text(saved.error().text());
  return fresh;
}

// An account route wins even when `provider` says Copilot, matching the order in which
// `run_start_worker` picks the route.
bool run_can_delegate(const RunStartRequest& request) {
  return request.account_route.has_value() || request.provider != SubscriptionProvider::Copilot;
}

std::string render_attached_documents(const std::vector<ContextAttachment>& documents) {
  std::vector<prompt::AttachedFile> files;
  for (const ContextAttachment& doc : documents) {
    // Only documents with no text at all are skipped; one whose text is empty is still listed.
    if (!doc.text) continue;
    files.push_back(prompt::AttachedFile{doc.context_path.empty() ? doc.name : doc.context_path, *doc.text});
  }
  return prompt::render_attached_files_context(files);
}

// Serves both routes. The run loop takes the whole result, while the Copilot route passes no
// provider or prompt and keeps only the context. The request is copied from, not moved, so the
// caller can still use its fields afterwards.
AgentRunRequest build_run_config(const RunStartRequest& r, std::string system_prompt,
                                 std::shared_ptr<const ModelProvider> provider,
                                 const RunStartServices& services) {
  AgentRunRequest out;
  out.provider = std::move(provider);
  if (r.agent) out.agent_name = r.agent->display_name;
  out.system_prompt = std::move(system_prompt);
  out.history = r.history;
  out.attached_files_context = render_attached_documents(r.attachments);
  out.prompt = r.prompt;
  out.images = r.images;
  out.can_delegate = run_can_delegate(r);
  out.max_turns = r.pass_through.max_turns;
  out.full_access = r.bypass;

  ToolContext& c = out.context;
  c.workspace_root = r.working_folder;
  c.brain_root = r.project_folder;
  c.session_id = r.conversation_id;
  if (r.agent) {
    c.agent_id = r.agent->id;
    c.agent_name = r.agent->display_name;
  }
  // Run id 0 means none, and the context's own default then stays.
  if (r.run_id != 0) c.run_id = std::to_string(r.run_id);
  c.first_edit_pending = r.first_edit_pending;
  c.checkpoint_seq = r.checkpoint_seq;
  c.edit_review_switch = r.pass_through.edit_review_switch;
  // Gives the context a flag even when the request has none; nothing outside the run can raise
  // that one.
  c.cancel_flag = r.cancel ? r.cancel : make_shared_flag();
  c.operator_channel = r.operator_channel;
  c.unattended = r.unattended;
  c.steer_queue = r.steering;
  c.app_seam = r.pass_through.app_seam;
  c.editor_intelligence = r.pass_through.editor_intelligence;
  c.ask_timeout_secs = r.pass_through.ask_timeout_secs;
  c.full_access = r.bypass;
  c.plan_mode = r.read_only;
  c.auto_continue = r.auto_continue;
  c.dispatch_permitted = r.pass_through.dispatch_permitted;
  c.team_publication_permitted = r.bypass ? false : r.pass_through.team_publication_permitted;
  c.extended_turns = r.pass_through.extended_turns;
  c.command_approval = r.pass_through.command_approval;
  c.edit_review_always = r.every_edit_review;
  // First-edit review: the conversation's flag is the switch, so an edit
  // approved once (here or in an earlier run of the chat) settles it. A
  // planning run refuses every edit anyway: nothing to ask.
  const bool first_edit = r.first_edit_review && !r.every_edit_review && !r.read_only;
  // The pending flag only has an effect when edit review follows its switch, so a first-edit
  // review turns that on whatever the session setting says.
  c.edit_review_follows_switch = r.pass_through.edit_review_follows_switch || first_edit;
  // A switch from the session takes precedence. Otherwise the conversation's own flag is shared,
  // not copied, so settling it here also settles it for later runs. With neither, a new flag
  // starts out true and lasts for this run.
  if (!c.edit_review_switch && first_edit) {
    c.edit_review_switch = r.first_edit_pending ? r.first_edit_pending : make_shared_flag(true);
  }
  c.quality_gate = r.pass_through.quality_gate;
  c.hooks_enabled = r.pass_through.hooks_enabled;
  c.sandbox_mode = r.pass_through.sandbox_mode;
  c.tool_posture = r.tool_posture;
  // A new flag for each config, so a grant given in one run doesn't carry into another.
  c.team_publish_grant = make_shared_flag();
  c.agent_handles_campaigns = r.pass_through.prompt_flags.agent_handles_campaigns;
  c.connected_routes = r.route_catalogue;

  out.services = services.run_services;
  out.timings = services.timings;
  out.http_options = services.http_options;
  return out;
}

void run_start_worker(AgentRuntime& runtime, RunStartRequest request, const RunStartServices& services) {
  // Use this sink from here on, not `request.sink`: an `End` sent to the bare one would leave out
  // the unread steering texts.
  std::shared_ptr<RunEventSink> sink = handing_back_steering(request.sink, request.steering);

  // 0. What a fresh-context launch moved out of the conversation.
  if (!request.evicted_messages.empty()) {
    const Status kept = append_evicted_messages(request.project_folder, request.conversation_id,
                                                serialize_api_messages(request.evicted_messages));
    if (!kept) {
      // The launch already took these turns out of the conversation: the run
      // carries them instead, and its final history gives them back.
      sink->emit(re::Notice{fmt::format(
          "The earlier turns could not be kept in the evicted log ({}); they stay in this run's context.",
          kept.error().text())});
      // Inserted at the front because these turns are older than the remaining history.
      request.history.insert(request.history.begin(),
                             std::make_move_iterator(request.evicted_messages.begin()),
                             std::make_move_iterator(request.evicted_messages.end()));
    }
  }

  // 0b. The agent's run: announced now, counted when it ends.
  std::shared_ptr<AgentRunCountingSink> counting;
  if (request.agent) {
    const Agent& agent = *request.agent;
    // A posture set by the caller wins. It has to be settled before `build_run_config` copies it
    // into the tool context.
    if (!request.tool_posture)
      request.tool_posture =
          effective_tool_posture(request.project_folder, agent.agent_class, agent.posture_override);
    // The snapshot is taken before the run can write memories. Wrapping the current sink lets a
    // counted `End` still pass through the steering hand-back.
    counting = std::make_shared<AgentRunCountingSink>(
        sink, request.project_folder, agent,
        learnable_memory_ids(load_project_memories_or_empty(request.project_folder)));
    Agent counted = agent;
    // Only the announced copy is raised, say from 4 to 5; the stored count changes in `count_run`
    // at the end. At the maximum it stays put instead of wrapping to 0.
    counted.runs = agent.runs == UINT32_MAX ? agent.runs : agent.runs + 1;  // this run included
    re::RunStart start;
    // Text the harness wrote itself is not announced as the operator's prompt.
    start.prompt = is_harness_user_text(request.operator_prompt) ? std::string() : request.operator_prompt;
    start.agent = roster_agent_view(request.project_folder, counted);
    start.established = false;
    sink->emit(std::move(start));
    // Later events, a failure's `End` included, now pass through the counting sink.
    sink = counting;
  }

  // 1. The system prompt, on the blocking pool.
  PromptBuildInput input;
  // Fields are copied because the request is needed again for the provider and the run config.
  input.project_folder = request.project_folder;
  input.prompt = request.prompt;
  input.conversation_id = request.conversation_id;
  input.prompt_paths = request.prompt_paths;
  input.agent = request.agent;
  input.sink = sink;
  input.plan = request.read_only;
  input.can_delegate = run_can_delegate(request);
  input.bypass = request.bypass;
  input.sandbox_mode = request.pass_through.sandbox_mode;
  input.session_flags = request.pass_through.prompt_flags;
  input.run_id = request.run_id;
  std::shared_ptr<PromptBuilder> builder =
      services.prompt_builder ? services.prompt_builder : std::make_shared<WorkspacePromptBuilder>();
  // The task owns its input and shares the builder, so it borrows nothing from this frame. `join`
  // then blocks the worker until the prompt is ready.
  auto handle = runtime.spawn_blocking(
      [builder, input = std::move(input)](std::stop_token) { return builder->build(input); });
  // Two layers: the outer result tells whether the task itself came through, the inner one is the
  // builder's answer. Both must be checked before the double `value()` further down.
  Result<Result<PromptBuildOutput>> joined = handle.join();
  std::optional<std::string> prep_error;
  if (!joined) {
    prep_error = joined.error().text();
  } else if (!*joined) {
    prep_error = joined->error().text();
  }
  if (prep_error) {
    fail(*sink, fmt::format("Failed to prepare workspace context: {}", *prep_error),
         re::kStopContextPrepFailed);
    return;
  }
  PromptBuildOutput built = std::move(joined).value().value();

  // 2. The restart hand-off note this prompt now carries is retired.
  (void)consume_restart_handoff(
      request.project_folder, request.conversation_id, [&](std::string_view trimmed_note) {
        // Looks for the note's block word for word in the finished prompt, so a note that didn't
        // make it in doesn't count as carried. This must happen before the system prompt is moved
        // into the run.
        return built.system_prompt.find(prompt::restart_handoff_block(trimmed_note)) != std::string::npos;
      });

  // 3. What the prompt recalled.
  sink->emit(re::Recalled{std::move(built.recalled)});

  // 4. The provider of the route.
  std::shared_ptr<const ModelProvider> provider;
  const std::optional<std::string> conversation = non_empty(request.conversation_id);
  // The order of these branches is the precedence: a fixed endpoint first, then an account route,
  // then the subscription provider, with Copilot as what remains.
  if (services.endpoint_provider) {
    provider = services.endpoint_provider(request);
  } else if (request.account_route) {
    AccountRoute& route = *request.account_route;
    // The secret store is asked only when the route brings no key. `route` is a reference, so the
    // key loaded below ends up in the request itself.
    if (request.key_account && route.api_key.empty()) {
      std::optional<std::string> key = services.account_api_key
                                           ? services.account_api_key(*request.key_account)
                                           : load_account_api_key(*request.key_account);
      // An empty stored key counts as no key, which ends the start here rather than at the first
      // model call.
      if (!key || key->empty()) {
        fail(*sink, fmt::format("No API key is stored for the account \"{}\".", route.label),
             re::kStopNotSignedIn);
        return;
      }
      route.api_key = std::move(*key);
    }
    const std::string base_url = route.base_url.value_or("");
    if (route.wire_kind == WireKind::Anthropic) {
      provider = std::make_shared<AnthropicProvider>(route.api_key, base_url, route.model, 8192);
    } else {
      provider = std::make_shared<ChatCompletionsProvider>(route.label, base_url, route.api_key, route.model,
                                                           conversation, request.effort);
    }
  } else if (request.provider == SubscriptionProvider::Grok) {
    Result<GrokAuth> auth = services.fresh_grok_auth ? services.fresh_grok_auth() : fresh_grok_auth();
    if (!auth) {
      fail(*sink, auth.error().text(), re::kStopNotSignedIn);
      return;
    }
    provider =
        std::make_shared<GrokProvider>(auth->access_token, request.grok_model, conversation, request.effort);
  } else if (request.provider == SubscriptionProvider::Codex) {
    // May wait for another run's refresh and for the network, one more reason this runs on a task
    // of its own.
    Result<CodexSession> session = codex_session_for_run(services.codex_auth);
    if (!session) {
      fail(*sink, session.error().text(), re::kStopNotSignedIn);
      return;
    }
    provider = std::make_shared<ResponsesProvider>(session->access_token, request.codex_model,
                                                   session->account_id, conversation, request.effort);
  } else {
    // The Copilot agent gets the same run context (operator channel,
    // roots, approvals, sandbox) as a run of our own loop would.
    AgentRunRequest config = build_run_config(request, std::string(), nullptr, services);
    // The config above must be built before the moves below, because it copies from the same
    // request. Only its context is used.
    CopilotRunRequest copilot;
    copilot.client = request.pass_through.copilot_client;
    copilot.model = request.copilot_model;
    copilot.system_prompt = std::move(built.system_prompt);
    copilot.history = std::move(request.history);
    copilot.prompt = std::move(request.prompt);
    copilot.attached_files_context = render_attached_documents(request.attachments);
    copilot.image_count = request.images.size();
    copilot.context = std::move(config.context);
    copilot.sink = sink;
    // Marked before the session starts, since the session can emit its `End` before the call
    // returns; marked later, that run would go uncounted.
    if (counting) counting->mark_started();
    if (services.run_copilot) {
      services.run_copilot(std::move(copilot));
    } else {
      (void)run_copilot_session(std::move(copilot));
    }
    return;
  }

  // 5. The run.
  AgentRunRequest config =
      build_run_config(request, std::move(built.system_prompt), std::move(provider), services);
  // As on the Copilot route, this has to precede the start, or an early `End` would pass
  // uncounted.
  if (counting) counting->mark_started();
  (void)start_agent_run(std::move(config), sink);
}

bool spawn_run_start_worker(AgentRuntime& runtime, RunStartRequest request,
                            std::shared_ptr<const RunStartServices> services) {
  // The stop callback below stores through this flag without a null check, so it must exist before
  // the request is shared.
  if (!request.cancel) request.cancel = make_shared_flag();
  // Shared because the branch for a refused spawn still needs the sink and the steering queue
  // after the task has been given the request.
  auto shared = std::make_shared<RunStartRequest>(std::move(request));
  if (!services) services = std::make_shared<const RunStartServices>();
  // The runtime is captured by reference and must outlive the task; request and services are kept
  // alive by the task itself.
  const bool spawned = runtime.spawn([&runtime, shared, services](std::stop_token stop) {
    // Built before the worker call moves the request away, as the handlers below need it then. It
    // wraps the same steering queue as the worker's own sink but not the counting one, so a run
    // ended by an exception here adds nothing to the agent's count.
    const std::shared_ptr<RunEventSink> sink =
        shared->sink ? handing_back_steering(shared->sink, shared->steering) : nullptr;
    // The program closing stops the run as the operator's Stop would: an
    // open question ends, the run reaches its end and the runtime's
    // shutdown is not held up.
    const std::stop_callback stop_run(stop, [cancel = shared->cancel] { cancel->store(true); });
    try {
      run_start_worker(runtime, std::move(*shared), *services);
    } catch (const std::exception& e) {
      if (sink) fail(*sink, std::string("Run start failed: ") + e.what(), re::kStopError);
    } catch (...) {
      if (sink) fail(*sink, "Run start failed.", re::kStopError);
    }
  });
  // The task didn't run, so the request is still whole. `Error` and `End` go out on the caller's
  // thread, before false is returned.
  if (!spawned && shared->sink) {
    // The conversation would otherwise wait for an end that never comes.
    fail(*handing_back_steering(shared->sink, shared->steering),
         "Run start failed: the agent runtime is shutting down.", re::kStopError);
  }
  return spawned;
}

}  // namespace mossvane
