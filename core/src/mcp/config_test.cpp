/*
 * Checks loading, saving and reference expansion of mcp.json against a temporary project folder
 * and an in-memory credential store. The fixture installs the store and a secrets folder through
 * global setters before each of its tests and clears them afterwards. Load errors and expansions
 * are tables with one row per case; single tests cover defaults, the exact saved text, file mode,
 * concurrent updates and migration. The bearer token test uses a sandbox of its own instead of the
 * fixture.
 */
#include "mcp/config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/mcp_secrets.hpp"
#include "secrets/secrets.hpp"
#include "config_sandbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class McpConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "project";
    // Creates the project folder but not ".mossvane" in it, so a test can tell whether loading or
    // saving made that folder.
    fs::create_directories(root_);
    // The lambda holds its own copy of the path, so it does not depend on the fixture object.
    set_secrets_config_dir_source([dir = tmp_.path() / "config"] { return std::optional<fs::path>(dir); });
    store_ = std::make_shared<InMemoryCredentialStore>();
    set_credential_store(store_);
  }
  // Both settings outlive a single test, so they are cleared before the fixture's folder and store
  // go away.
  void TearDown() override {
    set_credential_store(nullptr);
    set_secrets_config_dir_source({});
  }
  void write_config(const std::string& text) { tmp_.write("project/.mossvane/mcp.json", text); }
  std::string config_text() const { return tmp_.read("project/.mossvane/mcp.json"); }

  testing::TempDir tmp_;
  fs::path root_;
  std::shared_ptr<InMemoryCredentialStore> store_;
};

TEST_F(McpConfigTest, MissingFileIsEmptyAndSavingEmptyWritesServersOnly) {
  auto loaded = load_mcp_config(root_);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(loaded->empty());
  // Loading must leave no trace; the state folder appears with the first save.
  EXPECT_FALSE(fs::exists(root_ / ".mossvane"));
  ASSERT_TRUE(save_mcp_config(root_, {}));
  // The text ends at the closing brace, without a final newline.
  EXPECT_EQ(config_text(), "{\n  \"servers\": []\n}");
}

// One case of the load table: the file's text and what the load should make of it.
struct LoadRow {
  const char* label;
  std::string text;
  std::string error;  // substring; empty when the load must succeed
};
// GoogleTest finds this by overload and prints the label instead of the bytes of the struct.
void PrintTo(const LoadRow& r, std::ostream* os) { *os << r.label; }

class McpConfigLoad : public McpConfigTest, public ::testing::WithParamInterface<LoadRow> {};

// Writes the row's text as mcp.json and loads it through the real file path, so the path prefix of
// the message is tested along with the reason.
TEST_P(McpConfigLoad, AcceptsOrRejects) {
  write_config(GetParam().text);
  auto loaded = load_mcp_config(root_);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(loaded) << loaded.error().message;
  } else {
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error().message, HasSubstr(GetParam().error));
    // Every load error names the file first.
    EXPECT_THAT(loaded.error().message, ::testing::StartsWith(mcp_config_path(root_).string() + ": "));
  }
}

// Rows with an empty last field must load. The pairs to compare are repeated keys, refused in the
// root, server and tool records but accepted in env and input_schema, and null, accepted for
// command and url but refused for args, enabled and description. Labels become part of the test
// names, so they must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, McpConfigLoad,
    ::testing::Values(
        LoadRow{"empty_object", "{}", ""}, LoadRow{"unknown_member", R"({"comment": 1, "servers": []})", ""},
        LoadRow{"null_command_and_url", R"({"servers":[{"name":"a","command":null,"url":null}]})", ""},
        LoadRow{"missing_name", R"({"servers":[{"transport":"stdio"}]})", "missing field `name`"},
        LoadRow{"null_args", R"({"servers":[{"name":"a","args":null}]})",
                "invalid type: null, expected a sequence"},
        LoadRow{"null_enabled", R"({"servers":[{"name":"a","enabled":null}]})", "invalid type: null"},
        LoadRow{"number_in_env", R"({"servers":[{"name":"a","env":{"K":1}}]})", "invalid type: integer `1`"},
        LoadRow{"unknown_transport", R"({"servers":[{"name":"a","transport":"sse"}]})",
                "unknown variant `sse`, expected `stdio` or `http`"},
        LoadRow{"duplicate_server_member", R"({"servers":[{"name":"a","name":"b"}]})",
                "duplicate field `name`"},
        LoadRow{"duplicate_root_member", R"({"servers":[],"servers":[]})", "duplicate field `servers`"},
        LoadRow{"duplicate_tool_member",
                R"({"servers":[{"name":"a","tools":[{"name":"t","description":"x","description":"y"}]}]})",
                "duplicate field `description`"},
        LoadRow{"duplicate_env_key", R"({"servers":[{"name":"a","env":{"K":"1","K":"2"}}]})", ""},
        LoadRow{"duplicate_schema_key",
                R"({"servers":[{"name":"a","tools":[{"name":"t","input_schema":{"a":1,"a":2}}]}]})", ""},
        LoadRow{"null_description", R"({"servers":[{"name":"a","tools":[{"name":"t","description":null}]}]})",
                "invalid type: null, expected a string"},
        LoadRow{"tool_without_name", R"({"servers":[{"name":"a","tools":[{}]}]})", "missing field `name`"},
        LoadRow{"trailing_text", "{} x", "line 1"}, LoadRow{"invalid_json", "{\"servers\": [", "line 1"},
        LoadRow{"not_an_object", "[]", "invalid type: sequence, expected struct McpConfig"}),
    [](const auto& info) { return std::string(info.param.label); });

