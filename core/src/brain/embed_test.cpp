/*
 * Exercises embeddings fetched over HTTP and the stored choice of the account that supplies them,
 * with real files in a sandbox and real requests to a loopback server. A batch given to
 * embed_texts_with_fallback looks up each text in the cache, asks the chosen account for the
 * missing ones, and turns to deterministic vectors for the whole batch when that fails. The cache
 * and the "unreachable" latch are shared by the whole process. A latch left set silently stops
 * later requests, so tests that touch this state have to put it back.
 */
#include "brain/embed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "base/hash.hpp"
#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ConfigSandbox;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

// The fingerprint is a JSON array without blanks, so it can be compared as plain text.
TEST(EmbeddingFingerprint, IsCompactAndTellsConfigurationsApart) {
  const EmbeddingProvider p{"acct-1", "text-embedding-3-small"};
  EXPECT_EQ(embedding_fingerprint(p, std::string("http://localhost:11434/v1")),
            R"([2,"acct-1","text-embedding-3-small","http://localhost:11434/v1"])");
  EXPECT_EQ(embedding_fingerprint(p, std::nullopt), R"([2,"acct-1","text-embedding-3-small",null])");
  // An empty URL is written as "" and a missing one as null, so the two stay different.
  EXPECT_NE(embedding_fingerprint(p, std::string("")), embedding_fingerprint(p, std::nullopt));
  // Quotes and backslashes are escaped, so an id cannot run into the next field.
  EXPECT_EQ(embedding_fingerprint(EmbeddingProvider{"a\"b", "m\\"}, std::nullopt),
            R"([2,"a\"b","m\\",null])");
}

TEST(EmbeddingValues, KeepsNumbersOnly) {
  // Other values are skipped and do not refuse the array, so seven entries give four numbers. true
  // does not count as 1.
  EXPECT_EQ(embedding_values(Json::parse(R"([1, 0.5, "x", null, -2, true, 1e3])")),
            (std::vector<float>{1.0f, 0.5f, -2.0f, 1000.0f}));
  EXPECT_TRUE(embedding_values(Json::parse(R"(["a"])")).empty());
}

class RequestEmbeddingTest : public ::testing::Test {
 protected:
  // Model and text are fixed so that a test can compare the whole request body.
  std::optional<std::vector<float>> ask(const std::string& key, std::chrono::milliseconds timeout = 12s) {
    return request_embedding(server_.url("/v1/embeddings"), "emb-model", key, "remember when we", timeout);
  }
  LoopbackHttpServer server_;
};

TEST_F(RequestEmbeddingTest, SendsModelThenInputWithTheKey) {
  server_.route(
      "POST", "/v1/embeddings",
      ScriptedResponse::json(
          200, Json{{"data", Json::array({Json{{"embedding", {0.25, 1, "x"}}}, Json{{"embedding", {9}}}})}}));
  auto v = ask(" sk-key ");
  ASSERT_TRUE(v);
  // Only the first entry of "data" is used: the 9 of the second does not appear, and "x" is
  // skipped.
  EXPECT_EQ(*v, (std::vector<float>{0.25f, 1.0f}));
  const auto r = server_.requests()[0];
  // Compared as text, which pins the order of the keys and the array around the single input.
  EXPECT_EQ(r.body, R"({"model":"emb-model","input":["remember when we"]})");
  // Sent as stored: the inner blank shows it (trailing blanks of a header
  // value are not part of it on the wire).
  EXPECT_EQ(r.header("Authorization").value_or(""), "Bearer  sk-key");
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
}

TEST_F(RequestEmbeddingTest, BlankKeySendsNoAuthorization) {
  server_.route("POST", "/v1/embeddings",
                ScriptedResponse::json(200, Json{{"data", {{{"embedding", {1}}}}}}));
  // A key of blanks only is treated like no key.
  for (const char* key : {"", "   "}) {
    ASSERT_TRUE(ask(key));
    EXPECT_FALSE(server_.requests().back().header("Authorization")) << "'" << key << "'";
  }
}

