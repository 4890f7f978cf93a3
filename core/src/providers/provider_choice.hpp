// The operator's subscription choice kept across restarts: four one-line
// files in the per-user configuration folder ("active-provider.txt",
// "codex-model.txt", "copilot-model.txt", "reasoning-effort.txt"), each
// holding exactly its value with no line ending. Loading is lenient (a
// missing, unreadable or odd file gives that row's default); saves drop
// their errors (the in-memory choice stays as set, the last writer wins).
//
// Threads: small synchronous file access; any thread. Failures: none are
// reported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/model_catalog.hpp"
#include "providers/model_routes.hpp"
#include "store/paths.hpp"

namespace mossvane {

inline constexpr std::string_view kDefaultCodexModel = "gpt-5.6-terra";
inline constexpr std::string_view kDefaultCopilotModel = "gpt-5.4";

std::optional<std::filesystem::path> codex_model_path(const PathEnvironment& env = process_environment());
std::optional<std::filesystem::path> copilot_model_path(const PathEnvironment& env = process_environment());
std::optional<std::filesystem::path> active_provider_path(const PathEnvironment& env = process_environment());
std::optional<std::filesystem::path> reasoning_effort_path(
    const PathEnvironment& env = process_environment());

void save_codex_model(std::string_view model, const PathEnvironment& env = process_environment());
void save_copilot_model(std::string_view model, const PathEnvironment& env = process_environment());
void save_active_provider(SubscriptionProvider provider, const PathEnvironment& env = process_environment());
void save_reasoning_effort(ReasoningEffort effort, const PathEnvironment& env = process_environment());

// The menu label of an effort: "Auto", "None", "Minimal", "Light", "Medium",
// "High", "Extra High", "Ultra".
std::string_view effort_label(ReasoningEffort effort);

// The loaded choice.
struct ProviderChoice {
  SubscriptionProvider active_provider = SubscriptionProvider::Grok;
  std::string codex_model = std::string(kDefaultCodexModel);
  std::string copilot_model = std::string(kDefaultCopilotModel);
  ReasoningEffort reasoning_effort = ReasoningEffort::Auto;
};

// Reads the four files: exactly "codex" / "copilot" (trimmed, case matters)
// select those, anything else Grok; a blank ChatGPT model or "gpt-5.6" (any
// case) gives "gpt-5.6-terra"; a blank Copilot model "gpt-5.4"; an effort
// that does not parse Auto.
ProviderChoice load_provider_choice(const PathEnvironment& env = process_environment());

}  // namespace mossvane