// The entry gives just a name, env and one tool, so the other values checked here come from the
// record defaults.
TEST_F(McpConfigTest, DefaultsAndLastValueOfRepeatedMapKey) {
  write_config(R"({"servers":[{"name":"a","env":{"K":"1","K":"2"},"tools":[{"name":"t"}]}]})");
  auto loaded = load_mcp_config(root_);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 1u);
  const McpServerConfig& s = (*loaded)[0];
  EXPECT_EQ(s.transport, McpTransport::Stdio);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.command, std::nullopt);
  EXPECT_EQ(s.env.at("K"), "2");
  ASSERT_EQ(s.tools.size(), 1u);
  EXPECT_EQ(s.tools[0].description, "");
  EXPECT_TRUE(s.tools[0].input_schema.is_null());
}

TEST_F(McpConfigTest, ALargeEnvKeepsEveryKeyAndTheLastValueOfARepeat) {
  std::string env;
  for (int i = 0; i < 40; ++i) env += "\"V" + std::to_string(i) + "\":\"" + std::to_string(i) + "\",";
  // Each generated pair ends with a comma, so the repeated "V3" can follow directly. It comes
  // after 40 distinct keys and must replace the value of the fourth without adding a 41st.
  write_config(R"({"servers":[{"name":"a","env":{)" + env + R"("V3":"again"},"tools":[]}]})");
  auto loaded = load_mcp_config(root_);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 1u);
  const auto& vars = (*loaded)[0].env;
  EXPECT_EQ(vars.size(), 40u);
  EXPECT_EQ(vars.at("V3"), "again");
  EXPECT_EQ(vars.at("V39"), "39");
}

// The input has B before A in env, an unknown "comment" and several empty members. The saved text
// must have A before B, because the map is ordered by key, and must lack the unknown and empty
// members.
TEST_F(McpConfigTest, SaveWritesMembersInOrderAndOmitsEmptyOnes) {
  write_config(R"({"servers":[
    {"name":"srv","comment":"dropped","env":{"B":"2","A":"1"},"command":"npx","args":["-y","pkg"],
     "tools":[{"name":"t"}]},
    {"name":"web","transport":"http","url":"https://example.test/mcp","enabled":false,"args":[],"env":{},
     "headers":{},"tools":[]}]})");
  auto loaded = load_mcp_config(root_);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(save_mcp_config(root_, *loaded));
  EXPECT_EQ(config_text(), R"({
  "servers": [
    {
      "name": "srv",
      "transport": "stdio",
      "command": "npx",
      "args": [
        "-y",
        "pkg"
      ],
      "env": {
        "A": "1",
        "B": "2"
      },
      "enabled": true,
      "tools": [
        {
          "name": "t",
          "description": "",
          "input_schema": null
        }
      ]
    },
    {
      "name": "web",
      "transport": "http",
      "url": "https://example.test/mcp",
      "enabled": false
    }
  ]
})");
  auto again = load_mcp_config(root_);
  ASSERT_TRUE(again);
  // Writing the reloaded list must give the same text, so loading and saving again does not alter
  // the file.
  EXPECT_EQ(serialize_mcp_config(*again), config_text());
}

TEST_F(McpConfigTest, SaveIsPrivateAtomicAndKeepsAnUnreadableFile) {
  // This text cannot be parsed, which is what makes the save below set the file aside instead of
  // replacing it.
  write_config("{ this is not json");
  McpServerConfig s;
  s.name = "a";
  ASSERT_TRUE(save_mcp_config(root_, {s}));
  EXPECT_EQ(tmp_.read("project/.mossvane/mcp.json.bad"), "{ this is not json");
  struct stat st {};
  ASSERT_EQ(::stat(mcp_config_path(root_).c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / ".mossvane"))
    names.push_back(e.path().filename().string());
  // An exact list of names also shows that the atomic write left no temporary file behind.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("mcp.json", "mcp.json.bad"));
  // A readable file is simply replaced.
  ASSERT_TRUE(save_mcp_config(root_, {}));
  // "mcp.json.bad" is already taken, so setting the good file aside by mistake would need another
  // name such as this one.
  EXPECT_FALSE(fs::exists(root_ / ".mossvane" / "mcp.json.bad.1"));
}

