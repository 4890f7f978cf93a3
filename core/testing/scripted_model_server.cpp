/*
 * Builds scripted model replies as lists of server-sent event frames and serves them from a
 * loopback HTTP server. Each builder call appends its frames to the builder's turn at once, so a
 * script has to make the calls in the order the events should arrive. What was appended before
 * decides whether an opening event is added and which index the next item or block gets. A
 * finished turn waits in a per-path or shared queue until a POST arrives; answer() then takes it
 * under the mutex and to_scripted_response() turns it into timed body chunks.
 */
#include "scripted_model_server.hpp"

#include <algorithm>

namespace mossvane::testing {

namespace {

// A fixed timestamp keeps the generated chunks, response objects and model list identical from run
// to run.
constexpr std::int64_t kCreated = 1700000000;

std::string compact(const Json& value) { return dump_json(value); }

}  // namespace

// ---- ModelTurn --------------------------------------------------------------------

ModelTurn ModelTurn::json(int status, const Json& body) { return error(status, dump_json(body)); }

// Setting `body` is what makes this a plain reply: to_scripted_response() then ignores the events.
// An empty string still counts as a body, so error(500, "") sends an empty reply and not an event
// stream.
ModelTurn ModelTurn::error(int status, std::string body, std::string content_type) {
  ModelTurn t;
  t.status = status;
  t.body = std::move(body);
  t.content_type = std::move(content_type);
  return t;
}

ModelTurn ModelTurn::hang_before_head() {
  ModelTurn t;
  t.no_head = true;
  return t;
}

ModelTurn& ModelTurn::with_header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

ModelTurn& ModelTurn::crlf() {
  line_end = "\r\n";
  return *this;
}

// The size counts encoded bytes, including field names and line endings, not characters of model
// text. It has no effect on a turn that has a body.
ModelTurn& ModelTurn::in_pieces(std::size_t size) {
  piece_size = size;
  return *this;
}

namespace {

// Encodes one frame. With "\n" endings, the data "a\nb" becomes "data: a\ndata: b\n\n", which an
// event-stream reader joins back into "a\nb".
std::string frame_text(const SseFrame& frame, const std::string& le) {
  std::string out;
  if (frame.comment) {
    // A comment gets no blank line after it, because it does not end an event.
    out += ": " + frame.data + le;
    return out;
  }
  if (!frame.event.empty()) out += "event: " + frame.event + le;
  std::size_t start = 0;
  // Runs at least once, so empty data still writes one "data: " line. A trailing newline is kept
  // too: for "a\n" the second pass starts at 2, the end of the string, and writes an empty data
  // line.
  while (true) {
    const std::size_t end = frame.data.find('\n', start);
    out +=
        "data: " + frame.data.substr(start, end == std::string::npos ? std::string::npos : end - start) + le;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The blank line ends the event; without it a reader would merge this frame with the next one.
  out += le;
  return out;
}

}  // namespace

// Joins the frames as they are encoded for sending, whatever the piece size. A turn with a body
// and no events gives an empty string.
std::string ModelTurn::stream_text() const {
  std::string out;
  for (const SseFrame& frame : events) out += frame_text(frame, line_end);
  return out;
}

// The reply takes one of three forms: a whole body with Content-Length, one chunk per frame, or
// frames joined and cut into pieces. Both event forms use chunked framing, since the stream's
// length is not announced up front.
ScriptedResponse to_scripted_response(const ModelTurn& turn) {
  ScriptedResponse r;
  r.status = turn.status;
  r.head_delay = turn.head_delay;
  r.no_head = turn.no_head;
  r.end = turn.end;
  r.headers.push_back({"Content-Type", turn.content_type});
  // A body wins over events. It goes out as one chunk without a delay of its own, though
  // head_delay, no_head and the chosen ending still apply.
  if (turn.body) {
    for (const HttpHeader& h : turn.headers) r.headers.push_back(h);
    r.framing = BodyFraming::kContentLength;
    r.chunks.push_back({{}, *turn.body});
    return r;
  }
  r.headers.push_back({"Cache-Control", "no-cache"});
  for (const HttpHeader& h : turn.headers) r.headers.push_back(h);
  r.framing = BodyFraming::kChunked;
  // Size 0 has to return here: the cutting loop below advances by piece_size and would never end
  // with 0.
  if (turn.piece_size == 0) {
    for (const SseFrame& frame : turn.events)
      r.chunks.push_back({frame.delay, frame_text(frame, turn.line_end)});
    return r;
  }
  // Runs of frames without a delay between them are joined and cut into
  // pieces of the asked size, so piece boundaries fall anywhere.
  std::chrono::milliseconds run_delay{0};
  std::string run;
  // Only the first piece of a run carries the delay; the rest follow at once. With a piece size of
  // 4, a run of 10 bytes becomes pieces of 4, 4 and 2. An empty run adds nothing, so a delay on
  // the very first frame is harmless here.
  const auto flush = [&] {
    for (std::size_t at = 0; at < run.size(); at += turn.piece_size) {
      r.chunks.push_back(
          {at == 0 ? run_delay : std::chrono::milliseconds{0}, run.substr(at, turn.piece_size)});
    }
    run.clear();
  };
  for (const SseFrame& frame : turn.events) {
    // A delayed frame starts a new run, so bytes before it are not held back. Given frames A and B
    // without delay and C after 50 ms, A and B are cut together and sent first, and C's first
    // piece waits 50 ms. The flush must come before run_delay changes, or the old run would get
    // the new delay.
    if (frame.delay.count() > 0) {
      flush();
      run_delay = frame.delay;
    }
    run += frame_text(frame, turn.line_end);
  }
  // The last run has no delayed frame after it to trigger a flush, so it is written out here.
  flush();
  return r;
}

// ---- Chat Completions -----------------------------------------------------------

ChatStream::ChatStream(std::string model) : model_(std::move(model)) {}

// The fields shared by choice chunks and the usage chunk. The id is the same in each of them,
// which marks them as parts of one completion.
Json ChatStream::base_chunk() const {
  Json chunk = Json::object();
  chunk["id"] = id_;
  chunk["object"] = "chat.completion.chunk";
  chunk["created"] = kCreated;
  chunk["model"] = model_;
  return chunk;
}

// Wraps a delta as the single choice at index 0. The finish reason is null unless finish() passes
// one.
Json ChatStream::choice_chunk(Json delta, const Json& finish_reason) const {
  Json choice = Json::object();
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  choice["logprobs"] = nullptr;
  choice["finish_reason"] = finish_reason;
  Json chunk = base_chunk();
  chunk["choices"] = Json::array({std::move(choice)});
  return chunk;
}

ChatStream& ChatStream::text(std::string piece) {
  Json delta = Json::object();
  // The role goes only into the first frame of the turn. A comment or raw event sent earlier
  // counts as that first frame, while a pending delay does not, because it adds no frame until
  // something follows it.
  if (turn_.events.empty()) delta["role"] = "assistant";
  delta["content"] = std::move(piece);
  return chunk(choice_chunk(std::move(delta)));
}

ChatStream& ChatStream::reasoning(std::string piece) {
  Json delta = Json::object();
  if (turn_.events.empty()) delta["role"] = "assistant";
  delta["reasoning_content"] = std::move(piece);
  return chunk(choice_chunk(std::move(delta)));
}

// Opens a call; the id, name and type are sent only here. For example, arguments "{\"a\":" here
// and a later tool_arguments() fragment "1}" with the same index join to {"a":1}.
ChatStream& ChatStream::tool_call(std::uint32_t index, std::string id, std::string name,
                                  std::string arguments) {
  Json function = Json::object();
  function["name"] = std::move(name);
  function["arguments"] = std::move(arguments);
  Json call = Json::object();
  call["index"] = index;
  call["id"] = std::move(id);
  call["type"] = "function";
  call["function"] = std::move(function);
  Json delta = Json::object();
  if (turn_.events.empty()) delta["role"] = "assistant";
  delta["tool_calls"] = Json::array({std::move(call)});
  return chunk(choice_chunk(std::move(delta)));
}

// Refers to the call by index alone and adds no role, so it relies on an earlier tool_call() with
// the same index.
ChatStream& ChatStream::tool_arguments(std::uint32_t index, std::string fragment) {
  Json function = Json::object();
  function["arguments"] = std::move(fragment);
  Json call = Json::object();
  call["index"] = index;
  call["function"] = std::move(function);
  Json delta = Json::object();
  delta["tool_calls"] = Json::array({std::move(call)});
  return chunk(choice_chunk(std::move(delta)));
}

// The delta is an empty object, so this chunk adds no text and only carries the reason.
ChatStream& ChatStream::finish(std::string reason) {
  return chunk(choice_chunk(Json::object(), Json(reason)));
}

ChatStream& ChatStream::usage(std::uint32_t prompt, std::uint32_t completion,
                              std::optional<std::uint32_t> reasoning_tokens) {
  Json usage = Json::object();
  usage["prompt_tokens"] = prompt;
  usage["completion_tokens"] = completion;
  // Widened before adding, so the sum cannot wrap: 4294967295 + 1 gives 4294967296, not 0.
  usage["total_tokens"] = static_cast<std::uint64_t>(prompt) + completion;
  // The details object is left out altogether when no count is given, which differs from sending a
  // count of 0.
  if (reasoning_tokens)
    usage["completion_tokens_details"] = Json::object({{"reasoning_tokens", *reasoning_tokens}});
  Json c = base_chunk();
  c["choices"] = Json::array();
  c["usage"] = std::move(usage);
  return chunk(c);
}

// The empty event name means that no "event:" line is written, only "data:" lines.
ChatStream& ChatStream::chunk(const Json& chunk) {
  push(SseFrame{"", compact(chunk)});
  return *this;
}

// The end marker is not JSON, so it is pushed directly; chunk() would send it as a quoted JSON
// string.
ChatStream& ChatStream::done() {
  push(SseFrame{"", "[DONE]"});
  return *this;
}

// ---- Responses --------------------------------------------------------------------

ResponsesStream::ResponsesStream(std::string model) : model_(std::move(model)) {}

// A snapshot of the response at this moment: `output` holds the items finished so far, so it is
// empty in an opening created() and full in completed(). The usage stays null unless the caller
// replaces it.
Json ResponsesStream::response_object(std::string_view status) const {
  Json r = Json::object();
  r["id"] = "resp_scripted";
  r["object"] = "response";
  r["created_at"] = kCreated;
  r["status"] = status;
  r["model"] = model_;
  r["output"] = Json::array();
  for (const Json& item : output_) r["output"].push_back(item);
  r["usage"] = nullptr;
  return r;
}

// Each event sent through here takes the next sequence number, starting at 0. Events sent with
// raw() take none. A "type" inside `data` is dropped in favour of the argument, so the event name
// and the payload always agree.
ResponsesStream& ResponsesStream::event(std::string type, Json data) {
  Json ordered = Json::object();
  ordered["type"] = type;
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (it.key() != "type") ordered[it.key()] = it.value();
  }
  ordered["sequence_number"] = sequence_++;
  push(SseFrame{std::move(type), compact(ordered)});
  return *this;
}

// Uses sequence numbers 0 and 1 when it comes first. The item builders, completed() and failed()
// call it themselves while the sequence is still 0, so calling it explicitly at the start does not
// send it twice.
ResponsesStream& ResponsesStream::created() {
  event("response.created", Json::object({{"response", response_object("in_progress")}}));
  return event("response.in_progress", Json::object({{"response", response_object("in_progress")}}));
}

ResponsesStream& ResponsesStream::text(std::string delta) {
  if (sequence_ == 0) created();
  // Each call is one whole message item, as the back end streams it.
  const std::uint32_t index = static_cast<std::uint32_t>(output_.size());
  // The index is read before item_done() stores the item, so all events of this item share one
  // index and id. After one finished item, the next message is "msg_1" at output index 1.
  const std::string item_id = "msg_" + std::to_string(index);
  Json item = Json::parse(R"({"type":"message","status":"in_progress","content":[],"role":"assistant"})");
  item["id"] = item_id;
  event("response.output_item.added", Json::object({{"output_index", index}, {"item", item}}));
  Json part = Json::parse(R"({"type":"output_text","annotations":[],"text":""})");
  event("response.content_part.added",
        Json::object({{"item_id", item_id}, {"output_index", index}, {"content_index", 0}, {"part", part}}));
  event(
      "response.output_text.delta",
      Json::object({{"item_id", item_id}, {"output_index", index}, {"content_index", 0}, {"delta", delta}}));
  // The closing events repeat the full text, so a reader can take it from the deltas, from these
  // events or from the finished item.
  event("response.output_text.done",
        Json::object({{"item_id", item_id}, {"output_index", index}, {"content_index", 0}, {"text", delta}}));
  part["text"] = delta;
  event("response.content_part.done",
        Json::object({{"item_id", item_id}, {"output_index", index}, {"content_index", 0}, {"part", part}}));
  item["status"] = "completed";
  item["content"] = Json::array({part});
  // Storing the completed item here is what moves the next item to a new index and puts this one
  // in the final response.
  return item_done(item, index);
}

// Follows the same path as text(), with one summary part in place of a content part.
ResponsesStream& ResponsesStream::reasoning_summary(std::string delta) {
  if (sequence_ == 0) created();
  const std::uint32_t index = static_cast<std::uint32_t>(output_.size());
  const std::string item_id = "rs_" + std::to_string(index);
  Json item = Json::object({{"id", item_id}, {"type", "reasoning"}, {"summary", Json::array()}});
  event("response.output_item.added", Json::object({{"output_index", index}, {"item", item}}));
  event("response.reasoning_summary_part.added",
        Json::object({{"item_id", item_id},
                      {"output_index", index},
                      {"summary_index", 0},
                      {"part", Json::object({{"type", "summary_text"}, {"text", ""}})}}));
  event(
      "response.reasoning_summary_text.delta",
      Json::object({{"item_id", item_id}, {"output_index", index}, {"summary_index", 0}, {"delta", delta}}));
  event("response.reasoning_summary_text.done",
        Json::object({{"item_id", item_id}, {"output_index", index}, {"summary_index", 0}, {"text", delta}}));
  const Json part = Json::object({{"type", "summary_text"}, {"text", delta}});
  event("response.reasoning_summary_part.done",
        Json::object({{"item_id", item_id}, {"output_index", index}, {"summary_index", 0}, {"part", part}}));
  item["summary"] = Json::array({part});
  return item_done(item, index);
}

// Sends only the finished item, with no "added" event or deltas before it. An empty summary_text
// leaves the summary array empty rather than adding an empty part.
ResponsesStream& ResponsesStream::reasoning_item(std::string id, std::string summary_text) {
  if (sequence_ == 0) created();
  Json item = Json::object({{"id", std::move(id)}, {"type", "reasoning"}, {"summary", Json::array()}});
  if (!summary_text.empty()) {
    item["summary"].push_back(Json::object({{"type", "summary_text"}, {"text", summary_text}}));
  }
  item["encrypted_content"] = "opaque-state";
  return item_done(item);
}

// `at` changes only the announced output index. The id still comes from the number of finished
// items, so with one item stored, a call at 5 is sent as "fc_1" with output index 5, and two calls
// given the same index keep different ids.
ResponsesStream& ResponsesStream::function_call(std::string call_id, std::string name, std::string arguments,
                                                std::optional<std::uint32_t> at) {
  if (sequence_ == 0) created();
  const std::uint32_t output_index = at.value_or(static_cast<std::uint32_t>(output_.size()));
  const std::string item_id = "fc_" + std::to_string(output_.size());
  Json item = Json::object();
  item["id"] = item_id;
  item["type"] = "function_call";
  item["status"] = "in_progress";
  item["arguments"] = "";
  item["call_id"] = call_id;
  item["name"] = name;
  event("response.output_item.added", Json::object({{"output_index", output_index}, {"item", item}}));
  event("response.function_call_arguments.delta",
        Json::object({{"item_id", item_id}, {"output_index", output_index}, {"delta", arguments}}));
  event("response.function_call_arguments.done",
        Json::object({{"item_id", item_id}, {"output_index", output_index}, {"arguments", arguments}}));
  item["status"] = "completed";
  item["arguments"] = arguments;
  return item_done(item, output_index);
}

// The common end of every item. The default index must be computed before push_back, or it would
// be one too high. Items are kept in call order whatever index was given, and a given index does
// not shift later defaults: they still count stored items.
ResponsesStream& ResponsesStream::item_done(const Json& item, std::optional<std::uint32_t> at) {
  if (sequence_ == 0) created();
  const std::uint32_t output_index = at.value_or(static_cast<std::uint32_t>(output_.size()));
  output_.push_back(item);
  return event("response.output_item.done", Json::object({{"output_index", output_index}, {"item", item}}));
}

ResponsesStream& ResponsesStream::completed(std::uint32_t input_tokens, std::uint32_t output_tokens,
                                            std::uint32_t cached_tokens,
                                            std::optional<std::uint32_t> reasoning_tokens) {
  if (sequence_ == 0) created();
  // Taken after created(), so the snapshot carries every stored item; its null usage is then
  // replaced by the counts below.
  Json response = response_object("completed");
  Json usage = Json::object();
  usage["input_tokens"] = input_tokens;
  usage["input_tokens_details"] = Json::object({{"cached_tokens", cached_tokens}});
  usage["output_tokens"] = output_tokens;
  usage["output_tokens_details"] = Json::object({{"reasoning_tokens", reasoning_tokens.value_or(0)}});
  usage["total_tokens"] = static_cast<std::uint64_t>(input_tokens) + output_tokens;
  response["usage"] = std::move(usage);
  return event("response.completed", Json::object({{"response", std::move(response)}}));
}

// Items finished before the failure stay in the response's output, and the usage stays null.
ResponsesStream& ResponsesStream::failed(std::string message) {
  if (sequence_ == 0) created();
  Json response = response_object("failed");
  response["error"] = Json::object({{"code", "server_error"}, {"message", std::move(message)}});
  return event("response.failed", Json::object({{"response", std::move(response)}}));
}

// Unlike failed(), this does not send the opening events, so a stream can consist of a lone error
// with sequence number 0.
ResponsesStream& ResponsesStream::error(std::string message, std::string code) {
  return event(
      "error",
      Json::object({{"code", std::move(code)}, {"message", std::move(message)}, {"param", nullptr}}));
}

// ---- Anthropic Messages --------------------------------------------------------------

AnthropicStream::AnthropicStream(std::string model) : model_(std::move(model)) {}

// Puts the type into the payload as well as the event name and drops any "type" in `data`. There
// is no sequence number in this format.
AnthropicStream& AnthropicStream::event(std::string type, Json data) {
  Json ordered = Json::object();
  ordered["type"] = type;
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (it.key() != "type") ordered[it.key()] = it.value();
  }
  push(SseFrame{std::move(type), compact(ordered)});
  return *this;
}

