#include "accounts/accounts.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

Account make_account(std::string id, std::string provider, AccountMode mode) {
  Account a;
  a.id = std::move(id);
  a.provider = std::move(provider);
  a.mode = mode;
  a.label = "Label " + a.id;
  return a;
}

TEST(ProviderTable, ThirteenRowsInDisplayOrder) {
  const auto& t = provider_table();
  std::vector<std::string> ids;
  for (const auto& row : t) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"chatgpt", "copilot", "grok", "anthropic", "openai", "google",
                                           "openrouter", "groq", "deepseek", "mistral", "ollama", "lmstudio",
                                           "custom"}));
  for (const auto& row : t) {
    ASSERT_FALSE(row.modes.empty()) << row.id;
    if (row.default_base_url) {
      EXPECT_NE(row.default_base_url->back(), '/') << row.id;
    }
  }
  EXPECT_EQ(t[2].modes, (std::vector<AccountMode>{AccountMode::Subscription, AccountMode::ApiKey}));
  EXPECT_EQ(t[12].modes, (std::vector<AccountMode>{AccountMode::Local, AccountMode::ApiKey}));
  EXPECT_EQ(t[0].wire_kind, WireKind::Responses);
  EXPECT_EQ(t[1].wire_kind, WireKind::Copilot);
  EXPECT_EQ(t[2].wire_kind, WireKind::Xai);
  EXPECT_EQ(t[3].wire_kind, WireKind::Anthropic);
  EXPECT_EQ(t[3].suggested_models.front(), "claude-opus-4-8");
  EXPECT_EQ(t[2].suggested_models.size(), 10u);
  EXPECT_FALSE(t[0].default_base_url);
  EXPECT_FALSE(t[1].default_base_url);
}

TEST(ProviderTable, LookupIsExact) {
  EXPECT_EQ(provider_info("openai")->label, "OpenAI API");
  EXPECT_FALSE(provider_info("OpenAI"));
  EXPECT_FALSE(provider_info(" openai"));
  EXPECT_FALSE(provider_info("nope"));
}

struct ParseCase {
  const char* name;
  const char* text;
  int count;  // -1: error
};

class AccountParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AccountParseTest, ReadsOrRejectsTheWholeStore) {
  auto r = parse_accounts(GetParam().text);
  if (GetParam().count < 0) {
    EXPECT_FALSE(r) << GetParam().text;
  } else {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(static_cast<int>(r->size()), GetParam().count);
  }
}

