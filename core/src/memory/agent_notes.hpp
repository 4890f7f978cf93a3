// The agent's working notes: "agent-notes.md" in the brain folder, a short
// markdown scratchpad the agent keeps with `NotesSet` and the next prompt
// injects. One writer (`set_agent_notes`) and one reader for every caller:
// the notes tool, the prompt builder and the restart hand-off.
//
// Threads: any worker thread. The writer holds the brain write lock from
// before the folder check to after the write.
// Failures: the writer returns the lock's, the folder's or the write's
// error (the previous notes stay in place); the reader never fails.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mossvane {

inline constexpr std::size_t kAgentNotesMaxBytes = 4096;
inline constexpr std::string_view kAgentNotesTruncated = "\u2026(notes truncated)";

std::filesystem::path agent_notes_path(const std::filesystem::path& root);

// The working notes; empty when the file is missing or unreadable.
std::string read_working_notes(const std::filesystem::path& root);

// What the file holds for these notes: the trimmed notes, cut to the last
// character boundary at or before 4,096 bytes followed by a line feed and
// the truncation mark when longer. Empty for blank notes.
std::string agent_notes_content(std::string_view notes);

// Replaces the notes atomically; blank notes remove the file (a missing file
// is no error).
Status set_agent_notes(const std::filesystem::path& root, std::string_view notes);

}  // namespace mossvane
