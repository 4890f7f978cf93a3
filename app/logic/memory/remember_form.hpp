// The Remember dialog's state and its save: the memory is written by a job
// (the brain write lock is never waited on by the interface thread); a
// failure shows in the dialog in the store's words with everything as
// typed, a success clears the text and tags, notes the timeline and
// reloads the Memory tab.
//
// Interface thread, except the save's job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "memory/memory_tab.hpp"

namespace mossvane {

// The dialog's kinds in the order of its list.
inline constexpr MemoryKind kRememberKinds[] = {
    MemoryKind::Fact,  MemoryKind::Lesson,       MemoryKind::Handoff,  MemoryKind::Warning,
    MemoryKind::Skill, MemoryKind::OpenQuestion, MemoryKind::Deferred, MemoryKind::Event};

// Save is offered only for a text that is not blank.
bool remember_can_save(const RememberForm& form);

// Starts the save (nothing without a workspace or while one runs).
void save_remember_form(MemoryTabState& state, const MemoryTabJobs& jobs,
                        const std::optional<std::filesystem::path>& workspace);

// Cancel: the dialog closes and keeps what was typed.
void cancel_remember_form(RememberForm& form);

}  // namespace mossvane
