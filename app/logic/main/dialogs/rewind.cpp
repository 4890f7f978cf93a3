/*
 * Rolls workspace files and the conversation back to an earlier point, using the checkpoints kept
 * on disk. `apply_rewind_dialog` has a job read the checkpoint index, shows the dialog once that
 * index is in, and turns the user's choice into a second job. Jobs do the disk work and send back
 * a message, which updates `hub.rewind` and the session on the interface thread. The generation in
 * that state tells an outdated index read from a current one. For a conversation rewind the files
 * go first, because their result text becomes part of the notice that `cut_conversation` writes.
 */
#include "main/dialogs/rewind.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "agent_panel/panel_updates.hpp"
#include "main/app.hpp"
#include "tools/code/code_text.hpp"
#include "tools/edit/rewind.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

std::string plural_files(std::size_t n) { return fmt::format("{} file{}", n, n == 1 ? "" : "s"); }

// The workspace-relative form of a checkpoint's path text (tools may have
// been given an absolute path inside the workspace).
std::string relative_path_text(const fs::path& workspace, const std::string& text) {
  // For the workspace "/w", "/w/src/a.c" becomes "src/a.c", while "/x/b.c" would become "../x/b.c"
  // and so keeps its original text. The comparison is on the path text alone; symbolic links are
  // not resolved.
  const fs::path p(text);
  if (!p.is_absolute()) return text;
  const fs::path rel = p.lexically_relative(workspace);
  if (rel.empty() || *rel.begin() == "..") return text;
  return rel.generic_string();
}

// What a file rewind did: the number of files written, or the error.
struct FileRewind {
  std::size_t files = 0;
  std::optional<std::string> error;  // "no checkpoints ..." when none was selected
  // `error` stays empty in this case, so callers test this flag first. Each caller decides whether
  // it is a failure or nothing worth saying.
  bool none_selected = false;
  bool pruned = false;  // checkpoints below the oldest kept one are gone
};

// Rolls back every file whose first checkpoint at or after `from` exists,
// to that checkpoint's saved copy. Copies are all read before writing.
FileRewind rewind_files(const RewindPlace& place, std::uint64_t from) {
  FileRewind out;
  const std::vector<CheckpointEntry> index = read_checkpoint_index(place.state_root, place.session_key);
  std::uint64_t lowest = 0;
  // Zero stands for "no entry seen yet", so an empty index never counts as pruned.
  for (const CheckpointEntry& e : index) lowest = lowest == 0 ? e.seq : std::min(lowest, e.seq);
  // With #5 to #9 kept, a rewind from #3 is pruned and one from #5 is not.
  out.pruned = lowest != 0 && from < lowest;

  std::vector<const CheckpointEntry*> kept;
  std::set<std::string> seen;
  // The first entry met for a path wins, so the result depends on the index's order. With #4 a, #5
  // b, #6 a and `from` 4, it keeps #4 for a and #5 for b.
  for (const CheckpointEntry& e : index) {
    if (e.seq < from) continue;
    const std::string rel = relative_path_text(place.workspace, e.path);
    // Compared in relative form, so a file recorded once by absolute and once by relative path is
    // restored only once. The pointers stay valid because `index` is not changed after this.
    if (seen.insert(rel).second) kept.push_back(&e);
  }
  if (kept.empty()) {
    out.none_selected = true;
    return out;
  }
  RewindFileSet files;
  for (const CheckpointEntry* e : kept) {
    Result<std::string> bytes = read_checkpoint_blob(place.state_root, place.session_key, *e);
    if (!bytes) {
      // Nothing has been written yet, so one unreadable copy leaves the whole workspace as it was.
      out.error = bytes.error().text();
      return out;
    }
    files.emplace(relative_path_text(place.workspace, e->path), std::move(*bytes));
  }
  // The restore is handed a way to save checkpoints, so a rewind can add entries to the very index
  // it was chosen from. That is why `run_rewind_job` has the index read again.
  const CheckpointSaver saver = [](const fs::path& root, const std::string& key, const std::string& path,
                                   const std::string& text) {
    return save_checkpoint(root, key, path, text);
  };
  if (Status written = restore_rewind_files(place.workspace, place.state_root, place.session_key, files,
                                            saver, place.latest_checkpoint.get());
      !written) {
    out.error = written.error().text();
    return out;
  }
  out.files = files.size();
  return out;
}

std::string pruned_sentence(const RewindPlace& place) {
  return fmt::format(
      " Older checkpoints (before #{}) were pruned, so edits made before that were not undone.",
      lowest_checkpoint_seq(place.state_root, place.session_key));
}

}  // namespace

