/*
 * Turns texts into vectors through an account the user has chosen, or with the local deterministic
 * embedding when that is not possible. The choice lives in a small settings file that is read
 * again on each use. A fingerprint of account, model and base URL ties a vector to the
 * configuration that produced it and is part of the cache key. The first failed request sets a
 * process-wide latch that stops further ones until a provider is chosen again. Cache and latch are
 * shared between threads, the cache behind a mutex and the latch as an atomic.
 */
#include "brain/embed.hpp"

#include <cmath>
#include <system_error>

#include "accounts/accounts.hpp"
#include "base/hash.hpp"
#include "base/record_reader.hpp"
#include "net/http_client.hpp"
#include "settings/json_record.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace {

// Returns a view into the caller's text, so it must not outlive it. The blanks are spelled out,
// which keeps the result independent of the locale.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

// Touch this only while holding cache_mutex; lock_embedding_cache hands out both together. As a
// function-local static it is built on first use, whatever the order of other static objects.
EmbeddingCache& cache_slot() {
  static EmbeddingCache c;
  return c;
}

}  // namespace

std::optional<std::filesystem::path> embedding_provider_path() {
  return config_file_path(kEmbeddingProviderFileName);
}

// Accepts two shapes: an array of exactly two strings, account then model, or an object with
// account_id and model. Other members of an object are ignored. Anything else gives no provider.
std::optional<EmbeddingProvider> parse_embedding_provider(std::string_view text) {
  // A member given twice makes the file unreadable rather than picking one.
  auto parsed = record::json::parse(text);
  if (!parsed) return std::nullopt;
  const Json& v = *parsed;
  if (v.is_array()) {
    if (v.size() != 2 || !v[0].is_string() || !v[1].is_string()) return std::nullopt;
    return EmbeddingProvider{v[0].get<std::string>(), v[1].get<std::string>()};
  }
  if (!v.is_object()) return std::nullopt;
  auto account = v.find("account_id");
  auto model = v.find("model");
  // The end checks must come first, because a missing member may not be dereferenced.
  if (account == v.end() || model == v.end() || !account->is_string() || !model->is_string())
    return std::nullopt;
  return EmbeddingProvider{account->get<std::string>(), model->get<std::string>()};
}

// No config directory, no file and unusable content all give the same answer, and callers then
// work without a provider.
std::optional<EmbeddingProvider> load_embedding_provider() {
  const auto path = embedding_provider_path();
  if (!path) return std::nullopt;
  auto text = read_text_with_retry(*path);
  if (!text) return std::nullopt;
  return parse_embedding_provider(*text);
}

Status save_embedding_provider(const std::string& account_id, std::string_view model) {
  const auto path = embedding_provider_path();
  if (!path) return fail_text(kNoConfigDirMessage);
  Json v = Json::object();
  v["account_id"] = account_id;
  v["model"] = std::string(trim(model));
  AtomicWriteOptions options;
  // The config directory may not exist yet when the first choice is saved.
  options.create_parents = true;
  return write_file_atomic_with(*path, dump_json(v, 2), options);
}

// Saves first, so a failed save leaves the latch and the cached vectors of the old choice as they
// were. After a successful one the latch must be reset, or a failure of the previous provider
// would keep the new one from being asked. The flag in the result marks an error message.
EmbeddingChoiceStatus use_for_embeddings(const std::string& account_id, std::string_view model) {
  if (auto saved = save_embedding_provider(account_id, model); !saved) {
    return EmbeddingChoiceStatus{"Could not set: " + saved.error().text(), true};
  }
  reset_embedding_failure();
  clear_embedding_cache();
  return EmbeddingChoiceStatus{"Embeddings now use this account.", false};
}

// Uses the same trimming as saving does, so a field of blanks is refused instead of being stored
// as an empty model name.
bool can_use_for_embeddings(std::string_view model_field) { return !trim(model_field).empty(); }

void stop_using_embeddings() {
  if (const auto path = embedding_provider_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);  // already gone or not ours to delete: nothing to do
  }
  clear_embedding_cache();
}

std::optional<std::string> active_embedding_model(std::string_view account_id) {
  auto choice = load_embedding_provider();
  if (!choice || choice->account_id != account_id) return std::nullopt;
  return choice->model;
}

