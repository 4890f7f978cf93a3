// The rewind dialog's body ("checkpoints_modal"): the conversation's newest
// prompts, each with "Rewind conversation here" (disabled for turns from
// before watermarks were kept, and for all while the session runs), then
// the checkpoint list, newest first, with Restore and Rewind here, and
// Close. It only writes the operator's choice into `out`; the event pump
// carries it out.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <vector>

#include "hub/hub_state.hpp"

namespace mossvane {

// The modal with its body (opened while the pump calls it).
void show_rewind_modal(bool running, const std::vector<CheckpointEntry>& entries,
                       const std::vector<RewindTarget>& targets, RewindOutputs& out);
void show_rewind_dialog(bool running, const std::vector<CheckpointEntry>& entries,
                        const std::vector<RewindTarget>& targets, RewindOutputs& out);
void show_rewind_turn_list(bool enabled, const std::vector<RewindTarget>& targets, RewindOutputs& out);
void show_rewind_turn_row(const RewindTarget& target, RewindOutputs& out);
void show_checkpoint_list(const std::vector<CheckpointEntry>& entries, RewindOutputs& out);
void show_checkpoint_row(const CheckpointEntry& entry, RewindOutputs& out);

}  // namespace mossvane
