/*
 * Keeps the provider accounts behind a settings window: it fills a form, saves or removes
 * accounts, tests an endpoint and picks the embeddings model. Blocking work goes through post,
 * whose job bodies hold copies of their input and send one ManagerResult back over the manager's
 * channel. drain_manager_results later hands each result to ApplyResult, which is where finished
 * work changes the manager. Two counters tie results to their moment: load_generation drops an
 * outdated store read, and form_generation keeps a late test or save from altering a form that was
 * refilled meanwhile. A reload has to land before sync_account_form fills the form, since the form
 * is built from the loaded accounts.
 */
#include "account_manager/account_manager.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "providers/model_catalog.hpp"
#include "providers/model_lists.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

void set_status(AccountManager& manager, std::string text, bool is_error) {
  manager.status = std::move(text);
  manager.status_is_error = is_error;
}

// Runs `body` as a job that reports one result; false when no job started.
bool post(AccountManager& manager, const ManagerJobs& jobs, std::function<ManagerResult()> body) {
  // Without a spawn function the body is never run and no result will arrive, so callers must not
  // leave a busy flag set when this returns false.
  if (!jobs.spawn) return false;
  // The job owns a copy of the sender and the moved body and holds no reference to the manager,
  // whose state belongs to the interface thread.
  return jobs.spawn([sender = manager.results.sender, waker = jobs.waker, body = std::move(body)]() mutable {
    (void)sender.send(body());
    // The repaint is asked for after the send, so the frame it causes can already find the result
    // in the channel.
    if (waker) waker->request_repaint();
  });
}

// Replaces the account with the same id, or appends it.
void put_account(std::vector<Account>& accounts, const Account& account) {
  auto same = [&](const Account& a) { return a.id == account.id; };
  // Matching is by account id and not by provider, and replacing in place keeps the account's
  // position in the list, which matters because find_account_by_provider takes the first match.
  if (auto it = std::find_if(accounts.begin(), accounts.end(), same); it != accounts.end()) {
    *it = account;
  } else {
    accounts.push_back(account);
  }
}

// Empty both when nothing is selected and when the selected id is unknown to the provider table;
// callers treat the two alike and do nothing.
std::optional<ProviderInfo> selected_info(const AccountManager& manager) {
  if (!manager.selected_provider) return std::nullopt;
  return provider_info(*manager.selected_provider);
}

}  // namespace

// ---- status colours and counts --------------------------------------------

AccountMode primary_mode(const ProviderInfo& provider) {
  return provider.modes.empty() ? AccountMode::ApiKey : provider.modes.front();
}

std::vector<const ProviderInfo*> providers_in_section(AccountMode mode) {
  std::vector<const ProviderInfo*> out;
  for (const ProviderInfo& p : provider_table()) {
    if (primary_mode(p) == mode) out.push_back(&p);
  }
  return out;
}

// Returns a copy, so editing the result does not change the list; put_account is the way back in.
std::optional<Account> find_account_by_provider(const std::vector<Account>& accounts,
                                                std::string_view provider) {
  for (const Account& a : accounts) {
    if (a.provider == provider) return a;
  }
  return std::nullopt;
}

bool manager_account_ready(const AccountManager& manager, const Account& account) {
  return manager.ready_ids.count(account.id) > 0;
}

StatusLevel provider_row_status(const AccountManager& manager, const ProviderInfo& provider,
                                const SubscriptionStatus& subs) {
  // These three ids are judged by their sign-in alone, so an entry in the accounts list has no
  // effect on their colour. Grok has a middle state: signed in but expired gives Amber.
  if (provider.id == "chatgpt") return subs.codex ? StatusLevel::Green : StatusLevel::Grey;
  if (provider.id == "copilot") return subs.copilot ? StatusLevel::Green : StatusLevel::Grey;
  if (provider.id == "grok") {
    if (!subs.grok) return StatusLevel::Grey;
    return subs.grok_expired ? StatusLevel::Amber : StatusLevel::Green;
  }
  const std::optional<Account> account = find_account_by_provider(manager.accounts, provider.id);
  if (!account) return StatusLevel::Grey;
  // Amber means an account exists but cannot run yet. The enabled flag is not looked at here,
  // unlike in overview_counts, so a disabled account with a stored key is still Green.
  return manager_account_ready(manager, *account) ? StatusLevel::Green : StatusLevel::Amber;
}

