// Recall with learned vectors: an embedding account served on loopback and
// a learned vector cache beside the brain.
#include <gtest/gtest.h>

#include <fstream>

#include "accounts/accounts.hpp"
#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "brain/recall_test_brain.hpp"
#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "memory/store.hpp"
#include "secrets/secrets.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::ConfigSandbox;
using testing::LoopbackHttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

// Checks that recall uses learned vectors only when every document has a usable one, and otherwise
// falls back to deterministic vectors for all. The fixture sets up a loopback embedding server, an
// account with its secret and provider, and two memories. The test then writes learned vector
// files under keys built like the index's own, reopens the index after each and looks at which
// vectors it chose.
class LearnedRecall : public ::testing::Test {
 protected:
  void SetUp() override {
    // These states outlive a single test, so they are cleared both before and after.
    clear_embedding_cache();
    reset_embedding_failure();
    // The query is embedded as [1, 0, 0].
    server_.route("POST", "/v1/embeddings",
                  ScriptedResponse::json(200, Json{{"data", {{{"embedding", {2, 0, 0}}}}}}));
    Account account;
    account.id = "emb";
    account.provider = "openai";
    account.mode = AccountMode::ApiKey;
    account.label = "emb";
    // The base ends at /v1 and the client adds /embeddings, which together match the route above.
    account.base_url = server_.url("/v1");
    ASSERT_TRUE(save_accounts({account}).has_value());
    ASSERT_TRUE(write_secret(account_secret_name("emb"), "sk-test").has_value());
    ASSERT_TRUE(save_embedding_provider("emb", "text-embed").has_value());
    ASSERT_TRUE(
        save_project_memories(dir_.path(), {testing::recall_test_memory("mem_1", "Deploy steps runbook"),
                                            testing::recall_test_memory("mem_2", "Deploy steps checklist")})
            .has_value());
    // Must name the same account and model as the provider saved above, or the index would not
    // find the keys from learned_key.
    fingerprint_ = embedding_provider_fingerprint(EmbeddingProvider{"emb", "text-embed"});
  }
  void TearDown() override {
    clear_embedding_cache();
    reset_embedding_failure();
  }

  std::string learned_key(const std::string& text) const {
    std::string keyed = fingerprint_;
    // The zero byte separates fingerprint and text. It is pushed as a character because appending
    // the literal "\0" would add nothing.
    keyed.push_back('\0');
    return embedding_cache_key(keyed + text);
  }
  void write_learned(const std::string& text) {
    std::filesystem::create_directories(learned_embeddings_path(dir_.path()).parent_path());
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // next opening reads the complete file.
    std::ofstream(learned_embeddings_path(dir_.path())) << text;
  }

  ConfigSandbox sandbox_;
  LoopbackHttpServer server_;
  TempDir dir_;
  // Without a global brain, the two memories saved in SetUp are the only ones in the index.
  GlobalBrainRootOverride no_global_{std::nullopt};
  std::string fingerprint_;
};

TEST_F(LearnedRecall, EveryDocumentLearnedOrNoneIs) {
  const std::string one = "\"" + learned_key("Deploy steps runbook") + "\":[1,0,0]";
  const std::string two = "\"" + learned_key("Deploy steps checklist") + "\":[0,1,0]";

  write_learned("{" + one + "," + two + "}");
  auto index = open_brain_index(dir_.path());
  ASSERT_TRUE(index->learned_vectors);
  EXPECT_EQ(index->provider, (EmbeddingProvider{"emb", "text-embed"}));
  EXPECT_EQ(index->docs[1].vector, (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(index->learned_lo, 0.62f);
  const auto activation = activate_recall_candidates(*index, "deploy steps");
  ASSERT_TRUE(activation.has_value());
  // The provider's query vector meets the learned ones, rescaled: a cosine
  // of 1 is full similarity, 0 none.
  EXPECT_EQ(activation->seed_scores[0].vector, 1.0f);
  // A cosine of 0 lies below the lower bound of 0.62, so the rescaled value stops at 0 instead of
  // going negative.
  EXPECT_EQ(activation->seed_scores[1].vector, 0.0f);
  // Only the query went to the server, since both document vectors came from the file.
  EXPECT_EQ(server_.requests_to("/v1/embeddings").size(), 1u);

  struct Row {
    const char* name;
    std::string file;
  };
  // Each row keeps the first vector good and spoils the second, so a fallback proves that one bad
  // vector rules out both. 1e39 is above the largest float, about 3.4e38, and so becomes infinite.
  const std::vector<Row> rows = {
      {"one vector missing", "{" + one + "}"},
      {"one vector infinite", "{" + one + ",\"" + learned_key("Deploy steps checklist") + "\":[0,1e39,0]}"},
      {"one vector all zero", "{" + one + ",\"" + learned_key("Deploy steps checklist") + "\":[0,0,0]}"},
      {"a null element rejects the file",
       "{" + one + ",\"" + learned_key("Deploy steps checklist") + "\":[0,null,0]}"},
      {"lengths differ", "{" + one + ",\"" + learned_key("Deploy steps checklist") + "\":[0,1]}"},
  };
  for (const Row& row : rows) {
    write_learned(row.file);
    auto fallback = open_brain_index(dir_.path());  // the learned file is part of the fingerprint
    EXPECT_FALSE(fallback->learned_vectors) << row.name;
    // The provider must be dropped as well, as its query vectors cannot be compared with
    // deterministic document vectors.
    EXPECT_FALSE(fallback->provider.has_value()) << row.name;
    for (const RecallDoc& doc : fallback->docs)
      EXPECT_EQ(doc.vector, embed_text_deterministic(doc.text)) << row.name;
  }
}

}  // namespace
}  // namespace mossvane