TEST_F(RequestEmbeddingTest, AnythingUnexpectedGivesNone) {
  // The first reply has a usable body, so its status alone refuses it. The others answer 200 but
  // break the expected shape one step at a time: no JSON, an empty list, an entry that is no
  // object, an entry without "embedding", and an array at the top.
  const std::vector<ScriptedResponse> replies = {
      ScriptedResponse::json(500, Json{{"data", {{{"embedding", {1}}}}}}),
      ScriptedResponse::text(200, "not json"),
      ScriptedResponse::json(200, Json{{"data", Json::array()}}),
      ScriptedResponse::json(200, Json{{"data", {1}}}),
      ScriptedResponse::json(200, Json{{"data", {{{"vector", {1}}}}}}),
      ScriptedResponse::json(200, Json::array()),
  };
  for (const auto& reply : replies) {
    server_.enqueue(reply);
    EXPECT_FALSE(request_embedding(server_.url("/x"), "m", "", "t"));
  }
  // A failed connection gives the same empty result as a bad reply, so callers have one failure
  // case to handle.
  EXPECT_FALSE(request_embedding("http://127.0.0.1:1/embeddings", "m", "", "t"));
}

TEST_F(RequestEmbeddingTest, ServerThatNeverAnswersGivesNone) {
  server_.route("POST", "/v1/embeddings", ScriptedResponse::hang_before_head());
  // The short limit replaces the 12 seconds that ask() uses by default, which this test would
  // otherwise wait out.
  EXPECT_FALSE(ask("", 200ms));
}

class EmbeddingProviderChoiceTest : public ::testing::Test {
 protected:
  // Gives each test its own configuration folder, so it starts without a stored choice. The cache
  // and the latch are not part of it.
  testing::ConfigSandbox sandbox_;
};

TEST_F(EmbeddingProviderChoiceTest, UseWritesTheFileAndResetsRecallState) {
  EXPECT_FALSE(load_embedding_provider());
  // Both pieces of state are made dirty first, so that the reset further down can be seen.
  embedding_provider_unreachable() = true;
  lock_embedding_cache().cache[1] = {1.0f};

  const EmbeddingChoiceStatus st = use_for_embeddings("acct-1", "  text-embedding-3-small \t");
  EXPECT_EQ(st.text, "Embeddings now use this account.");
  EXPECT_FALSE(st.is_error);
  // The model is trimmed before it is written. The comparison covers the indentation and the
  // missing newline at the end.
  EXPECT_EQ(sandbox_.tmp().read("xdg/mossvane/embedding-provider.json"),
            "{\n  \"account_id\": \"acct-1\",\n  \"model\": \"text-embedding-3-small\"\n}");
  EXPECT_EQ(load_embedding_provider(), (EmbeddingProvider{"acct-1", "text-embedding-3-small"}));
  EXPECT_FALSE(embedding_provider_unreachable().load());
  EXPECT_TRUE(lock_embedding_cache().cache.empty());
  EXPECT_EQ(active_embedding_model("acct-1"), "text-embedding-3-small");
  // The model is active only for the account that was chosen.
  EXPECT_FALSE(active_embedding_model("acct-2"));

  lock_embedding_cache().cache[2] = {2.0f};
  stop_using_embeddings();
  EXPECT_FALSE(load_embedding_provider());
  EXPECT_TRUE(lock_embedding_cache().cache.empty());
  lock_embedding_cache().cache[2] = {2.0f};
  stop_using_embeddings();  // the file is already gone: the cache is still emptied
  EXPECT_TRUE(lock_embedding_cache().cache.empty());
}

TEST_F(EmbeddingProviderChoiceTest, FailuresAreReportedAndChangeNothing) {
  // The configuration folder's place is taken by a file.
  sandbox_.tmp().write("xdg/mossvane", "not a folder");
  // Set beforehand to show that a failed choice leaves the latch as it was. Only a choice that was
  // saved clears it.
  embedding_provider_unreachable() = true;
  const EmbeddingChoiceStatus st = use_for_embeddings("acct-1", "m");
  EXPECT_TRUE(st.is_error);
  // rfind with position 0 tests for a prefix. The rest of the message depends on the system's
  // error text.
  EXPECT_EQ(st.text.rfind("Could not set: ", 0), 0u) << st.text;
  EXPECT_TRUE(embedding_provider_unreachable().load());
  // The latch belongs to the process and this fixture does not reset it, so a later test would
  // inherit it.
  embedding_provider_unreachable() = false;
}

