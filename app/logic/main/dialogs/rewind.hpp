// Conversation rewind: while the rewind dialog of the foreground
// conversation is open, the event pump has its checkpoint index read on a
// job, shows the dialog through its seam (once the index is in) with the
// newest user turns, and carries out the choice: restore one checkpoint,
// roll every file back to before a checkpoint, or rewind the whole
// conversation to before a user turn (files, transcript and model history
// together).
//
// The files are read and written on a job of the app; the note, and for a
// whole rewind the cut of the transcript and history, are applied when its
// result comes back through the frame's queue, to the conversation that
// asked (wherever it is by then). While a rewind is on the disk the dialog
// is shown as busy and takes no second choice.
//
// The model history is cut only when it has not been reshaped since the
// turn was recorded (its history generation still matches); otherwise the
// files and transcript are rewound and the note says the history could
// not be cut. A rewind below the oldest kept checkpoint says that older
// checkpoints were pruned instead of claiming a full rewind. Saved copies
// are all read before any file is written. Every outcome becomes a note;
// nothing throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hub/hub_state.hpp"
#include "run/live_session.hpp"

namespace mossvane {

struct App;

inline constexpr std::size_t kMaxRewindTargets = 10;

// Where a conversation's files and checkpoints live, and its newest
// checkpoint number (advanced by the checkpoints a rewind saves).
struct RewindPlace {
  std::filesystem::path workspace;   // the folder its runs edit
  std::filesystem::path state_root;  // the folder whose .mossvane/ holds checkpoints
  std::string session_key;           // the conversation key of its checkpoints
  std::shared_ptr<std::atomic<std::uint64_t>> latest_checkpoint;
};

// The newest user turns, newest first, at most ten (those without both
// watermarks are offered but cannot be rewound).
std::vector<RewindTarget> rewind_targets(const LiveSession& session);

// Disk work, for a job thread:
// "Restored {path} from checkpoint #{N}." or "Restore failed: {error}".
std::string restore_one_checkpoint(const RewindPlace& place, std::uint64_t seq);
// Rolls every file changed at or after checkpoint `from` back; the note.
std::string rewind_files_from(const RewindPlace& place, std::uint64_t from);
// Rolls every file changed after checkpoint `watermark` back; the files'
// sentence of a conversation rewind's note, empty when the turn changed
// no file.
std::string rewind_conversation_files(const RewindPlace& place, std::uint64_t watermark);

// Whether the model history can still be cut at a turn's watermark: it
// can unless it was reshaped (archived, compacted, started afresh) after
// the turn was recorded, or the turn carries no watermark it can trust.
enum class HistoryCut { Cut, Reshaped, Unknown };
HistoryCut history_cut_of(const LiveSession& session, const RewindTarget& target);

// Interface thread: cuts the conversation to before `target` (transcript,
// and the model history when still valid), marks it changed and appends
// the note, `files_text` being what the file rewind said.
void cut_conversation(LiveSession& session, const RewindTarget& target, const std::string& files_text);

// The pump's step: with no workspace the dialog closes; otherwise one
// frame of the dialog, its index read and its choices handed to jobs.
void apply_rewind_dialog(App& app);

}  // namespace mossvane
