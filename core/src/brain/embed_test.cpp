#include "brain/embed.hpp"

#include <gtest/gtest.h>

#include "agent/accounts.hpp"
#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "secrets.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

TEST(EmbeddingFingerprint, IsCompactAndTellsConfigurationsApart) {
  const EmbeddingProvider p{"acct-1", "text-embedding-3-small"};
  EXPECT_EQ(embedding_fingerprint(p, std::string("http://localhost:11434/v1")),
            R"([2,"acct-1","text-embedding-3-small","http://localhost:11434/v1"])");
  EXPECT_EQ(embedding_fingerprint(p, std::nullopt), R"([2,"acct-1","text-embedding-3-small",null])");
  EXPECT_NE(embedding_fingerprint(p, std::string("")), embedding_fingerprint(p, std::nullopt));
  EXPECT_EQ(embedding_fingerprint(EmbeddingProvider{"a\"b", "m\\"}, std::nullopt),
            R"([2,"a\"b","m\\",null])");
}

TEST(EmbeddingValues, KeepsNumbersOnly) {
  EXPECT_EQ(embedding_values(Json::parse(R"([1, 0.5, "x", null, -2, true, 1e3])")),
            (std::vector<float>{1.0f, 0.5f, -2.0f, 1000.0f}));
  EXPECT_TRUE(embedding_values(Json::parse(R"(["a"])")).empty());
}

class RequestEmbeddingTest : public ::testing::Test {
 protected:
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
  EXPECT_EQ(*v, (std::vector<float>{0.25f, 1.0f}));
  const auto r = server_.requests()[0];
  EXPECT_EQ(r.body, R"({"model":"emb-model","input":["remember when we"]})");
  // Sent as stored: the inner blank shows it (trailing blanks of a header
  // value are not part of it on the wire).
  EXPECT_EQ(r.header("Authorization").value_or(""), "Bearer  sk-key");
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
}

TEST_F(RequestEmbeddingTest, BlankKeySendsNoAuthorization) {
  server_.route("POST", "/v1/embeddings",
                ScriptedResponse::json(200, Json{{"data", {{{"embedding", {1}}}}}}));
  for (const char* key : {"", "   "}) {
    ASSERT_TRUE(ask(key));
    EXPECT_FALSE(server_.requests().back().header("Authorization")) << "'" << key << "'";
  }
}

TEST_F(RequestEmbeddingTest, AnythingUnexpectedGivesNone) {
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
  EXPECT_FALSE(request_embedding("http://127.0.0.1:1/embeddings", "m", "", "t"));
}

TEST_F(RequestEmbeddingTest, ServerThatNeverAnswersGivesNone) {
  server_.route("POST", "/v1/embeddings", ScriptedResponse::hang_before_head());
  EXPECT_FALSE(ask("", 200ms));
}

class EmbeddingProviderChoiceTest : public ::testing::Test {
 protected:
  testing::ConfigSandbox sandbox_;
};

TEST_F(EmbeddingProviderChoiceTest, UseWritesTheFileAndResetsRecallState) {
  EXPECT_FALSE(load_embedding_provider());
  embedding_provider_unreachable() = true;
  lock_embedding_cache().cache["old"] = {1.0f};

  const EmbeddingChoiceStatus st = use_for_embeddings("acct-1", "  text-embedding-3-small \t");
  EXPECT_EQ(st.text, "Embeddings now use this account.");
  EXPECT_FALSE(st.is_error);
  EXPECT_EQ(sandbox_.tmp().read("xdg/mossvane/embedding-provider.json"),
            "{\n  \"account_id\": \"acct-1\",\n  \"model\": \"text-embedding-3-small\"\n}");
  EXPECT_EQ(load_embedding_provider(), (EmbeddingProvider{"acct-1", "text-embedding-3-small"}));
  EXPECT_FALSE(embedding_provider_unreachable().load());
  EXPECT_TRUE(lock_embedding_cache().cache.empty());
  EXPECT_EQ(active_embedding_model("acct-1"), "text-embedding-3-small");
  EXPECT_FALSE(active_embedding_model("acct-2"));

  lock_embedding_cache().cache["k"] = {2.0f};
  stop_using_embeddings();
  EXPECT_FALSE(load_embedding_provider());
  EXPECT_TRUE(lock_embedding_cache().cache.empty());
  lock_embedding_cache().cache["k"] = {2.0f};
  stop_using_embeddings();  // the file is already gone: the cache is still emptied
  EXPECT_TRUE(lock_embedding_cache().cache.empty());
}

TEST_F(EmbeddingProviderChoiceTest, FailuresAreReportedAndChangeNothing) {
  // The configuration folder's place is taken by a file.
  sandbox_.tmp().write("xdg/mossvane", "not a folder");
  embedding_provider_unreachable() = true;
  const EmbeddingChoiceStatus st = use_for_embeddings("acct-1", "m");
  EXPECT_TRUE(st.is_error);
  EXPECT_EQ(st.text.rfind("Could not set: ", 0), 0u) << st.text;
  EXPECT_TRUE(embedding_provider_unreachable().load());
  embedding_provider_unreachable() = false;
}

TEST_F(EmbeddingProviderChoiceTest, UnreadableFilesAreNoChoice) {
  for (const char* text : {"", "{", R"({"account_id":"a"})", R"({"account_id":1,"model":"m"})",
                           R"({"account_id":"a","account_id":"b","model":"m"})"}) {
    sandbox_.tmp().write("xdg/mossvane/embedding-provider.json", text);
    EXPECT_FALSE(load_embedding_provider()) << text;
  }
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
  a.base_url = server.url("/v1//");
  ASSERT_TRUE(save_accounts({a}));
  ASSERT_TRUE(write_secret(account_secret_name("local-1"), "k-123"));

  auto v = embed_with_provider(EmbeddingProvider{"local-1", "m"}, "text");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(server.requests()[0].header("Authorization").value_or(""), "Bearer k-123");
  EXPECT_FALSE(embed_with_provider(EmbeddingProvider{"missing", "m"}, "text"));
}

}  // namespace
}  // namespace mossvane
