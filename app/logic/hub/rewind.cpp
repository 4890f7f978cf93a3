/*
 * Undoes what a session's turns did to files and to the chat, by putting saved checkpoint copies
 * back and cutting the conversation short. apply_rewind_dialog drives it: while the dialog is open
 * it reads the checkpoint index and the turns that can be rewound to, hands both to the hook, then
 * carries out what the hook left in its outputs. Rewinding files and rewinding a conversation
 * share rewind_files and differ in the sequence number they start from. Outcomes, failures
 * included, become text that is shown in the session.
 */
#include "hub/rewind.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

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
  const fs::path p(text);
  if (!p.is_absolute()) return text;
  // Purely textual, with no disk access and no links resolved. With workspace "/w", "/w/a/b.txt"
  // becomes "a/b.txt", while "/x" becomes "../x" and is returned unchanged. The empty check must
  // come first, since an empty path has no first element to read.
  const fs::path rel = p.lexically_relative(workspace);
  if (rel.empty() || *rel.begin() == "..") return text;
  return rel.generic_string();
}

// What a file rewind did: the number of files written, or the error.
struct FileRewind {
  std::size_t files = 0;
  std::optional<std::string> error;  // "no checkpoints ..." when none was selected
  // `error` stays empty in this case, so callers test this flag first. Otherwise the result would
  // read as a success with zero files.
  bool none_selected = false;
  bool pruned = false;  // checkpoints below the oldest kept one are gone
};

