#include "accounts/auth.hpp"

#include <chrono>
#include <mutex>
#include <system_error>

#include "accounts/provider_text.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "secrets/secrets.hpp"
#include "settings/json_record.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace jr = json_record;
namespace rj = record::json;

namespace {

constexpr std::uint64_t kDefaultLifetimeMs = 3'600'000;
constexpr std::uint64_t kRecentMs = 5'000;

Status read_required_u64(const Json* v, std::string_view key, std::uint64_t& out) {
  if (!v) return rj::missing_key(key);
  return rj::read_uint(v, key, out);
}

Status read_optional_u64(const Json* v, std::string_view key, std::optional<std::uint64_t>& out) {
  if (!v || v->is_null()) {
    out.reset();
    return ok();
  }
  std::uint64_t n = 0;
  Status st = rj::read_uint(v, key, n);
  if (st) out = n;
  return st;
}

std::optional<Json> id_token_claims(const std::string& id_token) {
  std::size_t first = id_token.find('.');
  if (first == std::string::npos) return std::nullopt;
  std::size_t second = id_token.find('.', first + 1);
  std::string_view payload(id_token.data() + first + 1,
                           (second == std::string::npos ? id_token.size() : second) - first - 1);
  // The unpadded URL-safe alphabet only; '=', an impossible length or stray
  // low bits are refused.
  auto bytes = base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string_view trim_ascii(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::filesystem::path> session_candidates(const std::string& file_name) {
  std::vector<std::filesystem::path> out;
  if (auto own = config_file_path(file_name)) out.push_back(*own);
  for (const auto& dir : legacy_config_dirs()) out.push_back(dir / file_name);
  return out;
}

void remove_file_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The secret first; then the plain files of earlier versions. A plain file
// that yields a record is copied into the credential store and, once the
// store hands back exactly its text, deleted: tokens must not stay on disk
// in the clear.
template <class Record, class Parse>
std::optional<Record> load_session(std::string_view secret_name,
                                   const std::vector<std::filesystem::path>& candidates, Parse parse) {
  const std::string name(secret_name);
  if (auto stored = read_secret(name)) {
    auto record = parse(*stored);
    if (record && !record->access_token.empty()) return std::move(*record);
  }
  for (const auto& path : candidates) {
    auto text = jr::read_file_bytes(path);
    if (!text) continue;
    auto record = parse(*text);
    if (!record || record->access_token.empty()) continue;
    if (write_secret_to_keyring(name, *text)) {
      auto back = read_secret(name);
      if (back && *back == *text) remove_file_quietly(path);
    }
    return std::move(*record);
  }
  return std::nullopt;
}

Status save_session(std::string_view secret_name, const std::string& text,
                    const std::optional<std::filesystem::path>& plain_file,
                    std::string_view unverified_message) {
  const std::string name(secret_name);
  Status written = write_secret(name, text);
  if (!written) return written;
  auto back = read_secret(name);
  if (back && *back == text) {
    if (plain_file) remove_file_quietly(*plain_file);
    return ok();
  }
  return fail_text(std::string(unverified_message));
}

std::mutex& grok_cache_mutex() {
  static std::mutex mu;
  return mu;
}

std::optional<GrokSession>& grok_cache() {
  static std::optional<GrokSession> cache;
  return cache;
}

}  // namespace

Result<TokenResponse> parse_token_response(std::string_view text) {
  auto value = rj::parse(text);
  if (!value) return value.error();
  auto src = rj::FieldSource::open(*value, "TokenResponse");
  if (!src) return src.error();
  TokenResponse t;
  Status st = rj::read_required_string(src->next("access_token"), "access_token", t.access_token);
  if (st) st = read_optional_u64(src->next("expires_in"), "expires_in", t.expires_in);
  if (st) st = rj::read_optional_string(src->next("refresh_token"), "refresh_token", t.refresh_token);
  if (st) st = rj::read_optional_string(src->next("id_token"), "id_token", t.id_token);
  if (st) st = rj::read_optional_string(src->next("scope"), "scope", t.scope);
  if (st) st = src->finish(5);
  if (!st) return st.error();
  return t;
}

Result<CodexSession> parse_codex_session(std::string_view text) {
  auto value = rj::parse(text);
  if (!value) return value.error();
  auto src = rj::FieldSource::open(*value, "CodexSession");
  if (!src) return src.error();
  CodexSession s;
  Status st = rj::read_required_string(src->next("accessToken"), "accessToken", s.access_token);
  if (st) st = rj::read_optional_string(src->next("refreshToken"), "refreshToken", s.refresh_token);
  if (st) st = rj::read_optional_string(src->next("idToken"), "idToken", s.id_token);
  if (st) st = rj::read_optional_string(src->next("accountId"), "accountId", s.account_id);
  if (st) st = rj::read_optional_string(src->next("email"), "email", s.email);
  if (st) st = rj::read_optional_string(src->next("plan"), "plan", s.plan);
  if (st) st = rj::read_uint(src->next("expiresAtMs"), "expiresAtMs", s.expires_at_ms);
  if (st) st = rj::read_uint(src->next("obtainedAtMs"), "obtainedAtMs", s.obtained_at_ms);
  if (st) st = src->finish(8);
  if (!st) return st.error();
  return s;
}

Result<GrokSession> parse_grok_session(std::string_view text) {
  auto value = rj::parse(text);
  if (!value) return value.error();
  auto src = rj::FieldSource::open(*value, "GrokSession");
  if (!src) return src.error();
  GrokSession s;
  Status st = rj::read_required_string(src->next("access_token"), "access_token", s.access_token);
  if (st) st = rj::read_optional_string(src->next("refresh_token"), "refresh_token", s.refresh_token);
  if (st) st = read_required_u64(src->next("expires_at_ms"), "expires_at_ms", s.expires_at_ms);
  if (st) st = read_required_u64(src->next("obtained_at_ms"), "obtained_at_ms", s.obtained_at_ms);
  if (st) st = rj::read_optional_string(src->next("scope"), "scope", s.scope);
  if (st) st = rj::read_optional_string(src->next("email"), "email", s.email);
  if (st) st = rj::read_optional_string(src->next("name"), "name", s.name);
  if (st) st = rj::read_optional_string(src->next("picture"), "picture", s.picture);
  if (st) st = rj::read_optional_string(src->next("user_id"), "user_id", s.user_id);
  if (st) st = rj::read_optional_string(src->next("oidc_sub"), "oidc_sub", s.oidc_sub);
  if (st) st = src->finish(10);
  if (!st) return st.error();
  return s;
}

std::string serialize_codex_session(const CodexSession& s) {
  Json obj = Json::object();
  obj["accessToken"] = s.access_token;
  obj["refreshToken"] = json_text_or_null(s.refresh_token);
  obj["idToken"] = json_text_or_null(s.id_token);
  obj["accountId"] = json_text_or_null(s.account_id);
  obj["email"] = json_text_or_null(s.email);
  obj["plan"] = json_text_or_null(s.plan);
  obj["expiresAtMs"] = s.expires_at_ms;
  obj["obtainedAtMs"] = s.obtained_at_ms;
  return jr::dump_pretty(obj);
}

std::string serialize_grok_session(const GrokSession& s) {
  Json obj = Json::object();
  obj["access_token"] = s.access_token;
  obj["refresh_token"] = json_text_or_null(s.refresh_token);
  obj["expires_at_ms"] = s.expires_at_ms;
  obj["obtained_at_ms"] = s.obtained_at_ms;
  obj["scope"] = json_text_or_null(s.scope);
  obj["email"] = json_text_or_null(s.email);
  obj["name"] = json_text_or_null(s.name);
  obj["picture"] = json_text_or_null(s.picture);
  obj["user_id"] = json_text_or_null(s.user_id);
  obj["oidc_sub"] = json_text_or_null(s.oidc_sub);
  return jr::dump_pretty(obj);
}

std::uint64_t now_unix_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

CodexSession codex_session_from_tokens(const TokenResponse& tokens, std::uint64_t now_ms) {
  CodexSession s;
  if (tokens.id_token) {
    if (auto claims = id_token_claims(*tokens.id_token)) {
      s.account_id = find_string_claim(*claims, "chatgpt_account_id");
      s.email = find_string_claim(*claims, "email");
      s.plan = find_string_claim(*claims, "chatgpt_plan_type");
    }
  }
  s.access_token = tokens.access_token;
  s.refresh_token = tokens.refresh_token;
  s.id_token = tokens.id_token;
  s.expires_at_ms = tokens.expires_in ? saturating_add<std::uint64_t>(
                                            now_ms, saturating_mul<std::uint64_t>(*tokens.expires_in, 1000))
                                      : saturating_add<std::uint64_t>(now_ms, kDefaultLifetimeMs);
  s.obtained_at_ms = now_ms;
  return s;
}

CodexSession codex_session_from_tokens(const TokenResponse& tokens) {
  return codex_session_from_tokens(tokens, now_unix_ms());
}

std::optional<std::string> find_string_claim(const Json& value, std::string_view key) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == key && it.value().is_string()) return it.value().get<std::string>();
      if (auto found = find_string_claim(it.value(), key)) return found;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (auto found = find_string_claim(item, key)) return found;
    }
  }
  return std::nullopt;
}

