// A scripted model back end for tests: a real HTTP server on 127.0.0.1 that
// answers the streaming endpoints of the four wire formats (Chat
// Completions "/v1/chat/completions", Responses
// "/backend-api/codex/responses" and its compaction endpoint, Anthropic
// Messages "/v1/messages") and "/v1/models", and records every request.
//
// Each model request takes the next scripted turn: the status, headers and
// a stream of server-sent events with a delay before any of them, then an
// ending (complete, hang with the connection open, or close in the middle).
// The stream builders write the events each format really sends, so a
// script reads like the reply it stands for:
//
//   server.push(ChatStream().text("Hel").text("lo").finish("stop").usage(10, 2).done());
//   server.push(ResponsesStream().text("Hi").completed(12, 3));
//   server.push(AnthropicStream().start().text("Hi").stop("end_turn", 3, 1));
//   server.push(ModelTurn::error(429, R"({"error":{"message":"slow down"}})"));
//   server.push(ChatStream().text("partial").stall(std::chrono::seconds(30)).hang());
//
// A request with no turn left gets 500 with the JSON error "no scripted
// turn", so a missing script fails loudly.
//
// Threads: the methods may be called from any thread; turns are taken in
// arrival order. Failures: like `LoopbackHttpServer` (the program aborts
// when it cannot listen).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "loopback_http_server.hpp"
#include "net/http_client.hpp"

namespace mossvane::testing {

// One server-sent event, sent after `delay`. An empty `event` writes no
// "event:" line; a `comment` writes ": <text>" instead of an event.
struct SseFrame {
  std::string event;
  std::string data;
  std::chrono::milliseconds delay{0};
  bool comment = false;
};

// What the server does with one model request.
struct ModelTurn {
  int status = 200;
  HttpHeaders headers;  // sent after the content type
  std::vector<SseFrame> events;
  // A whole body sent instead of events (an error reply, a compaction reply).
  std::optional<std::string> body;
  std::string content_type = "text/event-stream";
  std::chrono::milliseconds head_delay{0};  // before the status line
  bool no_head = false;                     // answer nothing at all
  ScriptedEnd end = ScriptedEnd::kComplete;
  // Line ending of the event stream ("\n", "\r\n" or "\r").
  std::string line_end = "\n";
  // Cut the stream's bytes into pieces of this size (0: one piece per
  // event), to show readers a stream that arrives in arbitrary pieces.
  std::size_t piece_size = 0;

  // A plain JSON reply with this status.
  static ModelTurn json(int status, const Json& body);
  // An error status with a body (JSON or text).
  static ModelTurn error(int status, std::string body, std::string content_type = "application/json");
  // Accept the request and never answer.
  static ModelTurn hang_before_head();

  ModelTurn& with_header(std::string name, std::string value);
  ModelTurn& crlf();
  ModelTurn& in_pieces(std::size_t size);

  // The event stream's bytes as they go on the wire (no delays).
  std::string stream_text() const;
};

// Shared by the stream builders: delays, stalls, raw events and endings.
template <class Self>
class StreamBuilder {
 public:
  // Waits before the next event.
  Self& delay(std::chrono::milliseconds d) {
    pending_delay_ += d;
    return self();
  }
  // Sends nothing for a while (the same as a delay before what follows).
  Self& stall(std::chrono::milliseconds d) { return delay(d); }
  Self& comment(std::string text) {
    push(SseFrame{"", std::move(text), {}, true});
    return self();
  }
  // Any event as it should go on the wire.
  Self& raw(std::string event, std::string data) {
    push(SseFrame{std::move(event), std::move(data)});
    return self();
  }
  // Keep the connection open after the last event.
  Self& hang() {
    turn_.end = ScriptedEnd::kHang;
    return self();
  }
  // Close the connection without finishing the body.
  Self& close() {
    turn_.end = ScriptedEnd::kClose;
    return self();
  }
  Self& status(int code) {
    turn_.status = code;
    return self();
  }
  Self& header(std::string name, std::string value) {
    turn_.headers.push_back({std::move(name), std::move(value)});
    return self();
  }
  Self& crlf() {
    turn_.line_end = "\r\n";
    return self();
  }
  Self& in_pieces(std::size_t size) {
    turn_.piece_size = size;
    return self();
  }

  ModelTurn turn() const { return finished(); }
  operator ModelTurn() const { return finished(); }  // NOLINT: builders read as turns

 protected:
  void push(SseFrame frame) {
    frame.delay += pending_delay_;
    pending_delay_ = {};
    turn_.events.push_back(std::move(frame));
  }
  // A pending delay with no event after it still holds the stream back
  // before its ending (a stall before a hang or a close).
  ModelTurn finished() const {
    ModelTurn t = turn_;
    if (pending_delay_.count() > 0) t.events.push_back(SseFrame{"", "stall", pending_delay_, true});
    return t;
  }

  ModelTurn turn_;
  std::chrono::milliseconds pending_delay_{0};

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

// Chat Completions chunks ("data: {...}" without event names), ended by
// "data: [DONE]".
class ChatStream : public StreamBuilder<ChatStream> {
 public:
  explicit ChatStream(std::string model = "scripted-model");
  ChatStream& text(std::string piece);
  ChatStream& reasoning(std::string piece);
  // The first fragment of a call (index, id, name and optionally arguments).
  ChatStream& tool_call(std::uint32_t index, std::string id, std::string name, std::string arguments = "");
  // A later fragment of a call's arguments.
  ChatStream& tool_arguments(std::uint32_t index, std::string fragment);
  ChatStream& finish(std::string reason);
  // A final chunk with no choices and the token counts.
  ChatStream& usage(std::uint32_t prompt, std::uint32_t completion,
                    std::optional<std::uint32_t> reasoning_tokens = std::nullopt);
  // Any chunk object.
  ChatStream& chunk(const Json& chunk);
  ChatStream& done();

