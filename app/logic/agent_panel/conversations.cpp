/*
 * Carries the foreground conversation to and from its session file, and shortens it by folding.
 * Saving turns the live session into a file record with revisions, then stores the returned id and
 * fingerprint in the session for the next save to compare with. Opening runs save, load, reset and
 * install in that order; installing alone leaves the pinned agent and the mission strip as they
 * are. Folding moves old items out at once, while a job writes their log and memory, and the
 * memory's id comes back later by conversation key.
 */
#include "agent_panel/conversations.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/chat_saves.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/restart_resume.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/upkeep.hpp"
#include "agent_panel/transcript/activity_units.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "sessions/evicted_log.hpp"
#include "tools/code/code_text.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Changes whenever the last item changes in a way its record shows: its
// text, its reasoning start, its tool call's end.
std::uint64_t last_item_version(const TranscriptItem& item) {
  // Each hash seeds the next, so one number covers the fields together.
  std::uint64_t h = fnv1a64(item.text);
  h = fnv1a64(std::string_view(reinterpret_cast<const char*>(&item.reasoning_started_at), sizeof(double)), h);
  if (item.tool) {
    h = fnv1a64(item.tool->result, h);
    // A call without an end hashes as the largest value, so it differs from one that ended after 0
    // ms.
    const std::uint64_t ms = item.tool->ms.value_or(~0ull);
    h = fnv1a64(std::string_view(reinterpret_cast<const char*>(&ms), sizeof ms), h);
    h = fnv1a64(item.tool->ok ? "1" : "0", h);
  }
  return h;
}

// Scroll and highlight targets point at transcript items by index or key. They must go whenever
// the transcript is replaced, emptied or folded, or they would lead to another item or to none.
void clear_run_display(LiveSession& s) {
  s.streaming_item.reset();
  s.reveal_chars = 0;
  s.reveal_clock = 0;
  s.scroll_to_index.reset();
  s.highlight_index.reset();
  s.scroll_to_key.reset();
  s.highlight_key.reset();
  s.highlight_deadline = 0;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// A season memory names this many of its operator prompts.
constexpr std::size_t kSeasonPromptsListed = 8;

constexpr std::string_view kOpenWhileRunning =
    "Finish or stop the current run before opening another conversation.";
constexpr std::string_view kOpenFailed =
    "Couldn't open that conversation (the saved session is missing or unreadable).";

}  // namespace

// ---- saving and opening --------------------------------------------------------

SessionChat session_chat_of(LiveSession& s) {
  SessionChat chat;
  chat.session_id = s.session_id;
  chat.turns.reserve(s.transcript.size());
  chat.turn_revisions.reserve(s.transcript.size());
  for (std::size_t i = 0; i < s.transcript.size(); ++i) {
    // Revision 0 means unknown. The new number is kept in the transcript itself, not just in the
    // copy, so the next save finds an unchanged item under the same revision.
    if (s.transcript[i].revision.value == 0) s.transcript.keep_revision(i, next_record_revision());
    const TranscriptItem& item = s.transcript[i];
    // Copies the recorded base part alone; what a TranscriptItem adds for display stays out of the
    // file.
    chat.turns.push_back(static_cast<const SessionTurn&>(item));
    chat.turn_revisions.push_back(item.revision.value);
  }
  // The last item has a content hash besides its revision, so a change in its text or tool result
  // shows even under an equal number.
  if (!s.transcript.empty()) chat.last_turn_version = last_item_version(s.transcript.back());
  chat.api_messages = s.api_messages;
  // A history changed where its revisions were not kept beside it counts
  // as unknown throughout.
  if (s.api_message_revisions.size() != s.api_messages.size()) s.api_message_revisions.clear();
  // The length is 0 when the revisions were just cleared, which marks the whole history, and the
  // full length otherwise. Entries at 0 get numbers in the loop below.
  history_changed_from(s, s.api_message_revisions.size());
  for (std::uint64_t& revision : s.api_message_revisions) {
    if (revision == 0) revision = next_record_revision();
  }
  chat.message_revisions = s.api_message_revisions;
  // Made at the first save and then shared by pointer, so what one save remembers is there for the
  // next.
  if (!s.save_memory) s.save_memory = std::make_shared<SessionSaveMemory>();
  chat.memory = s.save_memory;
  chat.composer.input = s.composer_text;
  chat.composer.attachments = s.composer_images;
  chat.composer.documents = s.composer_documents;
  chat.queued_prompts.assign(s.queue.begin(), s.queue.end());
  chat.queue_paused = s.queue_paused;
  chat.history_generation = s.history_generation;
  if (s.pinned_agent && !s.pinned_agent->id.empty()) chat.agent_id = s.pinned_agent->id;
  if (!is_blank(s.mission_session_id)) chat.mission_session_id = s.mission_session_id;
  // The hash of the previous save lets the writer find that nothing changed; a conversation not
  // saved before has none.
  if (s.save_fingerprint) chat.saved_fingerprint = s.save_fingerprint->content_hash;
  return chat;
}

