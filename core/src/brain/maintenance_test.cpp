/*
 * Checks the helpers behind the maintenance passes: the chat call to the configured model, the
 * term-overlap test for proposed texts, the comparison that detects a memory changed since it was
 * read, the environment switch and the provider file parser. The chat tests go through real files
 * and a loopback server: the provider file names an account, the account gives the base URL and
 * the key, and the server records what arrives. Replies are queued ahead of the call, so the
 * number of recorded requests shows how many attempts were made. The other tests are mostly tables
 * of inputs and expected answers.
 */
#include "brain/maintenance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "accounts/accounts.hpp"
#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using testing::ConfigSandbox;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

// Wraps the text in the chat completion shape, where the reply sits under the first choice's
// message.
ScriptedResponse chat_reply(const std::string& content) {
  const Json message = {{"role", "assistant"}, {"content", content}};
  const Json choice = {{"index", 0}, {"message", message}, {"finish_reason", "stop"}};
  return ScriptedResponse::json(200, Json{{"id", "c1"}, {"choices", Json::array({choice})}});
}

// Leaves each test with a working provider, so a test has to break or replace only the part it is
// about.
class MaintenanceChatTest : public ::testing::Test {
 protected:
  // The base URL ends in a slash, yet requests are expected at /v1/chat/completions, so the join
  // must not double it.
  void SetUp() override {
    add_account("maint", server_.url("/v1/"));
    ASSERT_TRUE(write_secret(account_secret_name("maint"), "sk-maint").has_value());
    write_provider_file(R"({"account_id": "maint", "model": "small-model"})");
  }

  void add_account(const std::string& id, std::optional<std::string> base_url,
                   std::string provider = "openai") {
    Account account;
    account.id = id;
    account.provider = std::move(provider);
    account.label = id;
    account.base_url = std::move(base_url);
    // Saving writes the whole list, so it is collected here; adding a second account keeps the
    // first.
    accounts_.push_back(account);
    ASSERT_TRUE(save_accounts(accounts_).has_value());
  }

  void write_provider_file(const std::string& text) {
    // An output stream does not create missing folders, so the directory has to exist first.
    std::filesystem::create_directories(sandbox_.config_dir());
    std::ofstream(sandbox_.file("maintenance-provider.json")) << text;
  }

  // Counts attempts on the chat path only, whatever else reached the server.
  std::size_t chat_requests() const { return server_.requests_to("/v1/chat/completions").size(); }

  ConfigSandbox sandbox_;
  LoopbackHttpServer server_;
  std::vector<Account> accounts_;
};