TEST_F(EmbeddingProviderChoiceTest, UnreadableFilesAreNoChoice) {
  // In turn: empty, cut short, a missing field, a field of the wrong type and a repeated key. Each
  // counts as no choice, and none is read in part.
  for (const char* text : {"", "{", R"({"account_id":"a"})", R"({"account_id":1,"model":"m"})",
                           R"({"account_id":"a","account_id":"b","model":"m"})"}) {
    sandbox_.tmp().write("xdg/mossvane/embedding-provider.json", text);
    EXPECT_FALSE(load_embedding_provider()) << text;
  }
  // A model name needs at least one character that is not blank.
  EXPECT_TRUE(can_use_for_embeddings(" m "));
  EXPECT_FALSE(can_use_for_embeddings("   "));
}

TEST_F(EmbeddingProviderChoiceTest, EmbedWithProviderUsesTheAccount) {
  LoopbackHttpServer server;
  server.route("POST", "/v1/embeddings",
               ScriptedResponse::json(200, Json{{"data", {{{"embedding", {3, 4}}}}}}));
  Account a;
  a.id = "local-1";
  a.provider = "custom";
  a.mode = AccountMode::Local;
  a.label = "Local";
  // The slashes at the end are dropped before "/embeddings" is added. With them kept, the request
  // would miss the route "/v1/embeddings".
  a.base_url = server.url("/v1//");
  ASSERT_TRUE(save_accounts({a}));
  ASSERT_TRUE(write_secret(account_secret_name("local-1"), "k-123"));

  auto v = embed_with_provider(EmbeddingProvider{"local-1", "m"}, "text");
  ASSERT_TRUE(v);
  // Returned as received: (3, 4) is not scaled to unit length here, unlike the vectors of
  // embed_texts_with_fallback.
  EXPECT_EQ(*v, (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(server.requests()[0].header("Authorization").value_or(""), "Bearer k-123");
  EXPECT_FALSE(embed_with_provider(EmbeddingProvider{"missing", "m"}, "text"));
}

// A configured embedding account pointing at a loopback server, with the
// process-wide cache and latch reset around each test.
class ProviderEmbeddingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_embedding_cache();
    reset_embedding_failure();
    add_account("emb", server_.url("/v1/"));
    ASSERT_TRUE(write_secret(account_secret_name("emb"), "sk-test").has_value());
    // Stored with blanks around it, while the requests and fingerprints in the tests below expect
    // "text-embed".
    ASSERT_TRUE(save_embedding_provider("emb", " text-embed ").has_value());
  }
  // The cache and the latch outlive the fixture, so they are cleared here too, for tests that do
  // not use this class.
  void TearDown() override {
    clear_embedding_cache();
    reset_embedding_failure();
  }

  void add_account(const std::string& id, std::optional<std::string> base_url,
                   std::string provider = "openai") {
    Account account;
    account.id = id;
    account.provider = std::move(provider);
    account.mode = AccountMode::ApiKey;
    account.label = id;
    account.base_url = std::move(base_url);
    // The list grows and is saved as a whole each time, so an account added later stands beside
    // "emb" and does not replace it.
    accounts_.push_back(account);
    // ASSERT_TRUE returns from the function it stands in, which is why this helper has to return
    // void.
    ASSERT_TRUE(save_accounts(accounts_).has_value());
  }

  // Answers each text with a vector chosen by `dims_for` (all components 1,
  // the first one the text's length).
  void serve_vectors(std::function<std::size_t(const std::string&)> dims_for) {
    // The handler runs later, when a request arrives, so it captures dims_for by value: the
    // parameter is gone by then.
    server_.route("POST", "/v1/embeddings", [dims_for](const RecordedRequest& req) {
      const Json body = Json::parse(req.body);
      const std::string text = body["input"][0].get<std::string>();
      Json vector = Json::array();
      const std::size_t dims = dims_for(text);
      // "alpha" with 4 dimensions gives [5,1,1,1], so texts of different lengths get different
      // vectors.
      for (std::size_t i = 0; i < dims; ++i)
        vector.push_back(i == 0 ? static_cast<double>(text.size()) : 1.0);
      Json reply = {{"object", "list"}, {"data", Json::array({{{"embedding", vector}, {"index", 0}}})}};
      return ScriptedResponse::json(200, reply);
    });
  }

  // Lists the texts the server was really asked for, in order of arrival. A text served from the
  // cache does not show up.
  std::vector<std::string> embedded_texts() const {
    std::vector<std::string> out;
    for (const auto& req : server_.requests_to("/v1/embeddings")) {
      out.push_back(Json::parse(req.body)["input"][0].get<std::string>());
    }
    return out;
  }

  // The result expected when a whole batch falls back.
  std::vector<std::vector<float>> deterministic(const std::vector<std::string>& texts) {
    std::vector<std::vector<float>> out;
    for (const auto& t : texts) out.push_back(embed_text_deterministic(t));
    return out;
  }

  ConfigSandbox sandbox_;
  LoopbackHttpServer server_;
  std::vector<Account> accounts_;
};

