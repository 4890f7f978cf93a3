/*
 * Runs a question from the lead agent as a separate, read-only turn loop and turns its last text
 * into a report or an error. An agent is picked by name, then class, then fit to the task, and
 * `drive_agent_run` builds its instructions and a narrowed copy of the lead's context before it
 * enters the loop. Several requests run through `poll_delegations`, which gives each a thread and
 * shares a mutex, a permit count and a queue of finished results among them. The caller drains
 * that queue with `next`, and destroying the pending object waits for the threads still running.
 */
#include "run/delegation.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/json_args.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "brain/agent_levels.hpp"
#include "brain/recommend.hpp"
#include "prompt/brief.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "tools/files/read_cache.hpp"
#include "tools/mod.hpp"
#include "tools/offered.hpp"

namespace mossvane {

namespace am = api_message;

namespace {

// Turns a sub-run's events into progress lines of the delegating call.
class SubagentSink final : public RunEventSink {
 public:
  SubagentSink(std::string call_id, std::shared_ptr<RunEventSink> lead, bool pass_questions)
      : call_id_(std::move(call_id)), lead_(std::move(lead)), pass_questions_(pass_questions) {}

  void emit(RemoteEvent event) override {
    if (!lead_) return;
    if (const auto* start = event.get_if<remote_event::ToolStart>()) {
      // The start event is replaced, not passed on, so the lead's stream holds no tool start with
      // an id of the sub-run.
      lead_->emit(remote_event::SubProgress{call_id_, join_texts(start->name, start->summary)});
      return;
    }
    // Questions pass together with their resolution, so an opened question can also be closed on
    // the operator's side.
    if (pass_questions_ && (event.is<remote_event::AskUser>() || event.is<remote_event::AskResolved>())) {
      lead_->emit(std::move(event));
    }
  }