// The block builders and stop() call this with 0 input tokens when the turn is still empty, so a
// script that needs a real count has to call it first.
AnthropicStream& AnthropicStream::start(std::uint32_t input_tokens) {
  Json message = Json::object();
  message["id"] = "msg_scripted";
  message["type"] = "message";
  message["role"] = "assistant";
  message["model"] = model_;
  message["content"] = Json::array();
  message["stop_reason"] = nullptr;
  message["stop_sequence"] = nullptr;
  message["usage"] = Json::object({{"input_tokens", input_tokens}, {"output_tokens", 1}});
  return event("message_start", Json::object({{"message", std::move(message)}}));
}

AnthropicStream& AnthropicStream::ping() { return event("ping", Json::object()); }

AnthropicStream& AnthropicStream::text_pieces(std::vector<std::string> pieces) {
  // Only a turn without frames is started automatically. A script that leads with a ping or a
  // comment has to call start() itself.
  if (turn_.events.empty()) start();
  // Taken once per block and shared by its start, deltas and stop. Text, thinking and tool blocks
  // draw from the same counter, so thinking followed by text gives indexes 0 and 1.
  const std::uint32_t index = next_index_++;
  event("content_block_start",
        Json::object({{"index", index}, {"content_block", Json::object({{"type", "text"}, {"text", ""}})}}));
  // With no pieces the block is opened and closed without a delta.
  for (std::string& piece : pieces) {
    event(
        "content_block_delta",
        Json::object({{"index", index}, {"delta", Json::object({{"type", "text_delta"}, {"text", piece}})}}));
  }
  return event("content_block_stop", Json::object({{"index", index}}));
}

