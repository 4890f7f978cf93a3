// What a conversation carries across the application's restart into a
// rebuild: its running tool calls marked interrupted, the restart note, and
// the prompt that lets a conversation holding a mission claim continue it
// in the new window. Also the exchange of the foreground conversation with
// a background one, which the restart close-out walks the list with.
//
// Interface thread. `queue_restart_continuation` reads the workspace's
// quest store (a missing or unreadable store counts as no claim); nothing
// here fails.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

inline constexpr std::string_view kRestartNote =
    "Mossvane restarted \xE2\x80\x94 same conversation. The previous window closed after a rebuild.";
inline constexpr std::string_view kInterruptedText = "Interrupted \xE2\x80\x94 Mossvane restarted.";
inline constexpr std::string_view kContinueAfterRestartLabel = "Continue after restart";
inline constexpr std::string_view kContinueAfterRestartText =
    "The desktop just relaunched. Keep working the claimed mission Next action until it is complete. Do not "
    "recap or re-verify pre-restart work. Treat any operator text as extra context, not a new task.";

// Every tool call still running becomes a failed call; one without output
// shows the interrupted text. Other items are left as they are. True when
// any item changed.
bool mark_interrupted_tool_items(Transcript& items);

// The run-status text of a run the window never saw end (it was killed or
// closed mid-run): the transcript and the saved file say so.
inline constexpr std::string_view kInterruptedRunStatus =
    "interrupted \xC2\xB7 Mossvane closed before this run ended";

// A conversation read back whose last prompt has no run ending after it:
// its running tool calls are marked interrupted and an interrupted run
// status closes the run. True when it added one.
bool close_interrupted_run(Transcript& items);

// Puts the continuation prompt at the front of the conversation's queue and
// un-pauses the queue, when the conversation holds a live mission claim in
// `root` and no queued prompt is labelled "Continue after restart" yet.
// True when it queued one.
bool queue_restart_continuation(LiveSession& conversation, const std::filesystem::path& root);

// Exchanges the foreground conversation with the background one at
// `index`: the in-front flags follow the exchange and the arriving
// conversation's unseen count is reset. An index past the list does
// nothing.
void swap_in_background_session(AgentPanel& panel, std::size_t index);

}  // namespace mossvane
