// Embeddings through a provider account: the choice of account and model
// kept in "embedding-provider.json", the fingerprint that tells embeddings of
// different configurations apart, the one blocking "/embeddings" request,
// and the process-wide state recall keeps beside them (the cache of computed
// vectors and the "provider unreachable" flag) which a new choice resets.
//
// Threads: `request_embedding` and `embed_with_provider` block for up to the
// request's time-out (12 seconds): worker threads only. The file functions
// touch the disk (worker threads, or the interface thread for this one small
// file as the account form does). The cache and the flag are thread-safe.
//
// Failures: the request gives none on any failure, silently (recall then
// uses its built-in embedding); the choice's writer returns the error text.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kEmbeddingProviderFileName = "embedding-provider.json";

// Which account computes embeddings, and with which model.
struct EmbeddingProvider {
  std::string account_id;
  std::string model;
  bool operator==(const EmbeddingProvider&) const = default;
};

// "embedding-provider.json" in the configuration folder; none without one.
std::optional<std::filesystem::path> embedding_provider_path();
// The choice, or none when the file is missing or unreadable.
std::optional<EmbeddingProvider> load_embedding_provider();
// Writes the choice (the model trimmed) as the whole file, creating the
// folder first. "no config directory" without a configuration folder.
Status save_embedding_provider(const std::string& account_id, std::string_view model);

// What the account form's "Use for embeddings" does: save the choice, then
// clear the unreachable flag and empty the cache. The status line to show.
struct EmbeddingChoiceStatus {
  std::string text;
  bool is_error = false;
};
EmbeddingChoiceStatus use_for_embeddings(const std::string& account_id, std::string_view model);
// Whether the button is enabled for this field text.
bool can_use_for_embeddings(std::string_view model_field);
// "Stop using": delete the file (failures ignored), then empty the cache.
void stop_using_embeddings();
// The model when `account_id` is the chosen embedding account.
std::optional<std::string> active_embedding_model(std::string_view account_id);

// [2,"<account id>","<model>","<base URL>"|null], compact.
std::string embedding_fingerprint(const EmbeddingProvider& provider, const std::optional<std::string>& base_url);

// The numbers of a JSON array as floats, in order; other elements skipped.
std::vector<float> embedding_values(const Json& array);

inline constexpr std::chrono::milliseconds kEmbeddingRequestTimeout{12'000};

// POST {"model": model, "input": [text]} to `endpoint_url`; a key that is
// not blank is sent as a bearer token. The first embedding of the reply, or
// none on any failure.
std::optional<std::vector<float>> request_embedding(const std::string& endpoint_url, const std::string& model,
                                                    const std::string& api_key, const std::string& text,
                                                    std::chrono::milliseconds timeout = kEmbeddingRequestTimeout);

// The account side of recall's request: finds the provider's account, joins
// its base URL (trailing '/' removed) with "/embeddings", reads its key and
// runs `request_embedding` on a fresh thread, which it waits for (a thread
// that fails counts as none).
std::optional<std::vector<float>> embed_with_provider(const EmbeddingProvider& provider, const std::string& text,
                                                      std::chrono::milliseconds timeout = kEmbeddingRequestTimeout);

// Recall's process-wide cache of computed vectors (text key -> vector).
using EmbeddingCache = std::unordered_map<std::string, std::vector<float>>;
struct LockedEmbeddingCache {
  std::unique_lock<std::mutex> lock;
  EmbeddingCache& cache;
};
LockedEmbeddingCache lock_embedding_cache();
void clear_embedding_cache();

// Set by recall when the chosen provider failed (recall then uses the
// built-in embedding); cleared when a new provider is chosen.
std::atomic<bool>& embedding_provider_unreachable();

}  // namespace mossvane