 private:
  Json base_chunk() const;
  Json choice_chunk(Json delta, const Json& finish_reason = Json()) const;
  std::string model_;
  std::string id_ = "chatcmpl-scripted";
};

// Responses events ("event: <type>" with the same "type" in the data).
class ResponsesStream : public StreamBuilder<ResponsesStream> {
 public:
  explicit ResponsesStream(std::string model = "scripted-model");
  // "response.created" and "response.in_progress".
  ResponsesStream& created();
  ResponsesStream& text(std::string delta);
  ResponsesStream& reasoning_summary(std::string delta);
  // "response.output_item.done" of a function call (call id, name, full
  // argument text).
  ResponsesStream& function_call(std::string call_id, std::string name, std::string arguments,
                                 std::optional<std::uint32_t> output_index = std::nullopt);
  // "response.output_item.done" of a reasoning item.
  ResponsesStream& reasoning_item(std::string id, std::string summary_text = "");
  // Without an index the item takes the next output position.
  ResponsesStream& item_done(const Json& item, std::optional<std::uint32_t> output_index = std::nullopt);
  ResponsesStream& completed(std::uint32_t input_tokens = 0, std::uint32_t output_tokens = 0,
                             std::uint32_t cached_tokens = 0,
                             std::optional<std::uint32_t> reasoning_tokens = std::nullopt);
  ResponsesStream& failed(std::string message);
  ResponsesStream& error(std::string message, std::string code = "server_error");
  // Any event whose data gets "type" = `type` first.
  ResponsesStream& event(std::string type, Json data);

 private:
  Json response_object(std::string_view status) const;
  std::string model_;
  std::uint64_t sequence_ = 0;
  std::vector<Json> output_;
};

// Anthropic Messages events. Content blocks are opened and closed by the
// builder: each `text`/`thinking`/`tool_use` call is one whole block.
class AnthropicStream : public StreamBuilder<AnthropicStream> {
 public:
  explicit AnthropicStream(std::string model = "scripted-model");
  // "message_start" with the input token count.
  AnthropicStream& start(std::uint32_t input_tokens = 0);
  AnthropicStream& ping();
  // A text block sent as one delta per piece.
  AnthropicStream& text_pieces(std::vector<std::string> pieces);
  AnthropicStream& text(std::string piece) { return text_pieces({std::move(piece)}); }
  AnthropicStream& thinking(std::vector<std::string> pieces);
  // A tool_use block whose input JSON arrives in these fragments.
  AnthropicStream& tool_use(std::string id, std::string name, std::vector<std::string> json_pieces);
  // "message_delta" with the stop reason and output tokens, then
  // "message_stop".
  AnthropicStream& stop(std::string stop_reason, std::uint32_t output_tokens = 0,
                        std::uint32_t input_tokens = 0);
  AnthropicStream& error(std::string type, std::string message);
  AnthropicStream& event(std::string type, Json data);

 private:
  std::string model_;
  std::uint32_t next_index_ = 0;
};

// One request the server received.
struct ModelRequest {
  std::string method;
  std::string path;
  HttpHeaders headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // The body as JSON (null when it is not JSON).
  Json json() const;
};

class ScriptedModelServer {
 public:
  ScriptedModelServer();
  explicit ScriptedModelServer(LoopbackHttpServer::Options options);
  ~ScriptedModelServer();
  ScriptedModelServer(const ScriptedModelServer&) = delete;
  ScriptedModelServer& operator=(const ScriptedModelServer&) = delete;

  static constexpr std::string_view kChatPath = "/v1/chat/completions";
  static constexpr std::string_view kResponsesPath = "/backend-api/codex/responses";
  static constexpr std::string_view kCompactPath = "/backend-api/codex/responses/compact";
  static constexpr std::string_view kMessagesPath = "/v1/messages";
  static constexpr std::string_view kModelsPath = "/v1/models";

  // "http://127.0.0.1:PORT".
  std::string base_url() const;
  // An account base URL for the Chat Completions format (ends in "/v1").
  std::string chat_base_url() const;
  // The Codex base of the Responses format.
  std::string codex_base_url() const;
  // The xAI API base and the Anthropic base (the formats add "/v1/...").
  std::string xai_api_base() const { return base_url(); }
  std::string anthropic_base_url() const { return base_url(); }
  const std::string& ca_pem() const { return http_.ca_pem(); }

  // The next model request, whatever its endpoint, gets this turn.
  void push(ModelTurn turn);
  // The next request to this path gets this turn (before the shared queue).
  void push_for(std::string_view path, ModelTurn turn);
  // The model ids "/v1/models" lists (every request gets them).
  void set_models(std::vector<std::string> ids);
  std::size_t pending_turns() const;

  std::vector<ModelRequest> requests() const;
  std::vector<ModelRequest> requests_to(std::string_view path) const;
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) const;

  // The underlying server, for extra routes.
  LoopbackHttpServer& http() { return http_; }
  void stop();

 private:
  ScriptedResponse answer(const RecordedRequest& request);

  LoopbackHttpServer http_;
  mutable std::mutex mu_;
  std::deque<ModelTurn> shared_;
  std::vector<std::pair<std::string, std::deque<ModelTurn>>> by_path_;
  std::vector<std::string> models_;
};

// The scripted turn as the server sends it.
ScriptedResponse to_scripted_response(const ModelTurn& turn);

}  // namespace mossvane::testing