 private:
  std::string call_id_;
  std::shared_ptr<RunEventSink> lead_;
  bool pass_questions_;
};

}  // namespace

std::optional<Agent> choose_agent_for_reason(const std::filesystem::path& brain_root,
                                             std::string_view reason) {
  std::optional<AgentRecommendation> best = rank_agents_for_mission(brain_root, reason);
  if (!best) return std::nullopt;
  if (best->confident) return best->agent;
  for (const Agent& agent : load_agent_roster(brain_root)) {
    if (agent.id != kLeadAgentId) continue;
    const MissionNeeds needs = classify_mission_needs(reason);
    const ToolPosture posture = effective_tool_posture(brain_root, agent.agent_class, agent.posture_override);
    if (posture_allows_bash_or_edit(needs.shell, needs.edit, posture)) return agent;
    // One lead entry is enough: if its posture falls short, the ranked match is used.
    break;
  }
  return best->agent;
}

std::optional<Agent> pick_roster_agent(const std::filesystem::path& brain_root, std::string_view requested,
                                       std::string_view reason, bool class_display_names) {
  const std::string_view wanted = trim_unicode(requested);
  if (!wanted.empty()) {
    const std::vector<Agent> roster = load_agent_roster(brain_root);
    // The name pass covers the whole roster before any class is compared. An agent named Engineer
    // is thus found even if an earlier one has the engineer class.
    for (const Agent& agent : roster) {
      if (ascii_iequal(agent.display_name, wanted)) return agent;
    }
    // The class settings are read once for the whole roster, and only when
    // their names count.
    std::optional<std::array<AgentClassConfig, 5>> classes;
    if (class_display_names) classes = load_agent_classes(brain_root);
    // Dereferences `classes`, so it may be called only once the settings are loaded; the loop
    // below checks that first.
    const auto class_display_name = [&classes](AgentClass agent_class) {
      for (const AgentClassConfig& config : *classes) {
        if (config.slug == to_string(agent_class)) return config.display_name;
      }
      return builtin_agent_class_config(agent_class).display_name;
    };
    for (const Agent& agent : roster) {
      if (ascii_iequal(to_string(agent.agent_class), wanted)) return agent;
      if (classes && ascii_iequal(class_display_name(agent.agent_class), wanted)) return agent;
    }
  }
  return choose_agent_for_reason(brain_root, reason);
}

std::size_t worker_parallelism_from(unsigned reported) {
  // Zero is how `std::thread::hardware_concurrency` says it does not know. Otherwise 3 stays 3 and
  // 16 becomes 8.
  if (reported == 0) return 4;
  return std::clamp<std::size_t>(reported, 1, 8);
}

std::size_t worker_parallelism() { return worker_parallelism_from(std::thread::hardware_concurrency()); }

DelegatePick pick_delegate(const std::filesystem::path& brain_root, const Json& arguments) {
  const std::string task(trim_unicode(arg_str(arguments, "task")));
  const std::string requested = arg_str(arguments, "agent");
  DelegatePick pick;
  // Class display names are left off here, so an operator's own class name does not count as a
  // match and the task text decides.
  pick.agent = pick_roster_agent(brain_root, requested, task);
  std::string shown = pick.agent ? pick.agent->display_name : std::string(trim_unicode(requested));
  if (shown.empty()) shown = "best-fit";
  pick.label = redact_secrets(fmt::format("Delegate → {}: {}", shown, utf8_cut(task, 72)));
  return pick;
}

std::optional<AgentCard> delegate_card(const std::filesystem::path& brain_root, const Json& arguments) {
  std::optional<Agent> agent = pick_delegate(brain_root, arguments).agent;
  if (!agent) return std::nullopt;
  return agent_card(brain_root, *agent);
}

std::string delegate_label(const std::filesystem::path& brain_root, const Json& arguments) {
  return pick_delegate(brain_root, arguments).label;
}

std::string join_texts(std::string_view a, std::string_view b) {
  a = trim_unicode(a);
  b = trim_unicode(b);
  if (b.empty()) return std::string(a);
  if (a.empty()) return std::string(b);
  // The blank after the prefix matters: "Read" and "Read notes.txt" give the second text, while
  // "Read" and "Readme.md" are joined. The size test keeps the index inside `b`.
  if (b == a || (b.starts_with(a) && b.size() > a.size() && b[a.size()] == ' ')) return std::string(b);
  return fmt::format("{} {}", a, b);
}

std::shared_ptr<RunEventSink> forward_subagent_events(std::string call_id,
                                                      std::shared_ptr<RunEventSink> lead) {
  return std::make_shared<SubagentSink>(std::move(call_id), std::move(lead), true);
}

std::shared_ptr<RunEventSink> forward_subagent_tool_start(std::string call_id,
                                                          std::shared_ptr<RunEventSink> lead) {
  return std::make_shared<SubagentSink>(std::move(call_id), std::move(lead), false);
}

std::string delegate_instructions(const Agent& agent, std::string_view class_display_name,
                                  std::string_view specialty, ToolPosture posture) {
  // Starts with a blank because it is set directly behind a full stop in the text below.
  const std::string_view web_line =
      posture == ToolPosture::ReadWeb
          ? " You may also research the web with WebSearch (find pages) and WebFetch (read a page by URL)."
          : "";
  return fmt::format(
      "You are {}, a {} specialist delegated a focused subtask by the lead agent. Your specialty: {}. You "
      "are "
      "READ-ONLY: inspect the workspace with Read/Glob/Grep and the Mossvane memory tools, but do not modify "
      "anything.{} A task-specific Mossvane substrate brief is injected below; use its recalled memories, "
      "artifacts, and active skills as first-class context. If the task needs more project history, call "
      "`MossvanePrepare` or `MemoryRecall` before continuing. You have a small consult budget: use at most "
      "{} "
      "tool calls, prefer broad searches/maps before repeated reads, and stop early once you can answer. "
      "Investigate the task and reply with your findings, analysis, and a concrete recommendation — include "
      "exact file:line references and any proposed changes as text. Be concise and specific; the lead will "
      "act on your report. Always finish with a written report as your final message — even if the task is "
      "unclear or you find little, state what you checked and your conclusion; never end on a tool call "
      "without summarizing.",
      agent.display_name, class_display_name, specialty, web_line, kDelegateToolBudget);
}

ToolContext subagent_context(const ToolContext& lead, const Agent& agent, ToolPosture posture,
                             bool concurrent) {
  // Everything not reassigned below stays as in the lead's context, and shared pointers keep
  // pointing at the lead's objects. A new field that holds state of one run therefore needs its
  // own line here.
  ToolContext sub = lead;
  sub.agent_id = agent.id;
  sub.agent_name = agent.display_name;
  sub.plan_mode = true;
  sub.tool_posture = posture;
  sub.extended_turns = false;
  sub.auto_continue = false;
  sub.quality_gate = false;
  sub.hooks_enabled = false;
  // Copied pointers would let sub-runs on different threads overwrite each other's call id, shell
  // slot and flags, so each context gets new objects.
  sub.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>();
  sub.shell_slot = std::make_shared<Guarded<std::optional<std::string>>>();
  sub.read_cache = make_read_cache();
  sub.deferred_unlocked = make_shared_flag();
  sub.mission_claimed = make_shared_flag();
  sub.run_effects = std::make_shared<RunEffects>();
  sub.team_publish_grant = make_shared_flag();
  // The lead's channels stay the lead's: a sub-run that drained or closed
  // them would take the lead's steering and images away.
  sub.steer_queue.reset();
  sub.pending_image.reset();
  sub.screenshot_requests.reset();
  sub.open_workspace_slot.reset();
  sub.dispatch_slot.reset();
  sub.working_notes_slot.reset();
  sub.app_seam.reset();
  if (concurrent) sub.operator_channel.reset();
  if (!sub.cancel_flag) sub.cancel_flag = make_shared_flag();
  return sub;
}

DelegationOutcome drive_agent_run(DelegationRequest request) {
  const std::string task(trim_unicode(arg_str(request.arguments, "task")));
  // Both refusals come before the first log line and the run count, so a call that cannot start
  // leaves no trace in either.
  if (task.empty()) return {false, "Delegate requires a non-empty 'task'."};
  const std::filesystem::path root = state_root(request.lead_context);
  // A caller that already showed a card passes its pick; picking again could name another agent if
  // the roster changed in between.
  if (!request.agent) request.agent = pick_roster_agent(root, arg_str(request.arguments, "agent"), task);
  if (!request.agent) return {false, "No agent on the roster to delegate to."};
  // Refers into `request`, so the agent must stay in place while other members are moved out
  // below.
  const Agent& agent = *request.agent;

  const std::string label = "delegate:" + agent.display_name;
  append_agent_log(request.log, label, "delegate-start", utf8_cut(task, 80));
  // A delegation may have waited for its permit while the run was cancelled. It logs an end to
  // match its start, but is not counted as a run.
  if (request.lead_context.cancel_flag && request.lead_context.cancel_flag->load()) {
    append_agent_log(request.log, label, "delegate-end", "stop=cancelled chars=0");
    return {false, fmt::format("{} did not complete a report (stop: cancelled).", agent.display_name)};
  }

  const AgentClassConfig config = find_agent_class_config(root, agent.agent_class);
  std::string specialty(trim_unicode(agent.expertise));
  if (specialty.empty()) specialty = config.default_expertise;
  const ToolPosture posture = effective_tool_posture(root, agent.agent_class, agent.posture_override);
  std::string instructions = delegate_instructions(agent, config.display_name, specialty, posture);
  const ToolRegistry& registry = registry_of(request.lead_context);
  const std::string brief = request.brief ? request.brief(root, task)
                                          : prompt::render_brief(prompt::prepare_brief(root, task, task, {}),
                                                                 unoffered_tool_names(registry));
  if (!brief.empty()) instructions += "\n\n" + brief;

  TurnLoopInput input;
  input.label = label;
  input.can_delegate = false;
  input.provider = std::move(request.provider);
  input.http = std::move(request.http);
  // Copied, unlike its neighbours, because the end of the run is logged through `request.log`
  // further down.
  input.log = request.log;
  input.sink = std::move(request.sink);
  input.context = subagent_context(request.lead_context, agent, posture, request.concurrent);
  // The system message must come first and the task second, as the whole conversation the
  // sub-agent starts with; nothing of the lead's messages is carried over.
  input.messages.emplace_back().value.emplace<am::System>(am::System{std::move(instructions)});
  input.messages.emplace_back().value.emplace<am::User>(am::User{task});
  input.prompt_index = 1;
  input.services.missions = std::make_shared<RunMissions>();
  input.services.hooks = std::make_shared<RunHooks>();
  input.services.maintenance = std::move(request.services.maintenance);
  input.services.tool_sources = std::move(request.services.tool_sources);
  input.services.diagnostics = std::make_shared<RunDiagnostics>();
  input.timings = std::move(request.timings);
  const RunResult result = run_turn_loop(std::move(input));

  // Counted once the run happened, whatever its outcome, like every run.
  record_agent_run(root, agent.id);

  const std::string text(trim_unicode(result.final_text));
  append_agent_log(request.log, label, "delegate-end",
                   fmt::format("stop={} chars={}", result.stop_reason, utf8_count(text)));
  // A report needs both the reported stop reason and some text. A run that stopped normally with
  // only blanks is a failure.
  if (result.stop_reason == remote_event::kStopReported && !text.empty()) {
    return {true,
            fmt::format("{} ({}) reports:\n\n{}", agent.display_name, to_string(agent.agent_class), text)};
  }
  std::string error =
      fmt::format("{} did not complete a report (stop: {}).", agent.display_name, result.stop_reason);
  if (!text.empty()) error += "\n\nPartial notes (not a completed report):\n" + text;
  return {false, std::move(error)};
}

// Waits for the remaining delegations and does not cancel them, so leaving early can block until
// the last one has ended.
PendingDelegations::~PendingDelegations() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::optional<DelegationDone> PendingDelegations::next() {
  // The count is checked before the wait, since with no result left to come the wait would not
  // end.
  if (outstanding_ == 0) return std::nullopt;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return !shared_->finished.empty(); });
  DelegationDone done = std::move(shared_->finished.front());
  shared_->finished.pop_front();
  --outstanding_;
  return done;
}