Status save_conversation(LiveSession& s, const fs::path& root) {
  SessionChat chat = session_chat_of(s);
  auto saved = mossvane::save_chat_session(root, chat);
  // Leaves before the id and the fingerprint are taken over, so after a failure the next save
  // still compares with the last one that succeeded.
  if (!saved) return std::move(saved).error();
  // The first save of a conversation gives it its id; without taking it over, the next save would
  // start another file.
  s.session_id = chat.session_id;
  if (chat.saved_fingerprint) {
    s.save_fingerprint = SaveFingerprint{s.transcript.size(), s.api_messages.size(), *chat.saved_fingerprint};
  }
  return ok();
}

Status save_chat_session(AgentPanel& panel, const fs::path& root) {
  if (!panel.session.session_root) panel.session.session_root = root;
  return save_conversation(panel.session, root);
}

void install_saved_conversation(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                                LoadedChat loaded) {
  LiveSession& s = panel.session;
  // The items keep their revisions as every other item does (cleared by a
  // change), so the first save copies the unchanged ones from the text the
  // load read without reading them.
  revise_loaded_records(loaded);
  // The parts are moved out of chat from here on, while the ids are read from loaded.raw, which
  // keeps its own values.
  SessionChat& chat = loaded.chat;
  s.transcript.clear();
  s.transcript.reserve(chat.turns.size());
  for (std::size_t i = 0; i < chat.turns.size(); ++i) {
    TranscriptItem& item = s.transcript.emplace_back(std::move(chat.turns[i]));
    // Set once the item is in the transcript, so the number from the load is the one that stays.
    item.revision.value = chat.turn_revisions[i];
    keep_tool_activity(item);
    keep_tool_edit(item);
  }
  // A run that was going when the last window ended (killed, or closed
  // mid-reply) ends here, in the transcript and in the file.
  const bool interrupted = close_interrupted_run(s.transcript);
  s.restored_conversation = !s.transcript.empty();
  s.api_messages = std::move(chat.api_messages);
  // The mark comes before the loaded revisions are put in; the other way round it would undo them.
  history_changed_from(s, 0);
  s.api_message_revisions = std::move(chat.message_revisions);
  // The first save after the open takes what the file carries from here,
  // without reading it again.
  s.save_memory = std::make_shared<SessionSaveMemory>();
  s.save_memory->carried = std::move(chat.carried);
  s.save_memory->render_cache = std::move(chat.render_cache);
  clear_run_display(s);
  s.session_id = loaded.raw.id;
  // Must precede the agent step below, which files the saved agent under this key. A file without
  // a key leaves the conversation's present one.
  if (loaded.raw.mission_session_id && !is_blank(*loaded.raw.mission_session_id))
    s.mission_session_id = *loaded.raw.mission_session_id;
  s.session_root = root;
  // The agent the chat ran as comes back with it once the roster is read
  // (ranking happens once per chat), so its next prompt goes to the same
  // agent and its tile is named for it.
  if (loaded.raw.agent_id && !is_blank(*loaded.raw.agent_id) && !s.pinned_agent) {
    panel.saved_chat_agents[s.mission_session_id] = *loaded.raw.agent_id;
    adopt_saved_chat_agents(panel);
  }

  // Without a saved draft the text being typed stays: "typed" in the composer survives opening a
  // chat that was saved with an empty one.
  if (loaded.raw.composer_draft) {
    s.composer_text = std::move(chat.composer.input);
    s.composer_images = std::move(chat.composer.attachments);
    s.composer_documents.clear();
    for (ContextAttachment& doc : chat.composer.documents) {
      // A workspace document returns by its path, another kind by its saved text; one with neither
      // is left out. Both calls add to the foreground session, hence the clearing first.
      if (doc.source == DocumentSource::Workspace) {
        (void)add_workspace_document(panel, doc.context_path);
      } else if (doc.text) {
        (void)attach_text_document(panel, *doc.text, std::move(doc.name), doc.source);
      }
    }
  }

  s.queue.clear();
  if (chat.queue_paused) s.queue_paused = *chat.queue_paused;
  // A file from before generations were kept starts at 0; its turns carry
  // none and so count as stale.
  s.history_generation = chat.history_generation.value_or(0);
  for (QueuedPrompt& prompt : chat.queued_prompts) {
    // Queue ids count within the running program, so restored prompts take new ones instead of
    // meeting ids already in use.
    prompt.id = next_queued_prompt_id();
    s.queue.push_back(std::move(prompt));
  }

  // Comes after the root and the ids are set, because the fold's job takes its folder and log name
  // from them.
  fold_long_transcript(panel, gui);
  decode_conversation_images(panel, gui);
  panel.session_just_loaded = true;
  if (interrupted) s.dirty = true;
}

