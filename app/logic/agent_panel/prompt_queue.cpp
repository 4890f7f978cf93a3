/*
 * Decides when a conversation's prompt may start a run, and carries it there. A prompt arrives
 * from the composer, the queue, a pending kickoff or the wake-up for finished background jobs;
 * busy flags and admission then let it through or leave it waiting, and it may wait again for an
 * agent roster or the operator's pick. Launches go through `launch_panel_run`, after which the
 * caller stamps or relabels the transcript entry the launch added. The functions work on whichever
 * conversation sits in `panel.session`; background ones are swapped in for the call. Much of this
 * is polled, so a refusal leaves the state ready for another try.
 */
#include "agent_panel/prompt_queue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/mentions.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/traffic.hpp"
#include "base/path_identity.hpp"
#include "base/utf8.hpp"
#include "brain/recommend.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/app/gui_control.hpp"
#include "tools/shell/background_jobs.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace rr = run_request;

namespace {

// Goes onto the model's prompt only. The display text of a wake-up is built separately and does
// not carry it.
constexpr std::string_view kWakeupSuffix =
    "\n\n[automatic wakeup] A background task you started finished while you were idle. Collect its output "
    "with BashOutput, judge the result, and continue or wrap up accordingly.";

std::vector<std::string> image_urls(const std::vector<DraftImage>& images) {
  std::vector<std::string> out;
  for (const DraftImage& image : images) out.push_back(image.data_url);
  return out;
}

void append_note(LiveSession& s, std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Note;
  item.text = std::move(text);
  s.transcript.push_back(std::move(item));
}

// Says which mentioned files the run started without.
std::string unread_mentions_note(const std::vector<std::string>& files) {
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The last name is joined with "and", the earlier ones with commas: a, b and c become "@a, @b
    // and @c", and a single name gets no joiner.
    if (i > 0) names += i + 1 == files.size() ? " and " : ", ";
    names += "@" + files[i];
  }
  return fmt::format("Started without the text of {}: {} not read within {:.0f} seconds.", names,
                     files.size() == 1 ? "the file was" : "the files were", kKickoffFileReadSeconds);
}

}  // namespace