TEST_F(ProviderEmbeddingTest, OneRequestPerUncachedText) {
  serve_vectors([](const std::string&) { return 4; });
  const std::vector<std::string> texts = {"alpha", "beta", "alpha"};
  const auto first = embed_texts_with_fallback(texts);
  ASSERT_EQ(first.size(), 3u);
  // The second "alpha" is answered from the cache entry that the first one made in the same batch.
  EXPECT_EQ(embedded_texts(), (std::vector<std::string>{"alpha", "beta"}));
  ASSERT_EQ(first[0].size(), 4u);
  EXPECT_EQ(first[0], first[2]);
  EXPECT_NEAR(vector_dot(first[0], first[0]), 1.0f, 1e-6);
  // [5,1,1,1] normalised.
  EXPECT_NEAR(first[0][0], 5.0f / std::sqrt(28.0f), 1e-6);

  const auto again = embed_texts_with_fallback(texts);
  EXPECT_EQ(again, first);
  // Still 2: the repeated batch is answered from the cache alone.
  EXPECT_EQ(server_.request_count(), 2u);

  // The request itself: one slash before "embeddings", the model trimmed,
  // the key as a bearer token.
  const RecordedRequest req = server_.requests_to("/v1/embeddings").front();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, R"({"model":"text-embed","input":["alpha"]})");
  EXPECT_EQ(req.header("Authorization").value_or(""), "Bearer sk-test");
  EXPECT_EQ(req.header("Content-Type").value_or(""), "application/json");

  // Choosing an embedding account again empties the cache.
  EXPECT_EQ(use_for_embeddings("emb", "text-embed").text, "Embeddings now use this account.");
  embed_texts_with_fallback({"alpha"});
  // One more than before, because "alpha" had to be fetched again.
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(ProviderEmbeddingTest, FailureLatchStopsFurtherRequests) {
  server_.route("POST", "/v1/embeddings", ScriptedResponse::text(500, "down"));
  const std::vector<std::string> texts = {"one", "two"};
  EXPECT_EQ(embed_texts_with_fallback(texts), deterministic(texts));
  // The first failure sets the latch, so "two" is not sent at all. One failed text makes the whole
  // batch deterministic.
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_TRUE(embedding_provider_unreachable().load());

  const auto provider = *load_embedding_provider();
  const std::string fingerprint = embedding_provider_fingerprint(provider);
  // A direct call obeys the latch as well: "three" was never asked for, yet no request goes out.
  EXPECT_FALSE(provider_embedding(provider, fingerprint, "three").has_value());
  EXPECT_EQ(embed_texts_with_fallback(texts), deterministic(texts));
  EXPECT_EQ(server_.request_count(), 1u);

  // "Stop using" leaves the latch set.
  stop_using_embeddings();
  EXPECT_TRUE(embedding_provider_unreachable().load());

  // Takes the place of the failing route, so from here on only the latch could hold requests back.
  serve_vectors([](const std::string&) { return 3; });
  EXPECT_EQ(use_for_embeddings("emb", "text-embed").is_error, false);
  // Choosing an account, even the same one, is what lets requests through again.
  EXPECT_FALSE(embedding_provider_unreachable().load());
  EXPECT_EQ(embed_texts_with_fallback(texts)[0].size(), 3u);
  // The one failed request and two new ones, one for each text.
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(ProviderEmbeddingTest, MixedVectorLengthsFallBackForEveryText) {
  // Each vector is usable by itself, but vector_dot gives 0 for different lengths. Mixing them, or
  // mixing them with deterministic ones, would make texts look unrelated.
  serve_vectors([](const std::string& text) { return text == "three" ? 768 : 1536; });
  const std::vector<std::string> texts = {"one", "two", "three"};
  EXPECT_EQ(embed_texts_with_fallback(texts), deterministic(texts));
  // The lengths are compared only once all three answers are in.
  EXPECT_EQ(server_.request_count(), 3u);
  // A length mismatch is the batch's judgement, not a provider failure.
  EXPECT_FALSE(embedding_provider_unreachable().load());
}

TEST_F(ProviderEmbeddingTest, UnusableVectorsSetTheLatch) {
  // An empty vector, one whose 1e39 is beyond the range of float, one of zeros that has no
  // direction to normalise, and two replies without any vector.
  const std::vector<Json> replies = {
      Json{{"data", Json::array({{{"embedding", Json::array()}}})}},
      Json{{"data", Json::array({{{"embedding", Json::array({1.0, 1e39})}}})}},
      Json{{"data", Json::array({{{"embedding", Json::array({0.0, 0.0})}}})}},
      Json{{"data", Json::array()}},
      Json{{"data", Json::array({{{"vector", Json::array({1.0})}}})}},
  };
  for (const Json& reply : replies) {
    // Without this the latch from the previous reply would stop the request, and the next reply
    // would not be tried.
    reset_embedding_failure();
    server_.route("POST", "/v1/embeddings", ScriptedResponse::json(200, reply));
    const std::vector<std::string> texts = {"first", "second"};
    EXPECT_EQ(embed_texts_with_fallback(texts), deterministic(texts)) << reply.dump();
    EXPECT_TRUE(embedding_provider_unreachable().load()) << reply.dump();
  }
  // Exactly one request per reply: the latch holds back "second", and "first" is asked for again
  // each round, so a failed answer does not enter the cache.
  EXPECT_EQ(server_.request_count(), replies.size());
}

TEST_F(ProviderEmbeddingTest, BlankKeySendsNoAuthorization) {
  serve_vectors([](const std::string&) { return 2; });
  ASSERT_TRUE(write_secret(account_secret_name("emb"), "   ").has_value());
  // The two batches use different texts, because a cached one would send no request and leave
  // nothing to check.
  EXPECT_EQ(embed_texts_with_fallback({"spaced"})[0].size(), 2u);
  // A deleted secret behaves like a blank one: the request still goes out, only without the
  // header.
  ASSERT_TRUE(delete_secret(account_secret_name("emb")));
  EXPECT_EQ(embed_texts_with_fallback({"missing"})[0].size(), 2u);
  const auto requests = server_.requests_to("/v1/embeddings");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& req : requests) EXPECT_FALSE(req.header("Authorization").has_value());
}