std::vector<RewindTarget> rewind_targets(const LiveSession& session) {
  std::vector<RewindTarget> out;
  // Walks from the newest item back and stops at the limit, so the latest user turns are the ones
  // offered. The test runs before the decrement, so `i` is a valid index in the body and an empty
  // transcript never enters it.
  for (std::size_t i = session.transcript.size(); i-- > 0 && out.size() < kMaxRewindTargets;) {
    const TranscriptItem& item = session.transcript[i];
    if (item.role != TurnRole::User) continue;
    out.push_back(RewindTarget{i, item.checkpoint_watermark, item.history_watermark, item.history_generation,
                               codetext::collapse_whitespace(item.text)});
  }
  return out;
}

std::string restore_one_checkpoint(const RewindPlace& place, std::uint64_t seq) {
  Result<std::string> restored = restore_checkpoint(place.workspace, place.state_root, place.session_key, seq,
                                                    place.latest_checkpoint.get());
  return restored ? *restored : "Restore failed: " + restored.error().text();
}

// `from` is inclusive: the checkpoint with that number is itself undone.
std::string rewind_files_from(const RewindPlace& place, std::uint64_t from) {
  const FileRewind r = rewind_files(place, from);
  if (r.none_selected) return fmt::format("Rewind failed: no checkpoints at or after #{}", from);
  if (r.error) return "Rewind failed: " + *r.error;
  std::string text = fmt::format("Rewound {} to before checkpoint #{}.", plural_files(r.files), from);
  if (r.pruned) text += pruned_sentence(place);
  return text;
}

std::string rewind_conversation_files(const RewindPlace& place, std::uint64_t watermark) {
  // Checkpoints up to and including the watermark stay. A watermark of 7 rolls back from #8 on,
  // while the text names #7.
  const FileRewind r = rewind_files(place, watermark + 1);
  // Nothing was checkpointed after the turn: it changed no file, and there
  // is nothing about files to say.
  if (r.none_selected) return {};
  if (r.error) return "File rewind failed: " + *r.error;
  std::string text =
      fmt::format("Rewound {} to conversation checkpoint #{}.", plural_files(r.files), watermark);
  if (r.pruned) text += pruned_sentence(place);
  return text;
}

HistoryCut history_cut_of(const LiveSession& session, const RewindTarget& target) {
  // A turn of an older session file has no generation: the file does not
  // say whether its history was reshaped since, so it is left whole.
  if (!target.history_watermark || !target.history_generation) return HistoryCut::Unknown;
  // The watermark is a position in the model history and means something only while that history
  // keeps its shape; an equal generation shows that it has.
  return *target.history_generation == session.history_generation ? HistoryCut::Cut : HistoryCut::Reshaped;
}

void cut_conversation(LiveSession& session, const RewindTarget& target, const std::string& files_text) {
  // The target was chosen before the job ran, so its index is checked against the transcript as it
  // is now.
  if (target.index < session.transcript.size()) {
    session.transcript.erase(session.transcript.begin() + static_cast<std::ptrdiff_t>(target.index),
                             session.transcript.end());
  }
  const HistoryCut cut = history_cut_of(session, target);
  // `Cut` is returned only when the target has a history watermark, so the dereference holds. The
  // comparison makes the resize shrink only: with 12 messages and a watermark of 8, the first 8
  // remain.
  if (cut == HistoryCut::Cut && *target.history_watermark < session.api_messages.size()) {
    session.api_messages.resize(*target.history_watermark);
    history_changed_from(session, *target.history_watermark);
    // The prefix may not reach past the messages that are left: a prefix of 10 with 8 messages
    // becomes 8.
    session.history_prefix = std::min(session.history_prefix, session.api_messages.size());
  }
  std::string note = fmt::format("Conversation rewound to before: \"{}\".", target.prompt);
  if (!files_text.empty()) note += " " + files_text;
  note += " Removed that user turn and later chat turns.";
  if (cut == HistoryCut::Reshaped) {
    note +=
        " The model history was reshaped since that turn (older turns archived or compacted), so it could "
        "not be cut: the model may still see the removed turns.";
  } else if (cut == HistoryCut::Unknown) {
    note +=
        " That turn was saved by an older version, so the model history could not be cut: the model may "
        "still see the removed turns.";
  }
  // Added after the erase, or the notice would be removed along with the later turns.
  add_notice(session, std::move(note));
  session.dirty = true;
}