// The id is checked before a path is made from it, and each refusal comes before the panel is
// touched. Unlike the operator's open, this neither saves nor resets what is in front.
bool load_chat_session(AgentPanel& panel, const PanelGui& gui, const fs::path& root, std::string_view id) {
  if (!is_valid_session_id(id)) return false;
  std::optional<LoadedChat> loaded = mossvane::load_chat_session(root, id);
  if (!loaded) return false;
  install_saved_conversation(panel, gui, root, std::move(*loaded));
  return true;
}

void open_saved_conversation(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                             const std::string& id) {
  if (panel.session.running) {
    push_system_note(panel, std::string(kOpenWhileRunning));
    return;
  }
  // The callback runs in a later frame, so root and id are captured by value. Until then the
  // current conversation stays usable, which is why the callback checks its state again.
  const bool started = save_then_load(
      panel, gui, root, id,
      [root, id](AgentPanel& panel, const PanelGui& gui, const std::string& key, Status saved,
                 std::optional<LoadedChat> loaded) {
        // The open belongs to the conversation that was in front.
        if (panel.session.mission_session_id != key) return;
        // A run may have started while the file line was working; replacing the transcript now
        // would take it from under that run.
        if (panel.session.running) {
          push_system_note(panel, std::string(kOpenWhileRunning));
          return;
        }
        // A conversation that could not be saved is kept as it is rather
        // than replaced and lost.
        if (!saved) {
          push_system_note(panel, fmt::format("Couldn't save this conversation ({}), so another one was not "
                                              "opened. It is still here; try again once saving works.",
                                              saved.error().text()));
          return;
        }
        // Changed after the copy was saved: that state is saved first too.
        if (panel.session.dirty) {
          // Begins the whole open again and drops the file just read; the next round saves the
          // newer state before reading.
          open_saved_conversation(panel, gui, root, id);
          return;
        }
        // The first step that gives up the old conversation, reached only after its save
        // succeeded. Dropping the session id keeps the next save from overwriting the file just
        // left.
        reset_conversation(panel, false);
        // The operator has chosen a conversation, so the startup restore must not bring in another
        // one later.
        panel.startup_restore_done = true;
        // The old conversation is already reset here, so the note begins an empty one.
        if (!loaded) {
          push_system_note(panel, std::string(kOpenFailed));
          return;
        }
        if (loaded->unreadable) {
          push_system_note(panel, *loaded->unreadable);
          return;
        }
        install_saved_conversation(panel, gui, root, std::move(*loaded));
      });
  if (!started) push_system_note(panel, std::string(kOpenFailed));
}

// ---- reset ----------------------------------------------------------------------

