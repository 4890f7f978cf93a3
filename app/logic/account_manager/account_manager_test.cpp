#include "account_manager/account_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// Jobs run at once on the calling thread, so each step's result is in the
// channel when the call returns.
ManagerJobs inline_jobs() {
  return ManagerJobs{[](std::function<void()> job) {
                       job();
                       return true;
                     },
                     nullptr};
}

class AccountManagerTest : public ::testing::Test {
 protected:
  void open_on(const std::string& provider) {
    reload_accounts(manager, jobs);
    ASSERT_TRUE(drain_manager_results(manager));
    ASSERT_FALSE(manager.loading);
    manager.selected_provider = provider;
    sync_account_form(manager);
  }
  void write_store(const std::vector<Account>& accounts) { ASSERT_TRUE(save_accounts(accounts).has_value()); }
  std::vector<Account> stored() const { return load_accounts(); }

  testing::ConfigSandbox sandbox;
  AccountManager manager;
  ManagerJobs jobs = inline_jobs();
};

Account account(std::string id, std::string provider, std::vector<std::string> models, bool enabled = true) {
  Account a;
  a.id = std::move(id);
  a.provider = std::move(provider);
  a.mode = AccountMode::ApiKey;
  a.label = "Mine";
  a.models = std::move(models);
  a.default_model = a.models.empty() ? std::nullopt : std::optional<std::string>(a.models.front());
  a.enabled = enabled;
  return a;
}

TEST_F(AccountManagerTest, TheFormFillsFromTheFirstAccountOrFromTheTable) {
  Account first = account("openai-1", "openai", {"gpt-x"});
  first.base_url = "https://proxy.example/v1";
  first.enabled = false;
  Account second = account("openai-2", "openai", {"gpt-y"});
  write_store({first, second});

  open_on("openai");
  EXPECT_EQ(manager.form.label, "Mine");
  EXPECT_EQ(manager.form.base_url, "https://proxy.example/v1");
  EXPECT_EQ(manager.form.models, std::vector<std::string>{"gpt-x"});
  EXPECT_EQ(manager.form.default_model, "gpt-x");
  EXPECT_FALSE(manager.form.enabled);

  // A provider without an account: its label, default URL and suggestions.
  manager.form.embedding_model = "text-embedding-3-small";
  manager.selected_provider = "anthropic";
  sync_account_form(manager);
  EXPECT_EQ(manager.form.label, "Anthropic (Claude)");
  EXPECT_EQ(manager.form.base_url, "https://api.anthropic.com");
  EXPECT_EQ(manager.form.models.size(), 3u);
  EXPECT_EQ(manager.form.default_model, "claude-opus-4-8");
  EXPECT_TRUE(manager.form.enabled);
  EXPECT_EQ(manager.form.embedding_model, "text-embedding-3-small");  // kept across providers
  EXPECT_EQ(manager.form_provider, "anthropic");

  // Opening again shows the overview and refills on the next choice.
  reload_accounts(manager, jobs);
  EXPECT_FALSE(manager.selected_provider.has_value());
  EXPECT_FALSE(manager.form_provider.has_value());
}

TEST_F(AccountManagerTest, SavingANewAccountMakesAnIdStoresTheKeyAndDropsADefaultUrl) {
  open_on("anthropic");
  manager.form.label = "   ";
  manager.form.base_url = "  https://api.anthropic.com  ";
  manager.form.api_key = " sk-ant-123 ";
  manager.form.default_model = "not-in-the-list";
  save_account_form(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));

  const std::vector<Account> saved = stored();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(std::regex_match(saved[0].id, std::regex("anthropic-[0-9a-f]{8}"))) << saved[0].id;
  EXPECT_EQ(saved[0].label, "Anthropic (Claude)");
  EXPECT_FALSE(saved[0].base_url.has_value());
  EXPECT_EQ(saved[0].default_model, "claude-opus-4-8");  // the first model, as the chosen one is gone
  EXPECT_EQ(read_secret(account_secret_name(saved[0].id)), "sk-ant-123");
  EXPECT_EQ(manager.status, "Saved.");
  EXPECT_FALSE(manager.status_is_error);
  EXPECT_TRUE(manager.accounts_changed);
  EXPECT_TRUE(manager.form.api_key.empty());
  EXPECT_TRUE(form_has_stored_key(manager, *provider_info("anthropic")));

  // A second save edits the same account by id.
  manager.form.base_url = "https://gateway.example";
  save_account_form(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].id, saved[0].id);
  EXPECT_EQ(stored()[0].base_url, "https://gateway.example");
}

