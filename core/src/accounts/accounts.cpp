/*
 * Keeps the user's model accounts in a JSON file and answers questions about them against a
 * built-in provider table. Reading is strict: one bad field fails the whole file, with an error
 * that names the place. Writing first sets aside a file it cannot read, then replaces it
 * atomically. API keys are not part of the file; they are looked up in the secret store under a
 * name built from the account id, and that lookup decides whether a key-based account is ready for
 * use.
 */
#include "accounts/accounts.hpp"

#include <system_error>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/utf8.hpp"
#include "secrets/secrets.hpp"
#include "settings/json_record.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace jr = json_record;
namespace rj = record::json;

// The switch has no default, so compilers can warn when a new kind is not handled. The empty
// string is reached only by a value outside the enum.
std::string_view to_string(WireKind kind) {
  switch (kind) {
    case WireKind::Anthropic:
      return "Anthropic";
    case WireKind::ChatCompletions:
      return "ChatCompletions";
    case WireKind::Xai:
      return "Xai";
    case WireKind::Responses:
      return "Responses";
    case WireKind::Copilot:
      return "Copilot";
  }
  return "";
}

// These words are written to the accounts file and matched on reading, so changing one makes
// existing files unreadable.
std::string_view to_string(AccountMode mode) {
  switch (mode) {
    case AccountMode::Subscription:
      return "Subscription";
    case AccountMode::ApiKey:
      return "ApiKey";
    case AccountMode::Local:
      return "Local";
  }
  return "";
}

// Goes through to_string so that both directions share one spelling. The match is exact: "ApiKey"
// parses, "apikey" gives nullopt. A new mode must be added to this list too.
std::optional<AccountMode> parse_account_mode(std::string_view text) {
  for (auto mode : {AccountMode::Subscription, AccountMode::ApiKey, AccountMode::Local}) {
    if (to_string(mode) == text) return mode;
  }
  return std::nullopt;
}

// The table is built once, on first use, and lives until the program ends, so references into it
// stay valid. Accounts store the id in the first column, so renaming one cuts existing accounts
// off from their row.
const std::vector<ProviderInfo>& provider_table() {
  using M = AccountMode;
  using W = WireKind;
  // The last two columns are the default base URL and the wire kind. Rows with nullopt for the URL
  // leave account_base_url with no fallback.
  static const std::vector<ProviderInfo> table = {
      {"chatgpt",
       "ChatGPT (Codex)",
       "Use your ChatGPT Plus/Pro plan via the Codex sign-in.",
       {M::Subscription},
       {"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.3-codex-spark"},
       std::nullopt,
       W::Responses},
      {"copilot",
       "GitHub Copilot",
       "Use your GitHub Copilot subscription's model access.",
       {M::Subscription},
       {"auto"},
       std::nullopt,
       W::Copilot},
      {"grok",
       "xAI Grok",
       "Sign in with your xAI/Grok plan, or paste an xAI API key.",
       {M::Subscription, M::ApiKey},
       {"grok-4.6", "grok-build", "grok-4.5", "grok-composer-2.5-fast", "grok-4.20-0309",
        "grok-4.20-0309-reasoning", "grok-4.20-0309-non-reasoning", "grok-4.3", "grok-4", "grok-build-0.1"},
       "https://api.x.ai/v1",
       W::Xai},
      {"anthropic",
       "Anthropic (Claude)",
       "Bring your Anthropic API key. (Claude Pro/Max subscriptions are not permitted in third-party apps, "
       "so "
       "this is key-only.)",
       {M::ApiKey},
       {"claude-opus-4-8", "claude-sonnet-4-6", "claude-haiku-4-5-20251001"},
       "https://api.anthropic.com",
       W::Anthropic},
      {"openai",
       "OpenAI API",
       "Bring your OpenAI platform API key (pay-per-token).",
       {M::ApiKey},
       {"gpt-5.5", "gpt-5.2", "gpt-5.1", "o3"},
       "https://api.openai.com/v1",
       W::ChatCompletions},
      {"google",
       "Google Gemini",
       "Bring a Google AI Studio key (OpenAI-compatible endpoint).",
       {M::ApiKey},
       {"gemini-2.5-pro", "gemini-2.5-flash"},
       "https://generativelanguage.googleapis.com/v1beta/openai",
       W::ChatCompletions},
      {"openrouter",
       "OpenRouter",
       "One key, hundreds of models routed through OpenRouter.",
       {M::ApiKey},
       {"anthropic/claude-opus-4-8", "openai/gpt-5.5"},
       "https://openrouter.ai/api/v1",
       W::ChatCompletions},
      {"groq",
       "Groq",
       "Very fast inference for open models via Groq.",
       {M::ApiKey},
       {"llama-3.3-70b-versatile"},
       "https://api.groq.com/openai/v1",
       W::ChatCompletions},
      {"deepseek",
       "DeepSeek",
       "DeepSeek's API (OpenAI-compatible).",
       {M::ApiKey},
       {"deepseek-chat", "deepseek-reasoner"},
       "https://api.deepseek.com/v1",
       W::ChatCompletions},
      {"mistral",
       "Mistral",
       "Mistral's API (OpenAI-compatible).",
       {M::ApiKey},
       {"mistral-large-latest"},
       "https://api.mistral.ai/v1",
       W::ChatCompletions},
      {"ollama",
       "Ollama (local)",
       "Local models served by Ollama on your machine.",
       {M::Local},
       {},
       "http://localhost:11434/v1",
       W::ChatCompletions},
      {"lmstudio",
       "LM Studio (local)",
       "Local models served by LM Studio's OpenAI-compatible server.",
       {M::Local},
       {},
       "http://localhost:1234/v1",
       W::ChatCompletions},
      {"custom",
       "Custom endpoint",
       "Any OpenAI-compatible base URL (self-hosted, proxy, gateway).",
       {M::Local, M::ApiKey},
       {},
       "http://localhost:8080/v1",
       W::ChatCompletions},
  };
  return table;
}

