/*
 * Tests how secrets for MCP servers are stored, indexed, deleted and listed, how an older plain
 * file is taken over, which names are valid, and how configured servers are matched against stored
 * names. The fixture's tests run on an in-memory credential store and a config folder under a
 * temporary directory, so they can check the raw index text and the files on disk as well as what
 * the API returns. Listing is also the step that takes over the older file, so tests that write
 * one call list_mcp_secrets before looking at the disk.
 */
#include "mcp/mcp_secrets.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/config.hpp"
#include "secrets/secrets.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The credential store and the config folder are set through free functions rather than passed in.
// The fixture installs its own before each test and clears them afterwards, so that no test sees
// the secrets of another.
class McpSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "project";
    fs::create_directories(root_);
    // The lambda holds its own copy of the path. The folder is only named here, not created; a
    // test that needs a file in it writes one.
    set_secrets_config_dir_source([dir = tmp_.path() / "config"] { return std::optional<fs::path>(dir); });
    // The fixture keeps its own handle to the store, so a test can plant broken entries, refuse
    // writes or count them without going through the API.
    store_ = std::make_shared<InMemoryCredentialStore>();
    set_credential_store(store_);
  }
  void TearDown() override {
    set_credential_store(nullptr);
    set_secrets_config_dir_source({});
  }
  // Reads the index entry straight from the store, so looking at it cannot set off a migration.
  // nullopt means there is no index at all, which differs from the "[]" left once the last name is
  // deleted.
  std::optional<std::string> index_text() const { return store_->peek(kSecretService, kMcpSecretIndexName); }
  fs::path legacy() const { return tmp_.path() / "config" / kLegacyMcpSecretsFileName; }

  testing::TempDir tmp_;
  fs::path root_;
  std::shared_ptr<InMemoryCredentialStore> store_;
};

TEST_F(McpSecretsTest, StoreTrimsNameAndIndexesItOnce) {
  ASSERT_TRUE(store_secret("  API_KEY \t", "v1"));
  EXPECT_EQ(read_secret("mcp:API_KEY"), "v1");
  EXPECT_EQ(index_text(), "[\"API_KEY\"]");
  // Counted after the first store, so the difference below covers the overwrite alone.
  const auto writes = store_->write_count();
  ASSERT_TRUE(store_secret("API_KEY", " v2 "));  // the value is kept as given
  EXPECT_EQ(read_secret("mcp:API_KEY"), " v2 ");
  EXPECT_EQ(index_text(), "[\"API_KEY\"]");
  EXPECT_EQ(store_->write_count(), writes + 1);  // the value only, not the index
  ASSERT_TRUE(store_secret("OTHER", "x"));
  EXPECT_EQ(index_text(), "[\"API_KEY\",\"OTHER\"]");
  EXPECT_THAT(list_mcp_secrets(), ElementsAre("API_KEY", "OTHER"));
}

// Names are trimmed before they are checked, so blanks count as empty and " __index " as reserved.
// The final list shows that the refused calls left the index as it was.
TEST_F(McpSecretsTest, StoreRefusesEmptyAndReservedNames) {
  auto st = store_secret("   ", "v");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "secret name is empty");
  ASSERT_TRUE(store_secret("A", "1"));
  st = store_secret(" __index ", "oops");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "secret name is reserved");
  st = delete_mcp_secret("__index");
  ASSERT_FALSE(st);
  EXPECT_THAT(list_mcp_secrets(), ElementsAre("A"));
}

// The store refuses the write and there is no folder to fall back to. The error reported is that
// of the second attempt, not the store's refusal.
TEST_F(McpSecretsTest, StoreErrorsComeFromTheFileFallback) {
  store_->set_refuse_writes(true);
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });
  auto st = store_secret("A", "1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "no config directory");
}

// Deleting a name that is not there succeeds, and the index is not rewritten for it.
TEST_F(McpSecretsTest, DeleteOfUnlistedNameWritesNothing) {
  ASSERT_TRUE(store_secret("A", "1"));
  const auto writes = store_->write_count();
  ASSERT_TRUE(delete_mcp_secret("B"));
  EXPECT_EQ(store_->write_count(), writes);
  EXPECT_EQ(index_text(), "[\"A\"]");
}

TEST_F(McpSecretsTest, DeleteUsesTheNameAsGiven) {
  ASSERT_TRUE(store_secret("A", "1"));
  ASSERT_TRUE(delete_mcp_secret(" A"));  // not trimmed: another name
  EXPECT_EQ(read_secret("mcp:A"), "1");
  ASSERT_TRUE(delete_mcp_secret("A"));
  EXPECT_EQ(read_secret("mcp:A"), std::nullopt);
  EXPECT_EQ(index_text(), "[]");
}