OverviewCounts overview_counts(const AccountManager& manager, const SubscriptionStatus& subs) {
  OverviewCounts counts;
  // Counts presence only: an expired Grok sign-in still adds one, so expired Grok plus Codex gives
  // 2.
  counts.subscriptions =
      int{subs.grok.has_value()} + int{subs.codex.has_value()} + int{subs.copilot.has_value()};
  counts.accounts = manager.accounts.size();
  for (const Account& a : manager.accounts) {
    if (a.enabled && manager_account_ready(manager, a)) ++counts.ready;
  }
  return counts;
}

// Counts of 2, 3 and 1 read "2 subscription(s) connected · 3 account(s) configured (1 ready to
// use)"; the escaped bytes are the UTF-8 middle dot.
std::string overview_summary(const OverviewCounts& counts) {
  return fmt::format("{} subscription(s) connected \xC2\xB7 {} account(s) configured ({} ready to use)",
                     counts.subscriptions, counts.accounts, counts.ready);
}

// ---- opening, the form, Save and Remove -----------------------------------

void reload_accounts(AccountManager& manager, const ManagerJobs& jobs) {
  manager.open = true;
  manager.accounts_changed = false;
  manager.status.reset();
  manager.status_is_error = false;
  manager.selected_provider.reset();
  // Clearing the marker makes sync_account_form refill the form even if the same provider is
  // selected again after reopening.
  manager.form_provider.reset();
  manager.keep_status_once = false;
  manager.unsaved_prompt = false;
  manager.close_after_save = false;
  // Raising the counter first makes a read still running from an earlier opening stale, so its
  // answer cannot overwrite this one.
  const std::uint64_t generation = ++manager.load_generation;
  // Loading takes the result of post: if no job started it stays false, and the form is then
  // filled from the accounts already in memory instead of waiting forever.
  manager.loading = post(manager, jobs, [generation]() -> ManagerResult {
    AccountsLoaded loaded;
    loaded.load_generation = generation;
    loaded.accounts = load_accounts();
    for (const Account& a : loaded.accounts) {
      // Readiness is worked out inside the job because it depends on the secret store, and the
      // interface thread then needs just a set lookup.
      if (account_is_ready(a)) loaded.ready_ids.insert(a.id);
    }
    loaded.embedding = load_embedding_provider();
    return loaded;
  });
}

void sync_account_form(AccountManager& manager) {
  // While the store is being read the accounts list may be outdated, and filling now would set
  // form_provider and so block the refill with the fresh data. Equal markers mean the form already
  // belongs to the selection, and refilling would wipe edits.
  if (manager.loading || !manager.selected_provider || manager.form_provider == manager.selected_provider)
    return;
  if (std::optional<ProviderInfo> info = selected_info(manager)) load_account_form(manager, *info);
}

void load_account_form(AccountManager& manager, const ProviderInfo& provider) {
  AccountForm& form = manager.form;
  const std::string default_base = provider.default_base_url.value_or("");
  if (std::optional<Account> account = find_account_by_provider(manager.accounts, provider.id)) {
    form.label = account->label;
    // An account without its own address shows the provider's default in the field;
    // account_from_form does the reverse and stores a default address as unset.
    form.base_url = account->base_url.value_or(default_base);
    form.models = account->models;
    form.default_model = account->default_model;
    form.enabled = account->enabled;
  } else {
    form.label = provider.label;
    form.base_url = default_base;
    form.models = provider.suggested_models;
    // A provider that has no account yet starts with its suggested models checked and the first of
    // them as default, or with no default when it suggests none.
    form.default_model = provider.suggested_models.empty()
                             ? std::nullopt
                             : std::optional<std::string>(provider.suggested_models.front());
    form.enabled = true;
  }
  // Per-visit fields start empty so that a key or listing of the previous provider cannot carry
  // over. The embeddings model is left as it is.
  form.api_key.clear();
  form.new_model_id.clear();
  form.discovered_models.clear();
  // The exchange reads and clears the flag in one step, so the message left by a removal survives
  // exactly one refill and the next one clears it.
  if (!std::exchange(manager.keep_status_once, false)) {
    manager.status.reset();
    manager.status_is_error = false;
  }
  manager.form_provider = provider.id;
  // The snapshot is taken after all fields are set, so a freshly filled form compares as
  // unchanged.
  manager.form_saved = form;
  manager.unsaved_prompt = false;
  // From here on, test and save results tagged with the earlier number no longer count as
  // belonging to this form.
  ++manager.form_generation;
}

