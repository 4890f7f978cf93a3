// How the brain compares texts.
//
// Locally, with no model and no network: `recall_tokens` (the brain's one
// tokenizer), `embed_text_deterministic` (the "deterministic-384-v1" hashed
// vector), `vector_dot`, and the small helpers recall shares around them
// (`query_term_set`, `env_f32_or`, `recency_factor`, `preview_lines`). These
// are pure: the same text gives the same tokens and the same vector on every
// machine and in every run, so vectors stored at different times compare.
//
// Through a provider account: the choice of account and model kept in
// "embedding-provider.json", the fingerprint that tells embeddings of
// different configurations apart, the one blocking "/embeddings" request, the
// process-wide cache of provider vectors and the failure latch that stops
// provider calls after the first failure, and the batch embedding that is
// either all provider vectors or all deterministic ones.
//
// Threads: the local functions anywhere. `request_embedding`,
// `embed_with_provider`, `provider_embedding` and `embed_texts_with_fallback`
// block for up to the request's time-out (12 seconds) on the calling thread:
// worker threads only. The file functions touch the disk (worker threads, or
// the interface thread for this one small file as the account form does).
// The cache and the latch are thread-safe; the cache lock is never held
// across a request.
//
// Failures: none of the embedding calls reports an error text. A failed or
// unusable provider request gives none (single text) or the deterministic
// vectors (batch); the choice's writer returns the error text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// ---------------------------------------------------------------------------
// Local tokens and vectors

inline constexpr std::size_t kEmbeddingDims = 384;
inline constexpr const char* kDeterministicEmbeddingModel = "deterministic-384-v1";

// Feature weights of the deterministic embedding.
inline constexpr float kTokenFeatureWeight = 1.0f;
inline constexpr float kTrigramFeatureWeight = 0.45f;
inline constexpr float kPairFeatureWeight = 0.5f;
// At most this many adjacent token pairs are hashed.
inline constexpr std::size_t kMaxTokenPairs = 24;

// The 13 words recall never treats as terms.
bool is_recall_stop_word(std::string_view token);

// The distinct tokens of a text in order of first occurrence: maximal runs of
// ASCII letters and digits of the fully lower-cased text, at least 2 bytes,
// stop words dropped. Every other character separates tokens.
std::vector<std::string> recall_tokens(std::string_view text);

// Adds the feature's weight to dimension FNV-1a(feature) mod 384, negated
// when bit 40 of the hash is set.
void hash_feature_into(std::vector<float>& vector, std::string_view feature, float weight);

// 384 floats of unit length, or all zero for a text without tokens.
std::vector<float> embed_text_deterministic(std::string_view text);

// Sum of a[i]*b[i] in index order in single precision; 0 when the lengths
// differ.
float vector_dot(std::span<const float> a, std::span<const float> b);

// A set of terms that also remembers the order in which terms were first
// added: sums over a term set are taken in that order, so their float result
// does not depend on a hash table's layout.
class TermSet {
 public:
  TermSet() = default;
  // Keeps the first occurrence of each term.
  explicit TermSet(std::vector<std::string> terms);

  // False when the term is already present.
  bool insert(std::string term);
  bool contains(std::string_view term) const;
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // In order of first insertion.
  const std::vector<std::string>& terms() const { return order_; }
  std::vector<std::string>::const_iterator begin() const { return order_.begin(); }
  std::vector<std::string>::const_iterator end() const { return order_.end(); }

  // Set equality: the same terms, in any order.
  bool operator==(const TermSet& other) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::string> order_;
  std::unordered_set<std::string, Hash, std::equal_to<>> index_;
};

// The 13 stop words and every other word that only carries a question or a
// sentence ("do", "where", "should", "we", "use", ...); lower-cased words.
bool is_recall_function_word(std::string_view word);

// The term a token stands for: its English stem, a final doubled consonant
// undoubled ("tests", "testing" give "test"; "formatter", "formatted" give
// "format"). Tokens with a digit and tokens under 3 bytes stay as they are.
std::string recall_term(std::string_view token);

// The terms of `recall_tokens` of a text that are not function words, in
// order of first occurrence, with the longest token each stands for.
struct TermWord {
  std::string term;
  std::string word;
};
std::vector<TermWord> query_term_words(std::string_view text);

// The terms of `query_term_words` as a set; used for queries and documents
// alike so their terms always compare exactly.
TermSet query_term_set(std::string_view text);

// The variable's value, untrimmed, read as a decimal 32-bit float; the
// default when it is unset, not valid UTF-8 or not a number. Read anew on
// every call.
float env_f32_or(const char* name, float fallback);
// The same rule on a given value (none: unset).
float parse_f32_or(const std::optional<std::string>& value, float fallback);

// Half-life decay of a timestamp: `primary` is parsed as RFC 3339 and, when
// that fails, `secondary`; neither parsing gives 0. Otherwise
// min(1, 2^(-age_days / max(half_life_days, 1))) with the age in whole
// seconds (a time in the future counts as age 0).
float recency_factor(const std::string& primary, const std::string& secondary,
                     std::chrono::system_clock::time_point now, float half_life_days);

// The lines of a text worth showing beside a code-search hit, in order:
// trimmed, without empty lines and lines starting with "//" or "#". Lines
// end at "\n" (a "\r" before it is dropped). Views into `text`.
std::vector<std::string_view> preview_lines(std::string_view text);

