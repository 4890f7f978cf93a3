// Conversation rewind: while the rewind dialog of the foreground
// conversation is open, the event pump gathers its inputs (the checkpoint
// index and the newest user turns), shows it through its seam and carries
// out the choice: restore one checkpoint, roll every file back to before a
// checkpoint, or rewind the whole conversation to before a user turn
// (files, transcript and model history together).
//
// The model history is cut only when it has not been reshaped since the
// turn was recorded (its history generation still matches); otherwise the
// files and transcript are rewound and the note says the history could
// not be cut. A rewind below the oldest kept checkpoint says that older
// checkpoints were pruned instead of claiming a full rewind.
//
// Interface thread. File reads and writes are synchronous and bounded by
// the number of checkpointed files; saved copies are all read before any
// file is written. Every outcome becomes a note; nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hub/hub_state.hpp"
#include "run/live_session.hpp"

namespace mossvane {

inline constexpr std::size_t kMaxRewindTargets = 10;

// Where a conversation's files and checkpoints live.
struct RewindPlace {
  std::filesystem::path workspace;   // the folder its runs edit
  std::filesystem::path state_root;  // the folder whose .mossvane/ holds checkpoints
  std::string session_key;           // the conversation key of its checkpoints
};

// The newest user turns that carry both watermarks, newest first, at most
// ten.
std::vector<RewindTarget> rewind_targets(const LiveSession& session);

// "Restored {path} from checkpoint #{N}." or "Restore failed: {error}".
std::string restore_one_checkpoint(const RewindPlace& place, std::uint64_t seq, LiveSession& session);

// Rolls every file changed at or after checkpoint `from` back; the note.
std::string rewind_files_from(const RewindPlace& place, std::uint64_t from, LiveSession& session);

// Rewinds the conversation to before `target`: files, transcript and
// (when still valid) model history; marks it changed and appends the note.
void rewind_conversation(const RewindPlace& place, const RewindTarget& target, LiveSession& session);

// The pump's step: with no workspace the dialog closes; otherwise one
// frame of the dialog and its outputs.
void apply_rewind_dialog(App& app);

}  // namespace mossvane
