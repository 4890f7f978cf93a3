/*
 * Drains a session's event channel into its transcript and state, and settles the session when its
 * run ends. `apply_run_event` takes a bounded batch, merges neighbouring fragments and dispatches
 * each event by type. An `End` goes to `handle_run_end` and an `Error` to `handle_run_error`; of
 * the two, only the first clears `running`. Call counts and outcomes are found by walking back to
 * the newest user prompt, which marks where the run began. Work that waits on files or git is
 * handed to jobs, and a ticket ties a job to the summary it completes.
 */
#include "agent_panel/run_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

#include "agent_panel/campaign_draft_result.hpp"
#include "agent_panel/dispatches.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/transcript/activity_units.hpp"
#include "base/ascii.hpp"
#include "base/json.hpp"
#include "base/path_identity.hpp"
#include "base/perf.hpp"
#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "providers/harness_texts.hpp"
#include "remote/publisher.hpp"
#include "remote/unsent_prompt.hpp"
#include "run/tool_gates.hpp"
#include "sessions/run_perf.hpp"
#include "sessions/run_telemetry.hpp"
#include "tools/app/gui_control.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {

namespace re = remote_event;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSep = " \xC2\xB7 ";

std::uint64_t ms_since(double now, double start) {
  const double ms = (now - start) * 1000.0;
  // Written as a negation so that NaN gives 0 as well as zero and negative spans. From 10.0 to
  // 12.5 seconds gives 2500.
  if (!(ms > 0)) return 0;
  // Converting a double beyond the range of a 64-bit integer is undefined, so values close to 2^64
  // (about 1.845e19) are clamped first.
  if (ms >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Adds in 64 bits and clamps, so a counter stops at 4294967295 instead of wrapping: 4294967290 +
// 10 gives 4294967295.
std::uint32_t sat_add32(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// Exact, case-sensitive names. The answer decides which of the session's two activity clocks a
// starting tool sets.
bool is_memory_tool(std::string_view name) {
  for (std::string_view m : {"MemoryList", "SkillsList", "MemoryRecall", "ProjectEvents", "WikiAppendLog",
                             "MemoryRemember", "MossvanePrepare"}) {
    if (name == m) return true;
  }
  return false;
}

// The newest call item of `id`, to change.
TranscriptItem* find_tool_item(Transcript& transcript, std::string_view id) {
  // Testing before decrementing lets the unsigned index count down to 0 and skips the loop for an
  // empty transcript. Items are compared read-only and `edit` is called just for the match.
  for (std::size_t i = transcript.size(); i-- > 0;) {
    const TranscriptItem& item = transcript[i];
    if (item.role == TurnRole::Tool && item.tool && item.tool->id == id) return &transcript.edit(i);
  }
  return nullptr;
}

void append_item(LiveSession& s, TurnRole role, std::string text) {
  TranscriptItem item;
  item.role = role;
  item.text = std::move(text);
  s.transcript.push_back(std::move(item));
}

// A status word not listed here becomes `Other`, so an unfamiliar hook result still gets a note.
HookStatus hook_status_of(std::string_view status) {
  if (status == "ran") return HookStatus::Ran;
  if (status == "failed") return HookStatus::Failed;
  if (status == "blocked") return HookStatus::Blocked;
  return HookStatus::Other;
}

// Takes at most 128 events or 2 ms worth, merging consecutive fragments.
std::vector<RemoteEvent> take_batch(LiveSession& s, const PanelGui& gui, std::size_t& taken) {
  std::vector<RemoteEvent> batch;
  const std::uint64_t start = gui.stopwatch();
  taken = 0;
  while (taken < kMaxEventsPerCall) {
    // The time budget is tested only after one event has been taken, so each call makes progress
    // when something is waiting, however slow the clock or the frame.
    if (taken > 0 && gui.elapsed_ns_since(start) >= kEventBudgetNs) break;
    Received<RemoteEvent> got = s.events.try_recv();
    if (!got.has_message()) break;
    // Counts events received, including those merged away: three text fragments give `taken` 3 and
    // a batch of 1. Zero therefore means nothing was received.
    ++taken;
    RemoteEvent event = std::move(*got.value);
    if (!batch.empty()) {
      // Merges only with the entry directly before, which keeps the order of events: text, text,
      // tool start, text becomes three entries.
      if (const auto* text = event.get_if<re::Text>()) {
        if (auto* last = std::get_if<re::Text>(&batch.back().value)) {
          last->text += text->text;
          perf_count("agent_coalesced", 1);
          continue;
        }
      } else if (const auto* thought = event.get_if<re::Reasoning>()) {
        if (auto* last = std::get_if<re::Reasoning>(&batch.back().value)) {
          last->text += thought->text;
          perf_count("agent_coalesced", 1);
          continue;
        }
      }
    }
    batch.push_back(std::move(event));
  }
  return batch;
}

// Steering texts the run never read go to the front of the queue, in the
// order they were typed, so nothing typed is lost.
void requeue_unread_steering(LiveSession& s, const std::vector<std::string>& texts) {
  // Walks backwards because each push goes to the very front: with "a", "b" and a queue holding q,
  // pushing b and then a gives a, b, q.
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    QueuedPrompt prompt;
    prompt.display = *it;
    prompt.prompt = *it;
    prompt.id = next_queued_prompt_id();
    s.queue.push_front(std::move(prompt));
  }
}

}  // namespace

// ---- applying events ---------------------------------------------------------

void mark_run_stopped(AgentPanel& panel, const LiveSession& s, bool stopped) {
  // A conversation without an id cannot be tracked and is left alone. Passing false removes an
  // earlier mark, so the set describes the latest run only.
  if (s.mission_session_id.empty()) return;
  if (stopped) {
    panel.stopped_conversations.insert(s.mission_session_id);
  } else {
    panel.stopped_conversations.erase(s.mission_session_id);
  }
}

bool last_run_stopped(const AgentPanel& panel, const LiveSession& s) {
  return !s.mission_session_id.empty() && panel.stopped_conversations.count(s.mission_session_id) > 0;
}

// Counts new items from index `before` on. Text added to an item that already existed is not seen
// here, and a transcript that has become shorter yields 0.
std::uint32_t unread_items_added(const std::vector<TranscriptItem>& transcript, std::size_t before) {
  std::uint32_t added = 0;
  for (std::size_t i = before; i < transcript.size(); ++i) {
    const TranscriptItem& item = transcript[i];
    // A reply's reasoning and its run summary belong to the reply; an empty
    // answer placeholder shows nothing yet (its first words count).
    const bool message = item.role == TurnRole::Tool || item.role == TurnRole::Note ||
                         item.role == TurnRole::Error ||
                         (item.role == TurnRole::Assistant && !item.text.empty());
    if (message) added = sat_add32(added, 1);
  }
  return added;
}

// Handles one bounded batch for `panel.session`; events past the limits stay in the channel for a
// later call. `foreground` decides only whether new items are counted as unseen.
void apply_run_event(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                     bool foreground) {
  LiveSession& s = panel.session;
  std::size_t taken = 0;
  std::vector<RemoteEvent> batch = take_batch(s, gui, taken);
  if (taken == 0) return;
  bool changed = false;
  for (RemoteEvent& event : batch) {
    // The run end may swap nothing, but hooks may touch the panel: take the
    // session again for every event.
    LiveSession& c = panel.session;
    // What the operator has not seen of a chat behind is counted in what it
    // shows, not in events: one reply streamed in many fragments is one
    // message.
    const std::size_t items_before = c.transcript.size();
    bool reply_began = false;
    const double now = gui.now();
    c.awaiting_activity = false;
    // Only text, reasoning or a tool start counts as output. Notices, hooks and usage do not, and
    // a time already set is kept.
    if (!c.first_output_at &&
        (event.is<re::Text>() || event.is<re::Reasoning>() || event.is<re::ToolStart>())) {
      c.first_output_at = now;
      c.output_seen = true;
    }
    c.last_activity_at = now;
    // Usage and context reports can arrive in the middle of a reply, so they leave it open. Other
    // events close it, and later text can then no longer reach back over notes to that item.
    if (!event.is<re::Text>() && !event.is<re::Usage>() && !event.is<re::ContextBreakdown>())
      c.open_reply_item.reset();

    // Text has three possible targets, tried in order: the reply being streamed, an empty answer
    // opened earlier, or a new item.
    if (auto* text = std::get_if<re::Text>(&event.value)) {
      // Notes the operator's actions added while the reply streams (a
      // prompt queued, a steer) stay after it instead of cutting it in two.
      std::optional<std::size_t> reply;
      // With a prompt, the answer "Hel" at index 1 and then a note, the last item is not the
      // answer. The open index 1 has only notes after it, so "lo" is still added there.
      if (!c.transcript.empty() && c.transcript.back().role == TurnRole::Assistant) {
        reply = c.transcript.size() - 1;
      } else if (c.open_reply_item && *c.open_reply_item < c.transcript.size() &&
                 c.transcript[*c.open_reply_item].role == TurnRole::Assistant &&
                 std::all_of(c.transcript.begin() + static_cast<std::ptrdiff_t>(*c.open_reply_item) + 1,
                             c.transcript.end(),
                             [](const TranscriptItem& item) { return item.role == TurnRole::Note; })) {
        reply = *c.open_reply_item;
      }
      // The answer's placeholder the run opened before its start notes
      // (hooks, routing) takes the first words; a second answer item would
      // leave it behind empty in the saved chat.
      std::optional<std::size_t> placeholder;
      if (!reply) {
        // Steps back over trailing notes. For a prompt, an empty answer and two notes, `at` goes
        // from 4 to 2, and item 1 becomes the placeholder. An answer that already has text, images
        // or documents is not taken.
        std::size_t at = c.transcript.size();
        while (at > 0 && c.transcript[at - 1].role == TurnRole::Note) --at;
        if (at > 0 && c.transcript[at - 1].role == TurnRole::Assistant && c.transcript[at - 1].text.empty() &&
            c.transcript[at - 1].images.empty() && c.transcript[at - 1].documents.empty())
          placeholder = at - 1;
      }
      if (reply) {
        TranscriptItem& item = c.transcript.edit(*reply);
        item.text += text->text;
        item.revision = {};
        // A continued reply keeps its reveal position and clock; only a reply that begins resets
        // them.
        c.open_reply_item = reply;
      } else if (placeholder) {
        // The placeholder was in the transcript before this event, so counting new items would
        // miss it. The flag adds it to the unseen count once its first words arrive.
        reply_began = !text->text.empty();
        TranscriptItem& item = c.transcript.edit(*placeholder);
        item.text = std::move(text->text);
        item.revision = {};
        c.streaming_item = placeholder;
        c.open_reply_item = placeholder;
        c.reveal_chars = 0;
        c.reveal_clock = now;
      } else {
        append_item(c, TurnRole::Assistant, std::move(text->text));
        c.streaming_item = c.transcript.size() - 1;
        c.open_reply_item = c.streaming_item;
        c.reveal_chars = 0;
        c.reveal_clock = now;
      }
      changed = true;
    } else if (auto* thought = std::get_if<re::Reasoning>(&event.value)) {
      // Reasoning joins only a reasoning item that is last; anything in between starts a new one
      // with its own clock.
      if (!c.transcript.empty() && c.transcript.back().role == TurnRole::Reasoning) {
        TranscriptItem& item = c.transcript.edit_back();
        item.text += thought->text;
        // An item without a start time takes the present one, so its duration counts from here and
        // not from zero.
        if (!(item.reasoning_started_at > 0)) item.reasoning_started_at = now;
        item.ms = ms_since(now, item.reasoning_started_at);
        item.revision = {};
      } else {
        TranscriptItem item;
        item.role = TurnRole::Reasoning;
        item.text = std::move(thought->text);
        item.ms = 0;
        item.reasoning_started_at = now;
        c.transcript.push_back(std::move(item));
        c.streaming_item = c.transcript.size() - 1;
        c.reveal_chars = 0;
        c.reveal_clock = now;
      }
      changed = true;
    } else if (auto* start = std::get_if<re::ToolStart>(&event.value)) {
      if (is_memory_tool(start->name)) {
        c.memory_activity_at = now;
      } else {
        c.tool_activity_at = now;
      }
      TranscriptItem item;
      item.role = TurnRole::Tool;
      TurnTool tool;
      tool.id = std::move(start->id);
      tool.name = std::move(start->name);
      tool.summary = std::move(start->summary);
      // A running call is marked ok and has no `ms`; the missing `ms` is what shows that it has
      // not ended.
      tool.ok = true;
      // The raw arguments the call was made with: the item's title and the
      // edit tallies read them.
      tool.raw_arguments = std::move(start->raw_arguments);
      item.tool = std::move(tool);
      item.started_at = now;
      // Both helpers take the item as filled so far, so they run after the tool and its start time
      // are set and before the item is moved away.
      keep_tool_activity(item);
      keep_tool_edit(item);
      c.transcript.push_back(std::move(item));
      changed = true;
    } else if (auto* done = std::get_if<re::ToolDone>(&event.value)) {
      // A result whose call is not in the transcript is dropped. With equal ids the newest call
      // receives it.
      if (TranscriptItem* item = find_tool_item(c.transcript, done->id)) {
        item->tool->ok = done->ok;
        item->tool->result = std::move(done->result);
        item->tool->ms = ms_since(now, item->started_at);
        item->revision = {};
        keep_tool_edit(*item);
        if (item->tool->name == "Delegate") c.delegate_pulse_until = now + 3.0;
        if (item->tool->name == "CampaignDraft" && done->ok &&
            read_campaign_draft_result(c.campaign_draft, item->tool->result)) {
          gui.request_repaint();
        }
        // The position is worked out before the hook runs, and the hook gets an index. A pointer
        // into the transcript would dangle if the hook added items.
        const auto index = static_cast<std::size_t>(item - c.transcript.data());
        if (panel.run_hooks.tool_done) panel.run_hooks.tool_done(panel, index);
      }
      changed = true;
    } else if (const auto* progress = event.get_if<re::SubProgress>()) {
      if (TranscriptItem* item = find_tool_item(c.transcript, progress->id)) {
        item->progress.push_back(progress->label);
        // Keeps the newest eight labels: a ninth makes the erased range one element long, the
        // oldest.
        if (item->progress.size() > 8) item->progress.erase(item->progress.begin(), item->progress.end() - 8);
      }
    } else if (auto* ask = std::get_if<re::AskUser>(&event.value)) {
      // The answer slot is left alone: answers carry their question's id, so
      // an answer a phone gave first is kept for the question it answers.
      PendingAsk pending;
      pending.recommended = ask->recommended;
      pending.id = std::move(ask->id);
      pending.question = std::move(ask->question);
      // One unset flag per option. The size is read before the options are moved on the next line.
      pending.selected.assign(ask->options.size(), false);
      pending.options = std::move(ask->options);
      pending.multi = ask->multi;
      c.pending_ask = std::move(pending);
    } else if (const auto* resolved = event.get_if<re::AskResolved>()) {
      // The ids are compared so that a late answer to an earlier question does not close the one
      // now shown.
      if (c.pending_ask && c.pending_ask->id == resolved->id) c.pending_ask.reset();
    } else if (const auto* notice = event.get_if<re::Notice>()) {
      append_item(c, TurnRole::Note, notice_display_text(notice->text));
      changed = true;
    } else if (auto* image = std::get_if<re::Image>(&event.value)) {
      std::string caption(trim_unicode(image->caption).empty() ? std::string("Screenshot") : image->caption);
      // An image that cannot be decoded is kept as words alone: a blank caption then reads
      // "Screenshot (image)".
      if (data_url_image_decodes(image->data_url)) {
        TranscriptItem item;
        item.role = TurnRole::Note;
        item.text = std::move(caption);
        item.images.push_back(std::move(image->data_url));
        c.transcript.push_back(std::move(item));
      } else {
        append_item(c, TurnRole::Note, fmt::format("{} (image)", caption));
      }
      changed = true;
    } else if (const auto* open = event.get_if<re::OpenWorkspace>()) {
      append_item(c, TurnRole::Note, fmt::format("Opening {} in Mossvane.", fs::path(open->path).string()));
      // Only a request is left here; the workspace is not opened while events are being applied.
      panel.open_workspace_request = fs::path(open->path);
      changed = true;
    } else if (auto* control = std::get_if<re::AppControl>(&event.value)) {
      AppActionRequest request;
      // Worked out before the action is moved into the request, since it reads the action.
      request.origin = app_action_origin(control->action, c.session_root, c.work_root, c.mission_session_id);
      request.action = std::move(control->action);
      // An origin means the result will come back to this conversation. The flag makes the run's
      // end leave the conversation waiting to resume instead of marking it ended.
      if (request.origin) {
        c.awaiting_cross_project = true;
        c.dirty = true;
      }
      panel.app_requests.push_back(std::move(request));
    } else if (auto* notes = std::get_if<re::WorkingNotes>(&event.value)) {
      // The notes live in the brain the run writes to: the workspace's,
      // also for a run in an isolated worktree.
      if (const std::optional<fs::path>& brain = c.brain_root ? c.brain_root : root) {
        AgentPanel::WorkingNotes& kept = panel.working_notes[*brain];
        kept.text = std::move(notes->text);
        ++kept.revision;
        kept.read = true;
      }
    } else if (auto* hook = std::get_if<re::Hook>(&event.value)) {
      TranscriptItem item;
      item.role = TurnRole::Note;
      // The detail is copied into the visible text first, because the original is moved two lines
      // below.
      item.text = hook->detail;
      item.hook_event = std::move(hook->event);
      item.hook_detail = std::move(hook->detail);
      item.hook_status = hook_status_of(hook->status);
      c.transcript.push_back(std::move(item));
      changed = true;
    } else if (auto* model = std::get_if<re::ModelSelected>(&event.value)) {
      c.model_label = std::move(model->text);
    } else if (const auto* usage = event.get_if<re::Usage>()) {
      // Session totals add up over usage events and stop at the 32-bit maximum.
      c.session_tokens = sat_add32(c.session_tokens, usage->total_tokens);
      c.session_cache_read = sat_add32(c.session_cache_read, usage->cache_read_tokens);
      if (c.pricing) {
        const double in = c.pricing->input;
        const double out = c.pricing->output;
        // Prices are per million tokens; writing to the cache costs 1.25 times the input price and
        // reading from it 0.1 times. At 3 in and 15 out, 100000 prompt, 10000 completion, 20000
        // written and 200000 read tokens cost 0.30 + 0.15 + 0.075 + 0.06 = 0.585.
        const double cost = usage->prompt_tokens / 1e6 * in + usage->completion_tokens / 1e6 * out +
                            usage->cache_creation_tokens / 1e6 * in * 1.25 +
                            usage->cache_read_tokens / 1e6 * in * 0.1;
        c.run_cost += cost;
        c.session_cost += cost;
      }
      // Replaced, not added up: the status line shows the tokens of the newest report beside a
      // cost summed over the run.
      c.last_usage = *usage;
    } else if (const auto* breakdown = event.get_if<re::ContextBreakdown>()) {
      ContextBreakdown b;
      for (const auto& section : breakdown->sections)
        b.sections.push_back({section.label, section.tokens, section.detail});
      b.total_tokens = breakdown->total_tokens;
      c.context_breakdown = std::move(b);
    } else if (auto* history = std::get_if<re::History>(&event.value)) {
      // The run was given only the newest window of the conversation: the
      // messages in front of it stay.
      const std::size_t keep = std::min(c.history_prefix, c.api_messages.size());
      c.api_messages.resize(keep);
      for (ApiMessage& m : history->items) c.api_messages.push_back(std::move(m));
      // Passes on the first index whose message may differ; those before it were kept.
      history_changed_from(c, keep);
      changed = true;
    } else if (auto* recalled = std::get_if<re::Recalled>(&event.value)) {
      c.recalled = std::move(recalled->items);
    } else if (auto* progression = std::get_if<re::Progression>(&event.value)) {
      // Kept for the run end, which puts it on the run's summary.
      c.progression = std::move(*progression);
    } else if (auto* dispatch = std::get_if<re::Dispatch>(&event.value)) {
      // The title gets its own copy of the first part of the task, because the task itself is
      // moved into the card call.
      std::string title(utf8_cut(dispatch->task, 60));
      add_dispatch_card(panel, std::move(dispatch->specialist), std::move(title), std::move(dispatch->task));
      changed = true;
    } else if (const auto* mission = event.get_if<re::Mission>()) {
      // Hooks are optional; without one the event has no effect on the panel.
      if (panel.run_hooks.mission) panel.run_hooks.mission(panel, *mission);
    } else if (const auto* todos = event.get_if<re::Todos>()) {
      if (panel.run_hooks.todos) panel.run_hooks.todos(panel, *todos);
    } else if (const auto* handoff = event.get_if<re::Handoff>()) {
      if (panel.run_hooks.handoff) panel.run_hooks.handoff(panel, *handoff);
      changed = true;
    } else if (const auto* end = event.get_if<re::End>()) {
      // Does not set `changed`, because the end handler marks the session dirty itself.
      handle_run_end(panel, gui, root, *end);
    } else if (auto* error = std::get_if<re::Error>(&event.value)) {
      handle_run_error(panel, gui, root, std::move(error->text));
      changed = true;
    }
    if (!foreground) {
      // Measured after the event was handled, so an error item or a note added by a hook is
      // counted too. A placeholder that received its first words adds one.
      const std::uint32_t added =
          unread_items_added(panel.session.transcript, items_before) + (reply_began ? 1 : 0);
      panel.session.unseen_events = sat_add32(panel.session.unseen_events, added);
    }
  }

  if (!batch.empty() && changed) panel.session.dirty = true;
  perf_count("agent_drain", 1);
  // The repaint shows the changes and also brings another frame, in which events left by the batch
  // limits can be taken.
  gui.request_repaint();
}

// ---- run end -----------------------------------------------------------------

std::string run_model_label(const LiveSession& s) {
  // The route label wins over the model. One label hides the real choice, so "Copilot auto" with a
  // known model "m1" reads "Copilot auto -> m1".
  if (s.route_label) {
    if (*s.route_label == "Copilot auto" && s.model_label)
      return fmt::format("Copilot auto -> {}", *s.model_label);
    return *s.route_label;
  }
  if (s.model_label) return fmt::format("model {}", *s.model_label);
  return "model unknown";
}

bool prompt_refused_before_sending(std::string_view reason) { return re::prompt_never_sent(reason); }

// Named reasons are tested first, then the shape of the text: the HTTP prefix or a final "-error"
// gives "issue". Reasons it does not recognise read as "completed".
std::string run_status_word(std::string_view reason) {
  if (prompt_refused_before_sending(reason)) return "not sent";
  if (reason == re::kStopNotSignedIn) return "sign-in needed";
  if (reason == re::kStopCancelled) return "cancelled";
  if (reason.size() < 5) return "completed";
  if (reason.rfind(re::kStopHttpPrefix, 0) == 0) return "issue";
  // The length test keeps the subtraction from wrapping below zero. "provider-error" ends in the
  // six characters looked for and gives "issue".
  if (reason.size() > 5 && reason.size() >= 6 && reason.compare(reason.size() - 6, 6, "-error") == 0) {
    return "issue";
  }
  return "completed";
}

std::string run_token_line(const UsageSnapshot& u) {
  std::string out = fmt::format("{} tok", format_compact_count(u.total_tokens));
  // Cached tokens are added to the input: 1000 prompt, 200 read and 50 written count as 1250 in.
  // The total is shown as reported and not recomputed from these parts.
  const std::uint32_t in =
      sat_add32(sat_add32(u.prompt_tokens, u.cache_read_tokens), u.cache_creation_tokens);
  if (in != 0 || u.completion_tokens != 0) {
    out += kSep;
    out += fmt::format("in {} / out {}", format_compact_count(in), format_compact_count(u.completion_tokens));
  }
  if (u.cache_read_tokens != 0) {
    out += kSep;
    out += fmt::format("{} cached", format_compact_count(u.cache_read_tokens));
  }
  if (u.reasoning_tokens && *u.reasoning_tokens != 0) {
    out += kSep;
    out += fmt::format("{} thinking", format_compact_count(*u.reasoning_tokens));
  }
  return out;
}

// An empty view means the reason has no cause of this kind, and the status line then leaves the
// piece out.
std::string_view unsent_cause(std::string_view reason) {
  if (reason == re::kStopHooksDenied) return "hooks declined";
  if (reason == re::kStopPromptBlocked) return "blocked by a hook";
  if (reason == re::kStopPromptDenied) return "approval declined";
  return {};
}

std::string run_status_line(const LiveSession& s, std::string_view stop_reason, std::uint64_t duration_ms,
                            std::string_view time_of_day, std::uint32_t tool_calls, RunCallsOutcome calls) {
  std::vector<std::string> pieces;
  std::string word = run_status_word(stop_reason);
  // The outcome of the calls replaces only "completed". A cancelled run whose calls all failed
  // still reads as cancelled.
  if (calls == RunCallsOutcome::AllRefused && word == "completed") word = "refused";
  if (calls == RunCallsOutcome::AllFailed && word == "completed") word = std::string(kCallsFailedWord);
  pieces.push_back(std::move(word));
  if (const std::string_view cause = unsent_cause(stop_reason); !cause.empty()) pieces.emplace_back(cause);
  pieces.push_back(format_elapsed_ms(duration_ms));
  pieces.emplace_back(time_of_day);
  pieces.push_back(run_model_label(s));
  if (s.last_usage) pieces.push_back(run_token_line(*s.last_usage));
  // A run without known prices has a cost of zero, and then no cost is shown.
  if (s.run_cost > 0) pieces.push_back("~" + format_cost_usd(s.run_cost));
  if (tool_calls > 0) pieces.push_back(fmt::format("{} tools", tool_calls));
  std::string out;
  for (const std::string& p : pieces) {
    if (!out.empty()) out += kSep;
    out += p;
  }
  return out;
}

std::string local_time_of_day(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // The reentrant form writes into the local struct, where `localtime` would share a static one
  // between threads.
  localtime_r(&t, &local);
  char buffer[32] = {};
  // The hour is padded to two digits, so "09:05 AM" loses its leading zero below and becomes "9:05
  // AM". "12:00 AM" keeps its digits.
  std::strftime(buffer, sizeof buffer, "%I:%M %p", &local);
  std::string_view text(buffer);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  return std::string(text);
}

RunCallsOutcome run_calls_outcome(const std::vector<TranscriptItem>& transcript) {
  RunCallTally tally;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    // The newest prompt ends the walk, so calls of earlier runs do not affect this run's outcome.
    if (it->role == TurnRole::User) break;
    if (it->role != TurnRole::Tool || !it->tool) continue;
    // A call still running at the end (a lost event) has not failed.
    if (!it->tool->ms && !it->tool->ok) continue;
    tally.add(it->tool->name, it->tool->ok, it->tool->result);
  }
  return tally.outcome();
}