// Builds the text for a steer, which carries no images: their number is told in a notice instead.
// The operator's display text stands in when the prompt is blank after trimming. A blank prompt
// with images still yields the notice alone; the result is empty only when there is neither text
// nor image.
std::optional<std::string> queued_prompt_text(const QueuedPrompt& prompt) {
  std::string text(trim_unicode(prompt.prompt));
  if (text.empty()) text = std::string(trim_unicode(prompt.display));
  const std::size_t images = prompt.images.size();
  if (images > 0) {
    const std::string notice =
        fmt::format("[{} image{} were queued with this prompt; they are not attached to this steer]", images,
                    images == 1 ? "" : "s");
    text = text.empty() ? notice : text + "\n\n" + notice;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// True only when nothing else in the conversation is running or waiting to start. A pending
// kickoff, an open agent pick and prompts held for the roster all go before the queue, so the
// order in which the operator sent things is kept.
bool can_start_queued_prompt(const LiveSession& s) {
  if (s.running || s.parked_on_background || s.awaiting_cross_project) return false;
  if (s.pending_kickoff || s.pending_dispatch || !s.roster_held.empty() || s.queue.empty()) return false;
  // The test for an empty queue above makes `front()` valid here. A pause holds back the
  // operator's own prompts, but not one at the front that came from another project.
  return !s.queue_paused || s.queue.front().cross_project_origin.has_value();
}

// Records where the conversation stands before a launch, so it has to be called before the launch
// changes the history. With 6 messages in `api_messages`, the turn gets the history watermark 6: a
// rewind of it keeps those 6.
TranscriptItem new_user_turn(const AgentPanel& panel, const fs::path& root, std::string display_text,
                             std::vector<DraftImage> images, std::vector<DocumentRecord> documents) {
  TranscriptItem item;
  item.role = TurnRole::User;
  item.text = std::move(display_text);
  item.images = image_urls(images);
  item.documents = std::move(documents);
  item.history_watermark = panel.session.api_messages.size();
  item.history_generation = panel.session.history_generation;
  // The conversation's counter, not the index: the interface reads no file.
  (void)root;
  const LiveSession& s = panel.session;
  // Three answers are kept apart: 0 for a conversation without a session id or a counter, the
  // counter's value once it is known, and no value while it is not. Reading an unknown counter as
  // 0 would claim that no checkpoint came before this turn.
  if (s.mission_session_id.empty() || !s.latest_checkpoint) {
    item.checkpoint_watermark = 0;
  } else if (s.checkpoint_known && s.checkpoint_known->load()) {
    item.checkpoint_watermark = s.latest_checkpoint->load();
  } else {
    item.checkpoint_watermark = std::nullopt;
  }
  return item;
}

// `user` is the turn as taken before the launch, `launched` the entry the launch itself added,
// which lacks those marks. If the launch moved the history from generation 2 with 8 messages to
// generation 3, the entry gets watermark 0 and generation 3, since the old 8 counts messages of a
// history that is gone.
void stamp_rewind_watermarks(const LiveSession& s, TranscriptItem& launched, const TranscriptItem& user) {
  launched.checkpoint_watermark = user.checkpoint_watermark;
  launched.history_watermark = user.history_watermark;
  launched.history_generation = user.history_generation;
  // The launch started the history afresh (a new mission's fresh context):
  // the prompt is its first message, so a rewind of this turn empties it.
  if (user.history_generation != s.history_generation) {
    launched.history_watermark = 0;
    launched.history_generation = s.history_generation;
  }
  launched.revision = {};
}

// Gives documents without text the contents of the file context with the same path. Text already
// present is kept, the first matching context wins, and a document without a match stays as it
// was, so a second call on the same prompt does no harm.
std::vector<DocumentRecord> fill_document_texts(std::vector<DocumentRecord> documents,
                                                const std::vector<FileContext>& file_contexts) {
  for (DocumentRecord& d : documents) {
    if (d.text) continue;
    for (const FileContext& f : file_contexts) {
      if (f.path != d.context_path) continue;
      d.text = f.contents;
      d.char_count = utf8_count(f.contents);
      // Counts newlines plus one, so text after the last newline is a line even when it is empty:
      // "a\nb" and "a\n" both count 2, while an empty file counts 0.
      d.line_count =
          f.contents.empty()
              ? 0
              : static_cast<std::uint64_t>(std::count(f.contents.begin(), f.contents.end(), '\n')) + 1;
      break;
    }
  }
  return documents;
}

// Gathers the panel's settings for one run and then takes one of three ways: the launch override,
// the wait for the MCP trust check, or the launch itself. On the waiting way the transcript has no
// new entry when this returns, so callers must compare its size before they touch the entry they
// expect.
void launch_panel_run(AgentPanel& panel, const fs::path& project_root, const fs::path& working_folder,
                      std::string display_text, std::string prompt, const std::string& model_id,
                      PermissionMode mode, std::vector<FileContext> file_contexts,
                      std::vector<DraftImage> images, std::vector<DocumentRecord> documents,
                      std::optional<Agent> agent, bool plan_request) {
  RouteChoice choice = route_choice(panel);
  LaunchArgs args;
  args.project_folder = project_root;
  args.working_folder = working_folder;
  args.display_text = std::move(display_text);
  args.prompt = std::move(prompt);
  // Grok takes the model id in every case. The other providers take it only when the operator has
  // set an override; without one, the model already in the route choice stands.
  if (panel.provider == SubscriptionProvider::Grok) {
    args.grok_model = model_id;
  } else if (!panel.model_override.empty() && panel.provider == SubscriptionProvider::Codex) {
    choice.codex_model = model_id;
  } else if (!panel.model_override.empty()) {
    choice.copilot_model = model_id;
  }
  args.permission_mode = mode;
  args.plan_request = plan_request;
  args.file_contexts = std::move(file_contexts);
  args.images = image_urls(images);
  args.documents = std::move(documents);
  args.agent = std::move(agent);
  LiveSession& s = panel.session;
  // Set by the first launch only. Later runs of the conversation keep these roots, even when they
  // are started with another `project_root`.
  if (!s.brain_root) s.brain_root = project_root;
  if (!s.session_root) s.session_root = project_root;
  s.review_first_edit = panel.first_edit_review;
  s.review_every_edit = panel.edit_review;
  // The override runs before the agent runtime is started and gets the launch services as
  // configured, without the panel settings that are filled in below. The session's roots and
  // review flags are already set by then.
  if (panel.run_services.launch_override) {
    panel.run_services.launch_override(s, choice, std::move(args), panel.run_services.launch);
    return;
  }
  ensure_agent_runtime(panel);
  // A copy, so that what is filled in below belongs to this run and does not stay in the panel's
  // configuration. A hub, phone channel, seam or readiness check that was configured beforehand is
  // kept.
  LaunchServices services = panel.run_services.launch;
  if (!services.hub) services.hub = panel.remote_hub;
  if (!services.phones) services.phones = panel.phone_events;
  services.notify = panel.phone_notify;
  // Zero and negative settings are passed on as 0. Without the test, -1 cast to 32 unsigned bits
  // would become a timeout of 4294967295 seconds.
  services.pass_through.ask_timeout_secs =
      panel.ask_timeout_secs > 0 ? static_cast<std::uint32_t>(panel.ask_timeout_secs) : 0;
  services.pass_through.sandbox_mode = panel.sandbox_mode;
  services.pass_through.command_approval = panel.command_approval;
  services.pass_through.quality_gate = panel.quality_gate;
  services.pass_through.prompt_flags.ci_auto_fix = panel.ci_auto_fix;
  services.pass_through.prompt_flags.agent_handles_campaigns = panel.agent_handles_campaigns;
  services.pass_through.prompt_flags.agent_publishes_team_memory = panel.agent_publishes_team_memory;
  services.pass_through.team_publication_permitted = panel.agent_publishes_team_memory;
  // The run's window tools (views, projects, settings, tours, restart) post
  // into a seam of its own; its requests come back as run events.
  if (!services.pass_through.app_seam) services.pass_through.app_seam = std::make_shared<AppSeam>();
  services.auto_continue = panel.mission_auto_continue;
  if (!services.account_ready && panel.connections) {
    // Readiness from the snapshot: the launch never asks the secret store.
    std::vector<AccountReadiness> ready = panel.connections->accounts;
    services.account_ready = [ready = std::move(ready)](const Account& a) {
      for (const AccountReadiness& r : ready) {
        if (r.account.id == a.id) return r.ready;
      }
      // An account that the snapshot does not list counts as ready, so a gap in the list does not
      // rule it out. The list is fixed at this launch: later changes in the panel do not reach it.
      return true;
    };
  }
  // A Copilot run starts the project's trusted MCP servers: one that the
  // operator has not trusted yet is asked about first, and the run waits.
  const RunRoute route = resolve_run_route(args.agent, choice, services);
  if (route.provider == SubscriptionProvider::Copilot && !route.account_route) {
    HeldCopilotLaunch held{s.mission_session_id, project_root, std::move(choice), std::move(args),
                           std::move(services)};
    // The conversation counts as running while it waits, which keeps the queue and the kickoffs
    // from starting a second run beside it. The new cancel flag lets the operator stop the launch
    // during the wait; `release_held_copilot_launches` reads it.
    s.running = true;
    s.cancel = make_shared_flag();
    // Checks go one at a time. Only a launch that finds the list empty starts one; those behind it
    // get theirs when the launch ahead is released.
    const bool first = panel.held_copilot_launches.empty();
    panel.held_copilot_launches.push_back(std::move(held));
    if (first) start_copilot_trust_check(panel);
    return;
  }
  launch_agent_run(s, choice, std::move(args), services);
}

// Checks the project of the front launch only. With nothing held it does nothing, so a caller may
// call it after each release without looking. The job handed to the runtime is wrapped because it
// takes no stop token.
void start_copilot_trust_check(AgentPanel& panel) {
  if (panel.held_copilot_launches.empty()) return;
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  start_mcp_trust_check(panel.mcp_trust, panel.held_copilot_launches.front().brain_root,
                        [&runtime](std::function<void()> job) {
                          return runtime.spawn([job = std::move(job)](std::stop_token) { job(); });
                        });
}

// Polled by the interface: each call releases at most one launch, in the order they were held, and
// returns true only when one left the list. Until the check has an answer, the front launch stays
// where it is.
bool release_held_copilot_launches(AgentPanel& panel, const PanelGui& gui) {
  if (panel.held_copilot_launches.empty()) return false;
  if (drain_mcp_trust(panel.mcp_trust)) gui.request_repaint();
  if (!panel.mcp_trust.decided) return false;
  // The answer belongs to the launch being released. It is cleared before the next check starts,
  // or the next launch would be let go on the answer for this one.
  panel.mcp_trust.decided.reset();
  HeldCopilotLaunch held = std::move(panel.held_copilot_launches.front());
  panel.held_copilot_launches.pop_front();
  const auto start = [&] {
    LiveSession& s = panel.session;
    s.running = false;
    // Stopped while it waited: it never starts.
    if (s.cancel && s.cancel->load()) {
      append_note(s, "Run stopped before it started.");
      return;
    }
    launch_agent_run(s, held.choice, std::move(held.args), held.services);
  };
  // The key is the session id the conversation had when the launch was held, used to find it again
  // if another conversation is shown by now. Without an id there is nothing to look up, and the
  // launch goes to `panel.session`.
  if (held.key.empty()) {
    start();
  } else {
    (void)with_conversation(panel, held.key, start);
  }
  start_copilot_trust_check(panel);
  gui.request_repaint();
  return true;
}

namespace {

// An operator prompt of `panel.session`: started, queued behind a busy lane,
// held for the operator's agent pick or for the first copy of the roster.
// Whichever way it waits, it keeps its own cross-project origin; a prompt
// that starts hands it to the conversation for the run's end. `rank` false:
// the operator has picked the agent (or none) already.
void start_operator_prompt(AgentPanel& panel, const fs::path& root, const std::string& model_id,
                           PermissionMode mode, QueuedPrompt prompt, bool rank = true) {
  // 1.
  prompt.documents = fill_document_texts(std::move(prompt.documents), prompt.file_contexts);
  LiveSession& s = panel.session;
  // 2, 3.
  if (const auto reason = admission_defer_reason(panel, rr::OperatorPrompt{s.isolated})) {
    note_deferred_run(panel, "operator prompt", *reason);
    // The note below promises an automatic start, which `can_start_queued_prompt` would refuse
    // while the queue is paused.
    s.queue_paused = false;
    append_note(
        s,
        fmt::format("Queued in this chat \xE2\x80\x94 {}. It will start automatically when the lane is free.",
                    defer_note_text(*reason)));
    // The queue tells its prompts apart by id: `start_next_queued_prompt` looks the front one up
    // among the reads still under way.
    prompt.id = next_queued_prompt_id();
    s.queue.push_back(std::move(prompt));
    return;
  }
  // 4, 5.
  std::optional<Agent> agent = s.pinned_agent;
  std::optional<std::string> assignment_note;
  // The roster is the panel's kept copy (read by a job). Until the first
  // copy of this workspace is back the prompt waits for it, behind any
  // prompt already waiting; one that cannot be read ranks no one.
  const bool ranks = rank && !agent;
  // With a pinned agent, or with `rank` false after the operator's pick, the roster stays null,
  // and both the wait for it and the ranking are skipped.
  const RankingInputs* roster = ranks ? kept_ranking_inputs(panel, root) : nullptr;
  if (ranks && !roster && request_roster_copy(panel, root)) {
    s.roster_held.push_back(RosterHeldPrompt{root, model_id, mode, std::move(prompt)});
    return;
  }
  if (roster) {
    if (auto ranking = rank_agents_for_mission(*roster, prompt.prompt)) {
      // The operator is asked only when there is a choice to make. A single candidate is assigned
      // at once, even with manual picking on.
      if (panel.manual_agent_pick && ranking->candidates.size() > 1) {
        PendingDispatchConfirmation pending;
        pending.chosen = ranking->agent;
        for (const ScoredAgent& c : ranking->candidates) {
          pending.candidates.push_back(c.agent);
          pending.scores.push_back(c.score);
        }
        pending.confident = ranking->confident;
        for (const RankingAgent& a : roster->agents) {
          pending.roster.push_back(a.agent);
          pending.postures.push_back(a.posture);
        }
        pending.selection = ranking->agent.id;
        pending.root = root;
        pending.display_text = std::move(prompt.display);
        pending.prompt_text = std::move(prompt.prompt);
        pending.model_id = model_id;
        pending.permission_mode = mode;
        pending.file_contexts = std::move(prompt.file_contexts);
        pending.images = std::move(prompt.images);
        pending.documents = std::move(prompt.documents);
        s.pending_dispatch = std::move(pending);
        // The pick holds the prompt; its origin waits with the conversation.
        s.cross_project_origin = std::move(prompt.cross_project_origin);
        return;
      }
      // The pin stays with the conversation, so its later prompts go to the same agent and are not
      // ranked again.
      s.pinned_agent = ranking->agent;
      agent = ranking->agent;
      // 6.
      if (ranking->candidates.size() >= 2) {
        // The note names the runner-up, `candidates[1]`, so it needs at least two candidates.
        assignment_note = fmt::format("\xE2\x86\x92 Assigned to {} ({}) \xE2\x80\x94 best fit over {}.",
                                      ranking->agent.display_name, to_string(ranking->agent.agent_class),
                                      ranking->candidates[1].agent.display_name);
      }
    }
  }
  // 7. The launch adds the user entry; it gets the rewind watermarks here.
  s.cross_project_origin = std::move(prompt.cross_project_origin);
  // Taken before the launch for two reasons: the launch may change the history that the watermarks
  // describe, and the call below moves the prompt's text, images and documents away.
  const TranscriptItem user = new_user_turn(panel, root, prompt.display, prompt.images, prompt.documents);
  const std::size_t before = s.transcript.size();
  const fs::path folder = conversation_folder(s, root);
  launch_panel_run(panel, root, folder, std::move(prompt.display), std::move(prompt.prompt), model_id, mode,
                   std::move(prompt.file_contexts), std::move(prompt.images), std::move(prompt.documents),
                   std::move(agent), prompt.plan_request);
  LiveSession& c = panel.session;
  // A held launch has added nothing yet, so both the size and the role are checked before the
  // entry is edited. With 10 entries before the launch, the prompt is entry 10 and the assignment
  // note goes in as entry 11, directly below it.
  if (before < c.transcript.size() && c.transcript[before].role == TurnRole::User) {
    stamp_rewind_watermarks(c, c.transcript.edit(before), user);
    if (assignment_note) {
      TranscriptItem note;
      note.role = TurnRole::Note;
      note.text = std::move(*assignment_note);
      c.transcript.insert(c.transcript.begin() + static_cast<std::ptrdiff_t>(before) + 1, std::move(note));
    }
  }
  c.dirty = true;
}

}  // namespace

// Packs the parts into a `QueuedPrompt`, the form in which a prompt can also wait, so that nothing
// has to be rebuilt if it is queued or held instead of started.
void run_operator_prompt(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                         std::string display_text, std::string prompt_text, const std::string& model_id,
                         PermissionMode mode, std::vector<FileContext> file_contexts,
                         std::vector<DraftImage> images, std::vector<DocumentRecord> documents) {
  (void)gui;
  QueuedPrompt prompt;
  prompt.display = std::move(display_text);
  prompt.prompt = std::move(prompt_text);
  prompt.file_contexts = std::move(file_contexts);
  prompt.images = std::move(images);
  prompt.documents = std::move(documents);
  start_operator_prompt(panel, root, model_id, mode, std::move(prompt));
}

bool confirm_pending_dispatch(AgentPanel& panel, const PanelGui& gui, std::optional<Agent> agent) {
  (void)gui;
  LiveSession& s = panel.session;
  // A pick without prompt text has nothing to start: it is refused and left in place.
  if (!s.pending_dispatch || s.pending_dispatch->prompt_text.empty()) return false;
  PendingDispatchConfirmation pending = std::move(*s.pending_dispatch);
  s.pending_dispatch.reset();
  // Declining an agent leaves the pin as it was. The `false` passed below then keeps the prompt
  // from being ranked again, which would put the same question to the operator a second time.
  if (agent) s.pinned_agent = agent;
  QueuedPrompt prompt;
  prompt.display = std::move(pending.display_text);
  prompt.prompt = std::move(pending.prompt_text);
  prompt.file_contexts = std::move(pending.file_contexts);
  prompt.images = std::move(pending.images);
  prompt.documents = std::move(pending.documents);
  // The origin waited with the conversation during the pick. It goes back into the prompt, so that
  // it travels along if admission sends the prompt to the queue.
  prompt.cross_project_origin = std::exchange(s.cross_project_origin, std::nullopt);
  start_operator_prompt(panel, pending.root, pending.model_id, pending.permission_mode, std::move(prompt),
                        false);
  return true;
}

// Starts nothing itself. During a run the prompt joins the end of the queue; otherwise it becomes
// the pending kickoff, taking the place of one already there, and `start_pending_kickoff` launches
// it later.
void submit_or_queue_prompt(AgentPanel& panel, std::string display_text, std::string prompt_text) {
  LiveSession& s = panel.session;
  s.composer_text.clear();
  panel.composer_focus_request = false;
  if (s.running) {
    QueuedPrompt queued;
    queued.display = std::move(display_text);
    queued.prompt = std::move(prompt_text);
    queued.id = next_queued_prompt_id();
    s.queue.push_back(std::move(queued));
    return;
  }
  s.pending_kickoff = PendingKickoff{std::move(display_text), std::move(prompt_text)};
}

bool start_next_queued_prompt(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                              const std::string& model_id, PermissionMode mode) {
  (void)gui;
  LiveSession& s = panel.session;
  if (!can_start_queued_prompt(s)) return false;
  // Asked while the prompt is still in the queue, so a refusal costs it neither its place nor its
  // id.
  if (const auto reason = admission_defer_reason(panel, rr::OperatorQueue{s.isolated})) {
    note_deferred_run(panel, "operator queue", *reason);
    return false;
  }
  if (s.queue.empty()) return false;
  // Its file context is still being read: it starts once that is in.
  if (panel.queued_contexts_reading.contains(s.queue.front().id)) return false;
  // Its named agent is still being looked up: it starts as that agent.
  if (panel.queued_agents_reading.contains(s.queue.front().id)) return false;
  QueuedPrompt prompt = std::move(s.queue.front());
  s.queue.pop_front();
  start_operator_prompt(panel, root, model_id, mode, std::move(prompt));
  // True means that the prompt has left the front of the queue, not that a run has begun: it may
  // now be waiting for the roster or for the operator's pick.
  return true;
}

bool start_roster_held_prompts(AgentPanel& panel, const PanelGui& gui) {
  LiveSession& s = panel.session;
  if (s.roster_held.empty() || !kept_ranking_inputs(panel, s.roster_held.front().root)) return false;
  // The whole list is taken out first. Whatever stands in `roster_held` during the loop was
  // therefore put there by a prompt started in it, which is how the loop knows to stop.
  std::deque<RosterHeldPrompt> held = std::exchange(s.roster_held, {});
  while (!held.empty()) {
    LiveSession& c = panel.session;
    if (!c.roster_held.empty()) {
      // Held again (another workspace's roster): the rest stay behind it.
      for (RosterHeldPrompt& h : held) c.roster_held.push_back(std::move(h));
      break;
    }
    // With A, B and C held and A started, the loop puts C and then B at the front, so the queue
    // reads B, C and then what was there before. Walking forwards would turn them round.
    if (c.running || c.pending_dispatch) {
      // The first one started: the rest lead the queue, in order.
      for (auto it = held.rbegin(); it != held.rend(); ++it) c.queue.push_front(std::move(it->prompt));
      c.queue_paused = false;
      break;
    }
    RosterHeldPrompt h = std::move(held.front());
    held.pop_front();
    start_operator_prompt(panel, h.root, h.model_id, h.permission_mode, std::move(h.prompt));
  }
  gui.request_repaint();
  return true;
}

bool steer_next_queued_prompt(AgentPanel& panel) {
  LiveSession& s = panel.session;
  // A prompt from another project is not steered: its origin is handed over when it starts a run
  // of its own, and a steer would lose it.
  if (!s.running || s.queue.empty() || s.queue.front().cross_project_origin) return false;
  const std::optional<std::string> text = queued_prompt_text(s.queue.front());
  if (!text || !s.steer_inbox) return false;
  // A run that has ended closed its inbox: the prompt stays queued.
  if (!s.steer_inbox->push(*text)) return false;
  // The note shows what the operator typed; the text for the model (with
  // its queued-task framing) is never drawn.
  std::string shown(trim_unicode(s.queue.front().display));
  if (shown.empty()) shown = *text;
  // Removed only after the inbox has taken the text and the display text has been copied, since
  // both are read from the front entry.
  s.queue.pop_front();
  append_note(s, " \xE2\x86\x92 steered next queued prompt: " + ellipsize_middle(shown, 96));
  s.dirty = true;
  return true;
}

// Stops by raising cancel flags, which the runs have to notice themselves; `running` is not
// touched here. The mission ids are collected first, because the list that tells which background
// conversations belong to a mission is cleared at the end.
void stop_running_agents(AgentPanel& panel) {
  if (panel.session.cancel) panel.session.cancel->store(true);
  std::vector<std::string> missions;
  for (const auto& [id, run] : panel.inflight_missions) missions.push_back(id);
  for (LiveSession& s : panel.background_sessions) {
    bool listed = false;
    if (s.mission_id) {
      for (const std::string& id : missions) listed = listed || id == *s.mission_id;
    }
    // A background conversation is stopped only if it is a campaign run or its mission is in
    // flight. An ordinary chat in the background keeps running.
    if ((s.campaign_run || listed) && s.cancel) s.cancel->store(true);
  }
  panel.active_campaign.reset();
  panel.foreground_mission.reset();
  panel.inflight_missions.clear();
  release_desktop_control();
}

namespace {

// One conversation's deferred work (it sits in `panel.session`).
void start_deferred_run_of(AgentPanel& panel, const PanelGui& gui, bool parked, bool background) {
  // Starts at most one thing per call: an armed kickoff, or else a wake-up for finished background
  // jobs. A conversation without a work root has no folder to run in and is passed over.
  LiveSession& s = panel.session;
  if (!s.work_root) return;
  const fs::path work_root = *s.work_root;
  const fs::path job_root = s.brain_root.value_or(work_root);
  const std::string model_id = current_model_id(panel);

  // Kickoff.
  if (s.kickoff_armed && !s.running && !s.pending_dispatch && s.roster_held.empty() && s.pending_kickoff &&
      (background || parked)) {
    // A refused kickoff stays pending, and the wake-up test below then returns because of it, so a
    // wake-up cannot overtake the operator's prompt.
    if (!admission_defer_reason(panel, rr::PendingKickoff{})) {
      PendingKickoff kickoff = std::move(*s.pending_kickoff);
      s.pending_kickoff.reset();
      s.kickoff_armed = false;
      s.auto_kickoff = false;
      std::optional<Agent> agent = s.pinned_agent;
      launch_panel_run(panel, job_root, work_root, std::move(kickoff.display), std::move(kickoff.prompt),
                       model_id, panel.permission_mode, {}, {}, {}, std::move(agent), kickoff.plan);
      gui.request_repaint();
      return;
    }
  }

  // Wake-up.
  LiveSession& c = panel.session;
  if (c.running || c.pending_kickoff || c.pending_dispatch || !c.roster_held.empty() ||
      c.mission_session_id.empty())
    return;
  bool ended = false;
  for (const BackgroundJobSummary& job : list_background_jobs()) {
    // A job counts when it is no longer running, belongs to this conversation's run and has either
    // of its roots in this project. One such job is enough, since the drain below collects the
    // notes.
    if (job.state == JobState::Running || job.run_id != c.mission_session_id) continue;
    if (same_path(job.project_root, job_root) || same_path(job.workspace_root, job_root)) {
      ended = true;
      break;
    }
  }
  if (!ended) return;
  // Asked before the drain, so that a refused wake-up leaves the notes uncollected for a later
  // call.
  if (admission_defer_reason(panel, rr::BackgroundWakeup{c.mission_session_id})) return;
  const std::vector<std::string> notes = drain_finished_jobs(job_root, c.mission_session_id);
  if (notes.empty()) return;
  std::string display;
  std::string prompt;
  for (const std::string& note : notes) {
    if (!display.empty()) display += '\n';
    display += notice_display_text(note);
    if (!prompt.empty()) prompt += '\n';
    prompt += note;
  }
  prompt += kWakeupSuffix;
  // A conversation in the background, or any while `parked` is set, launches at once. Otherwise
  // the wake-up becomes a pending kickoff marked `auto_kickoff`, by which `start_pending_kickoff`
  // knows to show it as a note instead of an operator turn.
  if (background || parked) {
    c.auto_kickoff = false;
    c.parked_on_background = false;
    std::optional<Agent> agent = c.pinned_agent;
    const std::size_t before = c.transcript.size();
    launch_panel_run(panel, job_root, work_root, display, std::move(prompt), model_id, panel.permission_mode,
                     {}, {}, {}, std::move(agent));
    show_launch_as_note(panel.session, before, display, {});
  } else {
    c.pending_kickoff = PendingKickoff{std::move(display), std::move(prompt)};
    c.auto_kickoff = true;
  }
  gui.request_repaint();
}

}  // namespace

// Called again on each try until it returns true. The kickoff keeps the progress: `file_contexts`
// present means settled, even if the list is empty; `reading_contexts` means a job is out; neither
// means that nothing has been asked yet. The caller may take the kickoff only after true.
bool kickoff_contexts_ready(AgentPanel& panel, const fs::path& root, const PanelGui& gui) {
  LiveSession& s = panel.session;
  if (!s.pending_kickoff) return false;
  PendingKickoff& kickoff = *s.pending_kickoff;
  if (kickoff.file_contexts) return true;
  if (kickoff.reading_contexts) {
    // A read that never comes back (a file on a hung mount, a stalled
    // disk) must not hold the run forever: past the bound it starts with
    // the prompt alone, and a result arriving later finds the files taken.
    if (gui.now() - kickoff.reading_since < kKickoffFileReadSeconds) return false;
    kickoff.reading_contexts = false;
    kickoff.contexts_given_up = true;
    kickoff.file_contexts.emplace();
    return true;
  }
  if (parse_file_mentions(kickoff.prompt).empty()) {
    kickoff.file_contexts.emplace();
    return true;
  }
  // The mentioned files are read on a job; the kickoff starts on the frame
  // after they arrive. One replaced meanwhile keeps nothing of them.
  auto work = [root, key = s.mission_session_id, prompt = kickoff.prompt]() {
    // Held by pointer so that the update, whose captures are constant, can move the list out
    // instead of copying it.
    auto contexts = std::make_shared<std::vector<FileContext>>(
        resolve_file_mention(std::vector<ContextAttachment>{}, root, prompt).file_contexts);
    return PanelUpdate([key, prompt, contexts](AgentPanel& panel, const PanelGui& gui) {
      (void)with_conversation(panel, key, [&] {
        std::optional<PendingKickoff>& waiting = panel.session.pending_kickoff;
        // The result is dropped if the kickoff has started, now carries other text, or was settled
        // without it. The last case is the read that was given up.
        if (!waiting || waiting->prompt != prompt || waiting->file_contexts) return;
        waiting->file_contexts = std::move(*contexts);
        waiting->reading_contexts = false;
      });
      gui.request_repaint();
    });
  };
  if (!post_panel_job(panel, gui, std::move(work))) {
    // Without a job the run starts with the prompt alone, as before.
    kickoff.file_contexts.emplace();
    return true;
  }
  kickoff.reading_contexts = true;
  // The wait is measured from here. The repaint below is set 1 ms past the bound because the test
  // for waiting is "less than": a bound of 5 seconds would ask for a frame after 5001 ms.
  kickoff.reading_since = gui.now();
  // The frame that gives the read up, should nothing else come by then.
  if (gui.waker)
    gui.waker->request_repaint_after(static_cast<std::uint32_t>(kKickoffFileReadSeconds * 1000) + 1);
  return false;
}

// The shown conversation goes first, then each background one is swapped into `panel.session` for
// its turn. The loop goes by index and reads the size anew each time, so it holds no iterator
// across a launch.
void start_deferred_runs(AgentPanel& panel, const PanelGui& gui, bool parked) {
  start_deferred_run_of(panel, gui, parked, false);
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    with_swapped_background(panel, i, [&] { start_deferred_run_of(panel, gui, parked, true); });
  }
}

bool start_pending_kickoff(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                           const std::string& model_id) {
  LiveSession& s = panel.session;
  if (s.running || !s.pending_kickoff || s.pending_dispatch || !s.roster_held.empty()) return false;
  if (const auto reason = admission_defer_reason(panel, rr::PendingKickoff{})) {
    note_deferred_run(panel, "pending kickoff", *reason);
    return false;
  }
  // Comes after admission, so files are not read for a kickoff that has to wait for its lane
  // anyway.
  if (!kickoff_contexts_ready(panel, root, gui)) return false;
  PendingKickoff kickoff = std::move(*s.pending_kickoff);
  s.pending_kickoff.reset();
  // Worked out before the launch takes the prompt text. Only a read that was given up leaves
  // mentions to report.
  const std::vector<std::string> unread =
      kickoff.contexts_given_up ? parse_file_mentions(kickoff.prompt) : std::vector<std::string>{};
  s.kickoff_armed = false;
  // Read and cleared in one step, so the mark cannot pass to the next kickoff. A wake-up also ends
  // the wait on background jobs, which would otherwise keep the queue from starting.
  const bool wakeup = std::exchange(s.auto_kickoff, false);
  if (wakeup) s.parked_on_background = false;
  // The images are taken out of the session with this kickoff, so that a later one does not send
  // them again.
  std::vector<DraftImage> images = restore_image_attachments(std::exchange(s.kickoff_images, {}), {});
  // The kickoff is the operator's next prompt: it starts through the same
  // path (a pending kickoff holds nothing back from itself). A wake-up is
  // the system's, not the operator's, and shows as a note.
  const fs::path folder = conversation_folder(s, root);
  std::optional<Agent> agent = s.pinned_agent;
  // Copied because the launch takes the original, and a wake-up needs the text afterwards for its
  // note.
  const std::string display = kickoff.display;
  const std::size_t before = s.transcript.size();
  const TranscriptItem user = new_user_turn(panel, root, kickoff.display, images, {});
  launch_panel_run(panel, root, folder, std::move(kickoff.display), std::move(kickoff.prompt),
                   model_id.empty() ? current_model_id(panel) : model_id, panel.permission_mode,
                   std::move(kickoff.file_contexts).value_or(std::vector<FileContext>{}), images, {},
                   std::move(agent), kickoff.plan);
  LiveSession& c = panel.session;
  if (wakeup) {
    show_launch_as_note(c, before, display, images);
  } else if (before < c.transcript.size() && c.transcript[before].role == TurnRole::User) {
    stamp_rewind_watermarks(c, c.transcript.edit(before), user);
  }
  if (!unread.empty()) append_note(c, unread_mentions_note(unread));
  c.dirty = true;
  gui.request_repaint();
  return true;
}

// Makes a system launch look like a note. The entry the launch added at `before` is relabelled
// where it stands, keeping its text and place; if there is none, a new note is inserted.
void show_launch_as_note(LiveSession& s, std::size_t before, const std::string& display,
                         const std::vector<DraftImage>& images) {
  if (before < s.transcript.size() && s.transcript[before].role == TurnRole::User) {
    TranscriptItem& item = s.transcript.edit(before);
    item.role = TurnRole::Note;
    item.revision = {};
    return;
  }
  // The launch added no entry of its own (or is still waiting): the note
  // stands where the prompt would have.
  TranscriptItem note;
  note.role = TurnRole::Note;
  note.text = display;
  note.images = image_urls(images);
  // The position is held within the transcript. If it had 12 entries before and the launch left 5,
  // the note goes in at 5, the end, and not past it.
  s.transcript.insert(
      s.transcript.begin() + static_cast<std::ptrdiff_t>(std::min(before, s.transcript.size())),
      std::move(note));
}

}  // namespace mossvane
