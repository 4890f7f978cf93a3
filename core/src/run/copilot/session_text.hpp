// The texts of a Copilot session run: the system message with its note,
// the one prompt composed from the recent conversation, and the
// translation of the agent's session events into the run events the agent
// run loop would send.
//
// Threads: any; pure functions apart from what they send through the sink
// they are given. Failures: none; unexpected event shapes fall back to the
// documented defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "providers/api_message.hpp"
#include "run/run_services.hpp"

namespace mossvane {

// Appended to every system message of a Copilot session.
inline constexpr std::string_view kCopilotNote =
    "You are on GitHub Copilot's SDK. Mossvane planning tools (PlanningModelCatalog, CampaignDraft, "
    "CampaignPlan) are not available here \xE2\x80\x94 the SDK has no Mossvane tool bridge. Do not invent "
    "model routes or claim campaign-planning parity. Use a Mossvane-hosted Grok, Codex, or account run for "
    "those tools, or omit model_route so a Mossvane-hosted planner inherits the operator default.";

// How many of the latest messages the composed prompt repeats.
inline constexpr std::size_t kCopilotContextMessages = 12;

// The system prompt, an empty line and the note; the note alone when the
// prompt is blank.
std::string copilot_system_message(std::string_view system_prompt);

// The single prompt of a session: the last 12 messages of the history as
// context, a note about dropped images, the attached files (already
// rendered), then the prompt.
std::string copilot_prompt_text(const std::vector<ApiMessage>& history, std::string_view prompt,
                                std::string_view attached_files_context, std::size_t image_count);

// `ModelSelected` with the data's non-empty "model" text, when it has one.
void emit_copilot_model(const Json& data, RunEventSink& sink);

// Sends the run events of one session event; `text_buffer` collects the
// assistant text sent so far.
void translate_copilot_event(std::string_view type, const Json& data, RunEventSink& sink,
                             std::string& text_buffer);

// The conversation handed back at the end: the history without System
// messages, the prompt, and the assistant text (absent when empty).
std::vector<ApiMessage> copilot_hand_back(const std::vector<ApiMessage>& history, std::string_view prompt,
                                          const std::string& text_buffer);

}  // namespace mossvane