AnthropicStream& AnthropicStream::thinking(std::vector<std::string> pieces) {
  if (turn_.events.empty()) start();
  const std::uint32_t index = next_index_++;
  event("content_block_start",
        Json::object(
            {{"index", index},
             {"content_block", Json::object({{"type", "thinking"}, {"thinking", ""}, {"signature", ""}})}}));
  for (std::string& piece : pieces) {
    event("content_block_delta",
          Json::object({{"index", index},
                        {"delta", Json::object({{"type", "thinking_delta"}, {"thinking", piece}})}}));
  }
  // The signature comes after the thinking text and before the block closes. It is a fixed text
  // and is sent even when there are no pieces.
  event("content_block_delta",
        Json::object({{"index", index},
                      {"delta", Json::object({{"type", "signature_delta"}, {"signature", "sig"}})}}));
  return event("content_block_stop", Json::object({{"index", index}}));
}

AnthropicStream& AnthropicStream::tool_use(std::string id, std::string name,
                                           std::vector<std::string> json_pieces) {
  if (turn_.events.empty()) start();
  const std::uint32_t index = next_index_++;
  Json block = Json::object();
  block["type"] = "tool_use";
  block["id"] = std::move(id);
  block["name"] = std::move(name);
  // The input starts as an empty object; the real input arrives as text fragments. A fragment need
  // not be valid JSON alone: "{\"a\":" and "1}" only parse once joined.
  block["input"] = Json::object();
  event("content_block_start", Json::object({{"index", index}, {"content_block", std::move(block)}}));
  for (std::string& piece : json_pieces) {
    event("content_block_delta",
          Json::object({{"index", index},
                        {"delta", Json::object({{"type", "input_json_delta"}, {"partial_json", piece}})}}));
  }
  return event("content_block_stop", Json::object({{"index", index}}));
}