TEST_F(McpConfigTest, ReadFailuresNameThePath) {
  // Opening or reading a folder as a file gives an error other than "not found", so the load must
  // fail and not return an empty list. The expected number 21 is EISDIR on Linux.
  fs::create_directories(mcp_config_path(root_));  // a folder in the file's place
  auto loaded = load_mcp_config(root_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, mcp_config_path(root_).string() + ": Is a directory (os error 21)");
  fs::remove(mcp_config_path(root_));
  // The byte FF does not occur in valid UTF-8. Just the path prefix is checked, so the reason may
  // be worded freely.
  write_config("{\"servers\": [{\"name\": \"\xFF\"}]}");
  loaded = load_mcp_config(root_);
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().message, ::testing::StartsWith(mcp_config_path(root_).string() + ": "));
}

TEST_F(McpConfigTest, SymlinkedStateFolderIsRefused) {
  // The link's target is a real folder, so a save that followed the link would succeed and leave a
  // file there; the last check shows that none was written.
  fs::create_directories(tmp_.path() / "elsewhere");
  fs::create_directory_symlink(tmp_.path() / "elsewhere", root_ / ".mossvane");
  EXPECT_FALSE(load_mcp_config(root_));
  EXPECT_FALSE(save_mcp_config(root_, {}));
  EXPECT_FALSE(fs::exists(tmp_.path() / "elsewhere" / "mcp.json"));
}