bool run_tools_all_refused(const std::vector<TranscriptItem>& transcript) {
  return run_calls_outcome(transcript) == RunCallsOutcome::AllRefused;
}

// Looks for words, not for the form of a plan: one assistant item with non-blank text after the
// newest prompt is enough.
bool run_left_a_plan(const std::vector<TranscriptItem>& transcript, std::string_view stop_reason) {
  if (re::prompt_never_sent(stop_reason) || run_tools_all_refused(transcript)) return false;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (it->role == TurnRole::User) break;
    if (it->role == TurnRole::Assistant && !trim_unicode(it->text).empty()) return true;
  }
  return false;
}

// Counts every tool item since the newest prompt, finished or not.
std::uint32_t run_tool_calls(const std::vector<TranscriptItem>& transcript) {
  std::uint32_t count = 0;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (it->role == TurnRole::User) break;
    if (it->role == TurnRole::Tool) count = sat_add32(count, 1);
  }
  return count;
}

ApprovalTally tally_approvals(const std::vector<TranscriptItem>& transcript) {
  ApprovalTally t;
  // This run's calls only: those after the prompt that started it.
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    const TranscriptItem& item = *it;
    if (item.role == TurnRole::User) break;
    if (item.role != TurnRole::Tool || !item.tool || item.tool->result.empty()) continue;
    const std::string_view result = trim_unicode(item.tool->result);
    // The markers are looked for anywhere in the result and for any tool. "[denied]" is tested
    // first, so a result containing both counts as denied once.
    if (result.find("[denied]") != std::string_view::npos) {
      t.denied = sat_add32(t.denied, 1);
    } else if (result.find("[rejected]") != std::string_view::npos) {
      t.rejected_edits = sat_add32(t.rejected_edits, 1);
    } else {
      const std::string& name = item.tool->name;
      const bool gated = name == "Bash" || name == "Edit" || name == "Write" || name == "MultiEdit" ||
                         name == "ApplyPatch" || name == "SetSetting";
      // An approval is inferred: a listed tool succeeded and its result does not begin with a
      // bracket. A Bash call answering "done" counts, while an unlisted tool with the same answer
      // does not.
      if (gated && item.tool->ok && !result.empty() && result.front() != '[')
        t.approved = sat_add32(t.approved, 1);
    }
  }
  return t;
}