// Ends the message, so it belongs after the last block. The token counts travel in
// "message_delta", because "message_stop" has no data beyond its type.
AnthropicStream& AnthropicStream::stop(std::string stop_reason, std::uint32_t output_tokens,
                                       std::uint32_t input_tokens) {
  if (turn_.events.empty()) start();
  Json usage = Json::object();
  usage["input_tokens"] = input_tokens;
  usage["cache_creation_input_tokens"] = 0;
  usage["cache_read_input_tokens"] = 0;
  usage["output_tokens"] = output_tokens;
  event("message_delta",
        Json::object(
            {{"delta", Json::object({{"stop_reason", std::move(stop_reason)}, {"stop_sequence", nullptr}})},
             {"usage", std::move(usage)}}));
  return event("message_stop", Json::object());
}

// Does not start a message first, so an error can be the first and only event.
AnthropicStream& AnthropicStream::error(std::string type, std::string message) {
  return event(
      "error",
      Json::object({{"error", Json::object({{"type", std::move(type)}, {"message", std::move(message)}})}}));
}

// ---- the server -------------------------------------------------------------------------

Json ModelRequest::json() const {
  // Parsing without exceptions gives a discarded value for bad input, which is turned into null
  // here. A body that is literally "null" gives the same result.
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? Json() : value;
}

