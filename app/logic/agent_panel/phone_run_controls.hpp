// The phone's way into the agent panel's conversations, kept in step every
// frame: a phone answer naming a question reaches the conversation that
// asked it (in front, in the background or in a parked workspace), and
// answers without an id, steering and cancel reach the run of the
// conversation in front, or nothing when it has no run.
//
// Interface thread only (the panel's conversations are its own); the hub is
// locked briefly for each update. Nothing fails; without a hub it does
// nothing.
#pragma once

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

void sync_phone_run_controls(AgentPanel& panel);

}  // namespace mossvane