TEST_F(ProviderEmbeddingTest, KeyIsNotCarriedThroughARedirect) {
  // A 307 asks the client to repeat the same POST at the new address, so following it could take
  // the key along.
  server_.route("POST", "/v1/embeddings", ScriptedResponse::redirect(307, server_.url("/elsewhere")));
  const Json reply = {{"data", Json::array({{{"embedding", Json::array({1.0})}}})}};
  server_.route("POST", "/elsewhere", ScriptedResponse::json(200, reply));
  const auto provider = *load_embedding_provider();
  EXPECT_FALSE(provider_embedding(provider, embedding_provider_fingerprint(provider), "text").has_value());
  // The target would have answered with a usable vector. That it was not asked shows the redirect
  // is treated as a failure and not followed.
  EXPECT_TRUE(server_.requests_to("/elsewhere").empty());
}

TEST_F(ProviderEmbeddingTest, NoProviderMeansDeterministicWithoutRequests) {
  stop_using_embeddings();
  const std::vector<std::string> texts = {"alpha", "beta"};
  EXPECT_EQ(embed_texts_with_fallback(texts), deterministic(texts));
  EXPECT_TRUE(embed_texts_with_fallback({}).empty());
  // A provider passed in directly is not used either while no choice is stored.
  EXPECT_FALSE(provider_embedding(EmbeddingProvider{"emb", "text-embed"}, "x", "alpha").has_value());
  EXPECT_EQ(server_.request_count(), 0u);
  // Having no provider is a normal state and not a failure, so the latch stays clear.
  EXPECT_FALSE(embedding_provider_unreachable().load());
}