ScriptedModelServer::ScriptedModelServer() : ScriptedModelServer(LoopbackHttpServer::Options{}) {}

// The handlers capture `this`, so the server object must stay in place while requests can arrive.
// All four POST paths share answer(), while the model list is a separate route that takes no turn
// from the queues.
ScriptedModelServer::ScriptedModelServer(LoopbackHttpServer::Options options) : http_(options) {
  for (const std::string_view path : {kChatPath, kResponsesPath, kCompactPath, kMessagesPath}) {
    http_.route("POST", std::string(path),
                [this](const RecordedRequest& request) { return answer(request); });
  }
  http_.route("GET", std::string(kModelsPath), [this](const RecordedRequest&) {
    // The list is read on each request, so a later set_models() shows in the next reply. The lock
    // keeps the two from overlapping.
    std::lock_guard lock(mu_);
    Json data = Json::array();
    for (const std::string& id : models_) {
      data.push_back(
          Json::object({{"id", id}, {"object", "model"}, {"created", kCreated}, {"owned_by", "scripted"}}));
    }
    return ScriptedResponse::json(200, Json::object({{"object", "list"}, {"data", std::move(data)}}));
  });
}

// The mutex and queues are declared after http_ and so are destroyed before it. Stopping first
// matters because a handler running during that time would use destroyed members.
ScriptedModelServer::~ScriptedModelServer() { stop(); }