// Rolls back every file whose first checkpoint at or after `from` exists,
// to that checkpoint's saved copy. Copies are all read before writing.
FileRewind rewind_files(const RewindPlace& place, std::uint64_t from, LiveSession& session) {
  FileRewind out;
  const std::vector<CheckpointEntry> index = read_checkpoint_index(place.state_root, place.session_key);
  // 0 means that no entry has been seen yet. Sequence numbers 7, 5, 9 give 5, so a rewind from 3
  // is marked as pruned and one from 5 is not.
  std::uint64_t lowest = 0;
  for (const CheckpointEntry& e : index) lowest = lowest == 0 ? e.seq : std::min(lowest, e.seq);
  out.pruned = lowest != 0 && from < lowest;

  std::vector<const CheckpointEntry*> kept;
  std::set<std::string> seen;
  for (const CheckpointEntry& e : index) {
    if (e.seq < from) continue;
    const std::string rel = relative_path_text(place.workspace, e.path);
    // Only the first entry met for a file counts, so the index has to list older checkpoints
    // first. With 4:a, 5:b, 6:a and a start at 4, entries 4 and 5 are kept; 6 holds a later state
    // of a. The pointers stay valid because `index` is not changed.
    if (seen.insert(rel).second) kept.push_back(&e);
  }
  if (kept.empty()) {
    out.none_selected = true;
    return out;
  }
  RewindFileSet files;
  for (const CheckpointEntry* e : kept) {
    Result<std::string> bytes = read_checkpoint_blob(place.state_root, place.session_key, *e);
    // One unreadable copy ends the rewind while the workspace is still untouched.
    if (!bytes) {
      out.error = bytes.error().text();
      return out;
    }
    files.emplace(relative_path_text(place.workspace, e->path), std::move(*bytes));
  }
  const CheckpointSaver saver = [](const fs::path& root, const std::string& key, const std::string& path,
                                   const std::string& text) {
    return save_checkpoint(root, key, path, text);
  };
  if (Status written = restore_rewind_files(place.workspace, place.state_root, place.session_key, files,
                                            saver, session.latest_checkpoint.get());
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
  // Walks from the newest item to the oldest. The test comes before the decrement, so an empty
  // transcript ends at once and the unsigned index is never used after wrapping.
  for (std::size_t i = session.transcript.size(); i-- > 0 && out.size() < kMaxRewindTargets;) {
    const TranscriptItem& item = session.transcript[i];
    // Both watermarks are dereferenced below, so a user turn lacking either cannot be offered.
    if (item.role != TurnRole::User || !item.checkpoint_watermark || !item.history_watermark) continue;
    out.push_back(RewindTarget{i, *item.checkpoint_watermark, *item.history_watermark,
                               item.history_generation, codetext::collapse_whitespace(item.text)});
  }
  return out;
}

std::string restore_one_checkpoint(const RewindPlace& place, std::uint64_t seq, LiveSession& session) {
  Result<std::string> restored = restore_checkpoint(place.workspace, place.state_root, place.session_key, seq,
                                                    session.latest_checkpoint.get());
  return restored ? *restored : "Restore failed: " + restored.error().text();
}

std::string rewind_files_from(const RewindPlace& place, std::uint64_t from, LiveSession& session) {
  const FileRewind r = rewind_files(place, from, session);
  if (r.none_selected) return fmt::format("Rewind failed: no checkpoints at or after #{}", from);
  if (r.error) return "Rewind failed: " + *r.error;
  std::string text = fmt::format("Rewound {} to before checkpoint #{}.", plural_files(r.files), from);
  if (r.pruned) text += pruned_sentence(place);
  return text;
}

void rewind_conversation(const RewindPlace& place, const RewindTarget& target, LiveSession& session) {
  const std::uint64_t w = target.checkpoint_watermark;
  // The watermark is the last checkpoint before the turn, so the undo starts one later: 12 means
  // copies from 13 on.
  const FileRewind r = rewind_files(place, w + 1, session);
  std::string file_text;
  // Neither this nor an error stops the cut below, so a turn that changed no files can still be
  // removed.
  if (r.none_selected) {
    file_text = fmt::format("File rewind failed: no checkpoints after #{}", w);
  } else if (r.error) {
    file_text = "File rewind failed: " + *r.error;
  } else {
    file_text = fmt::format("Rewound {} to conversation checkpoint #{}.", plural_files(r.files), w);
    if (r.pruned) file_text += pruned_sentence(place);
  }

  if (target.index < session.transcript.size()) {
    session.transcript.erase(session.transcript.begin() + static_cast<std::ptrdiff_t>(target.index),
                             session.transcript.end());
  }
  const bool history_valid = target.history_generation == session.history_generation;
  // The watermark counts messages, so it fits only a history of the same generation. The size
  // check keeps resize from growing the list with empty messages.
  if (history_valid && target.history_watermark < session.api_messages.size()) {
    session.api_messages.resize(target.history_watermark);
  }
  std::string note =
      fmt::format("Conversation rewound to before: \"{}\". {} Removed that user turn and later chat turns.",
                  target.prompt, file_text);
  if (!history_valid) {
    note +=
        " The model history was reshaped since that turn (older turns archived or compacted), so it could "
        "not be cut: the model may still see the removed turns.";
  }
  // Added after the cut, which would otherwise have removed the notice too.
  add_notice(session, std::move(note));
  session.dirty = true;
}

void apply_rewind_dialog(App& app) {
  LiveSession& s = app.agent_panel.session;
  if (!s.rewind_dialog_open) return;
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  if (!root) {
    s.rewind_dialog_open = false;
    return;
  }
  const RewindPlace place{conversation_folder(s, *root), *root, s.mission_session_id};
  const std::vector<CheckpointEntry> entries = read_checkpoint_index(place.state_root, place.session_key);
  const std::vector<RewindTarget> targets = rewind_targets(s);
  // Without a hook the outputs keep their defaults.
  RewindOutputs out;
  if (app.hub.hooks.show_rewind_dialog)
    app.hub.hooks.show_rewind_dialog(app, s.running, entries, targets, out);

  if (out.restore_one) push_system_note(app.agent_panel, restore_one_checkpoint(place, *out.restore_one, s));
  if (out.rewind_files_from) {
    push_system_note(app.agent_panel, rewind_files_from(place, *out.rewind_files_from, s));
  }
  if (out.rewind_turn) {
    rewind_conversation(place, *out.rewind_turn, s);
    // Rewinding a turn closes the dialog by itself; the two file actions leave that to the hook.
    out.close = true;
  }
  if (out.close) s.rewind_dialog_open = false;
}

}  // namespace mossvane
