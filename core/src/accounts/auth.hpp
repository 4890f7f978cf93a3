// Stored subscription sign-ins: the OAuth token reply, the ChatGPT session
// (`CodexSession`, secret "oauth:codex-session", camelCase keys) and the xAI
// session (`GrokSession`, secret "oauth:grok-session", snake_case keys),
// the plain files of earlier versions read as a fallback and moved into the
// secret store, the process-wide cache of the xAI session, the credentials
// runs receive (`GrokAuth`), expiry tests, and two helpers for ChatGPT
// model ids.
//
// Threads: loads, saves, confirmation and sign-out talk to the secret store
// (D-Bus) and the disk: worker threads only. The cache, the token and claim
// helpers and the model-id helpers are safe anywhere. Failures: loads give
// none (callers treat it as signed out); saves return the text to show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr std::string_view kCodexSessionSecret = "oauth:codex-session";
inline constexpr std::string_view kGrokSessionSecret = "oauth:grok-session";
inline constexpr std::string_view kNotSignedInToGrok =
    "Not signed in. Open the Profile menu and choose Connect to sign in with your xAI account.";

// The JSON reply of an OAuth token endpoint.
struct TokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;  // seconds
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> scope;

  bool operator==(const TokenResponse&) const = default;
};

// Unknown keys are ignored; a key given twice, a missing `access_token` or
// a wrong type is an error.
Result<TokenResponse> parse_token_response(std::string_view text);

// The stored ChatGPT sign-in.
struct CodexSession {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> account_id;
  std::optional<std::string> email;
  std::optional<std::string> plan;
  std::uint64_t expires_at_ms = 0;  // 0: unknown
  std::uint64_t obtained_at_ms = 0;

  bool operator==(const CodexSession&) const = default;
};

// The stored xAI sign-in.
struct GrokSession {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_at_ms = 0;
  std::uint64_t obtained_at_ms = 0;
  std::optional<std::string> scope;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  std::optional<std::string> user_id;
  std::optional<std::string> oidc_sub;

  bool operator==(const GrokSession&) const = default;
};

// The xAI credentials handed to runs. Without a session there is nothing to
// refresh; without an expiry the token never counts as expiring.
struct GrokAuth {
  std::optional<std::uint64_t> expires_at_ms;
  std::string access_token;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> user_id;
  std::optional<std::string> refresh_token;
  std::optional<GrokSession> session;
};

// Record <-> JSON. The text form is the stored form: two-space pretty JSON,
// keys in record order, absent optional texts as null.
Result<CodexSession> parse_codex_session(std::string_view text);
Result<GrokSession> parse_grok_session(std::string_view text);
std::string serialize_codex_session(const CodexSession& session);
std::string serialize_grok_session(const GrokSession& session);

// Now in Unix milliseconds (0 for a clock before the epoch).
std::uint64_t now_unix_ms();

CodexSession codex_session_from_tokens(const TokenResponse& tokens, std::uint64_t now_ms);
CodexSession codex_session_from_tokens(const TokenResponse& tokens);

// The first string under `key` anywhere in `value`, depth-first in document
// order (an empty string counts).
std::optional<std::string> find_string_claim(const Json& value, std::string_view key);

// `value[key]` when `value` is an object and that entry is a non-empty string.
std::optional<std::string> claim_text(const Json& value, std::string_view key);

// `claims` is the userinfo reply, or an empty object without one.
GrokSession grok_session_from_tokens(const TokenResponse& tokens, const Json& claims, std::uint64_t now_ms);
GrokSession grok_session_from_tokens(const TokenResponse& tokens, const Json& claims);

// The plain files of earlier versions: in the configuration folder (none
// without one), and the candidates there and in the former product's folders.
std::optional<std::filesystem::path> codex_session_path();
std::optional<std::filesystem::path> grok_session_path();
std::vector<std::filesystem::path> codex_session_candidates();
std::vector<std::filesystem::path> grok_session_candidates();

// The secret first; then the first plain file holding a usable record, which
// is copied into the credential store (and, once it reads back equal, the
// copy in our own configuration folder is deleted). None when nothing holds
// a record with an access token.
std::optional<CodexSession> load_codex_session();
std::optional<GrokSession> load_grok_session();

// Writes the record's secret and verifies it by reading it back; then
// removes the plain file of the configuration folder. The xAI save puts the
// session in the cache first, even when writing fails.
Status save_codex_session(const CodexSession& session);
Status save_grok_session(const GrokSession& session);

// Sign-out: deletes the secret and every candidate plain file (the xAI one
// empties the cache first). An error, with the secret store's reason, when
// the secret is still stored afterwards.
Status forget_codex_session();
Status forget_grok_session();

// The process-wide xAI session cache.
void cache_grok_session(const GrokSession& session);
void clear_grok_session_cache();
std::optional<GrokSession> cached_grok_session();

// The cached session when it has an access token, else the stored one (which
// is then cached).
std::optional<GrokSession> current_grok_session();
GrokAuth grok_auth_from_session(const GrokSession& session);
// Fails with `kNotSignedInToGrok`.
Result<GrokAuth> current_grok_auth();

// True when `now + margin_ms` is at or past the expiry; false without one.
bool token_expires_soon(std::optional<std::uint64_t> expires_at_ms, std::uint64_t margin_ms,
                        std::uint64_t now_ms);
bool token_expires_soon(std::optional<std::uint64_t> expires_at_ms, std::uint64_t margin_ms);

// True within 5 seconds of `obtained_at_ms`.
bool obtained_recently(std::uint64_t obtained_at_ms, std::uint64_t now_ms);
bool obtained_recently(std::uint64_t obtained_at_ms);

// Reloads the xAI session from storage (not the cache) right after a
// sign-in saved it and checks it is the one just received and still valid.
Result<GrokSession> confirm_saved_grok_session(const std::string& expected_access_token,
                                               std::uint64_t now_ms);
Result<GrokSession> confirm_saved_grok_session(const std::string& expected_access_token);

// Model ids the ChatGPT sign-in no longer serves (any prefix before the last
// ':' or '/', any case, surrounding blanks ignored).
bool is_unsupported_codex_model(std::string_view model_id);

// The short menu label of a ChatGPT model id ("gpt-5.6-terra" -> "5.6 Terra");
// other ids come back trimmed.
std::string short_gpt_model_label(std::string_view model_id);

}  // namespace mossvane
