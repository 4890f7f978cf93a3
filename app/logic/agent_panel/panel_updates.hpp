// The panel's own file jobs: work that reads files or decodes images runs on
// the agent runtime and hands back an update, which the next drain applies
// on the interface thread. Updates find their conversation again by its key
// (`mission_session_id`), since conversations move between the foreground,
// the background and parked projects while a job runs.
//
// Threads: `post_panel_job`, `drain_panel_updates` and the look-ups on the
// interface thread; the work on a worker. Nothing fails: a job the
// runtime refuses (the program is ending) is dropped.
#pragma once

#include <functional>
#include <source_location>
#include <string_view>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// Runs `work` on the runtime and queues the update it returns, with a
// repaint asked for in the caller's name (so the window's wake causes say
// which view's job woke it); false when the job could not start.
bool post_panel_job(AgentPanel& panel, const PanelGui& gui, std::function<PanelUpdate()> work,
                    std::source_location where = std::source_location::current());

// What a job that reads again something already shown hands back: the
// update, and whether applying it changes what is drawn.
struct PanelRefresh {
  PanelUpdate update;
  bool changes_view = true;
};
// As `post_panel_job`, for such a re-read: an update that changes nothing
// is queued without asking for a frame, and the next frame drawn for
// another reason applies it. A view re-read on a timer while something
// else keeps the window drawing (a terminal that prints) would otherwise
// buy a frame of its own for every read.
bool post_panel_refresh(AgentPanel& panel, const PanelGui& gui, std::function<PanelRefresh()> work,
                        std::source_location where = std::source_location::current());

// Applies the updates that arrived; true when any did.
bool drain_panel_updates(AgentPanel& panel, const PanelGui& gui);

// The open conversation with that key, wherever it sits; null when none
// (an empty key matches nothing).
LiveSession* find_conversation(AgentPanel& panel, std::string_view key);
// The conversation a job's update goes to: the foreground one when the job
// was given no key, else the one `find_conversation` finds.
LiveSession* conversation_of_job(AgentPanel& panel, std::string_view key);
// Runs `op` with the open conversation of that key in `panel.session`
// (swapped in and back when it is not in front); false when none is open.
bool with_conversation(AgentPanel& panel, std::string_view key, const std::function<void()>& op);

}  // namespace mossvane