// Three ways to be broken: text that does not parse, JSON that is not an array, and an array with
// an element that is not text. One bad element voids the whole list, so the A beside the 2 is not
// salvaged.
TEST_F(McpSecretsTest, BrokenIndexReadsEmptyAndIsRebuiltByTheNextStore) {
  for (const std::string broken : {"not json", "{\"A\":1}", "[\"A\", 2]"}) {
    store_->put(kSecretService, kMcpSecretIndexName, broken);
    EXPECT_TRUE(list_mcp_secret_names().empty()) << broken;
  }
  ASSERT_TRUE(store_secret("NEW", "v"));
  EXPECT_EQ(index_text(), "[\"NEW\"]");
}

// Z is indexed already and stays first, but takes the file's value, z2. The new names follow as A,
// B although the file has B first. The entry with a blank name is dropped.
TEST_F(McpSecretsTest, LegacyFileMigratesInNameOrderAfterExistingNames) {
  ASSERT_TRUE(store_secret("Z", "z"));
  tmp_.write("config/mcp-secrets.json", R"({"B": "b-value", "  ": "blank", "A": "a-value", "Z": "z2"})");
  EXPECT_THAT(list_mcp_secrets(), ElementsAre("Z", "A", "B"));
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(read_secret("mcp:A"), "a-value");
  EXPECT_EQ(read_secret("mcp:B"), "b-value");
  EXPECT_EQ(read_secret("mcp:Z"), "z2");
  EXPECT_EQ(read_secret("mcp:"), std::nullopt);
}

// One state of the old file and what a listing must leave behind. With stays and kept_as_bad both
// false, the file is gone and no copy remains.
struct LegacyRow {
  const char* label;
  std::string content;
  bool directory;    // a folder in the file's place: cannot be read
  bool stays;        // the file is still there afterwards
  bool kept_as_bad;  // moved to mcp-secrets.json.bad
};
void PrintTo(const LegacyRow& r, std::ostream* os) { *os << r.label; }

// McpSecretsTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LegacyFile : public McpSecretsTest, public ::testing::WithParamInterface<LegacyRow> {};

