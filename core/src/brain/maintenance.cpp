/*
 * Sends one blocking chat completion to the model the operator chose for upkeep, and judges
 * whether a model's answer may replace stored memories. A call reads the provider file, finds the
 * account with its base URL and key, builds the request body and tries it several times over one
 * of two HTTP clients shared by the process. Every failure on that path, exceptions included, ends
 * as an empty result. The two guards work on their arguments alone, so a caller must run them
 * itself before it saves anything.
 */
#include "brain/maintenance.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "accounts/accounts.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "net/http_client.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace {

// The process's chat clients, made on first use. A request that carries a
// key goes through the one that follows no redirect, so the key is only
// ever sent to the address the operator configured.
struct ChatClients {
  // Either client is empty when it could not be created; requests of that kind then give none.
  std::optional<HttpClient> keyed;
  std::optional<HttpClient> open;
};

const ChatClients& chat_clients() {
  // Never destroyed: a capture thread may still use them while the
  // process exits.
  static const ChatClients* clients = new ChatClients([] {
    ChatClients c;
    HttpClientOptions options;
    options.timeout = kMaintenanceChatTimeout;
    // The model may think for the whole time before the first byte.
    options.idle_timeout = kMaintenanceChatTimeout;
    if (auto open = HttpClient::create(options)) c.open.emplace(std::move(*open));
    // Set only after the open client has been built from the same options; moved further up, it
    // would stop redirects for requests without a key too.
    options.max_redirects = 0;
    if (auto keyed = HttpClient::create(options)) c.keyed.emplace(std::move(*keyed));
    return c;
  }());
  return *clients;
}