// Returns a copy of the row, or nullopt for an id not in the table. An account may carry such an
// id, since parsing does not check the provider.
std::optional<ProviderInfo> provider_info(std::string_view id) {
  for (const auto& row : provider_table()) {
    if (row.id == id) return row;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> accounts_file_path() { return config_file_path("accounts.json"); }
std::optional<std::filesystem::path> selected_account_path() {
  return config_file_path("selected-account.txt");
}

namespace {

// Reads one account. After the first failure st stays failed and the later steps are skipped, so
// the error returned is that of the first bad field.
Result<Account> parse_account(const Json& value) {
  auto src = rj::FieldSource::open(value, "Account");
  if (!src) return src.error();
  Account a;
  std::string mode_text;
  Status st = rj::read_required_string(src->next("id"), "id", a.id);
  if (st) st = rj::read_required_string(src->next("provider"), "provider", a.provider);
  if (st) {
    // The mode is read as plain text first, so a missing or wrongly typed value and an unknown
    // word give different errors.
    const Json* mode = src->next("mode");
    st = rj::read_required_string(mode, "mode", mode_text);
    if (st) {
      auto parsed = parse_account_mode(mode_text);
      if (!parsed) {
        st = fail_text("mode: unknown variant `" + mode_text +
                       "`, expected one of `Subscription`, `ApiKey`, `Local`");
      } else {
        a.mode = *parsed;
      }
    }
  }
  if (st) st = rj::read_required_string(src->next("label"), "label", a.label);
  if (st) st = rj::read_optional_string(src->next("base_url"), "base_url", a.base_url);
  if (st) st = rj::read_string_list(src->next("models"), "models", a.models);
  if (st) st = rj::read_optional_string(src->next("default_model"), "default_model", a.default_model);
  if (st) st = rj::read_bool(src->next("enabled"), "enabled", a.enabled);
  // 8 is the number of fields read above. A new field must change this number, and
  // serialize_accounts with it.
  if (st) st = src->finish(8);
  if (!st) return st.error();
  return a;
}

}  // namespace

// Gives either all accounts or an error, never a partial list. Duplicate ids are not rejected;
// find_account then returns the first.
Result<std::vector<Account>> parse_accounts(std::string_view text) {
  auto value = rj::parse(text);
  if (!value) return value.error();
  auto src = rj::FieldSource::open(*value, "AccountStore");
  if (!src) return src.error();
  const Json* list = src->next("accounts");
  Status tail = src->finish(1);
  if (!tail) return tail.error();
  std::vector<Account> accounts;
  // A store without the "accounts" field counts as empty, not as broken.
  if (!list) return accounts;
  if (!list->is_array()) return rj::invalid_type("accounts", *list, "a sequence");
  accounts.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto account = parse_account((*list)[i]);
    // Puts the zero-based index in front, so an unknown mode "Foo" in the second entry reads
    // "accounts[1]: mode: unknown variant `Foo`" and so on.
    if (!account) return fail_text("accounts[" + std::to_string(i) + "]: " + account.error().text());
    accounts.push_back(std::move(*account));
  }
  return accounts;
}

// Writes the same eight fields that parse_account reads, under the same names. The two must change
// together, or a saved file will fail to load.
std::string serialize_accounts(const std::vector<Account>& accounts) {
  Json list = Json::array();
  for (const auto& a : accounts) {
    Json obj = Json::object();
    obj["id"] = a.id;
    obj["provider"] = a.provider;
    obj["mode"] = std::string(to_string(a.mode));
    obj["label"] = a.label;
    obj["base_url"] = json_text_or_null(a.base_url);
    obj["models"] = a.models;
    obj["default_model"] = json_text_or_null(a.default_model);
    obj["enabled"] = a.enabled;
    list.push_back(std::move(obj));
  }
  Json store = Json::object();
  store["accounts"] = std::move(list);
  return jr::dump_pretty(store);
}

Result<std::vector<Account>> read_accounts_file(const std::filesystem::path& file) {
  auto bytes = jr::read_file_bytes(file);
  if (!bytes) {
    // A missing file is the normal state before the first save, so it reads as no accounts. Any
    // other read error is passed on, which keeps an unreadable file distinct from an empty one.
    if (bytes.error().is(std::errc::no_such_file_or_directory)) return std::vector<Account>{};
    return bytes.error();
  }
  if (!utf8_is_valid(*bytes)) return fail_text(file.string() + ": not valid UTF-8");
  auto accounts = parse_accounts(*bytes);
  // Adds the path in front of the message that already names the entry and field.
  if (!accounts) return fail_text(file.string() + ": " + accounts.error().text());
  return accounts;
}

Status write_accounts_file(const std::filesystem::path& file, const std::vector<Account>& accounts) {
  std::error_code ec;
  // A bare file name has no parent directory to create.
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return Error{ec, ec.message()};
  }
  // One bad key must not cost the operator every account: keep what we could
  // not read before writing over it.
  if (!read_accounts_file(file)) {
    auto kept = set_aside_as_bad(file);
    // If the unreadable file cannot be set aside, the save stops here and leaves it in place
    // instead of overwriting it.
    if (!kept) return std::move(kept).error();
    logf(LogPrefix::Mossvane, "{} could not be read; it was kept as {}", file.string(),
         kept->filename().string());
  }
  AtomicWriteOptions options;
  options.attempts = 1;
  return write_file_atomic_with(file, serialize_accounts(accounts), options);
}