#define ACCOUNT(extra) R"({"id":"a","provider":"openai","mode":"ApiKey","label":"L")" extra "}"

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountParseTest,
    ::testing::Values(
        ParseCase{"empty_accounts", R"({"accounts": []})", 0}, ParseCase{"empty_object", "{}", 0},
        ParseCase{"empty_array", "[]", 0}, ParseCase{"padded", "  \n{\"accounts\": []}\n\t ", 0},
        ParseCase{"one", "{\"accounts\": [" ACCOUNT("") "]}", 1},
        ParseCase{"unknown_keys", "{\"v\": 2, \"accounts\": [" ACCOUNT(R"(,"color":"red")") "]}", 1},
        ParseCase{"lower_case_mode",
                  R"({"accounts":[{"id":"a","provider":"p","mode":"apikey","label":"L"}]})", -1},
        ParseCase{"missing_label", R"({"accounts":[{"id":"a","provider":"p","mode":"Local"}]})", -1},
        ParseCase{"duplicate_in_account", "{\"accounts\": [" ACCOUNT(R"(,"id":"b")") "]}", -1},
        ParseCase{"duplicate_top", R"({"accounts": [], "accounts": []})", -1},
        ParseCase{"enabled_string", "{\"accounts\": [" ACCOUNT(R"(,"enabled":"yes")") "]}", -1},
        ParseCase{"enabled_null", "{\"accounts\": [" ACCOUNT(R"(,"enabled":null)") "]}", -1},
        ParseCase{"models_not_strings", "{\"accounts\": [" ACCOUNT(R"(,"models":[1])") "]}", -1},
        ParseCase{"one_bad_hides_all", "{\"accounts\": [" ACCOUNT("") "," ACCOUNT(R"(,"mode":"X")") "]}", -1},
        ParseCase{"trailing_garbage", R"({"accounts": []} x)", -1}, ParseCase{"top_string", "\"x\"", -1},
        ParseCase{"accounts_null", R"({"accounts": null})", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountParse, AbsentOptionalKeysTakeTheirDefaults) {
  auto r = parse_accounts(
      R"({"accounts":[{"id":"a","provider":"ollama","mode":"Local","label":"L","base_url":null}]})");
  ASSERT_TRUE(r);
  const Account& a = r->front();
  EXPECT_TRUE(a.enabled);
  EXPECT_TRUE(a.models.empty());
  EXPECT_FALSE(a.base_url);
  EXPECT_FALSE(a.default_model);
  EXPECT_EQ(a.mode, AccountMode::Local);
}

TEST(AccountSerialize, PinsTheFileLayout) {
  Account a = make_account("acc-1", "custom", AccountMode::Local);
  a.base_url = "http://127.0.0.1:8000/v1";
  a.models = {"m1", "m2"};
  a.enabled = false;
  EXPECT_EQ(serialize_accounts({a}),
            "{\n"
            "  \"accounts\": [\n"
            "    {\n"
            "      \"id\": \"acc-1\",\n"
            "      \"provider\": \"custom\",\n"
            "      \"mode\": \"Local\",\n"
            "      \"label\": \"Label acc-1\",\n"
            "      \"base_url\": \"http://127.0.0.1:8000/v1\",\n"
            "      \"models\": [\n"
            "        \"m1\",\n"
            "        \"m2\"\n"
            "      ],\n"
            "      \"default_model\": null,\n"
            "      \"enabled\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(serialize_accounts({}), "{\n  \"accounts\": []\n}");
}

class AccountStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return sandbox_.file("accounts.json"); }
  testing::ConfigSandbox sandbox_;
};

TEST_F(AccountStoreTest, SaveThenLoadKeepsOrderAndContent) {
  EXPECT_TRUE(load_accounts().empty());  // no file
  Account a = make_account("z", "anthropic", AccountMode::ApiKey);
  a.default_model = "claude-opus-4-8";
  Account b = make_account("a", "ollama", AccountMode::Local);
  b.models = {"llama"};
  ASSERT_TRUE(save_accounts({a, b}));
  EXPECT_EQ(load_accounts(), (std::vector<Account>{a, b}));
  ASSERT_TRUE(save_accounts({}));
  EXPECT_EQ(sandbox_.tmp().read("xdg/mossvane/accounts.json"), "{\n  \"accounts\": []\n}");
  EXPECT_EQ(accounts_file_path(), file());
  EXPECT_EQ(selected_account_path(), sandbox_.file("selected-account.txt"));
}

TEST_F(AccountStoreTest, ADamagedFileLoadsAsNoAccountsAndIsKeptAsBadOnSave) {
  const std::string damaged =
      R"({"accounts":[{"id":"keep-me","provider":"openai","mode":"apikey","label":"Mine"}]})";
  sandbox_.tmp().write("xdg/mossvane/accounts.json", damaged);
  EXPECT_TRUE(load_accounts().empty());
  EXPECT_FALSE(read_accounts_file(file()));
  ASSERT_TRUE(save_accounts({make_account("new", "groq", AccountMode::ApiKey)}));
  EXPECT_EQ(sandbox_.tmp().read("xdg/mossvane/accounts.json.bad"), damaged);
  EXPECT_EQ(load_accounts().size(), 1u);
}

TEST_F(AccountStoreTest, NoBadCopyForAGoodFile) {
  ASSERT_TRUE(save_accounts({make_account("a", "groq", AccountMode::ApiKey)}));
  ASSERT_TRUE(save_accounts({}));
  EXPECT_FALSE(fs::exists(sandbox_.file("accounts.json.bad")));
}