bool form_shows_api_key(const ProviderInfo& provider) {
  return primary_mode(provider) != AccountMode::Local || provider.id == "custom";
}

bool form_has_stored_key(const AccountManager& manager, const ProviderInfo& provider) {
  const std::optional<Account> account = find_account_by_provider(manager.accounts, provider.id);
  // Ready alone is not enough, because an account that needs no key is ready too; the last check
  // leaves those out.
  return account && manager_account_ready(manager, *account) && account_uses_api_key(*account);
}

std::string new_account_id(std::string_view provider_id) {
  // The first 8 characters of a UUID are its leading hex group, so "custom" gives an id shaped
  // like "custom-1a2b3c4d". Each call yields a different id.
  return std::string(provider_id) + "-" + new_uuid_v4().substr(0, 8);
}

std::optional<Account> account_from_form(const AccountManager& manager, const ProviderInfo& provider) {
  const AccountForm& form = manager.form;
  const std::string default_base = provider.default_base_url.value_or("");
  Account account;
  if (std::optional<Account> existing = find_account_by_provider(manager.accounts, provider.id)) {
    // Starting from the stored account keeps its id, and with it the name its key is stored under,
    // along with its mode and any field the form does not edit.
    account = *existing;
  } else {
    account.id = new_account_id(provider.id);
    account.provider = provider.id;
    account.mode = primary_mode(provider);
    account.label = provider.label;
    account.models.clear();
    account.base_url.reset();
    account.default_model.reset();
    account.enabled = true;
  }
  const std::string_view label = trim_unicode(form.label);
  // A label of nothing but whitespace falls back to the provider's own label, so a saved account
  // is not left blank by the form.
  account.label = label.empty() ? provider.label : std::string(label);
  const std::string_view base = trim_unicode(form.base_url);
  // An address equal to the default is stored as unset, so the account follows the provider table
  // if that default changes. The comparison is exact: a trailing slash makes it a custom address.
  if (base.empty() || base == default_base) {
    account.base_url.reset();
  } else {
    account.base_url = std::string(base);
  }
  account.models = form.models;
  // The default has to be one of the checked models. With models a and b and a default of c, the
  // result is a; with no models there is no default.
  if (form.default_model && contains(form.models, *form.default_model)) {
    account.default_model = form.default_model;
  } else {
    account.default_model =
        form.models.empty() ? std::nullopt : std::optional<std::string>(form.models.front());
  }
  account.enabled = form.enabled;
  return account;
}

void save_account_form(AccountManager& manager, const ManagerJobs& jobs) {
  const std::optional<ProviderInfo> info = selected_info(manager);
  // One write at a time: each job writes a whole list copied when it started, so two overlapping
  // ones could undo each other's change.
  if (!info || manager.writing) return;
  std::optional<Account> account = account_from_form(manager, *info);
  if (!account) return;
  // The window's list takes the account only once it is on disk.
  std::vector<Account> all = manager.accounts;
  put_account(all, *account);
  // An empty key after trimming means none was typed, and the job then leaves the stored key
  // alone.
  const std::string key(trim_unicode(manager.form.api_key));
  const std::uint64_t generation = manager.form_generation;
  // The flag stays set until the SaveOutcome is applied, and is false at once if no job started,
  // since no result would come to clear it.
  manager.writing =
      post(manager, jobs, [generation, account = *account, key, all = std::move(all)]() -> ManagerResult {
        SaveOutcome out;
        out.form_generation = generation;
        out.account = account;
        if (!key.empty()) {
          // A key that cannot be stored does not stop the accounts from being written; both errors
          // travel back separately.
          if (Status stored = write_secret_to_keyring(account_secret_name(account.id), key); !stored) {
            out.key_error = stored.error().text();
          }
        }
        if (Status saved = save_accounts(all); !saved) out.save_error = saved.error().text();
        // Checked after the key write, so a key stored a moment ago already counts.
        out.ready = account_is_ready(account);
        return out;
      });
  if (!manager.writing) set_status(manager, "Save failed: the program is closing", true);
}