std::string ScriptedModelServer::base_url() const { return http_.base_url(); }
std::string ScriptedModelServer::chat_base_url() const { return http_.base_url() + "/v1"; }
std::string ScriptedModelServer::codex_base_url() const { return http_.base_url() + "/backend-api/codex"; }

void ScriptedModelServer::push(ModelTurn turn) {
  std::lock_guard lock(mu_);
  shared_.push_back(std::move(turn));
}

// Adds to the path's queue, creating it on first use. The path has to equal the request's path
// exactly for answer() to find the turn.
void ScriptedModelServer::push_for(std::string_view path, ModelTurn turn) {
  std::lock_guard lock(mu_);
  for (auto& [p, queue] : by_path_) {
    if (p == path) {
      queue.push_back(std::move(turn));
      return;
    }
  }
  by_path_.emplace_back(std::string(path), std::deque<ModelTurn>{std::move(turn)});
}

void ScriptedModelServer::set_models(std::vector<std::string> ids) {
  std::lock_guard lock(mu_);
  models_ = std::move(ids);
}

// Counts turns not yet taken. A turn leaves the count when its request is picked up, not when its
// reply has been sent.
std::size_t ScriptedModelServer::pending_turns() const {
  std::lock_guard lock(mu_);
  std::size_t n = shared_.size();
  for (const auto& [p, queue] : by_path_) n += queue.size();
  return n;
}

