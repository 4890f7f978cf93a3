// Restoring the files of a conversation rewind, after checkpointing what
// they hold now so the rewind can be undone.
//
// Threads: worker threads only (it touches the disk).
// Failures: an error whose text is the system's error text of the folder
// creation or write that failed, or the refusal of a path that would leave
// the workspace.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base/result.hpp"

namespace mossvane {

// Path relative to the workspace root → the full text the file must get,
// applied in ascending byte order of the paths.
using RewindFileSet = std::map<std::string, std::string>;

// Saves one text as the next checkpoint of a session (the root whose
// ".mossvane/" holds checkpoints, session id, workspace-relative path,
// text); the file tools' checkpoint store.
using CheckpointSaver = std::function<Result<std::uint64_t>(
    const std::filesystem::path& state_root, const std::string& session_id, const std::string& relative_path,
    const std::string& text)>;

// Restores the files of a rewind. Every path must be relative, without ".."
// components, and stay inside the canonical workspace root (links
// included); otherwise nothing is read or written and the refusal is
// returned. Then the current text of each existing, readable file is
// checkpointed under `state_root` (outcomes ignored), and each file is
// written whole in order, creating missing folders. The first failure stops
// the restore; files written before it stay written. `state_root` is the
// brain root for a mission's worktree, where `Restore` looks for them.
// Each saved checkpoint raises `counter` (the conversation's newest
// checkpoint number) when one is given.
Status restore_rewind_files(const std::filesystem::path& workspace_root,
                            const std::filesystem::path& state_root, const std::string& session_id,
                            const RewindFileSet& files, const CheckpointSaver& save_checkpoint,
                            std::atomic<std::uint64_t>* counter = nullptr);

}  // namespace mossvane