TEST_F(MaintenanceChatTest, SendsTheRequestAndTrimsTheReply) {
  server_.enqueue(chat_reply("  Summary of turns.\n"));
  EXPECT_EQ(maintenance_chat("Be brief.", "Long text"), "Summary of turns.");
  const auto requests = server_.requests_to("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Compared as raw text, so the order of the keys and the number format are part of the
  // expectation.
  EXPECT_EQ(requests[0].body, R"({"model":"small-model","messages":[{"role":"system","content":"Be brief."},)"
                              R"({"role":"user","content":"Long text"}],"temperature":0.2,"stream":false})");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer sk-maint");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
}

// Two failures followed by a good reply: the last permitted attempt still counts.
TEST_F(MaintenanceChatTest, RetriesFailuresUpToThreeAttempts) {
  server_.enqueue(ScriptedResponse::text(500, "busy"));
  server_.enqueue(ScriptedResponse::text(500, "busy"));
  server_.enqueue(chat_reply(" third time "));
  EXPECT_EQ(maintenance_chat("s", "u"), "third time");
  EXPECT_EQ(chat_requests(), 3u);
}

// A 200 status is not enough. A body that is not JSON and an empty list of choices each use up one
// of the three attempts.
TEST_F(MaintenanceChatTest, UnusableRepliesCostAnAttemptEach) {
  server_.enqueue(ScriptedResponse::text(200, "not json"));
  server_.enqueue(ScriptedResponse::json(200, Json{{"choices", Json::array()}}));
  server_.enqueue(chat_reply("ok"));
  EXPECT_EQ(maintenance_chat("s", "u"), "ok");
  EXPECT_EQ(chat_requests(), 3u);
}

TEST_F(MaintenanceChatTest, GivesUpOnBlankReplies) {
  // Four replies are queued but three are fetched, so it is the attempt limit that ends the call
  // and not an empty queue.
  for (int i = 0; i < 4; ++i) server_.enqueue(chat_reply(" \n\t "));
  EXPECT_FALSE(maintenance_chat("s", "u").has_value());
  EXPECT_EQ(chat_requests(), 3u);
}

// A key made only of spaces counts as no key: the request is still sent, without the header.
TEST_F(MaintenanceChatTest, BlankKeySendsNoAuthorization) {
  ASSERT_TRUE(write_secret(account_secret_name("maint"), "    ").has_value());
  server_.enqueue(chat_reply("fine"));
  EXPECT_EQ(maintenance_chat("s", "u"), "fine");
  ASSERT_EQ(chat_requests(), 1u);
  EXPECT_FALSE(server_.requests()[0].header("Authorization").has_value());
}

// A 307 keeps the method and the body, so a client that followed it would post to /other and get a
// usable reply. No request there means that the redirect itself was refused.
TEST_F(MaintenanceChatTest, KeyIsNotCarriedThroughARedirect) {
  server_.route("POST", "/v1/chat/completions", ScriptedResponse::redirect(307, server_.url("/other")));
  server_.route("POST", "/other", chat_reply("leaked"));
  EXPECT_FALSE(maintenance_chat("s", "u").has_value());
  EXPECT_TRUE(server_.requests_to("/other").empty());
}

// One hanging reply is queued for each possible attempt. A single recorded request shows that the
// stop ends the running request and also prevents the retries.
TEST_F(MaintenanceChatTest, StopEndsAHungRequest) {
  for (int i = 0; i < 3; ++i) server_.enqueue(ScriptedResponse::hang_before_head());
  std::stop_source stop;
  // Runs on its own thread because the call blocks until the stop requested below.
  auto call = std::async(std::launch::async, [&] { return maintenance_chat("s", "u", stop.get_token()); });
  ASSERT_TRUE(server_.wait_for_requests(1));
  stop.request_stop();
  // A liveness bound, far above the prompt return expected, far below the
  // 180 s request limit the call would otherwise wait for.
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(call.get().has_value());
  EXPECT_EQ(chat_requests(), 1u);
}

// Separates two questions: whether the provider file is readable and complete, and whether its
// account can actually be called. Being configured does not imply the second.
TEST_F(MaintenanceChatTest, NoRequestWithoutAUsableProvider) {
  // A provider file without a model.
  write_provider_file(R"({"account_id": "maint"})");
  EXPECT_FALSE(maintenance_provider_configured());
  EXPECT_FALSE(maintenance_chat("s", "u").has_value());

  // An account that exists but has no base URL, and whose provider has no
  // default: configured, but no request can be made.
  add_account("sub", std::nullopt, "chatgpt");
  // The array form, with the account first and the model second.
  write_provider_file(R"(["sub", "m"])");
  EXPECT_TRUE(maintenance_provider_configured());
  EXPECT_FALSE(maintenance_chat("s", "u").has_value());

  // An unknown account.
  write_provider_file(R"({"account_id": "ghost", "model": "m", "note": 1})");
  // Only the file is judged here, so an unknown account still counts as configured; the extra key
  // in it does no harm.
  EXPECT_TRUE(maintenance_provider_configured());
  EXPECT_FALSE(maintenance_chat("s", "u").has_value());

  write_provider_file("not json");
  EXPECT_FALSE(maintenance_provider_configured());
  std::filesystem::remove(sandbox_.file("maintenance-provider.json"));
  EXPECT_FALSE(maintenance_provider_configured());
  EXPECT_FALSE(maintenance_chat("s", "u").has_value());

  // Checked once for all the cases above: none of them got as far as sending anything.
  EXPECT_EQ(server_.request_count(), 0u);
}

// A candidate passes with one sufficiently long shared token or with two short ones. The rows
// place the limit for a single token between 5 bytes ("cargo", refused) and 6 ("parser",
// accepted). A candidate of 11 bytes is refused even when it equals a source token.
TEST(SharesSourceTerms, Table) {
  struct Case {
    std::vector<std::string> sources;
    const char* candidate;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{"the indexer crashed on start"}, "Restart the indexer first", true},  // one 7-byte token
      {{"unrelated words here"}, "ok fine, done.", false},
      {{"abcdefghijk plenty"}, "abcdefghijk", false},              // 11 bytes, whatever it shares
      {{"cargo build fails"}, "  run cargo build twice  ", true},  // two short tokens
      {{"cargo is slow"}, "cargo only helps here", false},         // one short token
      {{"", "!!"}, "Restart the indexer first", false},            // sources without tokens
      {{"the parser"}, "Parsers break on tabs", false},            // no exact common token
      {{"Parser breaks"}, "PARSER handles tabs", true},            // lower-cased tokens match
  };
  for (const Case& c : cases)
    EXPECT_EQ(shares_source_terms(c.sources, c.candidate), c.expected) << c.candidate;
}

