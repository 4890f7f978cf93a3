// The brain's maintenance model: the operator's choice of account and model
// for model-driven upkeep ("maintenance-provider.json", read only), the one
// blocking chat-completion call `maintenance_chat` (also used by the run
// loop to summarise older turns), and the two guards the model-driven passes
// apply before they change memories (`shares_source_terms`,
// `memory_unchanged`). Also the run loop's hand-offs to the capture passes
// (the sleep rewrite after a compaction, the post-run extraction; built in
// brain/sleep_rewrite.cpp) and the switch that turns them off.
//
// Threads: `maintenance_chat` blocks the calling thread for up to three
// attempts of up to 180 seconds each, unless its stop token is triggered,
// which ends it at once: worker threads only. The request runs on the
// calling thread; any number of calls may run at once. The guards are pure.
//
// Failures: nothing here reports an error text. A missing or unusable
// provider, an unknown account, a failed request or an unusable reply make
// `maintenance_chat` give none; callers then leave the memories as they are.
// The guards answer false when in doubt.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr const char* kMaintenanceProviderFileName = "maintenance-provider.json";
inline constexpr const char* kSleepMemoryEnvVar = "MOSSVANE_SLEEP_MEMORY";
// Per request; a maintenance prompt can take the model minutes.
inline constexpr std::chrono::milliseconds kMaintenanceChatTimeout{180'000};
inline constexpr int kMaintenanceChatAttempts = 3;
inline constexpr double kMaintenanceChatTemperature = 0.2;

// Which account and model run maintenance.
struct MaintenanceProvider {
  std::string account_id;
  std::string model;
  bool operator==(const MaintenanceProvider&) const = default;
};

// "maintenance-provider.json" in the configuration folder; none without one.
std::optional<std::filesystem::path> maintenance_provider_path();
// A JSON object with both fields, or an array of exactly two strings
// (account id, model); unknown keys ignored. None otherwise.
std::optional<MaintenanceProvider> parse_maintenance_provider(std::string_view text);
// The file read afresh; none when missing, unreadable or unfit.
std::optional<MaintenanceProvider> load_maintenance_provider();
// Whether the file names a provider (the account itself is not checked).
bool maintenance_provider_configured();

// {"model", "messages": [system, user], "temperature": 0.2, "stream": false}.
Json maintenance_chat_body(std::string_view model, std::string_view system_text, std::string_view user_text);

// One chat completion with the configured provider: POST to the account's
// base URL (trailing '/' removed) + "/chat/completions", a bearer key when
// the key is not blank (and then no redirect is followed), up to three
// attempts back to back. The first choice's message content, trimmed and
// not empty, or none. A triggered `stop` ends the call at once with none.
std::optional<std::string> maintenance_chat(std::string_view system_text, std::string_view user_text,
                                            std::stop_token stop = {});

// Whether a model's text is grounded in the texts it was given: at least 12
// bytes once trimmed, and sharing with the sources' recall tokens two tokens,
// or one of at least 6 bytes.
bool shares_source_terms(const std::vector<std::string>& sources, std::string_view candidate);

// Whether memory `id` is still exactly as it was shown to the model: present
// in both lists, still active and unpinned in `fresh`, and equal in every
// field (recall counters and stamps included).
bool memory_unchanged(const std::vector<MemoryRecord>& shown, const std::vector<MemoryRecord>& fresh,
                      std::string_view id);

// True exactly when MOSSVANE_SLEEP_MEMORY is "0".
bool sleep_memory_disabled();

// ---------------------------------------------------------------------------
// Capture passes the run loop hands work to, each on a one-shot thread of its
// own. They report what they changed as one line of text through the sink
// (the run loop wraps it in a notice event); nothing is sent when nothing
// changed.

using BrainNoticeSink = std::function<void(const std::string& text)>;

// After a compaction: the workspace root and the conversation as plain text
// (none when shorter than 40 characters).
void sleep_rewrite_and_report(const std::filesystem::path& root, std::optional<std::string> recent_context,
                              const BrainNoticeSink& sink);
// At the end of a run: the workspace root and the run's whole transcript.
void extract_run_memories(const std::filesystem::path& root, const std::string& transcript,
                          const BrainNoticeSink& sink);

// The run loop's names for the two passes.
inline void capture_compaction_memory(const std::filesystem::path& root,
                                      std::optional<std::string> transcript, const BrainNoticeSink& sink) {
  sleep_rewrite_and_report(root, std::move(transcript), sink);
}
inline void extract_run_knowledge(const std::filesystem::path& root, const std::string& transcript,
                                  const BrainNoticeSink& sink) {
  extract_run_memories(root, transcript, sink);
}

}  // namespace mossvane