TEST_P(LegacyFile, IsRetiredOrKept) {
  const auto& row = GetParam();
  if (row.directory) {
    // Reading a directory as a file fails for every user, whereas permission bits would not stop
    // root.
    fs::create_directories(legacy());
  } else {
    tmp_.write("config/mcp-secrets.json", row.content);
  }
  EXPECT_TRUE(list_mcp_secrets().empty());
  EXPECT_EQ(index_text(), std::nullopt);  // no index written
  EXPECT_EQ(fs::exists(legacy()), row.stays);
  EXPECT_EQ(fs::exists(tmp_.path() / "config" / "mcp-secrets.json.bad"), row.kept_as_bad);
  if (row.kept_as_bad) {
    // The copy set aside must match the original, so its values can still be recovered by hand.
    EXPECT_EQ(tmp_.read("config/mcp-secrets.json.bad"), row.content);
    struct stat st {};
    ASSERT_EQ(::stat((tmp_.path() / "config" / "mcp-secrets.json.bad").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold secrets in the clear
  }
}

// An empty object is valid with nothing to import, so the file simply goes. The labels become part
// of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LegacyFile,
                         ::testing::Values(LegacyRow{"empty_object", "{}", false, false, false},
                                           LegacyRow{"invalid_json", "{\"A\": ", false, false, true},
                                           LegacyRow{"value_not_text", "{\"A\": 1}", false, false, true},
                                           LegacyRow{"unreadable", "", true, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct NameRow {
  std::string input;
  std::string result;  // the trimmed name, or the error text
  bool valid;
};
void PrintTo(const NameRow& r, std::ostream* os) { *os << '"' << r.input << '"'; }

class SecretName : public ::testing::TestWithParam<NameRow> {};

// Whether the name is valid is asserted first, because a trimmed name and an error text are then
// compared as the same kind of string.
TEST_P(SecretName, Validates) {
  auto r = validate_secret_name(GetParam().input);
  ASSERT_EQ(r.has_value(), GetParam().valid);
  EXPECT_EQ(r ? *r : r.error().message, GetParam().result);
}

// The limit is inclusive: 64 characters pass and 65 fail. A letter outside ASCII is refused like a
// dot or a colon. The messages lack the "secret " prefix that store_secret's errors have.
INSTANTIATE_TEST_SUITE_P(Cases, SecretName,
                         ::testing::Values(NameRow{"  GITHUB_TOKEN-2 ", "GITHUB_TOKEN-2", true},
                                           NameRow{" \t ", "name is empty", false},
                                           NameRow{std::string(64, 'a'), std::string(64, 'a'), true},
                                           NameRow{std::string(65, 'a'), "name is too long", false},
                                           NameRow{"api.key", "name must be letters, digits, _ or -", false},
                                           NameRow{"na\xC3\xAFve", "name must be letters, digits, _ or -",
                                                   false},
                                           NameRow{"a:b", "name must be letters, digits, _ or -", false},
                                           NameRow{"__index", "name is reserved", false}));

TEST_F(McpSecretsTest, OverviewListsReferencesAndMissingNames) {
  ASSERT_TRUE(store_secret("TOKEN", "t"));
  ASSERT_TRUE(store_secret("ZED", "z"));
  McpServerConfig local;
  local.name = "local";
  local.command = "npx";
  local.args = {"-y", "server"};
  local.env = {{"TOKEN_VAR", "${secret:TOKEN}"}, {"PLAIN", "x"}};
  // TOKEN is named in both env and headers but expected once, blanks around it ignored. OTHER,
  // embedded in a longer value, is expected nowhere.
  local.headers = {{"X-Token", "  ${secret: TOKEN }  "}, {"Authorization", "Bearer ${secret:OTHER}"}};
  McpServerConfig remote;
  remote.name = "remote";
  remote.transport = McpTransport::Http;
  remote.url = "https://example.test/mcp";
  // The reference with a blank name must show up neither as referenced nor as missing.
  remote.headers = {{"b", "${secret:MISSING}"}, {"a", "${secret:ALSO_MISSING}"}, {"c", "${secret: }"}};
  remote.enabled = false;
  remote.tools = {CachedMcpTool{"t1", "", nullptr}, CachedMcpTool{"t2", "", nullptr}};
  McpServerConfig bare;
  bare.name = "bare";
  McpServerConfig no_args;
  no_args.name = "no-args";
  no_args.command = "server-bin";
  ASSERT_TRUE(save_mcp_config(root_, {local, remote, bare, no_args}));

  const SecretsOverview o = build_secrets_overview(root_);
  EXPECT_EQ(o.load_error, std::nullopt);
  ASSERT_EQ(o.servers.size(), 4u);
  EXPECT_EQ(o.servers[0].name, "local");
  EXPECT_EQ(o.servers[0].transport, "stdio");
  EXPECT_EQ(o.servers[0].target, "npx -y server");
  EXPECT_THAT(o.servers[0].referenced, ElementsAre("TOKEN"));
  EXPECT_TRUE(o.servers[0].missing.empty());
  EXPECT_TRUE(o.servers[0].enabled);
  EXPECT_EQ(o.servers[1].transport, "http");
  EXPECT_EQ(o.servers[1].target, "https://example.test/mcp");
  EXPECT_THAT(o.servers[1].referenced, ElementsAre("ALSO_MISSING", "MISSING"));  // header keys a, b
  EXPECT_THAT(o.servers[1].missing, ElementsAre("ALSO_MISSING", "MISSING"));
  EXPECT_EQ(o.servers[1].tool_count, 2u);
  EXPECT_FALSE(o.servers[1].enabled);
  EXPECT_EQ(o.servers[2].target, "");
  EXPECT_EQ(o.servers[3].target, "server-bin");

  // The list joins stored and referenced names, sorted by name. ZED is there though no server uses
  // it, and a name that is only referenced has stored false.
  std::vector<std::pair<std::string, bool>> names;
  for (const auto& n : o.secrets) names.emplace_back(n.name, n.stored);
  EXPECT_THAT(names, ElementsAre(std::pair<std::string, bool>{"ALSO_MISSING", false},
                                 std::pair<std::string, bool>{"MISSING", false},
                                 std::pair<std::string, bool>{"TOKEN", true},
                                 std::pair<std::string, bool>{"ZED", true}));
}

// A config that does not parse empties the server list but not the secrets. The index B, A, B,
// planted directly, comes out sorted and without the duplicate.
TEST_F(McpSecretsTest, OverviewOfUnreadableConfigKeepsStoredNames) {
  ASSERT_TRUE(store_secret("B", "1"));
  ASSERT_TRUE(store_secret("A", "1"));
  store_->put(kSecretService, kMcpSecretIndexName, "[\"B\",\"A\",\"B\"]");
  tmp_.write("project/.mossvane/mcp.json", "{");
  const SecretsOverview o = build_secrets_overview(root_);
  ASSERT_TRUE(o.load_error.has_value());
  EXPECT_THAT(*o.load_error, ::testing::StartsWith(mcp_config_path(root_).string() + ": "));
  EXPECT_TRUE(o.servers.empty());
  ASSERT_EQ(o.secrets.size(), 2u);
  EXPECT_EQ(o.secrets[0].name, "A");
  EXPECT_EQ(o.secrets[1].name, "B");
}

}  // namespace
}  // namespace mossvane