TEST_F(AccountManagerTest, AKeyTheStoreRefusesIsReportedAndTheAccountStillSaved) {
  open_on("openai");
  // The keyring refuses and the secrets file has no folder to go to.
  sandbox.store().set_refuse_writes(true);
  set_secrets_config_dir_source([] { return std::optional<std::filesystem::path>(); });
  manager.form.api_key = "sk-1";
  save_account_form(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  ASSERT_TRUE(manager.status.has_value());
  EXPECT_EQ(manager.status->rfind("Could not store key: ", 0), 0u) << *manager.status;
  EXPECT_TRUE(manager.status_is_error);
  EXPECT_EQ(manager.form.api_key, "sk-1");  // kept in the field
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_TRUE(manager.accounts_changed);
}

TEST_F(AccountManagerTest, AnAccountThatCouldNotBeSavedIsNotTakenUp) {
  open_on("anthropic");
  // A file where the configuration folder belongs: the store cannot be
  // written.
  std::filesystem::create_directories(sandbox.config_dir().parent_path());
  std::ofstream(sandbox.config_dir()) << "x";
  ASSERT_TRUE(std::filesystem::is_regular_file(sandbox.config_dir()));
  save_account_form(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  ASSERT_TRUE(manager.status.has_value());
  EXPECT_EQ(manager.status->rfind("Save failed: ", 0), 0u) << *manager.status;
  EXPECT_TRUE(manager.status_is_error);
  EXPECT_FALSE(manager.accounts_changed);
  EXPECT_FALSE(find_account_by_provider(manager.accounts, "anthropic").has_value());
  EXPECT_EQ(provider_row_status(manager, *provider_info("anthropic"), SubscriptionStatus{}),
            StatusLevel::Grey);
}

TEST_F(AccountManagerTest, UncheckingAndChoosingMoveTheDefault) {
  struct Row {
    std::vector<std::string> models;
    std::optional<std::string> default_model;
    std::string uncheck;
    std::optional<std::string> expected_default;
  };
  const std::vector<Row> rows = {
      {{"a", "b", "c"}, "a", "a", "b"},
      {{"a", "b", "c"}, "b", "a", "b"},
      {{"a"}, "a", "a", std::nullopt},
  };
  for (const Row& row : rows) {
    AccountForm form;
    form.models = row.models;
    form.default_model = row.default_model;
    set_model_checked(form, row.uncheck, false);
    EXPECT_EQ(form.default_model, row.expected_default) << row.uncheck;
  }
  AccountForm form;
  form.models = {"a"};
  form.default_model = "a";
  EXPECT_FALSE(choose_default_model(form, "z"));  // an unchecked row changes nothing
  EXPECT_EQ(form.default_model, "a");
  set_model_checked(form, "z", true);
  set_model_checked(form, "z", true);
  EXPECT_EQ(form.models, (std::vector<std::string>{"a", "z"}));
  EXPECT_TRUE(choose_default_model(form, "z"));
  EXPECT_EQ(form.default_model, "z");
}

TEST_F(AccountManagerTest, AddRules) {
  AccountForm form;
  form.new_model_id = "   ";
  EXPECT_FALSE(add_model(form));
  form.new_model_id = "  m1 ";
  EXPECT_TRUE(add_model(form));
  EXPECT_EQ(form.models, std::vector<std::string>{"m1"});
  EXPECT_EQ(form.default_model, "m1");  // the first model added becomes the default
  EXPECT_TRUE(form.new_model_id.empty());
  form.new_model_id = "m1";
  EXPECT_FALSE(can_add_model(form));  // already checked
  form.new_model_id = "m2";
  EXPECT_TRUE(add_model(form));
  EXPECT_EQ(form.default_model, "m1");
}

TEST_F(AccountManagerTest, ModelRowsAndTags) {
  const ProviderInfo openai = *provider_info("openai");
  AccountForm form;
  form.discovered_models = {"gpt-live", "gpt-5.5"};
  form.models = {"mine", "gpt-live"};
  form.default_model = "mine";
  EXPECT_EQ(model_rows(form, openai),
            (std::vector<std::string>{"gpt-live", "gpt-5.5", "mine", "gpt-5.2", "gpt-5.1", "o3"}));
  EXPECT_EQ(model_row_tag(form, openai, "mine"), "default");
  EXPECT_EQ(model_row_tag(form, openai, "gpt-live"), "live");
  EXPECT_EQ(model_row_tag(form, openai, "gpt-5.5"), "");  // suggested, so not "live"
}

TEST_F(AccountManagerTest, RemoveWritesTheStoreFirstThenDeletesTheKey) {
  write_store({account("openai-1", "openai", {"gpt-x"}), account("groq-1", "groq", {"l"})});
  ASSERT_TRUE(write_secret(account_secret_name("openai-1"), "sk-1").has_value());
  open_on("openai");
  remove_account(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  EXPECT_EQ(manager.status, "Account removed.");
  EXPECT_TRUE(manager.accounts_changed);
  EXPECT_FALSE(read_secret(account_secret_name("openai-1")).has_value());
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].id, "groq-1");
  // The next frame refills from the table and keeps the message.
  sync_account_form(manager);
  EXPECT_EQ(manager.form.models, provider_info("openai")->suggested_models);
  EXPECT_EQ(manager.status, "Account removed.");
  EXPECT_FALSE(find_account_by_provider(manager.accounts, "openai").has_value());
}

TEST_F(AccountManagerTest, ARemoveThatCannotBeWrittenKeepsTheKeyAndTheAccount) {
  write_store({account("openai-1", "openai", {"gpt-x"})});
  ASSERT_TRUE(write_secret_to_keyring(account_secret_name("openai-1"), "sk-1").has_value());
  open_on("openai");
  // The configuration folder turns into a file: the store cannot be written.
  std::filesystem::remove_all(sandbox.config_dir());
  std::ofstream(sandbox.config_dir()) << "x";
  remove_account(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  ASSERT_TRUE(manager.status.has_value());
  EXPECT_EQ(manager.status->rfind("Remove failed: ", 0), 0u) << *manager.status;
  EXPECT_TRUE(manager.status_is_error);
  EXPECT_FALSE(manager.accounts_changed);
  EXPECT_EQ(read_secret(account_secret_name("openai-1")), "sk-1");
  EXPECT_TRUE(find_account_by_provider(manager.accounts, "openai").has_value());
}

TEST_F(AccountManagerTest, AKeyThatOutlivesItsRemovedAccountIsReported) {
  write_store({account("openai-1", "openai", {"gpt-x"})});
  ASSERT_TRUE(write_secret_to_keyring(account_secret_name("openai-1"), "sk-1").has_value());
  open_on("openai");
  sandbox.store().set_refuse_removes(true);
  remove_account(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  ASSERT_TRUE(manager.status.has_value());
  EXPECT_EQ(manager.status->rfind("Account removed, but its key could not be deleted: ", 0), 0u)
      << *manager.status;
  EXPECT_TRUE(manager.status_is_error);
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(manager.accounts_changed);
  EXPECT_FALSE(find_account_by_provider(manager.accounts, "openai").has_value());
}

TestOutcome listed(const AccountManager& manager, std::vector<std::string> ids) {
  return TestOutcome{*manager.form_provider, manager.form_generation, std::move(ids), {}};
}

std::vector<std::string> numbered(std::size_t n) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < n; ++i) ids.push_back("m" + std::to_string(i));
  return ids;
}

TEST_F(AccountManagerTest, DrainStatusesByListSize) {
  struct Row {
    std::size_t n;
    std::string status;
    std::size_t models_after;
    bool default_set;  // only a list that is merged picks a default
  };
  // The form starts with ollama's (empty) suggestions plus m0.
  const std::vector<Row> rows = {
      {0, "Connected \xE2\x80\x94 server returned no models. Type a model id below.", 1},
      {1, "Connected \xE2\x80\x94 found 1 model (already in your list).", 1, true},
      {3, "Connected \xE2\x80\x94 found 3 models (2 new, checked). Save to keep.", 3, true},
      {40, "Connected \xE2\x80\x94 found 40 models (39 new, checked). Save to keep.", 40, true},
      {41, "Connected \xE2\x80\x94 found 41 models. Check the ones you want (list is large), then Save.", 1,
       false},
  };
  for (const Row& row : rows) {
    open_on("ollama");
    manager.form.models = {"m0"};
    manager.form.default_model.reset();
    manager.testing = true;
    apply_test_outcome(manager, listed(manager, numbered(row.n)));
    EXPECT_FALSE(manager.testing);
    EXPECT_EQ(manager.status, row.status) << row.n;
    EXPECT_EQ(manager.form.models.size(), row.models_after) << row.n;
    EXPECT_EQ(manager.form.discovered_models.size(), row.n);
    EXPECT_EQ(manager.form.default_model.has_value(), row.default_set) << row.n;
  }
}

TEST_F(AccountManagerTest, AnOutcomeOfAnotherFormOnlyEndsTheTest) {
  open_on("openai");
  const TestOutcome old = listed(manager, {"gpt-old"});
  manager.selected_provider = "groq";
  sync_account_form(manager);
  manager.testing = true;
  apply_test_outcome(manager, old);
  EXPECT_FALSE(manager.testing);
  EXPECT_FALSE(manager.status.has_value());
  EXPECT_TRUE(manager.form.discovered_models.empty());

  // A failure of the shown form is reported, with secrets masked.
  apply_test_outcome(manager, TestOutcome{"groq", manager.form_generation, std::nullopt, "HTTP 500 boom"});
  EXPECT_EQ(manager.status, "Connection failed: HTTP 500 boom");
  EXPECT_TRUE(manager.status_is_error);
}

TEST_F(AccountManagerTest, OverviewCountsAndRowColours) {
  SubscriptionStatus subs;
  open_on("openai");
  const OverviewCounts none = overview_counts(manager, subs);
  EXPECT_EQ(overview_summary(none),
            "0 subscription(s) connected \xC2\xB7 0 account(s) configured (0 ready to use)");
  for (const ProviderInfo& p : provider_table()) {
    EXPECT_EQ(provider_row_status(manager, p, subs), StatusLevel::Grey) << p.id;
  }

  write_store({account("openai-1", "openai", {"a"}, false), account("groq-1", "groq", {"b"})});
  ASSERT_TRUE(write_secret(account_secret_name("openai-1"), "k").has_value());
  subs.grok = "ada@example.com";
  subs.grok_expired = true;
  subs.copilot = "octo";
  open_on("openai");
  const OverviewCounts counts = overview_counts(manager, subs);
  EXPECT_EQ(counts.subscriptions, 2);
  EXPECT_EQ(counts.accounts, 2u);
  EXPECT_EQ(counts.ready, 0u);  // the ready one is disabled, the other has no key
  EXPECT_EQ(provider_row_status(manager, *provider_info("openai"), subs), StatusLevel::Green);
  EXPECT_EQ(provider_row_status(manager, *provider_info("groq"), subs), StatusLevel::Amber);
  EXPECT_EQ(provider_row_status(manager, *provider_info("grok"), subs), StatusLevel::Amber);
  EXPECT_EQ(provider_row_status(manager, *provider_info("copilot"), subs), StatusLevel::Green);
  EXPECT_EQ(provider_row_status(manager, *provider_info("chatgpt"), subs), StatusLevel::Grey);
}

TEST_F(AccountManagerTest, SectionsFollowThePrimaryMode) {
  auto ids = [](AccountMode mode) {
    std::vector<std::string> out;
    for (const ProviderInfo* p : providers_in_section(mode)) out.push_back(p->id);
    return out;
  };
  EXPECT_EQ(ids(AccountMode::Subscription), (std::vector<std::string>{"chatgpt", "copilot", "grok"}));
  EXPECT_EQ(ids(AccountMode::Local), (std::vector<std::string>{"ollama", "lmstudio", "custom"}));
  EXPECT_EQ(ids(AccountMode::ApiKey).size(), 7u);
  EXPECT_TRUE(form_shows_api_key(*provider_info("custom")));
  EXPECT_FALSE(form_shows_api_key(*provider_info("ollama")));
  EXPECT_TRUE(form_shows_api_key(*provider_info("openai")));
}

TEST_F(AccountManagerTest, EmbeddingsUseAndStop) {
  write_store({account("openai-1", "openai", {"a"})});
  open_on("openai");
  const Account a = *find_account_by_provider(manager.accounts, "openai");
  manager.form.embedding_model = "   ";
  use_account_for_embeddings(manager, a, jobs);
  EXPECT_FALSE(drain_manager_results(manager));  // nothing to use
  manager.form.embedding_model = "  text-embedding-3-small ";
  use_account_for_embeddings(manager, a, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  EXPECT_EQ(manager.status, "Embeddings now use this account.");
  EXPECT_EQ(embedding_active_model(manager, a), "text-embedding-3-small");
  EXPECT_EQ(load_embedding_provider(), (EmbeddingProvider{"openai-1", "text-embedding-3-small"}));
  // The file goes away behind the window's back; Stop still works.
  std::filesystem::remove(*embedding_provider_path());
  stop_account_embeddings(manager, jobs);
  ASSERT_TRUE(drain_manager_results(manager));
  EXPECT_FALSE(embedding_active_model(manager, a).has_value());
}

// ---- listings against a loopback server -----------------------------------

class Listing : public ::testing::Test {
 protected:
  Result<std::vector<std::string>> anthropic(const std::string& base, const std::string& key = "sk-ant") {
    return list_provider_models(*HttpClient::create(), WireKind::Anthropic, base, key);
  }
  LoopbackHttpServer server;
};

Json page(std::vector<std::string> ids, std::optional<bool> has_more, std::optional<std::string> last_id) {
  Json data = Json::array();
  for (const std::string& id : ids) data.push_back(Json{{"id", id}, {"type", "model"}});
  Json body{{"data", data}};
  if (has_more) body["has_more"] = *has_more;
  if (last_id) body["last_id"] = *last_id;
  return body;
}

TEST_F(Listing, AnthropicPagesWithCursorsAndDropsDuplicates) {
  server.enqueue(ScriptedResponse::json(200, page({"a", "b"}, true, "m/a b")));
  server.enqueue(ScriptedResponse::json(200, page({"c", "a"}, true, std::nullopt)));  // continues after "a"
  server.enqueue(ScriptedResponse::json(200, page({}, true, std::nullopt)));          // ends: no cursor
  const auto ids = anthropic(server.base_url() + "/v1/");
  ASSERT_TRUE(ids.has_value()) << ids.error().text();
  EXPECT_EQ(*ids, (std::vector<std::string>{"a", "b", "c"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/v1/models?limit=100");
  EXPECT_EQ(requests[1].target, "/v1/models?limit=100&after_id=m%2Fa%20b");
  EXPECT_EQ(requests[2].target, "/v1/models?limit=100&after_id=a");
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
}

TEST_F(Listing, AnthropicStopsAtTwentyPages) {
  server.route("GET", "/v1/models", [](const testing::RecordedRequest& r) {
    return ScriptedResponse::json(200, page({"id-" + std::to_string(r.query.size())}, true, "next"));
  });
  const auto ids = anthropic(server.base_url());
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(server.request_count(), 20u);
}

TEST_F(Listing, AnthropicFailures) {
  EXPECT_EQ(anthropic(server.base_url(), "  ").error().text(), "API key required to list Anthropic models");
  server.enqueue(ScriptedResponse::json(200, page({"a"}, true, "a")));
  server.enqueue(ScriptedResponse::text(401, "no"));
  EXPECT_EQ(anthropic(server.base_url()).error().text(), "HTTP 401 Unauthorized");
  server.enqueue(ScriptedResponse::text(599, "odd"));
  EXPECT_EQ(anthropic(server.base_url()).error().text(), "HTTP 599 <unknown status code>");
}

TEST_F(Listing, TheTestUsesTheStoredKeyAndTagsItsOutcome) {
  testing::ConfigSandbox sandbox;
  Account a = account("custom-1", "custom", {});
  a.mode = AccountMode::Local;
  a.base_url = server.base_url() + "/v1";
  ASSERT_TRUE(save_accounts({a}).has_value());
  ASSERT_TRUE(write_secret(account_secret_name("custom-1"), "sk-stored").has_value());
  server.route("GET", "/v1/models",
               ScriptedResponse::json(200, Json{{"data", {{{"id", "b"}}, {{"id", "a"}}}}}));

  AccountManager manager;
  const ManagerJobs jobs = inline_jobs();
  reload_accounts(manager, jobs);
  drain_manager_results(manager);
  manager.selected_provider = "custom";
  sync_account_form(manager);
  start_connection_test(manager, jobs);
  EXPECT_TRUE(manager.testing);
  EXPECT_EQ(manager.status, "Testing\xE2\x80\xA6");
  ASSERT_TRUE(drain_manager_results(manager));
  EXPECT_FALSE(manager.testing);
  EXPECT_EQ(manager.form.discovered_models, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(manager.status, "Connected \xE2\x80\x94 found 2 models (2 new, checked). Save to keep.");
  EXPECT_EQ(server.requests_to("/v1/models").at(0).header("authorization"), "Bearer sk-stored");
}

// A connection test's models are never thrown away by closing: Done, the
// close button, the backdrop and Escape all ask first, and the operator's
// answer decides what is kept.
TEST_F(Listing, ClosingAfterATestedConnectionAsksBeforeAnythingIsLost) {
  server.route("GET", "/v1/models", ScriptedResponse::json(200, Json{{"data", {{{"id", "scripted"}}}}}));
  const struct Case {
    const char* name;
    UnsavedChoice choice;
    bool unwritable_store;
    bool closed;
    bool saved;
  } cases[] = {
      {"save and close", UnsavedChoice::SaveAndClose, false, true, true},
      {"discard", UnsavedChoice::Discard, false, true, false},
      {"keep editing", UnsavedChoice::KeepEditing, false, false, false},
      {"save that fails", UnsavedChoice::SaveAndClose, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ConfigSandbox sandbox;
    AccountManager manager;
    const ManagerJobs jobs = inline_jobs();
    reload_accounts(manager, jobs);
    ASSERT_TRUE(drain_manager_results(manager));
    manager.selected_provider = "custom";
    sync_account_form(manager);
    EXPECT_TRUE(request_manager_close(manager)) << "an untouched form closes at once";
    manager.open = true;

    manager.form.base_url = server.base_url() + "/v1";
    start_connection_test(manager, jobs);
    ASSERT_TRUE(drain_manager_results(manager));
    ASSERT_EQ(manager.status, "Connected \xE2\x80\x94 found 1 model (1 new, checked). Save to keep.");
    EXPECT_TRUE(form_has_unsaved_changes(manager));

    EXPECT_FALSE(request_manager_close(manager));
    EXPECT_TRUE(manager.unsaved_prompt);
    EXPECT_TRUE(manager.open);
    EXPECT_EQ(unsaved_prompt_text(manager), "Unsaved changes to Custom endpoint. Save them before closing?");

    if (c.unwritable_store) {
      std::filesystem::create_directories(sandbox.config_dir().parent_path());
      std::ofstream(sandbox.config_dir()) << "x";
    }
    resolve_unsaved_close(manager, c.choice, jobs);
    (void)drain_manager_results(manager);
    EXPECT_FALSE(manager.unsaved_prompt);
    EXPECT_EQ(manager.open, !c.closed);
    const std::vector<Account> kept = load_accounts();
    ASSERT_EQ(kept.size(), c.saved ? 1u : 0u);
    if (c.saved) {
      EXPECT_EQ(kept[0].models, std::vector<std::string>{"scripted"});
      EXPECT_EQ(kept[0].default_model, "scripted");
      EXPECT_FALSE(form_has_unsaved_changes(manager)) << "saved: nothing left to lose";
    }
    if (c.unwritable_store) {
      EXPECT_EQ(manager.status.value_or("").rfind("Save failed: ", 0), 0u) << manager.status.value_or("");
      EXPECT_TRUE(form_has_unsaved_changes(manager)) << "still there to save again";
    }
    if (c.choice == UnsavedChoice::KeepEditing) {
      EXPECT_EQ(manager.form.models, std::vector<std::string>{"scripted"}) << "the form is as it was";
    }
  }
}

}  // namespace
}  // namespace mossvane