std::unique_ptr<PendingDelegations> poll_delegations(std::vector<DelegationRequest> requests,
                                                     std::size_t worker_limit) {
  auto pending = std::make_unique<PendingDelegations>();
  // With 8 workers and 2 requests there are 2 permits; with a limit of 0 there is 1, or the
  // threads would wait forever.
  pending->shared_->permits = std::max<std::size_t>(1, std::min(worker_limit, requests.size()));
  pending->outstanding_ = requests.size();
  pending->threads_.reserve(requests.size());
  for (DelegationRequest& request : requests) {
    request.concurrent = true;
    // Every request gets its thread at once and the permits hold the surplus back. The lambda owns
    // a share of the state, so it does not depend on the address of `pending`.
    pending->threads_.emplace_back(
        [shared = pending->shared_](DelegationRequest task) {
          // Kept aside because `task` is moved away before the result is filed.
          const std::string call_id = task.call_id;
          {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->permits > 0; });
            --shared->permits;
          }
          DelegationOutcome outcome;
          // An exception leaving a thread's function ends the process, so it becomes a failed
          // outcome here. The permit is then still returned and a result still filed.
          try {
            outcome = drive_agent_run(std::move(task));
          } catch (const std::exception& e) {
            outcome = {false, fmt::format("delegation failed: {}", e.what())};
          } catch (...) {
            outcome = {false, "delegation failed"};
          }
          {
            std::lock_guard lock(shared->mutex);
            ++shared->permits;
            // One result is filed per request, whatever the outcome, which is what `next` counts
            // on.
            shared->finished.push_back(DelegationDone{call_id, std::move(outcome)});
          }
          // Waiting workers and the consumer share this condition, so waking a single waiter could
          // pick the wrong one.
          shared->changed.notify_all();
        },
        std::move(request));
  }
  return pending;
}

}  // namespace mossvane