// Without one lock across load and save, two threads could read the same list and the later save
// would drop the other's entry.
TEST_F(McpConfigTest, ConcurrentUpdatesLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 5; ++i) {
        (void)update_mcp_config(root_, [&](std::vector<McpServerConfig>& servers) {
          McpServerConfig s;
          // Thread and step make the name unique, from "s0-0" to "s3-4".
          s.name = "s" + std::to_string(t) + "-" + std::to_string(i);
          servers.push_back(s);
          return ok();
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  auto loaded = load_mcp_config(root_);
  ASSERT_TRUE(loaded);
  // Four threads add five servers each. The threads ignore the result of the update, so a failed
  // one would also show here as a count below 20.
  EXPECT_EQ(loaded->size(), 20u);
}

// One case of the expansion table: the configured value and the text it must become.
struct ResolveRow {
  const char* label;
  std::string input;
  std::string expected;
};
void PrintTo(const ResolveRow& r, std::ostream* os) { *os << r.label; }

// Adds known variables and one secret to the fixture, so that the rows can name them.
class McpResolve : public McpConfigTest, public ::testing::WithParamInterface<ResolveRow> {
 protected:
  void SetUp() override {
    // The base goes first because the secret written below needs the credential store it installs.
    McpConfigTest::SetUp();
    ::setenv("MOSSVANE_T_SET", "value", 1);
    ::setenv("MOSSVANE_T_OTHER", "other", 1);
    ::setenv("MOSSVANE_T_NESTED", "${env:MOSSVANE_T_SET}", 1);
    ::setenv("MOSSVANE_T_BAD_UTF8", "\xFF\xFE", 1);
    ::unsetenv("MOSSVANE_T_UNSET");
    // The stored key has the prefix "mcp:", while the rows refer to the secret as plain TOKEN.
    ASSERT_TRUE(write_secret("mcp:TOKEN", "tok"));
  }
  void TearDown() override {
    // The environment belongs to the process, so the variables set above would otherwise be seen
    // by later tests.
    for (const char* n : {"MOSSVANE_T_SET", "MOSSVANE_T_OTHER", "MOSSVANE_T_NESTED", "MOSSVANE_T_BAD_UTF8"}) {
      ::unsetenv(n);
    }
    McpConfigTest::TearDown();
  }
};

TEST_P(McpResolve, Expands) { EXPECT_EQ(resolve_mcp_value(GetParam().input), GetParam().expected); }

// In "back_to_back" the value starts with a marker and ends with a brace, yet the text between
// contains a brace, so it is expanded inline as two references. In "marker_inside_name" the name
// is "A${env:MOSSVANE_T_SET", which is not set, so nothing stands between the two spaces. The
// "not_rescanned" rows use a variable whose value is itself a reference, which must come out as
// plain text both as a whole value and inline.
INSTANTIATE_TEST_SUITE_P(
    Cases, McpResolve,
    ::testing::Values(
        ResolveRow{"unset_variable", "${env:MOSSVANE_T_UNSET}", ""},
        ResolveRow{"unset_variable_with_spaces", "  ${env:MOSSVANE_T_UNSET}  ", ""},
        ResolveRow{"whole_value_trims_name", " ${env: MOSSVANE_T_SET } ", "value"},
        ResolveRow{"bearer_prefix_keeps_spaces", "  Bearer ${secret:TOKEN}  ", "  Bearer tok  "},
        ResolveRow{"whole_secret", "${secret: TOKEN }", "tok"},
        ResolveRow{"missing_secret", "${secret:NOPE}", ""},
        ResolveRow{"back_to_back", "${env:MOSSVANE_T_SET}${env:MOSSVANE_T_OTHER}", "valueother"},
        ResolveRow{"mixed_inline", "a=${env:MOSSVANE_T_SET}, t=${secret:TOKEN}.", "a=value, t=tok."},
        ResolveRow{"unterminated", "x ${env:MOSSVANE_T_SET", "x ${env:MOSSVANE_T_SET"},
        ResolveRow{"other_word", "${foo:bar} ${HOME}", "${foo:bar} ${HOME}"},
        ResolveRow{"marker_inside_name", "pre ${env:A${env:MOSSVANE_T_SET} post", "pre  post"},
        ResolveRow{"expansions_not_rescanned", "${env:MOSSVANE_T_NESTED}", "${env:MOSSVANE_T_SET}"},
        ResolveRow{"inline_not_rescanned", "x${env:MOSSVANE_T_NESTED}", "x${env:MOSSVANE_T_SET}"},
        ResolveRow{"invalid_utf8_variable", "${env:MOSSVANE_T_BAD_UTF8}", ""},
        ResolveRow{"unicode_space_trimmed", "\xE2\x80\x83${env:MOSSVANE_T_SET}\xC2\xA0", "value"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(McpRefName, Rules) {
  EXPECT_TRUE(is_mcp_ref_name(" TOKEN "));
  EXPECT_FALSE(is_mcp_ref_name("  "));
  // This is what lies between the first marker and the last brace of two adjacent references;
  // accepting it would make them look like one.
  EXPECT_FALSE(is_mcp_ref_name("A}${env:B"));
  EXPECT_FALSE(is_mcp_ref_name("A${B"));
}

TEST_F(McpConfigTest, ReadingASecretMigratesTheLegacyFileFirst) {
  tmp_.write("config/mcp-secrets.json", R"({"TOKEN": "from-legacy"})");
  EXPECT_EQ(read_mcp_secret(" TOKEN "), "from-legacy");
  // The file is gone after the first read, so the lookup on the next line has to find the secret
  // in the credential store.
  EXPECT_FALSE(fs::exists(tmp_.path() / "config" / "mcp-secrets.json"));
  EXPECT_EQ(resolve_mcp_value("Bearer ${secret:TOKEN}"), "Bearer from-legacy");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(McpBearerToken, OnlyAResolvedAuthorizationHeaderCounts) {
  // Must exist before the secret is stored on the next line, and stays in place until the last
  // case has been checked.
  testing::ConfigSandbox sandbox;
  ASSERT_TRUE(store_secret("demo", "tok-1"));
  // Pairs a header map with the expected answer. Letter case of the header name and extra spaces
  // after the scheme make no difference, and a token without a scheme counts; a missing secret, a
  // bare scheme and a secret under another header do not.
  const std::vector<std::pair<std::map<std::string, std::string>, bool>> cases = {
      {{}, false},
      {{{"Authorization", "Bearer ${secret:demo}"}}, true},
      {{{"authorization", "bearer   ${secret:demo}"}}, true},
      {{{"AUTHORIZATION", "plain-token"}}, true},
      {{{"Authorization", "Bearer ${secret:missing}"}}, false},
      {{{"Authorization", "Bearer "}}, false},
      {{{"X-Api-Key", "${secret:demo}"}}, false},
  };
  for (const auto& [headers, present] : cases) {
    McpServerConfig server{.name = "demo", .transport = McpTransport::Http};
    // Nothing connects to this address, since the function under test looks at the headers alone.
    server.url = "http://127.0.0.1:1/mcp";
    server.headers = headers;
    // Adds the first header's value to a failure message, to show which case it was.
    EXPECT_EQ(mcp_bearer_token_present(server), present) << (headers.empty() ? "" : headers.begin()->second);
  }
}

}  // namespace
}  // namespace mossvane