bool form_has_unsaved_changes(const AccountManager& manager) {
  // When the selection has moved on but the form has not been refilled, its contents belong to
  // another provider and are not compared.
  if (!manager.form_provider || manager.selected_provider != manager.form_provider) return false;
  const std::optional<ProviderInfo> info = selected_info(manager);
  if (!info || primary_mode(*info) == AccountMode::Subscription) return false;
  const AccountForm& now = manager.form;
  const AccountForm& saved = manager.form_saved;
  // The key counts by its trimmed text, so stray spaces there are no change, while the other
  // fields compare exactly and a space added to the label is one. Text in the new-model field and
  // the embeddings model are not part of the comparison.
  return !trim_unicode(now.api_key).empty() || now.label != saved.label || now.base_url != saved.base_url ||
         now.models != saved.models || now.default_model != saved.default_model ||
         now.enabled != saved.enabled;
}

bool request_manager_close(AccountManager& manager) {
  if (!form_has_unsaved_changes(manager)) {
    manager.unsaved_prompt = false;
    return true;
  }
  manager.unsaved_prompt = true;
  return false;
}

void resolve_unsaved_close(AccountManager& manager, UnsavedChoice choice, const ManagerJobs& jobs) {
  manager.unsaved_prompt = false;
  switch (choice) {
    case UnsavedChoice::SaveAndClose:
      save_account_form(manager, jobs);
      // Taken from writing, so when the save could not start a job the window stays open on its
      // failure status rather than waiting for a result.
      manager.close_after_save = manager.writing;
      break;
    case UnsavedChoice::Discard:
      // The next opening refills the form from disk.
      manager.form_provider.reset();
      manager.open = false;
      break;
    case UnsavedChoice::KeepEditing:
      break;
  }
}

std::string unsaved_prompt_text(const AccountManager& manager) {
  const std::optional<ProviderInfo> info = selected_info(manager);
  const std::string name = info ? info->label : std::string("this account");
  return fmt::format("Unsaved changes to {}. Save them before closing?", name);
}

void remove_account(AccountManager& manager, const ManagerJobs& jobs) {
  const std::optional<ProviderInfo> info = selected_info(manager);
  if (!info || manager.writing) return;
  const std::optional<Account> account = find_account_by_provider(manager.accounts, info->id);
  if (!account) return;
  std::vector<Account> rest;
  for (const Account& a : manager.accounts) {
    // Filtering by account id removes the one account that was found; a second account of the same
    // provider stays and becomes the one shown next.
    if (a.id != account->id) rest.push_back(a);
  }
  // The store is written first: the key goes only once no account there
  // refers to it, so a failed write loses nothing.
  manager.writing = post(manager, jobs, [id = account->id, rest = std::move(rest)]() -> ManagerResult {
    RemoveOutcome out;
    out.account_id = id;
    // The two steps are chained so that the key is deleted after a successful write only. A failed
    // deletion goes into its own field, because the account is gone by then.
    if (Status saved = save_accounts(rest); !saved) {
      out.error = saved.error().text();
    } else if (Status deleted = delete_secret(account_secret_name(id)); !deleted) {
      out.key_error = deleted.error().text();
    }
    return out;
  });
  if (!manager.writing) set_status(manager, "Remove failed: the program is closing", true);
}

std::vector<std::string> model_rows(const AccountForm& form, const ProviderInfo& provider) {
  std::vector<std::string> rows;
  // The first list to name an id decides its place. Discovered b, c with checked a, b and
  // suggested c, d gives b, c, a, d.
  for (const auto* list : {&form.discovered_models, &form.models, &provider.suggested_models}) {
    for (const std::string& id : *list) {
      if (!contains(rows, id)) rows.push_back(id);
    }
  }
  return rows;
}

void set_model_checked(AccountForm& form, const std::string& model, bool checked) {
  if (checked) {
    if (!contains(form.models, model)) form.models.push_back(model);
    return;
  }
  std::erase(form.models, model);
  // Unchecking the default passes the role to the first model left: from a, b, c with default a,
  // it becomes b. Unchecking the last model leaves no default.
  if (form.default_model == model) {
    form.default_model = form.models.empty() ? std::nullopt : std::optional<std::string>(form.models.front());
  }
}

bool choose_default_model(AccountForm& form, const std::string& model) {
  if (!contains(form.models, model)) return false;
  form.default_model = model;
  return true;
}

bool can_add_model(const AccountForm& form) {
  const std::string_view id = trim_unicode(form.new_model_id);
  // The duplicate check uses the trimmed id, the same text add_model stores, so " a " is refused
  // when a is already checked.
  return !id.empty() && !contains(form.models, id);
}

