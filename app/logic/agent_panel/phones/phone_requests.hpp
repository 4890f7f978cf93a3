// The agent panel's share of what paired phones ask: every frame it takes
// the requests it handles out of the `RemoteHub` (each under the hub's short
// lock, in a fixed order) and acts on them with the lock released.
//
// First the panel's own state: the permission mode, the reasoning effort
// (one the active route does not offer is ignored), the board focus, the
// conversation in front, the prompt queue and its pause, the prompt
// drafts, the mission and campaign actions and a file preview. Then the
// requests that answer with data: stopping a background job, the progress,
// a saved draft, the MCP servers and secrets, and the model choice.
//
// Everything that waits on git, files, the brain or the secret store (the
// file preview, the draft and its images, the MCP set-up, the progress, the
// job kill, a run draft's staged documents) runs as a job, which publishes
// its reply to the phones when it is done. A draft a phone runs is queued
// at once; its staged folder is deleted only after the conversation whose
// queue holds it has been saved, so a crash in between loses nothing.
//
// Threads: the interface thread, inside the frame. Nothing fails visibly:
// requests that need a workspace are dropped without one, unknown ids
// change nothing, and refusals reach the phone in the reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

struct PhoneRequestsEnv {
  std::optional<std::filesystem::path> root;
  PanelGui gui;
  // The window's xAI model text; a phone choosing the xAI route sets it.
  // Null: the route is chosen and the text left alone.
  std::string* grok_model = nullptr;
  // After a phone stopped a background job: the job list goes to the
  // phones again (the mirror's list and its memory of what was sent).
  std::function<void(AgentPanel&, const std::filesystem::path& root)> job_list_changed;
};

// The effort a phone's text selects on the provider's route; none when the
// text names no effort or the route does not offer it.
std::optional<ReasoningEffort> phone_effort_choice(SubscriptionProvider provider, std::string_view text);

// The first group: mode, effort, focus, switch, queue, pause, drafts,
// mission and campaign actions, launch test, file preview.
void take_phone_requests(AgentPanel& panel, const PhoneRequestsEnv& env);
// The second group: background job kill, progress, draft, MCP hub, MCP
// secret, MCP server, model choice.
void serve_phone_requests(AgentPanel& panel, const PhoneRequestsEnv& env);

// Both groups, then the staged folders of run drafts whose prompt is saved.
void run_phone_requests(AgentPanel& panel, const PhoneRequestsEnv& env);

}  // namespace mossvane
