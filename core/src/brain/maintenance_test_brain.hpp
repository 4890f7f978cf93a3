// A workspace brain with a maintenance model for the maintenance tests: a
// temporary configuration folder with an account and
// "maintenance-provider.json" pointing at a scripted model server, a
// workspace folder, and helpers to write memories and script replies.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "base/time.hpp"
#include "brain/embed.hpp"
#include "config_sandbox.hpp"
#include "memory/store.hpp"
#include "scripted_model_server.hpp"
#include "secrets/secrets.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

inline std::string days_ago_text(int days) {
  return format_rfc3339_millis(std::chrono::system_clock::now() - std::chrono::hours(24 * days));
}

inline MemoryRecord brain_memory(std::string id, std::string text, MemoryKind kind = MemoryKind::Lesson) {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = std::move(text);
  m.summary = m.text;
  m.tags = {"kept"};
  m.created_at = m.updated_at = days_ago_text(0);
  m.valid_from = m.created_at;
  return m;
}

// The body of a Chat Completions reply whose first choice says `content`.
inline Json chat_completion(const std::string& content) {
  const Json message = {{"role", "assistant"}, {"content", content}};
  const Json choice = {{"index", 0}, {"message", message}, {"finish_reason", "stop"}};
  return Json{{"id", "c1"}, {"choices", Json::array({choice})}};
}

class MaintenanceBrain : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_embedding_cache();
    reset_embedding_failure();
  }
  void TearDown() override {
    clear_embedding_cache();
    reset_embedding_failure();
  }

  // An account at the scripted server and "maintenance-provider.json".
  void configure_model() {
    Account account;
    account.id = "maint";
    account.provider = "openai";
    account.mode = AccountMode::ApiKey;
    account.label = "maint";
    account.base_url = server_.chat_base_url();
    ASSERT_TRUE(save_accounts({account}).has_value());
    ASSERT_TRUE(write_secret(account_secret_name("maint"), "sk-maint").has_value());
    write_config("maintenance-provider.json", R"({"account_id": "maint", "model": "small-model"})");
  }

  // "embedding-provider.json" on the same account, and an "/embeddings"
  // route answering each text with its vector from `vectors` (texts not
  // listed get a vector of their own, orthogonal to the listed ones).
  void configure_embeddings(std::map<std::string, std::vector<double>> vectors) {
    write_config("embedding-provider.json", R"({"account_id": "maint", "model": "emb-model"})");
    server_.http().route(
        "POST", "/v1/embeddings", [vectors = std::move(vectors)](const RecordedRequest& req) {
          const Json body = Json::parse(req.body);
          const std::string text = body["input"][0].get<std::string>();
          auto it = vectors.find(text);
          Json vector = Json::array();
          if (it != vectors.end()) {
            for (double x : it->second) vector.push_back(x);
          } else {
            std::size_t slot = 16 + std::hash<std::string>{}(text) % 48;
            for (std::size_t i = 0; i < 64; ++i) vector.push_back(i == slot ? 1.0 : 0.0);
          }
          while (vector.size() < 64) vector.push_back(0.0);
          Json reply = {{"object", "list"}, {"data", Json::array({{{"embedding", vector}, {"index", 0}}})}};
          return ScriptedResponse::json(200, reply);
        });
  }

  void write_config(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(sandbox_.config_dir());
    std::ofstream(sandbox_.file(name)) << text;
  }

  // The next chat request gets this reply.
  void reply(const std::string& content, std::chrono::milliseconds delay = {}) {
    ModelTurn turn = ModelTurn::json(200, chat_completion(content));
    turn.head_delay = delay;
    server_.push_for(ScriptedModelServer::kChatPath, turn);
  }

  std::vector<ModelRequest> chats() const { return server_.requests_to(ScriptedModelServer::kChatPath); }
  // The user message of the n-th chat request.
  std::string chat_user(std::size_t n) const { return chats().at(n).json()["messages"][1]["content"]; }

  void save(const std::vector<MemoryRecord>& memories) {
    ASSERT_TRUE(save_project_memories(root(), memories).has_value());
  }
  std::vector<MemoryRecord> memories() const { return load_project_memories_or_empty(root()); }
  MemoryRecord memory(const std::string& id) const {
    for (const MemoryRecord& m : memories()) {
      if (m.id == id) return m;
    }
    ADD_FAILURE() << "no memory " << id;
    return {};
  }

  const std::filesystem::path& root() const { return workspace_.path(); }

  ConfigSandbox sandbox_;
  ScriptedModelServer server_;
  TempDir workspace_;
};

}  // namespace mossvane::testing
