// The account manager's state and everything it does besides drawing: the
// window's copy of "accounts.json", the form of the selected provider, the
// connection test that lists the endpoint's models, Save and Remove, the
// embeddings choice, and the colours and counts the sidebar and overview
// show.
//
// The interface never waits: reading the store, the secret store (which
// keys are set), writing the store and keys, the embeddings file and the
// model listing run as jobs through `ManagerJobs`, and each reports one
// `ManagerResult` on the manager's channel, applied by
// `drain_manager_results` in the host's frame pass.
//
// Threads: everything here on the interface thread except the job bodies
// and `list_provider_models` (which blocks on the network). Nothing throws;
// failures become the status line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "accounts/accounts.hpp"
#include "base/channel.hpp"
#include "base/waker.hpp"
#include "brain/embed.hpp"
#include "commands/sign_ins.hpp"
#include "net/http_client.hpp"

namespace mossvane {

// The editable values of the selected provider's account.
struct AccountForm {
  std::string label;
  std::string api_key;  // a newly typed key; empty keeps the stored one
  std::string base_url;
  std::vector<std::string> models;
  std::optional<std::string> default_model;
  bool enabled = true;
  std::string new_model_id;
  std::string embedding_model;  // kept across providers
  std::vector<std::string> discovered_models;
};

// One connection test's outcome, tagged with the form it was started for.
struct TestOutcome {
  std::string provider_id;
  std::uint64_t form_generation = 0;
  std::optional<std::vector<std::string>> models;  // set on success
  std::string error;                               // the failure text otherwise
};

// The store as a job read it, with which accounts can run now.
struct AccountsLoaded {
  std::uint64_t load_generation = 0;
  std::vector<Account> accounts;
  std::set<std::string> ready_ids;
  std::optional<EmbeddingProvider> embedding;
};

struct SaveOutcome {
  std::uint64_t form_generation = 0;
  Account account;
  bool ready = false;
  std::optional<std::string> key_error;   // "Could not store key: ..." when set
  std::optional<std::string> save_error;  // "Save failed: ..." when set
};

struct RemoveOutcome {
  std::string account_id;
  std::optional<std::string> error;      // the store could not be written
  std::optional<std::string> key_error;  // removed, but its key is still stored
};

struct EmbeddingOutcome {
  std::optional<EmbeddingProvider> choice;  // the file's choice afterwards
  std::optional<EmbeddingChoiceStatus> status;
};

using ManagerResult = std::variant<TestOutcome, AccountsLoaded, SaveOutcome, RemoveOutcome, EmbeddingOutcome>;

// How the manager starts jobs: `spawn` runs the body elsewhere (false when
// it could not start), `waker` is asked for a repaint after each result.
struct ManagerJobs {
  std::function<bool(std::function<void()>)> spawn;
  std::shared_ptr<Waker> waker;
};

struct AccountManager {
  Channel<ManagerResult> results = make_channel<ManagerResult>();
  std::vector<Account> accounts;
  AccountForm form;
  std::optional<std::string> selected_provider;
  std::optional<std::string> form_provider;
  std::optional<std::string> status;
  bool status_is_error = false;
  bool open = false;
  bool testing = false;
  bool accounts_changed = false;

  // Set while the store is being read for this opening; the form waits.
  bool loading = false;
  std::uint64_t load_generation = 0;
  // Bumped by every form fill: results of an older fill are stale.
  std::uint64_t form_generation = 0;
  // Which accounts can run now (their key is stored, or they need none).
  std::set<std::string> ready_ids;
  // The embeddings choice as last read or written.
  std::optional<EmbeddingProvider> embedding;
  // A Save or Remove is being written.
  bool writing = false;
  // The next form fill keeps the status (set by Remove).
  bool keep_status_once = false;
  // The window closed in this frame (read by the tour); its last rectangle
  // while open (x0, y0, x1, y1).
  bool closed_this_frame = false;
  std::optional<std::array<float, 4>> screen_rect;