bool add_model(AccountForm& form) {
  if (!can_add_model(form)) return false;
  // Copied out of the field because the trimmed view points into its text, which is cleared below.
  // The default is also set before the id is moved into the list.
  std::string id(trim_unicode(form.new_model_id));
  if (!form.default_model) form.default_model = id;
  form.models.push_back(std::move(id));
  form.new_model_id.clear();
  return true;
}

std::string model_row_tag(const AccountForm& form, const ProviderInfo& provider, const std::string& model) {
  // Default wins over live. A discovered model that the provider also suggests gets no tag, so
  // "live" marks ids known from the endpoint alone.
  if (form.default_model == model) return "default";
  if (contains(form.discovered_models, model) && !contains(provider.suggested_models, model)) return "live";
  return "";
}

// ---- connection test ------------------------------------------------------

void start_connection_test(AccountManager& manager, const ManagerJobs& jobs) {
  const std::optional<ProviderInfo> info = selected_info(manager);
  // A second test is refused until the running one reports back, even if the provider was switched
  // in between.
  if (!info || manager.testing) return;
  manager.testing = true;
  set_status(manager, "Testing\xE2\x80\xA6", false);
  std::string base(trim_unicode(manager.form.base_url));
  if (base.empty()) base = info->default_base_url.value_or("");
  std::string key(trim_unicode(manager.form.api_key));
  std::optional<std::string> stored_for;
  // A typed key takes precedence, so it can be tested before it is saved. Otherwise only the
  // account id goes to the job, which reads the stored key itself and keeps the secret store off
  // the interface thread. With neither, the key is empty.
  if (key.empty()) {
    if (std::optional<Account> account = find_account_by_provider(manager.accounts, info->id))
      stored_for = account->id;
  }
  const bool started =
      post(manager, jobs,
           [provider = info->id, generation = manager.form_generation, wire = info->wire_kind,
            base = std::move(base), key = std::move(key), stored_for]() mutable -> ManagerResult {
             TestOutcome out;
             out.provider_id = provider;
             out.form_generation = generation;
             if (stored_for) key = load_account_api_key(*stored_for).value_or("");
             Result<HttpClient> client = HttpClient::create();
             if (!client) {
               out.error = client.error().text();
               return out;
             }
             Result<std::vector<std::string>> listed = list_provider_models(*client, wire, base, key);
             if (listed) {
               out.models = std::move(*listed);
             } else {
               out.error = listed.error().text();
             }
             return out;
           });
  // No result will arrive to clear the flag, so it is cleared here; otherwise later tests would be
  // refused.
  if (!started) {
    manager.testing = false;
    set_status(manager, "Connection failed: the program is closing", true);
  }
}

Result<std::vector<std::string>> list_provider_models(const HttpClient& client, WireKind wire,
                                                      std::string_view base_url, std::string_view api_key,
                                                      std::stop_token stop) {
  if (wire == WireKind::Anthropic) return list_anthropic_models(client, base_url, api_key, std::move(stop));
  return fetch_model_list(client, base_url, api_key, std::move(stop));
}

