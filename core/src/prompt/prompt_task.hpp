// The prompt build task a run start hands to a blocking worker before the
// first model request: it links the chat session to a mission (keeping the
// claimed one, or pausing it and opening a new one when the operator has
// changed topic) and announces that mission to the panel, warms the recall
// index on its own thread meanwhile, records the linked mission as the task
// of the run's performance capture, and composes the system prompt. Every
// phase runs under a perf span ("prompt.build", "prompt.mission",
// "prompt.system", and the composition's own spans).
//
// Threads: one blocking worker thread per call; never the interface thread.
// Failures: only a warm-up thread that cannot be started fails the task
// (the run start then reports "Failed to prepare workspace context:
// <error>"); mission linkage errors are not reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "prompt/system_prompt.hpp"
#include "remote/event_sink.hpp"

namespace mossvane::prompt {

inline constexpr float kTopicChangeSimilarity = 0.3f;
inline constexpr std::size_t kTopicChangeMinWords = 5;
inline constexpr std::string_view kTopicChangeNote = "Paused \u2014 operator changed topic";
inline constexpr std::string_view kPlanModeDraftMarker = "[plan-mode draft]";
inline constexpr std::string_view kAutomaticWakeupMarker = "[automatic wakeup]";

struct PromptBuildRequest {
  std::filesystem::path workspace_root;
  std::string prompt;
  std::string session_id;  // empty: no mission linkage
  std::string claim_agent_id;
  std::string claim_agent_name;
  std::vector<std::filesystem::path> known_projects;
  std::optional<Agent> agent;
  std::shared_ptr<RunEventSink> event_sink;  // may be null
  bool plan_mode = false;
  bool memory_review = false;
  bool team_run = false;
  bool ci_auto_fix = false;
  bool full_access = false;
  bool agent_handles_campaigns = false;
  bool agent_publishes_team_memory = false;
  SandboxMode sandbox_mode = SandboxMode::Advisory;
  // The operator's project whose brain holds missions, roster and notes;
  // empty: `workspace_root`.
  std::filesystem::path brain_root;
  // The run whose performance capture gets the linked mission as its task.
  std::uint64_t run_id = 0;
};

struct PromptBuildServices {
  PromptServices prompt;
  // The similarity of a mission's "<name> <description>" and the prompt;
  // none when it could not be computed (mission missing, no embedding).
  // Null: the brain's embeddings.
  std::function<std::optional<float>(const std::filesystem::path& root, std::string_view mission_id,
                                     std::string_view prompt)>
      mission_similarity;
};

struct PromptBuildResult {
  BuiltPrompt built;
  // The mission the session works on after linkage; none without linkage.
  std::optional<std::string> linked_mission_id;
};

// Runs the whole task on the calling thread (a blocking worker).
Result<PromptBuildResult> build_prompt_task(PromptBuildRequest request,
                                            const PromptBuildServices& services = {});

// The 24 replies that never move a mission ("ok", "thanks", ...).
bool is_small_talk(std::string_view lower_trimmed_prompt);

// Whether the prompt leaves the mission it was sent in: not a wake-up, not
// a hand-over or resume text, at least 5 words, and a similarity that was
// computed and lies below 0.3.
bool operator_changed_topic(std::string_view prompt, std::optional<float> similarity);

// The default similarity: none when the mission is missing or no usable
// embedding came back.
std::optional<float> embedding_mission_similarity(const std::filesystem::path& root,
                                                  std::string_view mission_id, std::string_view prompt);

}  // namespace mossvane::prompt
