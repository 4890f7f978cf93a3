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
#include <string_view>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// Runs `work` on the runtime and queues the update it returns, with a
// repaint; false when the job could not start.
bool post_panel_job(AgentPanel& panel, const PanelGui& gui, std::function<PanelUpdate()> work);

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