// Built as a JSON array because quoting keeps the parts apart: joined as plain text, account ab
// with model c would equal account a with model bc. A missing base URL becomes null, which differs
// from an empty one.
std::string embedding_fingerprint(const EmbeddingProvider& provider,
                                  const std::optional<std::string>& base_url) {
  Json v = Json::array();
  v.push_back(2);
  v.push_back(provider.account_id);
  v.push_back(provider.model);
  if (base_url) {
    v.push_back(*base_url);
  } else {
    v.push_back(nullptr);
  }
  return dump_json(v);
}

// Elements that are not numbers are skipped, so the result can be shorter than the array, or
// empty. Callers check it with usable_embedding and compare lengths.
std::vector<float> embedding_values(const Json& array) {
  std::vector<float> out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const auto& element : array) {
    if (element.is_number()) out.push_back(static_cast<float>(element.get<double>()));
  }
  return out;
}

// Looks the account up afresh, so a changed base URL gives a new fingerprint and old cache entries
// no longer match.
std::string embedding_provider_fingerprint(const EmbeddingProvider& provider) {
  std::optional<std::string> base_url;
  if (const auto account = find_account(load_accounts(), provider.account_id))
    base_url = account_base_url(*account);
  return embedding_fingerprint(provider, base_url);
}

std::optional<std::vector<float>> request_embedding(const std::string& endpoint_url, const std::string& model,
                                                    const std::string& api_key, const std::string& text,
                                                    std::chrono::milliseconds timeout) {
  // A key made of blanks counts as none: the request then goes out without authorization and keeps
  // the default redirect handling.
  const bool keyed = !trim(api_key).empty();
  HttpClientOptions options;
  options.timeout = timeout;
  options.idle_timeout = timeout;
  if (keyed) options.max_redirects = 0;  // the key must never travel to another address
  auto client = HttpClient::create(options);
  if (!client) return std::nullopt;
  Json body = Json::object();
  body["model"] = model;
  // The input is a list with one text, so the answer is read from the first entry of data.
  body["input"] = Json::array({text});
  HttpRequest req = HttpRequest::post(endpoint_url);
  req.json(body);
  if (keyed) req.bearer(api_key);
  auto resp = client->send(req);
  if (!resp || !resp->is_success()) return std::nullopt;
  auto parsed = parse_json(resp->body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto data = parsed->find("data");
  if (data == parsed->end() || !data->is_array() || data->empty()) return std::nullopt;
  const Json& first = (*data)[0];
  if (!first.is_object()) return std::nullopt;
  auto embedding = first.find("embedding");
  if (embedding == first.end() || !embedding->is_array()) return std::nullopt;
  return embedding_values(*embedding);
}

namespace {

// A null expected_fingerprint means that the caller does not mind which configuration answers.
std::optional<std::vector<float>> embed_through_account(const EmbeddingProvider& provider,
                                                        const std::string* expected_fingerprint,
                                                        const std::string& text,
                                                        std::chrono::milliseconds timeout) {
  // Runs on the caller's (worker) thread: a separate thread would only add a
  // start that can fail. Nothing thrown below may escape into recall.
  try {
    const auto account = find_account(load_accounts(), provider.account_id);
    if (!account) return std::nullopt;
    auto base = account_base_url(*account);
    if (!base) return std::nullopt;
    // Compares the very base URL the request will use, so the text is not sent if the account was
    // changed since the fingerprint was taken. This must happen before trailing slashes are
    // removed, because the fingerprint holds the URL as configured.
    if (expected_fingerprint && embedding_fingerprint(provider, base) != *expected_fingerprint)
      return std::nullopt;
    while (!base->empty() && base->back() == '/') base->pop_back();
    const std::string endpoint = *base + "/embeddings";
    const std::string key = load_account_api_key(provider.account_id).value_or("");
    return request_embedding(endpoint, provider.model, key, text, timeout);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<float>> embed_with_provider(const EmbeddingProvider& provider,
                                                      const std::string& text,
                                                      std::chrono::milliseconds timeout) {
  return embed_through_account(provider, nullptr, text, timeout);
}

std::optional<std::vector<float>> embed_with_provider_checked(const EmbeddingProvider& provider,
                                                              const std::string& expected_fingerprint,
                                                              const std::string& text,
                                                              std::chrono::milliseconds timeout) {
  return embed_through_account(provider, &expected_fingerprint, text, timeout);
}

// The sum of squares must be finite and above zero, or the vector could not be scaled to length
// one. Finite elements are not enough: 1e20 squared overflows a float to infinity, and 1e-30
// squared underflows to 0.
bool usable_embedding(std::span<const float> vector) {
  if (vector.empty()) return false;
  float s = 0.0f;
  for (float x : vector) {
    if (!std::isfinite(x)) return false;
    s += x * x;
  }
  return std::isfinite(s) && s > 0.0f;
}

// Gives a vector only if the provider, its configuration and its answer still match what the
// caller started with. A changed choice or fingerprint found before the request just gives
// nothing; a failure from the request onwards also sets the latch.
std::optional<std::vector<float>> provider_embedding(const EmbeddingProvider& expected,
                                                     const std::string& expected_fingerprint,
                                                     const std::string& text) {
  const auto current = load_embedding_provider();
  if (!current || current->account_id != expected.account_id || current->model != expected.model) {
    return std::nullopt;
  }
  auto& latch = embedding_provider_unreachable();
  // Comes before the cache lookup, so after a failure even texts already cached get no provider
  // vector.
  if (latch.load()) return std::nullopt;
  const std::string fingerprint = embedding_provider_fingerprint(*current);
  if (fingerprint != expected_fingerprint) return std::nullopt;

  const std::uint64_t key = embedding_cache_key(fingerprint, text);
  {
    // The lock covers the lookup only and is released before the network request, so a slow
    // provider does not block other threads. Two threads may then ask for the same text, and the
    // later one overwrites the entry.
    auto locked = lock_embedding_cache();
    if (auto hit = locked.cache.find(key); hit != locked.cache.end()) return hit->second;
  }

  auto vector = embed_with_provider_checked(*current, fingerprint, text);
  if (!vector || !usable_embedding(*vector)) {
    latch.store(true);
    return std::nullopt;
  }
  // The account may have changed while the request ran; its vector would
  // then be filed under the old configuration.
  if (embedding_provider_fingerprint(*current) != fingerprint) {
    latch.store(true);
    return std::nullopt;
  }
  // Scaled before it is stored, so a cache hit and a fresh answer give the same vector.
  normalize_vector(*vector);
  {
    auto locked = lock_embedding_cache();
    locked.cache[key] = *vector;
  }
  return vector;
}

// Returns one vector per text, in order, and all from one source. If the third of three texts
// fails, the two provider vectors are dropped and all three are embedded locally, because vectors
// from different embeddings cannot be compared. A provider vector whose length differs from the
// first one counts as a failure too.
std::vector<std::vector<float>> embed_texts_with_fallback(const std::vector<std::string>& texts) {
  std::vector<std::vector<float>> out;
  if (texts.empty()) return out;
  if (const auto provider = load_embedding_provider()) {
    const std::string fingerprint = embedding_provider_fingerprint(*provider);
    out.reserve(texts.size());
    for (const std::string& text : texts) {
      auto vector = provider_embedding(*provider, fingerprint, text);
      if (!vector || !usable_embedding(*vector) || (!out.empty() && vector->size() != out.front().size()))
        break;
      out.push_back(std::move(*vector));
    }
    if (out.size() == texts.size()) return out;
    out.clear();  // never a mix of provider and local vectors
  }
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(embed_text_deterministic(text));
  return out;
}

// Hashes fingerprint, a zero byte and text as one chain. Without the separator, ab followed by c
// would give the same key as a followed by bc. The length 1 is needed because a plain C string
// would end at the zero byte.
std::uint64_t embedding_cache_key(std::string_view fingerprint, std::string_view text) {
  std::uint64_t h = fnv1a64(fingerprint);
  h = fnv1a64(std::string_view("\0", 1), h);
  return fnv1a64(text, h);
}

// The lock lives as long as the returned object, so keep that object in a small scope. The mutex
// is not recursive: calling clear_embedding_cache while holding it would deadlock.
LockedEmbeddingCache lock_embedding_cache() {
  return LockedEmbeddingCache{std::unique_lock<std::mutex>(cache_mutex()), cache_slot()};
}

void clear_embedding_cache() {
  auto locked = lock_embedding_cache();
  locked.cache.clear();
}

// One flag for the whole process, handed out by reference so that callers can both read and set
// it.
std::atomic<bool>& embedding_provider_unreachable() {
  static std::atomic<bool> flag{false};
  return flag;
}

void reset_embedding_failure() { embedding_provider_unreachable().store(false); }

}  // namespace mossvane
