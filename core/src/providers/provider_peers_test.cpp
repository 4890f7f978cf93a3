// An outside check of the scripted model server's realism: the official
// OpenAI and Anthropic clients (pinned in third_party/provider-peers) are
// pointed at it and must parse its streams into the replies they stand for.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/process.hpp"
#include "checkout_paths.hpp"
#include "scripted_model_server.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::AnthropicStream;
using testing::ChatStream;
using testing::ResponsesStream;
using testing::ScriptedModelServer;

fs::path repo_root() { return mossvane::testing::source_dir(); }

// Scripts one reply per wire format, lets a node script read them through the real clients, and
// compares the JSON the script prints with what was scripted. The ASSERT checks stop the test
// early where later lines would use a missing result.
TEST(ProviderPeers, OfficialClientsParseTheScriptedStreams) {
  const fs::path root = repo_root();
  ASSERT_TRUE(
      fs::exists(root / "third_party" / "provider-peers" / "node_modules" / "openai" / "package.json"))
      << "the pinned API clients are not installed: run scripts/install-deps";
  // getenv gives null when PATH is unset, and a string must not be built from null, so an empty
  // search path stands in.
  const char* path_value = std::getenv("PATH");
  ASSERT_TRUE(find_program("node", path_value != nullptr ? path_value : ""))
      << "node is not installed: run scripts/install-deps";

  ScriptedModelServer server;
  // The text and the call arguments are split on purpose: neither {"path": nor "a.txt"} is valid
  // JSON alone, so the client has to join the pieces in order.
  server.push_for(ScriptedModelServer::kChatPath, ChatStream()
                                                      .text("Hel")
                                                      .text("lo")
                                                      .tool_call(0, "call_1", "Read", "{\"path\":")
                                                      .tool_arguments(0, "\"a.txt\"}")
                                                      .finish("tool_calls")
                                                      .usage(12, 5)
                                                      .done());
  server.push_for(ScriptedModelServer::kResponsesPath,
                  ResponsesStream()
                      .reasoning_summary("thinking")
                      .text("Hi there")
                      .function_call("call_9", "Glob", "{\"pattern\":\"*\"}")
                      .completed(30, 8, 10, 2));
  // The tool input is split in the middle of the object here too, and the thinking and text blocks
  // come in two pieces each.
  server.push_for(ScriptedModelServer::kMessagesPath,
                  AnthropicStream()
                      .start(40)
                      .ping()
                      .thinking({"let me ", "think"})
                      .text_pieces({"Sure", "!"})
                      .tool_use("toolu_1", "Read", {"{\"path\": ", "\"b.txt\"}"})
                      .stop("tool_use", 9, 40));

  ProcessLaunch launch;
  launch.program = "node";
  // The script receives the checkout root and the address of the scripted server as its two
  // arguments.
  launch.args = {(root / "core" / "src" / "providers" / "testdata" / "provider_peers.js").string(),
                 root.string(), server.base_url()};
  const Result<ProcessResult> run = run_process(launch);
  ASSERT_TRUE(run.has_value()) << run.error().text();
  const std::string& output = run->stdout_bytes;
  // On failure both output streams are printed, since a node error may show up in either.
  ASSERT_TRUE(run->status.success()) << output << run->stderr_bytes;
  // With exceptions off, malformed output becomes a discarded value, and the next check can fail
  // with the raw output in its message.
  const Json result = Json::parse(output, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(result.is_discarded()) << output;

  const Json& chat = result["chat"];
  EXPECT_EQ(chat["content"], "Hello");
  EXPECT_EQ(chat["finish_reason"], "tool_calls");
  // The chat client leaves the arguments as text, so they are compared as a string; the Anthropic
  // tool input further down is compared as a parsed object.
  EXPECT_EQ(chat["tool_calls"],
            Json::parse(R"([{"id":"call_1","name":"Read","arguments":"{\"path\":\"a.txt\"}"}])"));
  EXPECT_EQ(chat["usage"]["prompt_tokens"], 12);
  // The script gave only 12 and 5, so the total of 17 is their sum.
  EXPECT_EQ(chat["usage"]["total_tokens"], 17);

  const Json& responses = result["responses"];
  EXPECT_EQ(responses["output_text"], "Hi there");
  // The same text is checked twice, once as the client's final output and once as the joined
  // deltas.
  EXPECT_EQ(responses["deltas"], "Hi there");
  EXPECT_EQ(responses["items"], Json::parse(R"(["reasoning","message","function_call"])"));
  EXPECT_EQ(responses["call"], Json::parse(R"(["call_9","Glob","{\"pattern\":\"*\"}"])"));
  EXPECT_EQ(responses["usage"]["input_tokens"], 30);
  EXPECT_EQ(responses["types"].back(), "response.completed");

  const Json& messages = result["messages"];
  EXPECT_EQ(messages["text"], "Sure!");
  EXPECT_EQ(messages["thinking"], "let me think");
  EXPECT_EQ(messages["blocks"], Json::parse(R"(["thinking","text","tool_use"])"));
  EXPECT_EQ(messages["tool_input"], Json::parse(R"({"path":"b.txt"})"));
  EXPECT_EQ(messages["stop_reason"], "tool_use");
  EXPECT_EQ(messages["usage"]["output_tokens"], 9);

  // What the clients sent is what the server recorded.
  const auto chat_requests = server.requests_to(ScriptedModelServer::kChatPath);
  // Exactly one request also shows that the client did not retry, and it makes the index below
  // valid.
  ASSERT_EQ(chat_requests.size(), 1u);
  EXPECT_EQ(chat_requests[0].header("Authorization"), "Bearer sk-peer");
  EXPECT_EQ(chat_requests[0].json()["stream"], true);
  const auto message_requests = server.requests_to(ScriptedModelServer::kMessagesPath);
  ASSERT_EQ(message_requests.size(), 1u);
  // The Anthropic client sends its key in x-api-key, where the OpenAI client uses a bearer header.
  EXPECT_EQ(message_requests[0].header("x-api-key"), "ak-peer");
}

}  // namespace
}  // namespace mossvane
