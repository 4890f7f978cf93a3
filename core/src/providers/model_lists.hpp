// The model lists the pickers, the run start and the campaign scheduler work
// from: listing an endpoint's models over HTTP, the xAI list with its cache
// file "grok-models.json", and the flat list of model choices
// (`ModelOption`) of the signed-in providers and the usable accounts.
//
// The lists themselves are plain values (`ModelLists`) that the agent panel
// embeds and changes only on the interface thread; refreshes run elsewhere
// and hand their result back as a value.
//
// Threads: `fetch_model_list` and `refresh_grok_model_list` block on the
// network (run them on the agent runtime, never on the interface thread);
// `read_model_option_sources` may wait on the secret store. The rest are
// pure functions. Failures: texts the operator sees, as each function says.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts.hpp"
#include "accounts/auth.hpp"
#include "accounts/runtime.hpp"
#include "base/result.hpp"
#include "net/http_client.hpp"
#include "providers/model_catalog.hpp"
#include "store/paths.hpp"

namespace mossvane {

// One entry of the model pickers.
struct ModelOption {
  std::string provider;        // "grok", "codex", "copilot", or an account id
  std::string provider_label;  // "Grok", "Codex", "GitHub Copilot", or the account's label
  std::string model;           // the model id exactly as listed
  bool subscription = false;   // true for the three subscription providers

  bool operator==(const ModelOption&) const = default;
};

// What a Grok list refresh hands back: the filtered ids, or an error.
struct ModelListRefresh {
  std::vector<std::string> models;  // empty on failure
  std::optional<std::string> error;

  bool operator==(const ModelListRefresh&) const = default;
};

inline constexpr std::string_view kMissingApiKeyText =
    "HTTP 401 \xE2\x80\x94 paste an API key, then Test again";

// GET of `base_url` (trailing '/' removed) + "/models", with a bearer key
// when the trimmed key is not empty. Gives the ids of the "data" array,
// sorted by byte order (duplicates kept); a body without such an array is
// the empty list. Errors: the transport error's text, "HTTP 401 — paste an
// API key, then Test again" (401 without a key), "HTTP <code> <reason>",
// or the JSON parse error's text.
Result<std::vector<std::string>> fetch_model_list(const HttpClient& client, std::string_view base_url,
                                                  std::string_view api_key, std::stop_token stop = {});
// The same with a default client.
Result<std::vector<std::string>> fetch_model_list(std::string_view base_url, std::string_view api_key,
                                                  std::stop_token stop = {});

// "HTTP <code> <standard reason phrase>" ("HTTP 404 Not Found").
std::string http_status_text(int status);

// ---- the xAI list and its cache ------------------------------------------------

// "grok-models.json" in the configuration folder; none without one.
std::optional<std::filesystem::path> grok_models_cache_path(
    const PathEnvironment& env = process_environment());

// The Grok list at start-up: the cache's non-empty trimmed ids passed
// through `filter_grok_chat_models`, or `builtin_grok_models` when there is
// no path, no readable file, bad JSON or no usable entry.
std::vector<std::string> read_grok_model_cache(const std::optional<std::filesystem::path>& path);

// Writes the list as a two-space pretty JSON array of strings.
Status write_grok_model_cache(const std::filesystem::path& path, const std::vector<std::string>& models);

// Credentials usable for a request, refreshed when near expiry.
using FreshGrokAuth = std::function<Result<GrokAuth>()>;

// The body of the Grok list refresh: fresh credentials (falling back to the
// token the refresh started with), then the xAI list at `api_base` + "/v1",
// filtered to chat models. Errors read "Grok model refresh: ...".
ModelListRefresh refresh_grok_model_list(const GrokAuth& started_with, const FreshGrokAuth& fresh,
                                         const HttpClient& client, std::string_view api_base,
                                         std::stop_token stop = {});

// Runs the refresh on the runtime with the real sign-in and endpoints, and
// hands the result to `deliver` (on a runtime thread). False when the
// runtime no longer takes work.
bool grok_model_refresh_task(AgentRuntime& runtime, GrokAuth auth,
                             std::function<void(ModelListRefresh)> deliver);

// ---- the panel's lists ----------------------------------------------------------

// The three model lists the agent panel keeps for the subscription
// providers. The ChatGPT list may stay empty: the five defaults stand in.
struct ModelLists {
  std::vector<std::string> grok_models;
  std::vector<std::string> codex_models;
  std::vector<CopilotModel> copilot_models;

  // Grok from the cache file (or the built-in ids), Copilot seeded.
  static ModelLists at_startup(const std::optional<std::filesystem::path>& grok_cache);

  // A non-empty refreshed list replaces the Grok list and is written to the
  // cache (a write failure is returned, the list is replaced anyway); an
  // error or an empty list changes nothing.
  Status apply_grok_refresh(const ModelListRefresh& refresh,
                            const std::optional<std::filesystem::path>& grok_cache);
};

// Which providers can be offered right now.
struct ModelOptionSources {
  bool grok_signed_in = false;           // `current_grok_auth` succeeds
  bool codex_signed_in = false;          // a ChatGPT sign-in is stored
  bool copilot_signed_in = false;        // the GitHub command line reports an account
  std::vector<Account> usable_accounts;  // enabled, ready accounts in store order
};

// Reads the sign-ins and the account store (may wait on the secret store).
ModelOptionSources read_model_option_sources(bool copilot_signed_in);

// Grok, then ChatGPT (without retired models), then Copilot, then every
// usable account's models (or its default model alone).
std::vector<ModelOption> list_model_options(const ModelLists& lists, const ModelOptionSources& sources);

}  // namespace mossvane