// One attempt's reading of a reply body: the first choice's content, trimmed.
std::optional<std::string> chat_reply_content(const std::string& body) {
  // The body comes from a server and may be any JSON, so each level is checked for presence and
  // type before it is read.
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto choices = parsed->find("choices");
  if (choices == parsed->end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode(content->get_ref<const std::string&>());
  // Blank content counts as no reply, which makes the sender use its next attempt.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> send_maintenance_chat_request(const std::string& model,
                                                         std::string_view system_text,
                                                         std::string_view user_text, const std::string& url,
                                                         const std::string& key, std::stop_token stop) {
  // A key of spaces alone counts as none: no bearer header is set and the open client is used.
  const bool keyed = !trim_unicode(key).empty();
  const ChatClients& clients = chat_clients();
  const std::optional<HttpClient>& client = keyed ? clients.keyed : clients.open;
  if (!client) return std::nullopt;

  HttpRequest request = HttpRequest::post(url);
  request.json(maintenance_chat_body(model, system_text, user_text));
  if (keyed) request.bearer(key);

  // A failed request, a non-success status and an unusable body all lead to the next attempt, with
  // no pause between them. The request is built once and sent again unchanged.
  for (int attempt = 0; attempt < kMaintenanceChatAttempts; ++attempt) {
    // A stop during `send` may look like any failed request; without this check the loop would go
    // on to another attempt.
    if (stop.stop_requested()) return std::nullopt;
    auto response = client->send(request, stop);
    if (!response || !response->is_success()) continue;
    if (auto content = chat_reply_content(response->body)) return content;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> maintenance_provider_path() {
  return config_file_path(kMaintenanceProviderFileName);
}

std::optional<MaintenanceProvider> parse_maintenance_provider(std::string_view text) {
  // The two files share one shape.
  auto provider = parse_embedding_provider(text);
  if (!provider) return std::nullopt;
  return MaintenanceProvider{std::move(provider->account_id), std::move(provider->model)};
}

std::optional<MaintenanceProvider> load_maintenance_provider() {
  const auto path = maintenance_provider_path();
  if (!path) return std::nullopt;
  auto text = read_text_with_retry(*path);
  if (!text) return std::nullopt;
  return parse_maintenance_provider(*text);
}

bool maintenance_provider_configured() { return load_maintenance_provider().has_value(); }

Json maintenance_chat_body(std::string_view model, std::string_view system_text, std::string_view user_text) {
  Json system = Json::object();
  system["role"] = "system";
  system["content"] = std::string(system_text);
  Json user = Json::object();
  user["role"] = "user";
  user["content"] = std::string(user_text);
  Json body = Json::object();
  body["model"] = std::string(model);
  body["messages"] = Json::array({std::move(system), std::move(user)});
  body["temperature"] = kMaintenanceChatTemperature;
  // The reply must arrive as one JSON document, since `chat_reply_content` parses the whole body
  // at once.
  body["stream"] = false;
  return body;
}

std::optional<std::string> maintenance_chat(std::string_view system_text, std::string_view user_text,
                                            std::stop_token stop) {
  // The request runs on the caller's worker thread; nothing thrown below
  // (an allocation, the client) may reach the run loop or a maintenance pass.
  try {
    const auto provider = load_maintenance_provider();
    if (!provider) return std::nullopt;
    const auto account = find_account(load_accounts(), provider->account_id);
    if (!account) return std::nullopt;
    auto base = account_base_url(*account);
    if (!base) return std::nullopt;
    // A missing key is no error: it becomes empty text and the request goes out without one.
    const std::string key = load_account_api_key(provider->account_id).value_or("");
    while (!base->empty() && base->back() == '/') base->pop_back();
    // A base ending in "/v1//" has lost its slashes by now and gives "/v1/chat/completions".
    const std::string url = *base + "/chat/completions";
    return send_maintenance_chat_request(provider->model, system_text, user_text, url, key, stop);
  } catch (...) {
    return std::nullopt;
  }
}

bool shares_source_terms(const std::vector<std::string>& sources, std::string_view candidate) {
  const std::string_view trimmed = trim_unicode(candidate);
  if (trimmed.size() < 12) return false;
  std::unordered_set<std::string> source_terms;
  for (const std::string& source : sources) {
    for (std::string& token : recall_tokens(source)) source_terms.insert(std::move(token));
  }
  // Sources that yield no tokens can ground nothing, so the answer is false.
  if (source_terms.empty()) return false;
  std::size_t common = 0;
  bool long_common = false;
  for (const std::string& token : recall_tokens(trimmed)) {
    if (source_terms.count(token) == 0) continue;
    ++common;
    if (token.size() >= 6) long_common = true;
  }
  // If "cache" (5 bytes) is the only shared token the text is refused; "cache" and "port" together
  // pass, and so does "scheduler" (9 bytes) alone.
  return common >= 2 || long_common;
}

bool memory_unchanged(const std::vector<MemoryRecord>& shown, const std::vector<MemoryRecord>& fresh,
                      std::string_view id) {
  // Gives a pointer into the caller's list, null when the id is absent; the first record wins
  // should an id occur twice.
  auto find = [id](const std::vector<MemoryRecord>& records) -> const MemoryRecord* {
    for (const MemoryRecord& record : records) {
      if (record.id == id) return &record;
    }
    return nullptr;
  };
  const MemoryRecord* before = find(shown);
  const MemoryRecord* now = find(fresh);
  // A memory deleted while the model was answering is missing from `fresh` and must not be written
  // back.
  if (before == nullptr || now == nullptr) return false;
  if (now->status != MemoryStatus::Active) return false;
  // An unset salience and a salience of 0 both count as unpinned.
  if (now->salience && *now->salience != 0) return false;
  // Comparing the JSON forms covers every field the record writes out, so a field added there is
  // compared without a change here.
  return memory_record_to_json_value(*before) == memory_record_to_json_value(*now);
}

// Only the exact text "0" turns the passes off; unset, empty or "false" leaves them on.
bool sleep_memory_disabled() {
  const char* value = std::getenv(kSleepMemoryEnvVar);
  return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace mossvane