std::optional<std::string> claim_text(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

GrokSession grok_session_from_tokens(const TokenResponse& tokens, const Json& claims, std::uint64_t now_ms) {
  GrokSession s;
  s.name = claim_text(claims, "name");
  if (!s.name) {
    auto given = claim_text(claims, "given_name");
    auto family = claim_text(claims, "family_name");
    if (given && family) {
      s.name = *given + " " + *family;
    } else if (given) {
      s.name = given;
    } else if (family) {
      s.name = family;
    }
  }
  s.email = claim_text(claims, "email");
  s.picture = claim_text(claims, "picture");
  s.user_id = claim_text(claims, "user_id");
  if (!s.user_id) s.user_id = claim_text(claims, "sub");
  s.oidc_sub = claim_text(claims, "sub");
  s.access_token = tokens.access_token;
  s.refresh_token = tokens.refresh_token;
  s.scope = tokens.scope;
  s.expires_at_ms = tokens.expires_in ? saturating_add<std::uint64_t>(
                                            now_ms, saturating_mul<std::uint64_t>(*tokens.expires_in, 1000))
                                      : saturating_add<std::uint64_t>(now_ms, kDefaultLifetimeMs);
  s.obtained_at_ms = now_ms;
  return s;
}

GrokSession grok_session_from_tokens(const TokenResponse& tokens, const Json& claims) {
  return grok_session_from_tokens(tokens, claims, now_unix_ms());
}

std::optional<std::filesystem::path> codex_session_path() { return config_file_path("codex-session.json"); }
std::optional<std::filesystem::path> grok_session_path() { return config_file_path("grok-session.json"); }
std::vector<std::filesystem::path> codex_session_candidates() {
  return session_candidates("codex-session.json");
}
std::vector<std::filesystem::path> grok_session_candidates() {
  return session_candidates("grok-session.json");
}

std::optional<CodexSession> load_codex_session() {
  return load_session<CodexSession>(kCodexSessionSecret, codex_session_candidates(),
                                    [](std::string_view t) { return parse_codex_session(t); });
}

std::optional<GrokSession> load_grok_session() {
  return load_session<GrokSession>(kGrokSessionSecret, grok_session_candidates(),
                                   [](std::string_view t) { return parse_grok_session(t); });
}

Status save_codex_session(const CodexSession& session) {
  return save_session(kCodexSessionSecret, serialize_codex_session(session), codex_session_path(),
                      "ChatGPT sign-in finished, but Mossvane could not verify the saved session. Retry the "
                      "sign-in.");
}

Status save_grok_session(const GrokSession& session) {
  std::string text = serialize_grok_session(session);
  cache_grok_session(session);
  return save_session(kGrokSessionSecret, text, grok_session_path(),
                      "Grok sign-in finished, but Mossvane could not verify the saved session. Retry the "
                      "sign-in.");
}

Status forget_codex_session() {
  Status deleted = delete_secret(std::string(kCodexSessionSecret));
  for (const auto& path : codex_session_candidates()) remove_file_quietly(path);
  return deleted;
}

Status forget_grok_session() {
  clear_grok_session_cache();
  Status deleted = delete_secret(std::string(kGrokSessionSecret));
  for (const auto& path : grok_session_candidates()) remove_file_quietly(path);
  return deleted;
}

void cache_grok_session(const GrokSession& session) {
  std::lock_guard lock(grok_cache_mutex());
  grok_cache() = session;
}

void clear_grok_session_cache() {
  std::lock_guard lock(grok_cache_mutex());
  grok_cache().reset();
}

std::optional<GrokSession> cached_grok_session() {
  std::lock_guard lock(grok_cache_mutex());
  return grok_cache();
}

std::optional<GrokSession> current_grok_session() {
  if (auto cached = cached_grok_session(); cached && !cached->access_token.empty()) return cached;
  auto loaded = load_grok_session();
  if (loaded) cache_grok_session(*loaded);
  return loaded;
}

GrokAuth grok_auth_from_session(const GrokSession& session) {
  GrokAuth auth;
  auth.expires_at_ms = session.expires_at_ms;
  auth.access_token = session.access_token;
  auth.email = session.email;
  auth.name = session.name;
  auth.user_id = session.user_id;
  auth.refresh_token = session.refresh_token;
  auth.session = session;
  return auth;
}

Result<GrokAuth> current_grok_auth() {
  auto session = current_grok_session();
  if (!session) return fail_text(std::string(kNotSignedInToGrok));
  return grok_auth_from_session(*session);
}

bool token_expires_soon(std::optional<std::uint64_t> expires_at_ms, std::uint64_t margin_ms,
                        std::uint64_t now_ms) {
  if (!expires_at_ms) return false;
  return saturating_add<std::uint64_t>(now_ms, margin_ms) >= *expires_at_ms;
}

bool token_expires_soon(std::optional<std::uint64_t> expires_at_ms, std::uint64_t margin_ms) {
  return token_expires_soon(expires_at_ms, margin_ms, now_unix_ms());
}

bool obtained_recently(std::uint64_t obtained_at_ms, std::uint64_t now_ms) {
  return now_ms < saturating_add<std::uint64_t>(obtained_at_ms, kRecentMs);
}

bool obtained_recently(std::uint64_t obtained_at_ms) {
  return obtained_recently(obtained_at_ms, now_unix_ms());
}

Result<GrokSession> confirm_saved_grok_session(const std::string& expected_access_token,
                                               std::uint64_t now_ms) {
  auto loaded = load_grok_session();
  if (!loaded) {
    return fail_text(
        "Grok sign-in finished, but Mossvane could not reload the saved session. Retry the sign-in.");
  }
  if (loaded->access_token != expected_access_token) {
    return fail_text(
        "Grok sign-in finished, but Mossvane reloaded an older saved session. Retry the sign-in.");
  }
  if (now_ms < loaded->expires_at_ms) {
    cache_grok_session(*loaded);
    return std::move(*loaded);
  }
  return fail_text("Grok sign-in returned an already-expired session. Retry the sign-in.");
}

Result<GrokSession> confirm_saved_grok_session(const std::string& expected_access_token) {
  return confirm_saved_grok_session(expected_access_token, now_unix_ms());
}

bool is_unsupported_codex_model(std::string_view model_id) {
  std::string_view id = trim_ascii(model_id);
  std::size_t cut = id.find_last_of(":/");
  if (cut != std::string_view::npos) id = id.substr(cut + 1);
  std::string tail = ascii_lowered(trim_ascii(id));
  return tail == "gpt-5.3-codex" || tail == "gpt-5.4-mini" || tail == "gpt-5.5" || tail == "gpt-5.4" ||
         tail == "gpt-5.2";
}

std::string short_gpt_model_label(std::string_view model_id) {
  std::string_view id = trim_ascii(model_id);
  if (id.empty()) return {};
  static const std::pair<std::string_view, std::string_view> kLabels[] = {
      {"gpt-6-astra", "GPT-6 Astra"},
      {"gpt-5.6", "5.6 Sol"},
      {"gpt-5.6-sol", "5.6 Sol"},
      {"gpt-5.6-terra", "5.6 Terra"},
      {"gpt-5.6-luna", "5.6 Luna"},
      {"gpt-5.5", "5.5"},
      {"gpt-5.4", "5.4"},
      {"gpt-5.4-mini", "5.4 Mini"},
      {"gpt-5.3-codex", "5.3 Codex"},
      {"gpt-5.3-codex-spark", "5.3 Codex Spark"},
      {"gpt-5.2", "5.2"},
  };
  std::string lower = ascii_lowered(id);
  for (const auto& [key, label] : kLabels) {
    if (lower == key) return std::string(label);
  }
  return std::string(id);
}

}  // namespace mossvane