TEST_F(ProviderEmbeddingTest, UnknownAccountFallsBackAndLatches) {
  // Stores a choice whose account does not exist.
  ASSERT_TRUE(save_embedding_provider("ghost", "text-embed").has_value());
  const auto provider = *load_embedding_provider();
  // Without an account there is no base URL, so the last field is null.
  EXPECT_EQ(embedding_provider_fingerprint(provider), R"([2,"ghost","text-embed",null])");
  EXPECT_EQ(embed_texts_with_fallback({"a1"}), deterministic({"a1"}));
  // The latch is set although nothing was sent: a chosen account that cannot be found counts as a
  // provider failure.
  EXPECT_TRUE(embedding_provider_unreachable().load());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ProviderEmbeddingTest, StaleExpectationsGiveNoneWithoutRequest) {
  serve_vectors([](const std::string&) { return 2; });
  // provider_embedding compares what the caller passes with the stored choice, so vectors of two
  // configurations do not end up in one index.
  const auto provider = *load_embedding_provider();
  // The caller built its index with another model or another fingerprint.
  EXPECT_FALSE(
      provider_embedding(EmbeddingProvider{"emb", "other"}, embedding_provider_fingerprint(provider), "t"));
  // The account has a URL, so a fingerprint with null is out of date.
  EXPECT_FALSE(provider_embedding(provider, R"([2,"emb","text-embed",null])", "t"));
  EXPECT_EQ(server_.request_count(), 0u);
  // A stale caller says nothing about the provider, so later requests must stay possible.
  EXPECT_FALSE(embedding_provider_unreachable().load());
  // An account without a base URL of its own or of its provider.
  add_account("signed-in", std::nullopt, "chatgpt");
  ASSERT_TRUE(save_embedding_provider("signed-in", "m").has_value());
  const auto other = *load_embedding_provider();
  EXPECT_FALSE(provider_embedding(other, embedding_provider_fingerprint(other), "t"));
  // This time provider and fingerprint match the stored choice, so the missing URL is the
  // provider's failure and sets the latch.
  EXPECT_TRUE(embedding_provider_unreachable().load());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(EmbeddingProviderFile, ObjectAndArrayForms) {
  // Unknown keys are ignored in the object form.
  EXPECT_EQ(parse_embedding_provider(R"({"account_id":"a","model":"m","extra":1})"),
            (EmbeddingProvider{"a", "m"}));
  // The array form goes by position, account first, and needs exactly two strings.
  EXPECT_EQ(parse_embedding_provider(R"(["a","m"])"), (EmbeddingProvider{"a", "m"}));
  // A repeated "model" is refused; the last one does not win.
  for (const char* bad : {R"({"account_id":"a"})", R"(["a"])", R"(["a","m","x"])", R"(["a",1])",
                          R"({"account_id":"a","model":2})", "not json", "\"a\"",
                          R"({"account_id":"a","model":"m","model":"n"})"}) {
    EXPECT_FALSE(parse_embedding_provider(bad).has_value()) << bad;
  }
}

TEST(EmbeddingCacheKey, FnvOverFingerprintNulText) {
  // The zero is added as a char, because a string literal containing it would end there.
  const std::string joined = std::string("fp") + '\0' + "text";
  EXPECT_EQ(embedding_cache_key("fp", "text"), fnv1a64(joined));
  // Without the zero between them both pairs would join to "fptext" and share one cache entry.
  EXPECT_NE(embedding_cache_key("fpt", "ext"), embedding_cache_key("fp", "text"));
}

}  // namespace
}  // namespace mossvane