namespace {

using PlaceKey = std::pair<fs::path, std::string>;

// Names the index a read belongs to. `apply_rewind_dialog` compares it with `loaded`, so a switch
// to another conversation leads to a new read.
PlaceKey place_key(const RewindPlace& place) { return {place.state_root, place.session_key}; }

void read_index(App& app, const RewindPlace& place) {
  RewindDialogState& state = app.hub.rewind;
  state.loading = true;
  // The job gets copies of the key and generation and reaches the app only through the message it
  // sends.
  const bool started = spawn_app_job(app, [key = place_key(place), generation = state.generation,
                                           tx = app.message_tx, waker = app.waker]() mutable {
    std::vector<CheckpointEntry> entries = read_checkpoint_index(key.first, key.second);
    (void)tx.send([key, generation, entries = std::move(entries)](App& a) mutable {
      RewindDialogState& st = a.hub.rewind;
      st.loading = false;
      // The dialog was closed or a rewind finished during the read, so these entries may be out of
      // date. `loading` is cleared before this check; otherwise a dropped result would block every
      // later read.
      if (generation != st.generation) return;
      st.loaded = std::move(key);
      st.entries = std::move(entries);
    });
    if (waker) waker->request_repaint();
  });
  // Without a job no message will come to clear the flag.
  if (!started) state.loading = false;
}

// Runs `work` (the disk part of a choice) on a job; `apply` takes its text
// on the interface thread with the conversation that asked, when that
// conversation is still open somewhere.
void run_rewind_job(App& app, const std::string& conversation, std::function<std::string()> work,
                    std::function<void(LiveSession&, const std::string&)> apply) {
  RewindDialogState& state = app.hub.rewind;
  // Stays set until the job's message arrives; meanwhile `apply_rewind_dialog` takes no further
  // choice.
  state.busy = true;
  const bool started = spawn_app_job(app, [conversation, work = std::move(work), apply = std::move(apply),
                                           tx = app.message_tx, waker = app.waker]() mutable {
    std::string text = work();
    (void)tx.send([conversation, text = std::move(text), apply](App& a) {
      RewindDialogState& st = a.hub.rewind;
      st.busy = false;
      // The rewind saved checkpoints of its own: the index is read again.
      ++st.generation;
      st.loaded.reset();
      // The conversation is looked up by its id when the work is done, because it may have been
      // closed in the meantime. In that case the files remain rewound and the text is dropped.
      if (LiveSession* session = conversation_of_job(a.agent_panel, conversation)) apply(*session, text);
    });
    if (waker) waker->request_repaint();
  });
  if (!started) {
    state.busy = false;
    push_system_note(app.agent_panel, "Rewind failed: the app is shutting down.");
  }
}

// Gives `add_notice` the shape `run_rewind_job` expects, for the choices that only report a text.
void add_note(LiveSession& session, const std::string& text) { add_notice(session, text); }

}  // namespace

void apply_rewind_dialog(App& app) {
  LiveSession& s = app.agent_panel.session;
  RewindDialogState& state = app.hub.rewind;
  if (!s.rewind_dialog_open) {
    // What was read, or is being read, may be stale by the next opening.
    if (state.loaded || state.loading) {
      // Raising the generation makes a read that is still running discard its entries when it
      // arrives.
      ++state.generation;
      state.loaded.reset();
      state.entries.clear();
    }
    return;
  }
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  if (!root) {
    s.rewind_dialog_open = false;
    return;
  }
  const RewindPlace place{conversation_folder(s, *root), *root, s.mission_session_id, s.latest_checkpoint};
  // An empty `loaded` equals no key, so the first opening and the moment after a rewind both lead
  // here. The `loading` check keeps repeated calls from starting a read each.
  if (state.loaded != place_key(place)) {
    // The dialog is drawn once the index it lists is in.
    if (!state.loading) read_index(app, place);
    return;
  }
  const std::vector<RewindTarget> targets = rewind_targets(s);
  RewindOutputs out;
  if (app.pump_hooks.show_rewind_dialog)
    app.pump_hooks.show_rewind_dialog(app, s.running || state.busy, state.entries, targets, out);
  if (out.close) s.rewind_dialog_open = false;
  // Closing still works during a job, but any other choice made meanwhile is ignored.
  if (state.busy) return;

  const std::string& key = s.mission_session_id;
  // At most one choice is acted on per call, in this order.
  if (out.restore_one) {
    run_rewind_job(
        app, key, [place, seq = *out.restore_one] { return restore_one_checkpoint(place, seq); }, add_note);
  } else if (out.rewind_files_from) {
    run_rewind_job(
        app, key, [place, from = *out.rewind_files_from] { return rewind_files_from(place, from); },
        add_note);
  } else if (out.rewind_turn && out.rewind_turn->rewindable()) {
    run_rewind_job(
        app, key,
        [place, watermark = *out.rewind_turn->checkpoint_watermark] {
          return rewind_conversation_files(place, watermark);
        },
        [target = *out.rewind_turn](LiveSession& session, const std::string& files_text) {
          // The target is captured as a copy because `targets` is gone by the time the job's
          // message runs.
          cut_conversation(session, target, files_text);
        });
    // Closes at once rather than when the job ends; the outcome appears as a notice in the
    // conversation.
    s.rewind_dialog_open = false;
  }
}

}  // namespace mossvane