TEST_F(AccountStoreTest, FolderThatCannotBeCreatedIsReported) {
  sandbox_.tmp().write("blocker", "a file where a folder should be");
  Status st = write_accounts_file(sandbox_.tmp().path() / "blocker" / "accounts.json", {});
  ASSERT_FALSE(st);
  EXPECT_FALSE(st.error().text().empty());
}

TEST(AccountRules, BaseUrl) {
  Account ollama = make_account("o", "ollama", AccountMode::Local);
  EXPECT_EQ(account_base_url(ollama), "http://localhost:11434/v1");
  ollama.base_url = "";
  EXPECT_EQ(account_base_url(ollama), "");
  ollama.base_url = " http://host:1/v1/ ";
  EXPECT_EQ(account_base_url(ollama), " http://host:1/v1/ ");  // unchanged
  EXPECT_FALSE(account_base_url(make_account("c", "chatgpt", AccountMode::Subscription)));
  EXPECT_FALSE(account_base_url(make_account("u", "unknown", AccountMode::ApiKey)));
  EXPECT_EQ(account_base_url(make_account("l", "lmstudio", AccountMode::Local)), "http://localhost:1234/v1");
}

TEST(AccountRules, WhichAccountsNeedAKey) {
  struct Case {
    const char* provider;
    AccountMode mode;
    bool uses_key;
  };
  const Case cases[] = {
      {"openai", AccountMode::ApiKey, true},        {"unknown", AccountMode::ApiKey, true},
      {"custom", AccountMode::Local, true},         {"ollama", AccountMode::Local, false},
      {"lmstudio", AccountMode::Local, false},      {"grok", AccountMode::Subscription, false},
      {"custom", AccountMode::Subscription, false}, {"Custom", AccountMode::Local, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(account_uses_api_key(make_account("x", c.provider, c.mode)), c.uses_key) << c.provider;
  }
}

TEST(AccountRules, FindReturnsTheFirstOfTwoWithOneId) {
  Account first = make_account("dup", "openai", AccountMode::ApiKey);
  Account second = make_account("dup", "groq", AccountMode::ApiKey);
  auto found = find_account({first, second}, "dup");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->provider, "openai");
  EXPECT_FALSE(find_account({first}, "DUP"));
}

TEST(AccountReadiness, KeysDecideReadinessAndUsability) {
  testing::ConfigSandbox sandbox;
  Account keyed = make_account("k", "openai", AccountMode::ApiKey);
  Account blank = make_account("b", "openai", AccountMode::ApiKey);
  Account empty = make_account("e", "openai", AccountMode::ApiKey);
  Account custom = make_account("c", "custom", AccountMode::Local);
  Account local = make_account("l", "ollama", AccountMode::Local);
  Account off = make_account("off", "ollama", AccountMode::Local);
  off.enabled = false;
  ASSERT_TRUE(write_secret("account:k", "sk-123"));
  ASSERT_TRUE(write_secret("account:b", "   "));
  ASSERT_TRUE(write_secret("account:e", ""));

  EXPECT_TRUE(account_is_ready(keyed));
  EXPECT_TRUE(account_is_ready(blank));  // only an empty value counts as missing
  EXPECT_FALSE(account_is_ready(empty));
  EXPECT_FALSE(account_is_ready(custom));
  EXPECT_TRUE(account_is_ready(local));
  EXPECT_EQ(load_account_api_key("k"), "sk-123");
  EXPECT_FALSE(load_account_api_key("c"));

  std::vector<Account> all = {keyed, blank, empty, custom, local, off};
  std::vector<std::string> usable;
  for (const Account* a : usable_accounts(all)) usable.push_back(a->id);
  EXPECT_EQ(usable, (std::vector<std::string>{"k", "b", "l"}));
}

}  // namespace
}  // namespace mossvane
