// `Verify`: the agent's tool for a mission's verification gate. Run mode
// runs verification commands now and reports PASS or FAIL for each; register
// mode stores a command as the mission's gate without running it. A command
// given together with a mission that can be resolved always replaces that
// mission's registered command, in both modes, before anything runs.
//
// Commands run through `run_verification_command` (tools/product/
// verification.hpp), the same run `MissionComplete` makes. The registered
// gate of a mission is read by `mission_verify_commands`
// (brain/mission_checks.hpp).
//
// Threads: a blocking worker thread (commands run for up to ten minutes
// each; the run's cancel flag stops them). The brain write lock is held
// only around the read-modify-write of the mission, never while a command
// runs. Failures: argument, lock and store errors are failed results; a
// command that fails, times out or is cancelled is a FAIL inside the answer.
#pragma once

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

class ToolRegistry;

// The `Verify` tool body.
ToolResult verify_tool(const Json& arguments, const ToolContext& context);

void register_verify_tool_body(ToolRegistry& registry);

}  // namespace mossvane