// A turn for the request's path goes before a shared one, whatever order they were pushed in.
// After push(A) and push_for("/v1/messages", B), the first request to "/v1/messages" gets B and
// the second gets A. The lock covers only the taking; the turn is moved out, so it can be
// converted without holding up other requests.
ScriptedResponse ScriptedModelServer::answer(const RecordedRequest& request) {
  std::optional<ModelTurn> turn;
  {
    std::lock_guard lock(mu_);
    for (auto& [p, queue] : by_path_) {
      // A used-up queue stays in the list, so the empty check is what lets its path fall back to
      // the shared turns.
      if (p == request.path && !queue.empty()) {
        turn = std::move(queue.front());
        queue.pop_front();
        break;
      }
    }
    if (!turn && !shared_.empty()) {
      turn = std::move(shared_.front());
      shared_.pop_front();
    }
  }
  if (!turn) {
    return ScriptedResponse::json(
        500,
        Json::object({{"error", Json::object({{"message", "no scripted turn"}, {"type", "server_error"}})}}));
  }
  return to_scripted_response(*turn);
}

namespace {

ModelRequest to_model_request(const RecordedRequest& r) {
  return ModelRequest{r.method, r.path, r.headers, r.body};
}

}  // namespace

// Reads the HTTP server's own record, so requests that found no turn can be seen here too. The
// result is a separate list that later requests do not change.
std::vector<ModelRequest> ScriptedModelServer::requests() const {
  std::vector<ModelRequest> out;
  for (const RecordedRequest& r : http_.requests()) out.push_back(to_model_request(r));
  return out;
}

std::vector<ModelRequest> ScriptedModelServer::requests_to(std::string_view path) const {
  std::vector<ModelRequest> out;
  for (const RecordedRequest& r : http_.requests_to(path)) out.push_back(to_model_request(r));
  return out;
}

bool ScriptedModelServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return http_.wait_for_requests(count, timeout);
}

void ScriptedModelServer::stop() { http_.stop(); }

}  // namespace mossvane::testing