Result<std::vector<std::string>> list_anthropic_models(const HttpClient& client, std::string_view base_url,
                                                       std::string_view api_key, std::stop_token stop) {
  constexpr int kMaxPages = 20;
  // A blank key ends the call before any request is sent.
  if (trim_unicode(api_key).empty()) return fail_text("API key required to list Anthropic models");
  std::string_view root = base_url;
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  // Trailing slashes go first so that the suffix is recognised: "host/v1/" becomes "host/v1", then
  // "host", and the listing is "host/v1/models". A base given without the suffix ends at the same
  // path.
  if (root.ends_with("/v1")) root.remove_suffix(3);
  const std::string listing = std::string(root) + "/v1/models";
  std::vector<std::string> ids;
  std::optional<std::string> cursor;
  // The cap ends the loop even if the server keeps reporting more pages: 20 pages of 100 allow
  // about 2000 ids, and anything beyond is left out without an error.
  for (int page = 0; page < kMaxPages; ++page) {
    std::string url = listing + "?limit=100";
    // The cursor is text from the server, so it is encoded before it becomes part of the query.
    if (cursor) url += "&after_id=" + percent_encode_component(*cursor);
    HttpRequest request = HttpRequest::get(std::move(url));
    request.header("x-api-key", std::string(api_key));
    request.header("anthropic-version", "2023-06-01");
    Result<HttpResponse> response = client.send(request, stop);
    // A failure on any page fails the whole listing; ids from earlier pages are dropped rather
    // than returned as if complete.
    if (!response) return fail_text(response.error().text());
    if (!response->is_success()) {
      std::string text = http_status_text(response->status);
      // A status text that is nothing but the number gets a suffix, for example "HTTP 599 <unknown
      // status code>".
      if (text == fmt::format("HTTP {}", response->status)) text += " <unknown status code>";
      return fail_text(std::move(text));
    }
    Result<Json> body = parse_json(response->body);
    if (!body) return fail_text(body.error().text());
    const Json* data = body->is_object() && body->contains("data") ? &(*body)["data"] : nullptr;
    // A missing, malformed or empty data array ends the paging without an error, so the ids
    // gathered so far are returned, possibly none.
    if (data == nullptr || !data->is_array() || data->empty()) break;
    for (const Json& entry : *data) {
      if (std::optional<std::string> id = model_id_from_json(entry)) ids.push_back(std::move(*id));
    }
    const auto more = body->find("has_more");
    // Paging goes on only for an explicit true; a missing or non-boolean field counts as the last
    // page.
    if (more == body->end() || !more->is_boolean() || !more->get<bool>()) break;
    const auto last = body->find("last_id");
    if (last != body->end() && last->is_string()) {
      cursor = last->get<std::string>();
    } else if (!ids.empty()) {
      // Without a usable last_id the last collected id serves as the cursor. With no id either,
      // the loop stops, as the next request would fetch the same page again.
      cursor = ids.back();
    } else {
      break;
    }
  }
  std::vector<std::string> unique;
  for (std::string& id : ids) {
    // Keeps the first occurrence, so the server's order survives when pages overlap.
    if (!contains(unique, id)) unique.push_back(std::move(id));
  }
  return unique;
}

void apply_test_outcome(AccountManager& manager, const TestOutcome& outcome) {
  // Cleared before the staleness check, since a result that is ignored still means the test has
  // ended.
  manager.testing = false;
  // A test of a form that has been refilled since (another provider, a
  // reopening) must not put its models into this one.
  if (manager.form_provider != outcome.provider_id || manager.form_generation != outcome.form_generation)
    return;
  if (!outcome.models) {
    // The error text goes through redaction because it comes from the request and is shown in the
    // window.
    set_status(manager, "Connection failed: " + redact_secrets(outcome.error), true);
    return;
  }
  const std::vector<std::string>& listed = *outcome.models;
  AccountForm& form = manager.form;
  const std::size_t n = listed.size();
  std::size_t added = 0;
  // Up to 40 models are checked straight away; a longer list is merely offered. Listed a, b, c
  // with b already checked adds two and reports "found 3 models (2 new, checked)". The additions
  // are not in form_saved, so closing now asks about them.
  if (n >= 1 && n <= 40) {
    for (const std::string& id : listed) {
      if (contains(form.models, id)) continue;
      form.models.push_back(id);
      ++added;
    }
    if (!form.default_model && !form.models.empty()) form.default_model = form.models.front();
  }
  // Replaces the earlier listing instead of adding to it, so an empty answer also clears the rows
  // from a previous test.
  form.discovered_models = listed;
  std::string text;
  if (n == 0) {
    text = "Connected \xE2\x80\x94 server returned no models. Type a model id below.";
  } else if (n > 40) {
    text = fmt::format(
        "Connected \xE2\x80\x94 found {} models. Check the ones you want (list is large), then Save.", n);
  } else if (added > 0) {
    text = fmt::format("Connected \xE2\x80\x94 found {} {} ({} new, checked). Save to keep.", n,
                       n == 1 ? "model" : "models", added);
  } else {
    text = fmt::format("Connected \xE2\x80\x94 found {} {} (already in your list).", n,
                       n == 1 ? "model" : "models");
  }
  set_status(manager, std::move(text), false);
}

namespace {

// Visitor with one overload for each ManagerResult alternative; a new alternative needs one too,
// or std::visit does not compile. Overloads taking a non-const reference move data out of the
// result, which is discarded afterwards.
struct ApplyResult {
  AccountManager& manager;

  void operator()(const TestOutcome& outcome) const { apply_test_outcome(manager, outcome); }