// ---------------------------------------------------------------------------
// Provider embeddings

inline constexpr const char* kEmbeddingProviderFileName = "embedding-provider.json";

// Which account computes embeddings, and with which model.
struct EmbeddingProvider {
  std::string account_id;
  std::string model;
  bool operator==(const EmbeddingProvider&) const = default;
};

// "embedding-provider.json" in the configuration folder; none without one.
std::optional<std::filesystem::path> embedding_provider_path();
// The choice: a JSON object with both fields, or an array of exactly two
// strings (account id, model). None when the file is missing, unreadable,
// not JSON or lacks a field.
std::optional<EmbeddingProvider> load_embedding_provider();
// Reads a provider file's text by the same rules.
std::optional<EmbeddingProvider> parse_embedding_provider(std::string_view text);
// Writes the choice (the model trimmed) as the whole file, creating the
// folder first. "no config directory" without a configuration folder.
Status save_embedding_provider(const std::string& account_id, std::string_view model);

// What the account form's "Use for embeddings" does: save the choice, then
// clear the failure latch and empty the cache. The status line to show.
struct EmbeddingChoiceStatus {
  std::string text;
  bool is_error = false;
};
EmbeddingChoiceStatus use_for_embeddings(const std::string& account_id, std::string_view model);
// Whether the button is enabled for this field text.
bool can_use_for_embeddings(std::string_view model_field);
// "Stop using": delete the file (failures ignored), then empty the cache.
// The failure latch stays as it is.
void stop_using_embeddings();
// The model when `account_id` is the chosen embedding account.
std::optional<std::string> active_embedding_model(std::string_view account_id);

// [2,"<account id>","<model>","<base URL>"|null], compact.
std::string embedding_fingerprint(const EmbeddingProvider& provider,
                                  const std::optional<std::string>& base_url);
inline std::string provider_fingerprint_text(const EmbeddingProvider& provider,
                                             const std::optional<std::string>& base_url) {
  return embedding_fingerprint(provider, base_url);
}
// The fingerprint of the provider with its account's base URL as the
// account store says now (null for an unknown account or one without one).
std::string embedding_provider_fingerprint(const EmbeddingProvider& provider);

// The numbers of a JSON array as floats, in order; other elements skipped.
std::vector<float> embedding_values(const Json& array);

inline constexpr std::chrono::milliseconds kEmbeddingRequestTimeout{12'000};

// POST {"model": model, "input": [text]} to `endpoint_url`; a key that is
// not blank is sent as a bearer token, and then no redirect is followed (a
// key is never carried to another address). The first embedding of the
// reply, or none on any failure. No retry.
std::optional<std::vector<float>> request_embedding(
    const std::string& endpoint_url, const std::string& model, const std::string& api_key,
    const std::string& text, std::chrono::milliseconds timeout = kEmbeddingRequestTimeout);

// The account side of one provider request: finds the provider's account,
// joins its base URL (trailing '/' removed) with "/embeddings", reads its key
// and runs `request_embedding` on the calling thread (a worker thread; a
// thread of its own would only add a start that can fail). Anything thrown
// counts as none.
std::optional<std::vector<float>> embed_with_provider(
    const EmbeddingProvider& provider, const std::string& text,
    std::chrono::milliseconds timeout = kEmbeddingRequestTimeout);
// The same request, made only while the account's fingerprint still equals
// `expected_fingerprint` (none without a request otherwise).
std::optional<std::vector<float>> embed_with_provider_checked(
    const EmbeddingProvider& provider, const std::string& expected_fingerprint, const std::string& text,
    std::chrono::milliseconds timeout = kEmbeddingRequestTimeout);

// Scales to Euclidean length 1 (sum of squares in single precision in index
// order); an empty or all-zero vector is left as it is.
void normalize_vector(std::vector<float>& vector);

// True when the vector is non-empty, every component is finite and the sum
// of its squares is finite and above 0.
bool usable_embedding(std::span<const float> vector);

// One text through the configured provider, when it is still `expected`
// with `expected_fingerprint`: a normalised vector from the cache or from one
// request. None without a request while the failure latch is set; a failed
// request, an unusable vector or a configuration that changed during the
// request sets the latch.
std::optional<std::vector<float>> provider_embedding(const EmbeddingProvider& expected,
                                                     const std::string& expected_fingerprint,
                                                     const std::string& text);

// One vector per text, in order: all from the provider (one common length),
// or, when there is no provider or any text fails, all deterministic.
std::vector<std::vector<float>> embed_texts_with_fallback(const std::vector<std::string>& texts);

// The process-wide cache of provider vectors. The key is FNV-1a 64 over the
// fingerprint, one NUL byte and the text.
using EmbeddingCache = std::unordered_map<std::uint64_t, std::vector<float>>;
std::uint64_t embedding_cache_key(std::string_view fingerprint, std::string_view text);
struct LockedEmbeddingCache {
  std::unique_lock<std::mutex> lock;
  EmbeddingCache& cache;
};
LockedEmbeddingCache lock_embedding_cache();
void clear_embedding_cache();

// The failure latch: set when the chosen provider failed (no provider call
// is made while it is set; recall uses the deterministic embedding).
std::atomic<bool>& embedding_provider_unreachable();
// Clears the latch (after the operator chose an embedding account again).
void reset_embedding_failure();

}  // namespace mossvane
