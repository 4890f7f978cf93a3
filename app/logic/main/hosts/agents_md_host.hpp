// "Agent: Generate AGENTS.md" in the host: the notices go to the foreground
// conversation, the scan and the write run as a job (`write_agents_md`),
// and the guide, made now or found, opens in the editor when the job's
// answer comes back.
//
// Interface thread only. Failures are notices.
#pragma once

#include "project_init/agents_md.hpp"

namespace mossvane {

struct App;

void generate_agents_md(App& app);
// The job's answer, in the logic pass.
void apply_agents_md_outcome(App& app, const AgentsMdOutcome& outcome);

}  // namespace mossvane
