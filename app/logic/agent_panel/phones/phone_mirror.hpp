// The phone mirror of the agent panel: every frame in which a phone
// listens, `mirror_to_phones` publishes each piece of panel state that
// changed since it was last sent (permission mode, model, effort, open
// projects, conversations, prompt queue, working tree), and the whole state
// when a phone has just subscribed, asked for it, or the conversation in
// front or the workspace changed. The work board of phone_mirror_board
// follows. While nobody listens it only counts the listeners.
//
// The panel's other phone events (file index, run events, model lists,
// provider sign-in) are sent where they happen; the mirror adds only the
// snapshot and the change tracking. What needs the stores (the roster, the
// board, the campaigns' ship state) is read by jobs and published when
// they are done, after the frame's own events.
//
// Threads: the interface thread, inside the panel's pass. The event
// channel's lock is held only to count listeners and the hub's lock only to
// take the resync flag and look at waiting phone prompts. Nothing fails:
// an event nobody receives is dropped.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "git/status.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

struct PhoneMirrorEnv {
  std::optional<std::filesystem::path> root;
  // The window's xAI model text.
  std::string grok_model;
  // The window's latest git status of the workspace (none: not read yet).
  std::shared_ptr<const GitStatusSnapshot> git_status;
};

// The panel's effort state as phones read it; the signature is
// "key|supported|options" (options joined with ",").
struct PhoneEffortState {
  remote_event::ReasoningEffort event;
  std::string signature;
};
PhoneEffortState phone_effort_state(const AgentPanel& panel, std::string_view grok_model);

std::vector<remote_event::SessionEntry> phone_session_entries(const AgentPanel& panel);
remote_event::Queue phone_queue_state(const AgentPanel& panel);
remote_event::SourceControl phone_source_control(const GitStatusSnapshot& status);
// The conversation in front as the phone's history: operator prompts
// (without the harness's and without the "Phone:" marker), non-blank
// replies, finished tool calls and the restart notice.
remote_event::RemoteHistory phone_history(const LiveSession& session, const std::filesystem::path& root);
remote_event::Models phone_model_list(const AgentPanel& panel, std::string_view grok_model);

// The step of the panel's pass.
void mirror_to_phones(AgentPanel& panel, const PanelGui& gui, const PhoneMirrorEnv& env);

}  // namespace mossvane