  // The form as it was filled from disk or last saved: what the window
  // would lose on closing is what differs from it.
  AccountForm form_saved;
  // A close was asked while the form held unsaved changes: the window
  // stays open and asks whether to save them.
  bool unsaved_prompt = false;
  // "Save and close" was chosen: the window closes once the save lands.
  bool close_after_save = false;
};

// ---- status colours and counts --------------------------------------------

enum class StatusLevel : std::uint8_t { Grey, Amber, Green };

// The mode a provider is listed under (ApiKey for a provider without modes).
AccountMode primary_mode(const ProviderInfo& provider);
// The providers of one sidebar section, in table order.
std::vector<const ProviderInfo*> providers_in_section(AccountMode mode);

// The first account of the provider (byte-exact id), or none.
std::optional<Account> find_account_by_provider(const std::vector<Account>& accounts,
                                                std::string_view provider);

bool manager_account_ready(const AccountManager& manager, const Account& account);
StatusLevel provider_row_status(const AccountManager& manager, const ProviderInfo& provider,
                                const SubscriptionStatus& subs);

struct OverviewCounts {
  int subscriptions = 0;  // signed in among Grok, ChatGPT, Copilot
  std::size_t accounts = 0;
  std::size_t ready = 0;  // enabled and ready
};
OverviewCounts overview_counts(const AccountManager& manager, const SubscriptionStatus& subs);
// "{s} subscription(s) connected · {n} account(s) configured ({r} ready to use)"
std::string overview_summary(const OverviewCounts& counts);

// ---- opening, the form, Save and Remove -----------------------------------

// Opens the window: resets selection, status and the form marker and reads
// the store (and which keys are set) on a job.
void reload_accounts(AccountManager& manager, const ManagerJobs& jobs);

// Refills the form for the selected provider when `form_provider` differs
// (no-op while the store is being read or for an unknown id).
void sync_account_form(AccountManager& manager);
// Fills the form from the provider's account, or from the table.
void load_account_form(AccountManager& manager, const ProviderInfo& provider);

// Whether the key row applies: the first mode is not Local, or "custom".
bool form_shows_api_key(const ProviderInfo& provider);
// Whether a key is stored for the provider's account.
bool form_has_stored_key(const AccountManager& manager, const ProviderInfo& provider);

// "anthropic-" and the first 8 characters of a fresh v4 UUID.
std::string new_account_id(std::string_view provider_id);

// The account Save would write for the selected provider (none for an
// unknown id).
std::optional<Account> account_from_form(const AccountManager& manager, const ProviderInfo& provider);

void save_account_form(AccountManager& manager, const ManagerJobs& jobs);
void remove_account(AccountManager& manager, const ManagerJobs& jobs);

// The model rows: discovered, then checked, then suggested ids, each once.
std::vector<std::string> model_rows(const AccountForm& form, const ProviderInfo& provider);
void set_model_checked(AccountForm& form, const std::string& model, bool checked);
// Makes a checked model the default; false (nothing changed) otherwise.
bool choose_default_model(AccountForm& form, const std::string& model);
bool can_add_model(const AccountForm& form);
// Adds the trimmed field text; false when the add rules refuse it.
bool add_model(AccountForm& form);
// The tag at a row's end: "default", "live" or "".
std::string model_row_tag(const AccountForm& form, const ProviderInfo& provider, const std::string& model);

// ---- closing with unsaved changes -----------------------------------------

// Whether the selected provider's form differs from what is saved (a typed
// key, models a connection test added, any edited field).
bool form_has_unsaved_changes(const AccountManager& manager);
// Asked by every way of closing (Done, the close button, the backdrop,
// Escape): true when the window may close now; otherwise it stays open and
// `unsaved_prompt` is raised, so a tested account is never dropped unasked.
bool request_manager_close(AccountManager& manager);

enum class UnsavedChoice : std::uint8_t { SaveAndClose, Discard, KeepEditing };
// The operator's answer to the unsaved-changes question. Save and close
// saves and closes once the save succeeds (a failed save stays open with
// its status); Discard closes; Keep editing only drops the question.
void resolve_unsaved_close(AccountManager& manager, UnsavedChoice choice, const ManagerJobs& jobs);
// "Unsaved changes to {label}. Save them before closing?"
std::string unsaved_prompt_text(const AccountManager& manager);

// ---- connection test ------------------------------------------------------

// Starts a listing of the selected provider's models on a job.
void start_connection_test(AccountManager& manager, const ManagerJobs& jobs);

// The model ids an endpoint offers, or the failure text (blocking).
Result<std::vector<std::string>> list_provider_models(const HttpClient& client, WireKind wire,
                                                      std::string_view base_url, std::string_view api_key,
                                                      std::stop_token stop = {});
// The Anthropic listing with its paging.
Result<std::vector<std::string>> list_anthropic_models(const HttpClient& client, std::string_view base_url,
                                                       std::string_view api_key, std::stop_token stop = {});

// Applies every result that arrived; true when any did.
bool drain_manager_results(AccountManager& manager);
// The merge of one test outcome into the form.
void apply_test_outcome(AccountManager& manager, const TestOutcome& outcome);

// ---- embeddings -----------------------------------------------------------

// The model in use when the provider's account computes embeddings.
std::optional<std::string> embedding_active_model(const AccountManager& manager, const Account& account);
void use_account_for_embeddings(AccountManager& manager, const Account& account, const ManagerJobs& jobs);
void stop_account_embeddings(AccountManager& manager, const ManagerJobs& jobs);

}  // namespace mossvane
