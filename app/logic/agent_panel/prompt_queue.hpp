// Prompts and the runs they start: the operator's prompt (admitted, or
// queued with a note when its lane is busy; the roster ranked once per
// conversation for the agent to talk to; held for the operator's pick when
// picking by hand), the conversation's queue and steering, Stop, and the
// work that starts without the operator: armed kickoffs of background and
// parked conversations and the wake-up of a conversation whose background
// jobs ended while it was idle (keyed by its `mission_session_id`).
//
// Every operation acts on `panel.session`; the drain swaps other
// conversations in first.
//
// Threads: the interface thread. Prompts are ranked against the panel's
// kept roster copy (one sent before the first copy is back waits for it in
// the conversation's `roster_held`, and nothing else of the conversation
// starts before it) and the rewind watermark comes from the conversation's
// checkpoint counter, so no file is read here; runs start on the agent
// runtime. Nothing fails:
// deferrals become notes and traffic notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// The text a queued prompt is steered with: its prompt (else its display
// text), trimmed, with a note on images that stay behind; none when empty.
std::optional<std::string> queued_prompt_text(const QueuedPrompt& prompt);

// Whether the conversation can start its next queued prompt now (never
// while prompts sent before it wait for the roster).
bool can_start_queued_prompt(const LiveSession& session);
inline bool can_start_next_queued(const LiveSession& session) { return can_start_queued_prompt(session); }

// The transcript entry of an operator prompt, recording the history length
// and the conversation's latest checkpoint (its in-memory counter) for
// rewinding.
TranscriptItem new_user_turn(const AgentPanel& panel, const std::filesystem::path& root,
                             std::string display_text, std::vector<DraftImage> images,
                             std::vector<DocumentRecord> documents);

// Gives the user entry a launch added the rewind watermarks `user` took
// before the launch (moved to the start when the launch began the model
// history afresh).
void stamp_rewind_watermarks(const LiveSession& s, TranscriptItem& launched, const TranscriptItem& user);

// Documents without text take the contents of the file context with their
// path.
std::vector<DocumentRecord> fill_document_texts(std::vector<DocumentRecord> documents,
                                                const std::vector<FileContext>& file_contexts);

// Starts a run of `panel.session` through the core's launch (the panel's
// route choice, runtime and phone handles). A run on the Copilot route
// first waits, marked running, for the MCP trust question of
// `panel.mcp_trust` (`release_held_copilot_launches` starts it).
void launch_panel_run(AgentPanel& panel, const std::filesystem::path& project_root,
                      const std::filesystem::path& working_folder, std::string display_text,
                      std::string prompt, const std::string& model_id, PermissionMode mode,
                      std::vector<FileContext> file_contexts, std::vector<DraftImage> images,
                      std::vector<DocumentRecord> documents, std::optional<Agent> agent,
                      bool plan_request = false);

// Asks the MCP trust question for the oldest held Copilot-route launch.
void start_copilot_trust_check(AgentPanel& panel);
// Once the operator answered (or nothing needed asking), starts the oldest
// held launch in its conversation (one stopped meanwhile gets a note
// instead) and asks for the next; true when one left the hold.
bool release_held_copilot_launches(AgentPanel& panel, const PanelGui& gui);

void run_operator_prompt(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui,
                         std::string display_text, std::string prompt_text, const std::string& model_id,
                         PermissionMode mode, std::vector<FileContext> file_contexts,
                         std::vector<DraftImage> images, std::vector<DocumentRecord> documents);

// Starts the held operator prompt of `pending_dispatch` with the agent the
// operator confirmed (none: no roster agent); false when nothing is held.
bool confirm_pending_dispatch(AgentPanel& panel, const PanelGui& gui, std::optional<Agent> agent);

void submit_or_queue_prompt(AgentPanel& panel, std::string display_text, std::string prompt_text);
bool start_next_queued_prompt(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui,
                              const std::string& model_id, PermissionMode mode);
// Starts, in order, the prompts `panel.session` held for the first copy of
// their workspace's roster once that copy is kept (those after the first
// that starts lead the queue); true when they left the hold.
bool start_roster_held_prompts(AgentPanel& panel, const PanelGui& gui);
bool steer_next_queued_prompt(AgentPanel& panel);
void stop_running_agents(AgentPanel& panel);
void start_deferred_runs(AgentPanel& panel, const PanelGui& gui, bool parked);

// How long a kickoff waits for the files it mentions to be read.
inline constexpr double kKickoffFileReadSeconds = 10.0;
// Whether the pending kickoff's mentioned files are read; starts the
// reading job the first time it is asked for a kickoff that mentions any.
// A read that has not reported within `kKickoffFileReadSeconds` is given
// up: the kickoff is ready without the files' text, and its start notes
// in the transcript which files it went without.
bool kickoff_contexts_ready(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui);
// The pending kickoff of the foreground conversation, when admission lets
// it start (the panel view's kickoff path); true when it started.
// A wake-up kickoff (`auto_kickoff`) shows as a note, an operator's as its
// prompt; the kickoff's images (`kickoff_images`) go with it and so do the
// files its prompt mentions. `model_id` empty: the panel's current model.
bool start_pending_kickoff(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui,
                           const std::string& model_id = {});
// Turns the entry a launch added at `before` (the operator's prompt) into a
// note, or puts a note there when the launch added none.
void show_launch_as_note(LiveSession& session, std::size_t before, const std::string& display,
                         const std::vector<DraftImage>& images);

}  // namespace mossvane