  void operator()(AccountsLoaded& loaded) const {
    // Loading is left set on purpose here: a newer read is still under way and its own result
    // clears the flag.
    if (loaded.load_generation != manager.load_generation) return;
    manager.accounts = std::move(loaded.accounts);
    manager.ready_ids = std::move(loaded.ready_ids);
    manager.embedding = std::move(loaded.embedding);
    manager.loading = false;
  }

  void operator()(SaveOutcome& saved) const {
    manager.writing = false;
    // Readiness is taken over before the save error is looked at, because the key may have been
    // stored even though the accounts file was not written.
    if (saved.ready) {
      manager.ready_ids.insert(saved.account.id);
    } else {
      manager.ready_ids.erase(saved.account.id);
    }
    if (saved.key_error) {
      set_status(manager, "Could not store key: " + *saved.key_error, true);
    } else if (saved.form_generation == manager.form_generation) {
      // The typed key is wiped once its save reported no key error, and only in the form it came
      // from; after a failure it stays for another attempt.
      manager.form.api_key.clear();
    }
    // Taken and cleared before the early return, so a failed save cannot leave a pending close
    // that a later save would carry out.
    const bool close = std::exchange(manager.close_after_save, false);
    if (saved.save_error) {
      // Replaces a key error set above; the in-memory list keeps its old state because the store
      // did not change.
      set_status(manager, "Save failed: " + *saved.save_error, true);
      return;
    }
    put_account(manager.accounts, saved.account);
    manager.accounts_changed = true;
    if (saved.form_generation == manager.form_generation) {
      manager.form_saved = manager.form;
      // The form itself still holds the key that was not stored, so it goes on counting as
      // unsaved.
      if (saved.key_error) manager.form_saved.api_key.clear();
    }
    if (!saved.key_error) set_status(manager, "Saved.", false);
    // A key that could not be stored keeps the window open on its status.
    if (close && !saved.key_error) manager.open = false;
  }

  void operator()(const RemoveOutcome& removed) const {
    manager.writing = false;
    if (removed.error) {
      set_status(manager, "Remove failed: " + *removed.error, true);
      return;
    }
    std::erase_if(manager.accounts, [&](const Account& a) { return a.id == removed.account_id; });
    manager.ready_ids.erase(removed.account_id);
    manager.accounts_changed = true;
    // Forces a refill, which finds the account gone and shows the provider's table values, or the
    // provider's next account if there is one.
    manager.form_provider.reset();
    if (removed.key_error) {
      set_status(manager, "Account removed, but its key could not be deleted: " + *removed.key_error, true);
    } else {
      set_status(manager, "Account removed.", false);
    }
    // The refill just caused would otherwise erase the status set above before it could be read.
    manager.keep_status_once = true;
  }

  void operator()(EmbeddingOutcome& outcome) const {
    manager.embedding = std::move(outcome.choice);
    // Stopping embeddings sends no status, and the line then keeps whatever it showed.
    if (outcome.status) set_status(manager, outcome.status->text, outcome.status->is_error);
  }
};

}  // namespace

bool drain_manager_results(AccountManager& manager) {
  bool any = false;
  while (true) {
    // Takes messages until the channel has none left, without waiting, so several results that
    // arrived together are applied in one pass and in order.
    auto got = manager.results.receiver.try_recv();
    if (!got.has_message()) break;
    any = true;
    std::visit(ApplyResult{manager}, *got.value);
  }
  return any;
}

// ---- embeddings -----------------------------------------------------------

std::optional<std::string> embedding_active_model(const AccountManager& manager, const Account& account) {
  if (!manager.embedding || manager.embedding->account_id != account.id) return std::nullopt;
  return manager.embedding->model;
}

void use_account_for_embeddings(AccountManager& manager, const Account& account, const ManagerJobs& jobs) {
  // An unsuitable model name starts no job and leaves the status as it was.
  if (!can_use_for_embeddings(manager.form.embedding_model)) return;
  (void)post(manager, jobs, [id = account.id, model = manager.form.embedding_model]() -> ManagerResult {
    EmbeddingOutcome out;
    out.status = use_for_embeddings(id, model);
    // The choice is read back after the attempt, so the manager shows what is stored even when the
    // change failed.
    out.choice = load_embedding_provider();
    return out;
  });
}

void stop_account_embeddings(AccountManager& manager, const ManagerJobs& jobs) {
  (void)post(manager, jobs, []() -> ManagerResult {
    stop_using_embeddings();
    return EmbeddingOutcome{load_embedding_provider(), std::nullopt};
  });
}

}  // namespace mossvane