// The stamps are fixed, so two calls with the same arguments give equal records and a difference
// in a test comes only from the change it makes.
MemoryRecord memory(const std::string& id, const std::string& text) {
  MemoryRecord r;
  r.id = id;
  r.text = text;
  r.summary = text;
  r.created_at = "2026-01-01T00:00:00Z";
  r.updated_at = "2026-01-01T00:00:00Z";
  return r;
}

// An id must be present in both lists: "m3" is in neither, and "m2" is missing from the second
// list in the last check.
TEST(MemoryUnchanged, Table) {
  const std::vector<MemoryRecord> shown = {memory("m1", "alpha"), memory("m2", "beta")};
  EXPECT_TRUE(memory_unchanged(shown, shown, "m2"));
  EXPECT_FALSE(memory_unchanged(shown, shown, "m3"));
  EXPECT_FALSE(memory_unchanged(shown, {memory("m1", "alpha")}, "m2"));

  struct Change {
    const char* what;
    std::function<void(MemoryRecord&)> apply;
    bool unchanged;
  };
  // Even a bumped recall counter counts as a change. Setting the salience to 0 does too, because
  // the original has none: an absent value and a zero are different here.
  const std::vector<Change> changes = {
      {"recall counter bumped", [](MemoryRecord& r) { r.recall_count += 1; }, false},
      {"archived", [](MemoryRecord& r) { r.status = MemoryStatus::Archived; }, false},
      {"pinned", [](MemoryRecord& r) { r.salience = 1; }, false},
      {"salience set to zero", [](MemoryRecord& r) { r.salience = 0; }, false},
      {"tag added", [](MemoryRecord& r) { r.tags.push_back("x"); }, false},
      {"updated", [](MemoryRecord& r) { r.updated_at = "2026-02-01T00:00:00Z"; }, false},
      {"extra mark", [](MemoryRecord& r) { r.extra["dreamed"] = true; }, false},
      {"nothing", [](MemoryRecord&) {}, true},
  };
  for (const Change& c : changes) {
    // A fresh copy per row, so the changes do not add up; only "m1" is altered.
    std::vector<MemoryRecord> fresh = shown;
    c.apply(fresh[0]);
    EXPECT_EQ(memory_unchanged(shown, fresh, "m1"), c.unchanged) << c.what;
  }
  // Salience 0 in both: still unchanged (0 is "not pinned").
  std::vector<MemoryRecord> zero = shown;
  // With 0 on both sides the records are equal again, unlike the table row where only one side has
  // it.
  zero[0].salience = 0;
  EXPECT_TRUE(memory_unchanged(zero, zero, "m1"));
}

// Only the single character 0 disables; an empty value, padding, "00" and "false" do not.
TEST(SleepMemoryDisabled, OnlyTheExactValueZero) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"0", true},   {std::nullopt, false}, {"", false},  {"00", false},
      {" 0", false}, {"false", false},      {"1", false},
  };
  for (const auto& [value, expected] : cases) {
    // No value stands for a variable that is not set, which differs from one set to an empty
    // string. The environment belongs to the whole process, so the variable is removed again after
    // the loop.
    if (value) {
      ::setenv("MOSSVANE_SLEEP_MEMORY", value->c_str(), 1);
    } else {
      ::unsetenv("MOSSVANE_SLEEP_MEMORY");
    }
    EXPECT_EQ(sleep_memory_disabled(), expected) << value.value_or("<unset>");
  }
  ::unsetenv("MOSSVANE_SLEEP_MEMORY");
}

// The object form is read by key, so the order does not matter; the array form is read by
// position. A missing model or an account id that is not a string gives no provider.
TEST(MaintenanceProviderFile, Forms) {
  EXPECT_EQ(parse_maintenance_provider(R"({"model":"m","account_id":"a"})"), (MaintenanceProvider{"a", "m"}));
  EXPECT_EQ(parse_maintenance_provider(R"(["a","m"])"), (MaintenanceProvider{"a", "m"}));
  EXPECT_FALSE(parse_maintenance_provider(R"({"account_id":"a"})").has_value());
  EXPECT_FALSE(parse_maintenance_provider(R"([1,"m"])").has_value());
}

}  // namespace
}  // namespace mossvane