// Drops the reason for a failure: no config directory, an unreadable file and a missing file all
// give an empty list. Callers that must tell these apart need read_accounts_file.
std::vector<Account> load_accounts() {
  auto file = accounts_file_path();
  if (!file) return {};
  return read_accounts_file(*file).value_or(std::vector<Account>{});
}

// Replaces the whole stored list, so the caller must pass every account that should remain, not
// just the changed one.
Status save_accounts(const std::vector<Account>& accounts) {
  auto file = accounts_file_path();
  if (!file) return fail_text("no config directory");
  return write_accounts_file(*file, accounts);
}

// Returns a copy, so changing it does not change the list.
std::optional<Account> find_account(const std::vector<Account>& accounts, std::string_view id) {
  for (const auto& a : accounts) {
    if (a.id == id) return a;
  }
  return std::nullopt;
}

std::optional<std::string> account_base_url(const Account& account) {
  if (account.base_url) return account.base_url;
  auto row = provider_info(account.provider);
  if (!row) return std::nullopt;
  return row->default_base_url;
}

// Keys are stored under this name, so the id "a1" maps to "account:a1". Changing the prefix or an
// account's id loses the link to a stored key.
std::string account_secret_name(std::string_view account_id) { return "account:" + std::string(account_id); }

std::optional<std::string> load_account_api_key(std::string_view account_id) {
  return read_secret(account_secret_name(account_id));
}

// Local accounts need no key, except on the "custom" provider. Subscription accounts give false
// here.
bool account_uses_api_key(const Account& account) {
  if (account.mode == AccountMode::ApiKey) return true;
  return account.mode == AccountMode::Local && account.provider == "custom";
}

bool secret_is_set(const std::string& name) {
  auto value = read_secret(name);
  // A stored but empty secret counts as not set.
  return value && !value->empty();
}

// For accounts without a key this is true with no further check, so it says nothing about a
// subscription's sign-in or whether a local server is running.
bool account_is_ready(const Account& account) {
  if (!account_uses_api_key(account)) return true;
  return secret_is_set(account_secret_name(account.id));
}

// The pointers refer to elements of the caller's vector and keep its order. They dangle once that
// vector is destroyed or reallocated, so do not pass a temporary.
std::vector<const Account*> usable_accounts(const std::vector<Account>& accounts) {
  std::vector<const Account*> out;
  for (const auto& a : accounts) {
    // The enabled flag is tested first, so disabled accounts cause no secret lookup.
    if (a.enabled && account_is_ready(a)) out.push_back(&a);
  }
  return out;
}

}  // namespace mossvane