void reset_conversation(AgentPanel& panel, bool keep_session_id) {
  LiveSession& s = panel.session;
  s.transcript.clear();
  s.folded_transcript.clear();
  s.api_messages.clear();
  history_changed_from(s, 0);
  s.queue.clear();
  // Prompts waiting for the roster belong to the conversation that sent
  // them, as queued ones do: none of them may start in the next one.
  s.roster_held.clear();
  s.composer_images.clear();
  s.pending_kickoff.reset();
  s.pending_dispatch.reset();
  s.plan_bar_visible = false;
  s.pinned_agent.reset();
  s.restored_conversation = false;
  // The mission strip belongs to the conversation that worked the mission:
  // the next one shows it only once its own run reports that mission.
  s.mission_id.reset();
  s.mission_title.clear();
  s.mission_status.clear();
  s.mission_todos.clear();
  s.mission_verify_count = 0;
  s.mission_changed = false;
  s.todos_active = false;
  s.mission_view_cache.reset();
  // An agent still waiting for the roster under this key would otherwise be pinned to the emptied
  // conversation.
  panel.saved_chat_agents.erase(s.mission_session_id);
  // With the id kept the next save overwrites the same file; without it the next save makes a new
  // one.
  if (!keep_session_id) s.session_id.reset();
  // The emptied state is not saved by itself. A caller that wants it in the file sets the mark
  // after the reset, as start_new_conversation does.
  s.dirty = false;
  s.show_all_transcript = false;
  clear_run_display(s);
  s.unseen_events = 0;
  s.last_usage.reset();
  s.context_breakdown.reset();
  s.tool_activity_at = 0;
  s.memory_activity_at = 0;
  s.delegate_pulse_until = 0;
  s.run_started_at = 0;
  s.first_output_at.reset();
  s.output_seen = false;
  panel.composer_notice.reset();
}

// ---- folding ----------------------------------------------------------------------

std::string season_text(const std::vector<TranscriptItem>& folded) {
  std::vector<std::string> prompts;
  std::size_t replies = 0;
  std::size_t tools = 0;
  for (const TranscriptItem& item : folded) {
    // A blank prompt counts among the turns but not among the prompts: a blank user item and a
    // tool item give 2 turns, 0 prompts and 1 tool call.
    if (item.role == TurnRole::User && !is_blank(item.text)) prompts.emplace_back(trim_unicode(item.text));
    if (item.role == TurnRole::Assistant && !is_blank(item.text)) ++replies;
    if (item.role == TurnRole::Tool) ++tools;
  }
  std::string text =
      fmt::format("Episode: chat season \xE2\x80\x94 {} turn(s), {} prompt(s), {} replies, {} tool calls.",
                  folded.size(), prompts.size(), replies, tools);
  if (prompts.empty()) return text;
  text += "\nOperator prompts this season:";
  // Of 27 prompts the first 8 are listed, each on one line, and the rest become "and 19 more".
  for (std::size_t i = 0; i < prompts.size() && i < kSeasonPromptsListed; ++i)
    text += fmt::format("\n{}. {}", i + 1, codetext::collapse_whitespace(prompts[i]));
  if (prompts.size() > kSeasonPromptsListed)
    text += fmt::format(
        "\n\xE2\x80\xA6"
        "and {} more.",
        prompts.size() - kSeasonPromptsListed);
  return text;
}

// The wording also serves to find the notice again: add_season_memory_to_notice rebuilds the text
// without the id and looks for an equal one. Equal archives must therefore give equal text.
std::string fold_notice_text(const SeasonArchive& archive) {
  std::string text = fmt::format(
      "Folded {} older turns into Memory \xE2\x80\x94 same chat, lighter rail. Raw words stay recoverable.",
      archive.folded);
  if (archive.memory_id) text += fmt::format(" Season: {}.", *archive.memory_id);
  if (archive.first_prompt) text += fmt::format(" Started with \"{}\".", *archive.first_prompt);
  return text;
}