namespace {

// Covers the whole transcript instead of stopping at the newest prompt, and leaves out calls that
// have no output.
std::vector<ToolCallResult> transcript_tool_results(const std::vector<TranscriptItem>& transcript) {
  std::vector<ToolCallResult> out;
  for (const TranscriptItem& item : transcript) {
    if (item.role == TurnRole::Tool && item.tool && !item.tool->result.empty()) {
      out.push_back({item.tool->name, item.tool->result});
    }
  }
  return out;
}

// The oldest messages of a history over 120, down to the newest 60, for
// the archive; none while an archive of the conversation is on its way.
std::vector<ApiMessage> messages_to_archive(const LiveSession& s, bool archive_on_its_way) {
  // At 120 messages nothing is taken; at 150 the oldest 90 are copied and 60 remain. The history
  // is not shortened here, so a second archive started before the first has been applied would
  // take the same messages again.
  if (s.api_messages.size() <= 120 || !s.work_root || !s.session_id || archive_on_its_way) return {};
  const std::size_t n = s.api_messages.size() - 60;
  return {s.api_messages.begin(), s.api_messages.begin() + static_cast<std::ptrdiff_t>(n)};
}

// The mission this run closed: a `MissionComplete` call of the run that
// succeeded, with the mission it named, else the conversation's own.
std::optional<std::string> completed_mission_of_run(const LiveSession& s) {
  // Searches from the newest item back, so the last successful completion decides.
  for (auto it = s.transcript.rbegin(); it != s.transcript.rend(); ++it) {
    if (it->role == TurnRole::User) break;
    if (it->role != TurnRole::Tool || !it->tool || it->tool->name != "MissionComplete") continue;
    if (tool_status(*it->tool) != ToolStatus::Succeeded) continue;
    if (it->tool->raw_arguments) {
      // Arguments that do not parse, or carry a missing or blank id, fall through to the
      // conversation's mission. If there is none, the search goes on to older calls.
      const Result<Json> args = parse_json(*it->tool->raw_arguments);
      if (args && args->is_object()) {
        const auto id = args->find("mission_id");
        if (id != args->end() && id->is_string() && !trim_unicode(id->get<std::string>()).empty())
          return std::string(trim_unicode(id->get<std::string>()));
      }
    }
    if (s.mission_id && !s.mission_id->empty()) return s.mission_id;
  }
  return std::nullopt;
}

// A hook refused the prompt before the model saw it: what the operator
// typed goes back into the composer (unless they have started another),
// so the reason above it can be dealt with and the prompt sent again.
void return_refused_prompt(AgentPanel& panel) {
  LiveSession& s = panel.session;
  if (!trim_unicode(s.composer_text).empty()) return;
  const auto prompt = std::find_if(s.transcript.rbegin(), s.transcript.rend(),
                                   [](const TranscriptItem& item) { return item.role == TurnRole::User; });
  // Text written by the harness was not typed by the operator, so it is not put into the composer.
  if (prompt == s.transcript.rend() || trim_unicode(prompt->text).empty() ||
      is_harness_user_text(prompt->text))
    return;
  s.composer_text = prompt->text;
  panel.composer_caret_to_end = true;
  panel.composer_focus_request = true;
}

// The atomic counter gives each run end its own number for the life of the process, starting at 1.
std::uint64_t next_run_end_ticket() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

// The steps depend on their order: the summary is built from the session as the run left it, the
// job starts once the archive has been added to it, and only then is `running` cleared. Queued
// steering, a refused prompt and the worktree are dealt with last.
void handle_run_end(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                    const re::End& end) {
  LiveSession& s = panel.session;
  const double now = gui.now();
  const std::string& reason = end.stop_reason;

  // 1. The desktop is released only by the run that holds it.
  if (s.run_id != 0) (void)release_desktop_control_held_by(control_session(), std::to_string(s.run_id));
  // 2, 3.
  s.run_start_event.reset();
  scan_review_findings(panel);

  const bool parked = reason == re::kStopParkedOnBackground;
  // Any reason other than cancelled removes a mark left by an earlier run.
  mark_run_stopped(panel, s, reason == re::kStopCancelled);
  // A plan that ran to an end (not cancelled, not parked) is offered for
  // approval, when there is one: the run answered in words, its prompt
  // reached the model, and not every call it made was refused.
  if (s.plan_mode && !parked && reason != re::kStopCancelled && run_left_a_plan(s.transcript, reason))
    s.plan_bar_visible = true;
  // An earlier run end's job may still be archiving this history.
  const bool archive_on_its_way = !s.run_end_tickets.empty();
  std::optional<RunEndWork> pending_work;
  const bool summary_last = !s.transcript.empty() && s.transcript.back().role == TurnRole::Summary;
  // A parked run goes on later and gets no summary yet. A summary that is already last keeps a
  // second `End` from adding another.
  if (!parked && !summary_last) {
    // 5-7.
    const std::uint64_t duration_ms = ms_since(now, s.run_started_at);
    const std::uint32_t tool_calls = run_tool_calls(s.transcript);
    TranscriptItem summary;
    summary.role = TurnRole::Summary;
    summary.text =
        run_status_line(s, reason, duration_ms, local_time_of_day(std::chrono::system_clock::now()),
                        tool_calls, run_calls_outcome(s.transcript));
    summary.context_breakdown = s.context_breakdown;
    // 8-10. The learned memories, the mission's checks, the restore point
    // and the telemetry line wait on files: a job does them and the
    // summary is filled in on a later frame.
    RunEndWork work;
    work.ticket = next_run_end_ticket();
    work.brain_root = s.brain_root;
    work.foreground = s.foreground && s.foreground->load();
    // Taken out of the session, so the next run cannot show this run's progression.
    std::optional<RunProgression> progression = std::exchange(s.progression, std::nullopt);
    if (progression) {
      progression->learned.clear();
      progression->created_at = now;
      work.learn = s.brain_root.has_value();
      work.known_memory_ids = s.known_memory_ids;
      work.credit_mission = completed_mission_of_run(s);
      // The mission the run served: the one it completed, else the chat's
      // claimed mission; a completion's credit names it again on arrival.
      progression->mission = work.credit_mission;
      if (!progression->mission && s.mission_id && !s.mission_id->empty())
        progression->mission = s.mission_id;
      // `run_started_at` is on the interface clock, so the wall-clock start is found by
      // subtraction: an end at 12:00:30 after 30000 ms gives 12:00:00.
      work.run_started_wall = std::chrono::system_clock::now() - std::chrono::milliseconds(duration_ms);
      summary.progression = std::move(progression);
    }
    // 11.
    if (s.brain_root) {
      // Stays empty when no usage was reported, which keeps unknown usage apart from a report of
      // zero tokens.
      std::optional<RunUsage> usage;
      if (s.last_usage) {
        RunUsage u;
        u.input_tokens = s.last_usage->prompt_tokens;
        u.output_tokens = s.last_usage->completion_tokens;
        u.total_tokens = s.last_usage->total_tokens;
        u.cache_read_tokens = s.last_usage->cache_read_tokens;
        u.cache_write_tokens = s.last_usage->cache_creation_tokens;
        u.reasoning_tokens = s.last_usage->reasoning_tokens.value_or(0);
        usage = u;
      }
      RunTelemetry telemetry =
          build_run_telemetry(reason, run_model_label(s), duration_ms, tool_calls, usage, s.context_breakdown,
                              transcript_tool_results(s.transcript));
      RunRecord record;
      record.model = telemetry.model;
      record.stop_reason = reason;
      record.duration_ms = duration_ms;
      record.tokens_in = telemetry.tokens_in;
      record.tokens_out = telemetry.tokens_out;
      record.tokens_total = telemetry.tokens_total;
      record.cache_read = telemetry.cache_read;
      record.tool_calls = tool_calls;
      // Left unset for a run without a known cost, so the record does not claim that it cost
      // nothing.
      if (s.run_cost > 0) record.cost_usd = s.run_cost;
      record.review_first_edit = panel.first_edit_review;
      record.approvals = tally_approvals(s.transcript);
      if (s.mission_id && !s.mission_id->empty()) {
        record.verify.mission_id = s.mission_id;
        record.verify.mission_title = s.mission_title;
        work.mission_id = s.mission_id;
        work.mission_title = s.mission_title;
      }
      // Checkpoints are filed under the conversation key.
      work.checkpoint_key = s.mission_session_id;
      work.checkpoint_counter = s.latest_checkpoint;
      // Goes through the whole transcript; the count covers all compaction notes and the text kept
      // is that of the last one.
      for (const TranscriptItem& item : s.transcript) {
        if (item.role == TurnRole::Note && item.text.rfind("Context compacted", 0) == 0) {
          record.compact_events = sat_add32(record.compact_events, 1);
          record.compact_note = item.text;
        }
      }
      work.telemetry = std::move(telemetry);
      summary.run_record = std::move(record);
    }
    // A ticket is recorded only when the job has something to complete: a progression, a run
    // record or both.
    if (summary.progression || summary.run_record) {
      summary.run_end_ticket = work.ticket;
      // `archive_on_its_way` was read before this push. Read afterwards, this run's own ticket
      // would look like an earlier job and the archive would be skipped. The ticket is also used
      // before `work` is moved away.
      s.run_end_tickets.push_back(work.ticket);
      pending_work = std::move(work);
    }
    // 12, 13.
    s.transcript.push_back(std::move(summary));
    if (panel.run_hooks.post_campaign_card) panel.run_hooks.post_campaign_card(panel, s.brain_root);
  } else if (summary_last && !parked) {
    // 14.
    if (panel.run_hooks.post_campaign_card) panel.run_hooks.post_campaign_card(panel, s.brain_root);
  }

  LiveSession& c = panel.session;
  // 15.
  if (reason != re::kStopParkedOnBackground && reason != re::kStopHandedOff && reason != re::kStopIdle) {
    std::optional<fs::path> perf_root = c.session_root ? c.session_root : root;
    if (perf_root) record_run_performance(*perf_root, c.run_id, reason);
  }
  // 16. The archive is appended by the job, which hands the messages back;
  // they leave the history when its result is applied.
  if (std::vector<ApiMessage> oldest = messages_to_archive(c, archive_on_its_way); !oldest.empty()) {
    // With no summary job to join, such as for a parked run, the archive gets a job of its own.
    // Its ticket tells the next run end that an archive is under way.
    if (!pending_work) {
      pending_work = RunEndWork{};
      pending_work->ticket = next_run_end_ticket();
      c.run_end_tickets.push_back(pending_work->ticket);
    }
    pending_work->work_root = c.work_root;
    // Dereferencing is valid because `messages_to_archive` returns nothing unless both the session
    // id and the work root are set.
    pending_work->session_id = *c.session_id;
    pending_work->evicted = std::move(oldest);
  }
  // Started once, after both parts have been added, so the summary's work and the archive share
  // one job.
  if (pending_work) start_run_end_work(panel, std::move(*pending_work));
  // 17.
  if (panel.run_hooks.fold_transcript) panel.run_hooks.fold_transcript(panel);

  // 18. Run state.
  LiveSession& r = panel.session;
  r.running = false;
  if (parked) r.parked_on_background = true;
  r.memory_review = false;
  r.awaiting_activity = false;
  // Still waiting for a plan when the run ends: the wait is ended and an explanation is left in
  // its place.
  if (r.campaign_draft.state == CampaignDraftPhase::Awaiting) {
    r.campaign_draft.state = CampaignDraftPhase::None;
    r.campaign_draft.error =
        "The agent finished without drafting a plan. Try rephrasing your intention or making it more "
        "concrete.";
  }
  // A handed-off, parked or cross-project stop is not a finished run: it waits to be resumed.
  // While the hold flag is set, `resume_pending` keeps the value it had.
  if (reason == re::kStopHandedOff || parked || r.awaiting_cross_project) {
    r.run_ended = false;
    if (!(r.resume_hold && r.resume_hold->load())) r.resume_pending = true;
  } else {
    // The pinned agent stays with the conversation: reset, close and
    // hand-off release it.
    r.resume_pending = false;
    r.run_ended = true;
  }
  if (r.cross_project_origin) {
    // Taking the origin out before delivering makes the answer go out once. If an error already
    // reported the failure, the `End` that follows finds no origin here.
    const CrossProjectOrigin origin = *std::exchange(r.cross_project_origin, std::nullopt);
    deliver_cross_project_result(panel, origin, cross_project_outcome(reason), gui);
  }
  LiveSession& z = panel.session;
  z.dirty = true;
  // A cancelled run does not tell the campaign watch that its run is done.
  if (z.campaign_watch && reason != re::kStopCancelled) z.campaign_run_done = true;
  panel.roster_cache_root.reset();
  mark_roster_copies_stale(panel);

  // Steering the run never read goes back in front of the queue.
  requeue_unread_steering(z, end.unread_steering);
  // Runs after the steering texts are back in the queue and touches only the composer.
  if (prompt_refused_before_sending(reason)) return_refused_prompt(panel);

  // 19. Worktree: a mission's goes to the merge queue; an isolated chat's
  // stays for its merge-back; any other is pruned. A campaign mission's
  // conversation is isolated too, but its work comes home through the
  // conductor, never as a chat's merge-back.
  if (z.campaign_run) z.merge_pending = false;
  if (z.worktree && z.worktree_repo && !(z.isolated && z.merge_pending)) {
    // Both fields are emptied as they are read, so the worktree belongs either to the session or
    // to what follows, not to both.
    ConversationWorktree worktree = *std::exchange(z.worktree, std::nullopt);
    fs::path repo = *std::exchange(z.worktree_repo, std::nullopt);
    // The mission the conductor started the run for, whatever the run's
    // card shows by now.
    const std::optional<std::string> mission = z.campaign_run ? z.campaign_run->mission_id : z.mission_id;
    if (mission && !mission->empty()) {
      // A blank mission title is replaced so that the merge queue entry has something to show.
      std::string title = trim_unicode(z.mission_title).empty() ? std::string("mission") : z.mission_title;
      panel.merge_queue.push_back({*mission, std::move(title), std::move(worktree), std::move(repo)});
    } else {
      // Pruning waits on git, so it runs as a job, never in the frame's drain.
      (void)ensure_agent_runtime(panel).spawn([repo = std::move(repo)](std::stop_token) {
        (void)run_git({"worktree", "prune"}, repo);
      });
    }
  }
}

// Each result completes the sentence "Cross-project work in site ...", for example "finished" or
// "was cancelled". An unlisted reason is quoted in brackets.
std::string cross_project_outcome(std::string_view reason) {
  if (reason == re::kStopIdle || reason == "completed" || reason == re::kStopEndTurn) return "finished";
  if (reason == re::kStopCancelled) return "was cancelled";
  return fmt::format("stopped before completion ({})", reason);
}

// ---- review findings ----------------------------------------------------------

std::optional<std::vector<ReviewFinding>> read_review_findings(
    const std::vector<TranscriptItem>& transcript) {
  // Only the newest answer is searched. A block in an earlier answer is not used when the newest
  // one has none.
  const TranscriptItem* answer = nullptr;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    if (it->role == TurnRole::Assistant) {
      answer = &*it;
      break;
    }
  }
  if (!answer) return std::nullopt;
  constexpr std::string_view kOpen = "```review-findings";
  const std::size_t open = answer->text.find(kOpen);
  if (open == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(answer->text).substr(open + kOpen.size());
  // Takes one line break after the opening fence, in either the CRLF or the LF form.
  if (!rest.empty() && rest.front() == '\r') rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  // The first fence after the opening one ends the block, even inside a JSON string. A block that
  // is never closed gives no result.
  const std::size_t close = rest.find("```");
  if (close == std::string_view::npos) return std::nullopt;
  const Result<Json> parsed = parse_json(trim_unicode(rest.substr(0, close)));
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const Json& value = *parsed;
  std::vector<ReviewFinding> out;
  // Gives the trimmed text of a field, or nothing when it is missing, not a string or blank.
  auto text_of = [](const Json& e, const char* key) -> std::optional<std::string> {
    const auto it = e.find(key);
    if (it == e.end() || !it->is_string()) return std::nullopt;
    const std::string trimmed(trim_unicode(it->get_ref<const std::string&>()));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  // Entries are judged one by one: a malformed one is skipped and the others are kept, so the list
  // can come out empty even though the block was readable.
  for (const Json& e : value) {
    if (!e.is_object()) continue;
    auto file = text_of(e, "file");
    auto severity = text_of(e, "severity");
    auto title = text_of(e, "title");
    auto detail = text_of(e, "detail");
    if (!file || !severity || !title || !detail) continue;
    // Exact lower-case words; "High" would drop the entry.
    if (*severity != "low" && *severity != "medium" && *severity != "high") continue;
    ReviewFinding f;
    const auto line = e.find("line");
    // The line is optional. A negative, fractional or quoted number leaves it unset while the
    // finding itself is kept.
    if (line != e.end() && line->is_number_unsigned()) f.line = line->get<std::uint64_t>();
    f.file = std::move(*file);
    f.severity = std::move(*severity);
    f.title = std::move(*title);
    f.detail = std::move(*detail);
    out.push_back(std::move(f));
  }
  return out;
}

void scan_review_findings(AgentPanel& panel) {
  // No readable block leaves the earlier findings in place, while an empty array is a valid result
  // and clears them.
  if (auto findings = read_review_findings(panel.session.transcript))
    panel.review_findings = std::move(*findings);
}

// ---- failures -----------------------------------------------------------------

std::optional<AuthRecovery> classify_auth_recovery(std::string_view error, SubscriptionProvider active) {
  const std::string t = ascii_lowered(error);
  auto has = [&](std::string_view word) { return t.find(word) != std::string::npos; };
  // Two tests must both pass: the error reads as a sign-in failure, and it also contains a word
  // tied to the active provider. "HTTP 401: bad-credentials" gives Grok's recovery when Grok is
  // active and nothing when Copilot is.
  const bool auth = has("http 401") || has("http 403") || has("unauthorized") || has("unauthenticated") ||
                    has("not authenticated");
  if (!auth) return std::nullopt;
  switch (active) {
    case SubscriptionProvider::Copilot:
      if (has("copilot") || has("github")) return AuthRecovery::Copilot;
      return std::nullopt;
    case SubscriptionProvider::Codex:
      if (has("chatgpt") || has("codex") || has("oauth") || has("access token") || has("session"))
        return AuthRecovery::Codex;
      return std::nullopt;
    case SubscriptionProvider::Grok:
      if (has("oauth") || has("access token") || has("bad-credentials") || has("could not be validated"))
        return AuthRecovery::Grok;
      return std::nullopt;
  }
  return std::nullopt;
}

void handle_run_error(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                      std::string text) {
  LiveSession& s = panel.session;
  if (s.cross_project_origin) {
    // The origin is taken out here as well, so the waiting conversation hears of the failure once
    // and not again at the run's `End`.
    const CrossProjectOrigin origin = *std::exchange(s.cross_project_origin, std::nullopt);
    deliver_cross_project_result(panel, origin, fmt::format("failed: {}", text), gui);
  }
  LiveSession& c = panel.session;
  c.run_start_event.reset();
  // A failure is not a stop by the operator, so an earlier mark is removed.
  mark_run_stopped(panel, c, false);
  c.last_error = text;
  TranscriptItem item;
  item.role = TurnRole::Error;
  // Classified while `text` is still whole; it is moved into the item on the next line.
  item.auth_recovery = classify_auth_recovery(text, panel.provider);
  item.text = std::move(text);
  c.transcript.push_back(std::move(item));
  if (panel.run_hooks.post_campaign_card) panel.run_hooks.post_campaign_card(panel, root);
  // The run is over only at its `End`: an error can come mid-run (a
  // provider's 429 on the Copilot route), and the loop's own error comes
  // before its `History` and `End`, which a batch cut can leave for the next
  // frame. Ending here let a queued prompt start a second run in the same
  // conversation, whose new channel dropped the first run's end and its
  // unread steering.
  panel.session.awaiting_activity = false;
}

// ---- dispatch cards ------------------------------------------------------------

TranscriptItem new_dispatch_card_item(DispatchCard card) {
  TranscriptItem item;
  // The summary role keeps a card out of the unseen count, which covers tools, notes, errors and
  // answers.
  item.role = TurnRole::Summary;
  item.dispatch_card = std::move(card);
  return item;
}

// Adds a visible card and a queue entry that share one id, which is how the two can be matched
// later. Returns that id.
std::uint64_t add_dispatch_card(AgentPanel& panel, std::string specialist, std::string title,
                                std::string task) {
  const std::uint64_t id = next_dispatch_card_id();
  // A blank specialist is shown as "Specialist" on the card, while the queue entry keeps the text
  // as it was given.
  const std::string name = trim_unicode(specialist).empty() ? std::string("Specialist") : specialist;
  DispatchCard card;
  card.title = std::move(title);
  card.specialist = name;
  card.id = id;
  card.accent = name_hash_color(name).packed();
  card.queued = true;
  panel.session.transcript.push_back(new_dispatch_card_item(std::move(card)));
  panel.dispatch_queue.push_back({std::move(specialist), std::move(task), id});
  // The card is looked up by its id, so it must already be in the transcript.
  publish_dispatch_card(panel, id);
  return id;
}

// Sends the card's whole present state rather than a difference. With no such card, or with no
// phone channel, nothing is sent.
void publish_dispatch_card(const AgentPanel& panel, std::uint64_t card_id) {
  const DispatchCard* card = find_dispatch_card(panel, card_id);
  if (!card || !panel.phone_events) return;
  const Rgba accent = Rgba::unpacked(card->accent);
  re::DispatchCard event;
  event.id = card->id;
  event.specialist = card->specialist;
  event.title = card->title;
  // Two hex digits per channel: red 255, green 128 and blue 0 give "#ff8000".
  event.accent = fmt::format("#{:02x}{:02x}{:02x}", accent.r, accent.g, accent.b);
  event.queued = card->queued;
  event.running = card->running;
  event.activity = card->activity;
  event.synthesis = card->synthesis;
  event.files = card->files;
  event.insertions = card->insertions;
  event.deletions = card->deletions;
  event.commits = card->commits;
  event.needs_you = card->needs_you;
  broadcast_phone_event(*panel.phone_events, RemoteEvent(std::move(event)));
}

// ---- cross-project delivery ------------------------------------------------------

void deliver_cross_project_result(AgentPanel& panel, const CrossProjectOrigin& origin,
                                  std::string_view message, const PanelGui& gui) {
  const fs::path target = origin.target.value_or(fs::path());
  std::string project = utf8_sanitize(target.filename().string());
  // A path ending in a separator has an empty file name, so the whole path is shown: "/work/site"
  // gives "site", but "/work/site/" is shown in full.
  if (project.empty()) project = utf8_sanitize(target.string());
  const std::string summary = fmt::format("Cross-project work in {} {}.", project, message);
  const std::string prompt = fmt::format(
      "[cross-project handoff] {}\n\nThe delegated project work has reached a terminal state. Review the "
      "result "
      "above and continue the originating task if anything remains.",
      summary);
  // Offers the result to one session and reports whether that session accepted it as the
  // conversation it came from.
  auto offer = [&](LiveSession& s) {
    return deliver_handoff_to_session(s, origin.workspace_root, origin.mission_session_id, summary, prompt);
  };
  // The foreground is asked first, then the background sessions, then each parked project with its
  // own background ones. `!delivered` in the loop conditions stops at the first taker, so one
  // conversation gets the result.
  bool delivered = offer(panel.session);
  for (std::size_t i = 0; !delivered && i < panel.background_sessions.size(); ++i)
    delivered = offer(panel.background_sessions[i]);
  for (std::size_t p = 0; !delivered && p < panel.parked_projects.size(); ++p) {
    ParkedProject& project_state = panel.parked_projects[p];
    delivered = offer(project_state.session);
    for (std::size_t i = 0; !delivered && i < project_state.background_sessions.size(); ++i)
      delivered = offer(project_state.background_sessions[i]);
  }
  if (delivered) {
    gui.request_repaint();
    return;
  }
  // No session accepted it, so the outcome is kept as a note for the operator instead of being
  // lost.
  push_system_note(panel, fmt::format("Cross-project work in {} {}, but its originating conversation is no "
                                      "longer available.",
                                      project, message));
}

}  // namespace mossvane
