#include "brain/embed.hpp"

#include <system_error>
#include <thread>

#include "agent/accounts.hpp"
#include "fs_atomic.hpp"
#include "net/http_client.hpp"
#include "paths.hpp"
#include "settings/json_record.hpp"

namespace mossvane {

namespace {

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

EmbeddingCache& cache_slot() {
  static EmbeddingCache c;
  return c;
}

}  // namespace

std::optional<std::filesystem::path> embedding_provider_path() {
  return config_file_path(kEmbeddingProviderFileName);
}

std::optional<EmbeddingProvider> load_embedding_provider() {
  const auto path = embedding_provider_path();
  if (!path) return std::nullopt;
  auto bytes = json_record::read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  auto parsed = json_record::parse_unique_keys(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& v = *parsed;
  auto account = v.find("account_id");
  auto model = v.find("model");
  if (account == v.end() || model == v.end() || !account->is_string() || !model->is_string()) return std::nullopt;
  return EmbeddingProvider{account->get<std::string>(), model->get<std::string>()};
}

Status save_embedding_provider(const std::string& account_id, std::string_view model) {
  const auto path = embedding_provider_path();
  if (!path) return fail_text(kNoConfigDirMessage);
  Json v = Json::object();
  v["account_id"] = account_id;
  v["model"] = std::string(trim(model));
  AtomicWriteOptions options;
  options.create_parents = true;
  return write_file_atomic_with(*path, dump_json(v, 2), options);
}

EmbeddingChoiceStatus use_for_embeddings(const std::string& account_id, std::string_view model) {
  if (auto saved = save_embedding_provider(account_id, model); !saved) {
    return EmbeddingChoiceStatus{"Could not set: " + saved.error().text(), true};
  }
  embedding_provider_unreachable().store(false);
  clear_embedding_cache();
  return EmbeddingChoiceStatus{"Embeddings now use this account.", false};
}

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

std::string embedding_fingerprint(const EmbeddingProvider& provider, const std::optional<std::string>& base_url) {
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

std::vector<float> embedding_values(const Json& array) {
  std::vector<float> out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const auto& element : array) {
    if (element.is_number()) out.push_back(static_cast<float>(element.get<double>()));
  }
  return out;
}

std::optional<std::vector<float>> request_embedding(const std::string& endpoint_url, const std::string& model,
                                                    const std::string& api_key, const std::string& text,
                                                    std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.timeout = timeout;
  options.idle_timeout = timeout;
  auto client = HttpClient::create(options);
  if (!client) return std::nullopt;
  Json body = Json::object();
  body["model"] = model;
  body["input"] = Json::array({text});
  HttpRequest req = HttpRequest::post(endpoint_url);
  req.json(body);
  if (!trim(api_key).empty()) req.bearer(api_key);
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

std::optional<std::vector<float>> embed_with_provider(const EmbeddingProvider& provider, const std::string& text,
                                                      std::chrono::milliseconds timeout) {
  const auto account = find_account(load_accounts(), provider.account_id);
  if (!account) return std::nullopt;
  auto base = account_base_url(*account);
  if (!base) return std::nullopt;
  while (!base->empty() && base->back() == '/') base->pop_back();
  const std::string endpoint = *base + "/embeddings";
  const std::string key = load_account_api_key(provider.account_id).value_or("");

  std::optional<std::vector<float>> result;
  std::thread worker([&] {
    try {
      result = request_embedding(endpoint, provider.model, key, text, timeout);
    } catch (...) {
      result.reset();  // a failed request is simply no embedding
    }
  });
  worker.join();
  return result;
}

LockedEmbeddingCache lock_embedding_cache() {
  return LockedEmbeddingCache{std::unique_lock<std::mutex>(cache_mutex()), cache_slot()};
}

void clear_embedding_cache() {
  auto locked = lock_embedding_cache();
  locked.cache.clear();
}

std::atomic<bool>& embedding_provider_unreachable() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace mossvane