std::optional<SeasonArchive> fold_old_turns(
    AgentPanel& panel, const PanelGui& gui, std::size_t keep,
    std::function<void(AgentPanel&, const std::string& key, const SeasonArchive&)> on_memory) {
  LiveSession& s = panel.session;
  if (s.transcript.size() <= keep) return std::nullopt;
  // With 161 items and 80 to keep, n is 81. The early return above makes sure the subtraction
  // cannot wrap.
  const std::size_t n = s.transcript.size() - keep;
  std::vector<TranscriptItem>& items = s.transcript.edit_all();
  std::vector<TranscriptItem> removed(
      std::make_move_iterator(items.begin()),
      std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(n)));
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));

  // The log lines and the season text are made while the removed items still hold their content;
  // further down they are moved into folded_transcript.
  std::vector<Json> turns;
  turns.reserve(removed.size());
  for (const TranscriptItem& item : removed) turns.push_back(session_turn_json(item));
  std::string text = season_text(removed);

  SeasonArchive archive;
  archive.folded = n;
  for (const TranscriptItem& item : removed) {
    if (item.role == TurnRole::User && !is_blank(item.text)) {
      archive.first_prompt = codetext::collapse_whitespace(item.text);
      break;
    }
  }
  // The newest folded items go to the back and the limit drops from the front: 600 held plus 81
  // new is 681, so the 41 oldest leave.
  for (TranscriptItem& item : removed) s.folded_transcript.push_back(std::move(item));
  while (s.folded_transcript.size() > kMaxFoldedItems) s.folded_transcript.pop_front();

  const std::string log_key = s.session_id && !s.session_id->empty() ? *s.session_id : s.mission_session_id;
  const std::optional<fs::path> state_root = conversation_root(s);
  // Without a usable root the fold still stands in memory, but no log or memory is written and the
  // notice gains no id.
  if (!state_root || !utf8_is_valid(state_root->string())) return archive;
  const fs::path brain = s.brain_root.value_or(*state_root);
  (void)post_panel_job(
      panel, gui,
      [state = *state_root, brain, log_key, turns = std::move(turns), text = std::move(text), archive,
       key = s.mission_session_id, on_memory = std::move(on_memory)]() -> PanelUpdate {
        // The log comes first, and its failure does not stop the memory. With an empty key there
        // is no file to name, so only the memory is made.
        if (!log_key.empty()) (void)append_evicted_messages(state, log_key, turns);
        auto memory = remember_memory(brain, MemoryKind::Event, text, {"episode", "season", "chat"});
        if (!memory || !on_memory) return {};
        SeasonArchive done = archive;
        done.memory_id = memory->id;
        // The job itself must not touch the panel; it returns this update, which the interface
        // thread applies with the key to find the conversation.
        return [on_memory, key, done](AgentPanel& panel, const PanelGui&) { on_memory(panel, key, done); };
      });
  return archive;
}

namespace {

// The fold notice gains the season's memory id when the job reports it.
void add_season_memory_to_notice(AgentPanel& panel, const std::string& key, const SeasonArchive& done) {
  SeasonArchive before = done;
  before.memory_id.reset();
  const std::string old_text = fold_notice_text(before);
  // The conversation may have left the front since the fold, or be gone, in which case the memory
  // stays and no notice changes.
  LiveSession* s = conversation_of_job(panel, key);
  if (!s) return;
  for (std::size_t i = 0; i < s->transcript.size(); ++i) {
    if (s->transcript[i].role == TurnRole::Note && s->transcript[i].text == old_text) {
      TranscriptItem& item = s->transcript.edit(i);
      item.text = fold_notice_text(done);
      // Clearing the revision makes the next save write the notice anew instead of reusing its
      // earlier record.
      item.revision = {};
      s->dirty = true;
      return;
    }
  }
}

}  // namespace

void fold_long_transcript(AgentPanel& panel, const PanelGui& gui) {
  if (panel.session.transcript.size() <= kFoldAbove) return;
  std::optional<SeasonArchive> archive = fold_old_turns(panel, gui, kFoldKeep, add_season_memory_to_notice);
  if (!archive) return;
  LiveSession& s = panel.session;
  TranscriptItem notice;
  notice.role = TurnRole::Note;
  notice.text = fold_notice_text(*archive);
  // 80 kept items and the notice make 81, well under the limit of 160, so the next fold is some 80
  // items away.
  s.transcript.insert(s.transcript.begin(), std::move(notice));
  clear_run_display(s);
  s.show_all_transcript = false;
  s.dirty = true;
}

void install_conversation_hooks(AgentPanel& panel, std::shared_ptr<Waker> waker) {
  // The hook receives just a panel, so it keeps the waker and builds a gui around it for the
  // fold's job.
  panel.run_hooks.fold_transcript = [waker = std::move(waker)](AgentPanel& p) {
    PanelGui gui;
    gui.waker = waker;
    fold_long_transcript(p, gui);
  };
}

void start_new_conversation(AgentPanel& panel, const PanelGui& gui) {
  // Folds before the reset, which would otherwise empty the transcript unrecorded. The
  // conversation key survives the reset, so the memory's id still finds the notice.
  const std::optional<SeasonArchive> archive = fold_old_turns(panel, gui, 0, add_season_memory_to_notice);
  reset_conversation(panel, true);
  if (!archive) return;
  // The fresh rail begins with the note of what was folded, and the file
  // learns of the reset.
  add_notice(panel.session, fold_notice_text(*archive));
  panel.session.dirty = true;
}

// ---- cross-project work ---------------------------------------------------------

void report_cross_project_start_failure(AgentPanel& panel, const CrossProjectOrigin& origin,
                                        std::string_view error, const PanelGui& gui) {
  deliver_cross_project_result(panel, origin, fmt::format("could not start: {}", error), gui);
}

}  // namespace mossvane
