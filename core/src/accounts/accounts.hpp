// Model-provider accounts: the built-in provider table, the account store
// "accounts.json" in the per-user configuration folder, and the rules every
// caller uses to decide whether an account can be used and where its
// requests go. API keys are never in the file: each is the secret
// "account:" + account id in the secret store.
//
// Threads: the table and the pure lookups are safe anywhere. `load_accounts`
// and `save_accounts` touch the disk, and everything that reads a secret
// (`load_account_api_key`, `secret_is_set`, `account_is_ready`,
// `usable_accounts`) may wait on D-Bus: call those off the interface thread
// (the interface keeps a snapshot). Failures: loading gives the empty list
// (`read_accounts_file` says why); saving returns an error text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// Which back end serves a provider.
enum class WireKind { Anthropic, ChatCompletions, Xai, Responses, Copilot };

// How an account reaches its provider; stored as "Subscription", "ApiKey"
// or "Local" exactly.
enum class AccountMode { Subscription, ApiKey, Local };

std::string_view to_string(WireKind kind);
std::string_view to_string(AccountMode mode);
std::optional<AccountMode> parse_account_mode(std::string_view text);

struct ProviderInfo {
  std::string id;
  std::string label;
  std::string blurb;
  std::vector<AccountMode> modes;  // the first is the provider's primary mode
  std::vector<std::string> suggested_models;
  std::optional<std::string> default_base_url;  // no trailing slash
  WireKind wire_kind = WireKind::ChatCompletions;
};

// The 13 known providers in display order.
const std::vector<ProviderInfo>& provider_table();

// The row whose id equals `id` exactly; none for an unknown id.
std::optional<ProviderInfo> provider_info(std::string_view id);

struct Account {
  std::string id;
  std::string provider;
  AccountMode mode = AccountMode::ApiKey;
  std::string label;
  std::optional<std::string> base_url;
  std::vector<std::string> models;
  std::optional<std::string> default_model;
  bool enabled = true;

  bool operator==(const Account&) const = default;
};

std::optional<std::filesystem::path> accounts_file_path();
std::optional<std::filesystem::path> selected_account_path();

// Parses the text of "accounts.json": one object whose `accounts` holds the
// accounts (absent: none). Any error, including a key given twice, fails
// the whole store.
Result<std::vector<Account>> parse_accounts(std::string_view text);

// The file's text: two-space pretty JSON, keys in record order, absent
// optional texts as null, no trailing line break.
std::string serialize_accounts(const std::vector<Account>& accounts);

// Reads a store file; a missing file is the empty list, anything else that
// goes wrong is an error.
Result<std::vector<Account>> read_accounts_file(const std::filesystem::path& file);

// Replaces a store file atomically, creating missing folders. An existing
// file that does not read as a store is first kept as "<name>.bad"; when
// that fails nothing is written.
Status write_accounts_file(const std::filesystem::path& file, const std::vector<Account>& accounts);

// The store of the configuration folder; every failure is the empty list.
std::vector<Account> load_accounts();

// Fails with "no config directory" without a configuration folder.
Status save_accounts(const std::vector<Account>& accounts);

// The first account whose id equals `id` byte for byte.
std::optional<Account> find_account(const std::vector<Account>& accounts, std::string_view id);

// The account's own base URL when set (unchanged, even when empty), else
// its provider's default; none for an unknown provider or one without a
// default.
std::optional<std::string> account_base_url(const Account& account);

// "account:" + id.
std::string account_secret_name(std::string_view account_id);

std::optional<std::string> load_account_api_key(std::string_view account_id);

// True for ApiKey accounts and for Local accounts of the "custom" provider.
bool account_uses_api_key(const Account& account);

// True when the secret exists and is not empty (blanks count as set).
bool secret_is_set(const std::string& name);

bool account_is_ready(const Account& account);

// The enabled, ready accounts in store order (pointers into `accounts`).
std::vector<const Account*> usable_accounts(const std::vector<Account>& accounts);

}  // namespace mossvane
