/*
 * Turns a conversation into a Responses request body and turns the server's stream events back
 * into StreamEvents. Messages become typed input items in append_items, and repair_responses_input
 * then adds an output for calls that lack one; the normal request and the compaction request share
 * both steps. On the way back, finished items are kept raw so they can be sent again later as
 * Opaque messages, which is why append_items has to avoid sending one call twice.
 */
#include "providers/provider_responses.hpp"

#include <unordered_map>
#include <unordered_set>

#include "accounts/provider_text.hpp"
#include "base/saturating.hpp"
#include "providers/stream_fast.hpp"

namespace mossvane {

namespace {

// The content is an array even for a single text, so that append_items can add image parts to the
// same message.
Json text_item(std::string_view role, std::string_view part_type, const std::string& text) {
  Json part = Json::object();
  part["type"] = part_type;
  part["text"] = text;
  Json item = Json::object();
  item["type"] = "message";
  item["role"] = role;
  item["content"] = Json::array({std::move(part)});
  return item;
}

// A missing "type", or one that is not text, counts as no match.
bool item_of_type(const Json& item, std::string_view type) {
  const std::optional<std::string> t = json_member_text(item, "type");
  return t && *t == type;
}

void append_items(Json& items, std::span<const ApiMessage> messages, const RequestImages* images) {
  // A streamed call is kept twice: as the provider's own item (an `Opaque`
  // message) and as the assistant's parsed call. The item goes out as it
  // came; the parsed copy of the same call id would send a large call twice.
  std::unordered_set<std::string> kept_calls;
  // The ids are gathered from the whole conversation before any item is written, so it does not
  // matter which of the two copies comes first.
  for (const ApiMessage& message : messages) {
    if (const auto* opaque = message.get_if<api_message::Opaque>()) {
      if (!item_of_type(opaque->item, "function_call")) continue;
      if (auto call_id = json_member_text(opaque->item, "call_id")) kept_calls.insert(std::move(*call_id));
    }
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ApiMessage& message = messages[i];
    if (const auto* user = message.get_if<api_message::User>()) {
      Json item = text_item("user", "input_text", user->text);
      // The index i counts messages, not the items written so far. The compaction request passes
      // null and so never gets images.
      if (images != nullptr && images->attach_to(messages, i)) {
        for (const std::string& url : images->urls) {
          Json part = Json::object();
          part["type"] = "input_image";
          part["image_url"] = url;
          item["content"].push_back(std::move(part));
        }
      }
      items.push_back(std::move(item));
    } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
      // Content that is present but empty still gives a message item; only absent content gives
      // none.
      if (assistant->content) items.push_back(text_item("assistant", "output_text", *assistant->content));
      for (const ToolCall& call : assistant->tool_calls) {
        if (kept_calls.count(call.id) != 0) continue;
        Json item = Json::object();
        item["type"] = "function_call";
        item["call_id"] = call.id;
        item["name"] = call.name;
        item["arguments"] = call.arguments;
        items.push_back(std::move(item));
      }
    } else if (const auto* tool = message.get_if<api_message::Tool>()) {
      Json item = Json::object();
      item["type"] = "function_call_output";
      item["call_id"] = tool->tool_call_id;
      item["output"] = tool->content;
      items.push_back(std::move(item));
    } else if (const auto* opaque = message.get_if<api_message::Opaque>()) {
      items.push_back(opaque->item);
    }
    // System texts go to "instructions".
  }
}

// Looks for the message in "error", then in the "error" inside "response", then at the top level.
// If none is there the raw data is the text, so {"code":1} is reported just as it came.
std::string error_message(const Json& data, std::string_view raw) {
  if (auto message = json_error_message(data)) return *message;
  if (const Json* response = json_member(data, "response")) {
    if (auto message = json_error_message(*response)) return *message;
  }
  if (auto message = json_member_text(data, "message")) return *message;
  return std::string(raw);
}

// The server's input count includes the cached tokens, while StreamUsage keeps the two apart: 1000
// input tokens with 300 cached give 700 and 300. The total is taken as reported, not added up
// again.
StreamUsage completed_usage(const Json& usage) {
  const std::uint32_t input = json_count_u32(json_member(usage, "input_tokens"));
  std::uint32_t cached = 0;
  if (const Json* details = json_member(usage, "input_tokens_details")) {
    cached = json_count_u32(json_member(*details, "cached_tokens"));
  }
  StreamUsage out;
  // The subtraction stops at 0, so 1000 input tokens with 1200 cached do not wrap round to a huge
  // count.
  out.input_tokens = saturating_sub(input, cached);
  out.output_tokens = json_count_u32(json_member(usage, "output_tokens"));
  out.total_tokens = json_count_u32(json_member(usage, "total_tokens"));
  out.cache_read_tokens = cached;
  out.cache_write_tokens = 0;
  if (const Json* details = json_member(usage, "output_tokens_details")) {
    // Stays without a value when the count is missing, which keeps "not reported" distinct from 0.
    out.reasoning_tokens = json_optional_count_u32(json_member(*details, "reasoning_tokens"));
  }
  return out;
}

}  // namespace

ResponsesProvider::ResponsesProvider(std::string access_token, std::string model,
                                     std::optional<std::string> account_id,
                                     std::optional<std::string> prompt_cache_key,
                                     ReasoningEffort reasoning_effort, std::string base_url)
    : access_token_(std::move(access_token)),
      model_(std::move(model)),
      account_id_(std::move(account_id)),
      prompt_cache_key_(std::move(prompt_cache_key)),
      reasoning_effort_(reasoning_effort),
      base_url_(std::move(base_url)) {}

std::string ResponsesProvider::endpoint_url() const {
  // A base address with or without trailing slashes gives the same URL.
  return std::string(provider_text::trim_trailing_slashes(base_url_)) + "/responses";
}

std::string ResponsesProvider::compact_endpoint_url() const {
  return std::string(provider_text::trim_trailing_slashes(base_url_)) + "/responses/compact";
}

void ResponsesProvider::apply_headers(HttpRequest& request) const {
  request.header("Authorization", "Bearer " + access_token_);
  request.header("OpenAI-Beta", "responses=experimental");
  request.header("originator", "codex_cli_rs");
  request.header("Accept", "text/event-stream");
  // An empty account id is still sent; only an absent one leaves the header out.
  if (account_id_) request.header("chatgpt-account-id", *account_id_);
}

Json ResponsesProvider::build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                                           const Json& catalogue_tools,
                                           std::span<const Json> extra_tools) const {
  Json body = Json::object();
  body["model"] = model_;
  body["stream"] = true;
  // The server is asked not to store the response, so "input" has to carry the conversation each
  // time.
  body["store"] = false;
  body["instructions"] = joined_system_texts(messages);
  body["input"] = build_responses_input(messages, images);
  body["tools"] = converted_tools(catalogue_tools, extra_tools, responses_tool);
  // An empty key counts as none. The key also decides whether server-side compaction is asked for,
  // so the two fields appear together or not at all.
  if (prompt_cache_key_ && !prompt_cache_key_->empty()) {
    body["prompt_cache_key"] = *prompt_cache_key_;
    Json compaction = Json::object();
    compaction["type"] = "compaction";
    body["context_management"] = Json::array({std::move(compaction)});
  }
  std::optional<std::string_view> effort;
  // Auto sends no effort and leaves the choice to the server. Ultra has no wire name of its own:
  // it goes out as "max" where the model supports that, and otherwise is left out just like Auto.
  switch (reasoning_effort_) {
    case ReasoningEffort::Auto:
      break;
    case ReasoningEffort::Ultra:
      if (model_supports_max_effort(model_)) effort = "max";
      break;
    default:
      effort = to_string(reasoning_effort_);
      break;
  }
  if (effort) {
    Json reasoning = Json::object();
    reasoning["effort"] = *effort;
    body["reasoning"] = std::move(reasoning);
  }
  return body;
}

std::optional<StreamEvent> ResponsesProvider::parse_stream_event(std::string_view event_type,
                                                                 std::string_view data) const {
  return parse_responses_event(event_type, data);
}

std::optional<Json> responses_tool(const Json& definition) {
  const Json* function = json_member(definition, "function");
  if (function == nullptr || !function->is_object()) return std::nullopt;
  const Json* name = json_member(*function, "name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  const Json* description = json_member(*function, "description");
  const Json* parameters = json_member(*function, "parameters");
  Json tool = Json::object();
  tool["type"] = "function";
  tool["name"] = *name;
  // A missing description or schema is written as an explicit null, so both keys are present in
  // every converted tool.
  tool["description"] = description != nullptr ? *description : Json();
  tool["parameters"] = parameters != nullptr ? *parameters : Json();
  return tool;
}

Json build_responses_input(std::span<const ApiMessage> messages, const RequestImages& images) {
  Json items = Json::array();
  append_items(items, messages, &images);
  // Runs only after all messages are converted, because the output of a call may stand in a much
  // later message.
  repair_responses_input(items);
  return items;
}

// Works in three passes: index the calls and the answered ids, copy callers onto existing outputs,
// then append placeholder outputs. Items are only ever added at the end, in the order the calls
// first appeared, so the positions held in call_at stay valid. A second run changes nothing, as
// each placeholder then counts as an answer.
void repair_responses_input(Json& items) {
  if (!items.is_array()) return;
  // Calls keyed by call id, in order of first appearance; a later call with
  // the same id replaces the earlier one's item.
  std::vector<std::string> call_order;
  std::unordered_map<std::string, std::size_t> call_at;
  std::unordered_set<std::string> answered;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& item = items[i];
    const std::optional<std::string> call_id = json_member_text(item, "call_id");
    // An item whose call_id is absent or not text cannot be matched with anything and stays as it
    // is.
    if (!call_id) continue;
    if (item_of_type(item, "function_call")) {
      // emplace does not overwrite, so a false result means the id was seen before; its place in
      // call_order is kept and only the position moves on.
      if (call_at.emplace(*call_id, i).second) {
        call_order.push_back(*call_id);
      } else {
        call_at[*call_id] = i;
      }
    } else if (item_of_type(item, "function_call_output")) {
      answered.insert(*call_id);
    }
  }
  if (call_at.empty()) return;

  // Existing outputs without a caller take their call's caller.
  for (Json& item : items) {
    // An output that already has a caller keeps it, even if its call names another one.
    if (!item_of_type(item, "function_call_output") || item.contains("caller")) continue;
    const std::optional<std::string> call_id = json_member_text(item, "call_id");
    if (!call_id) continue;
    const auto it = call_at.find(*call_id);
    // An output whose call is not in the list is left alone, not removed.
    if (it == call_at.end()) continue;
    if (const Json* caller = json_member(items[it->second], "caller")) {
      const Json copy = *caller;
      item["caller"] = copy;
    }
  }
  for (const std::string& call_id : call_order) {
    if (answered.count(call_id) != 0) continue;
    Json output = Json::object();
    output["type"] = "function_call_output";
    output["call_id"] = call_id;
    output["output"] = "(no output recorded)";
    // The caller is copied into the output before push_back, which may move the array's elements
    // and leave the pointer dangling.
    if (const Json* caller = json_member(items[call_at[call_id]], "caller")) output["caller"] = *caller;
    items.push_back(std::move(output));
  }
}

// System texts are absent from the result, since append_items skips them and no "instructions"
// field is written here.
Json build_responses_compact_request(std::string_view model, std::span<const ApiMessage> messages) {
  Json items = Json::array();
  append_items(items, messages, nullptr);
  repair_responses_input(items);
  Json body = Json::object();
  body["model"] = model;
  body["input"] = std::move(items);
  return body;
}

bool is_compaction_item(const Json& value) { return item_of_type(value, "compaction"); }

std::optional<StreamEvent> parse_responses_event(std::string_view event_type, std::string_view data) {
  // Delta events are by far the most frequent, so a fast path is tried before the full JSON parse;
  // whatever it does not take goes through the table below.
  if (auto quick = stream_fast::responses_delta(event_type, data)) return std::move(*quick);
  const Json json = parse_event_data(data);
  // The SSE type comes first and the "type" in the data is the fallback. With neither, the event
  // is ignored.
  const std::optional<std::string> type = typed_event_type(event_type, json);
  if (!type) return std::nullopt;

  StreamEvent event;
  if (*type == "response.output_text.delta") {
    // A delta that is not text still gives an event, only without text.
    event.text = json_member_text(json, "delta");
    return event;
  }
  if (*type == "response.reasoning_text.delta" || *type == "response.reasoning_summary_text.delta") {
    event.reasoning = json_member_text(json, "delta");
    return event;
  }
  if (*type == "response.output_item.done") {
    const Json* item = json_member(json, "item");
    if (item == nullptr) return std::nullopt;
    const std::optional<std::string> item_type = json_member_text(*item, "type");
    if (!item_type) return std::nullopt;
    if (*item_type == "function_call") {
      ToolCallDelta delta;
      // The item's own "id" is used only when "call_id" is missing altogether; a "call_id" that is
      // present but not text leaves the delta without an id.
      delta.id =
          item->contains("call_id") ? json_member_text(*item, "call_id") : json_member_text(*item, "id");
      delta.name = json_member_text(*item, "name");
      delta.arguments = json_member_text(*item, "arguments");
      // A missing "output_index" counts as 0.
      delta.index = json_count_u32(json_member(json, "output_index"));
      event.tool_calls.push_back(std::move(delta));
      // The call is handed on in both forms, parsed for running it and raw for sending it back;
      // append_items later drops the parsed twin.
      event.raw_item = *item;
      event.finish_reason = "tool_calls";
      return event;
    }
    if (*item_type == "program" || *item_type == "program_output" || *item_type == "reasoning" ||
        *item_type == "function_call_output") {
      event.raw_item = *item;
      return event;
    }
    // Other finished items are ignored, among them "message", whose text has already come through
    // the deltas.
    return std::nullopt;
  }
  if (*type == "response.completed") {
    // This is "stop" even after function calls, which have reported "tool_calls" in their own
    // events.
    event.finish_reason = "stop";
    if (const Json* response = json_member(json, "response")) {
      const Json* usage = json_member(*response, "usage");
      // Without usage, or with a null one, the event still ends the reply but carries no counts.
      if (usage != nullptr && !usage->is_null()) event.usage = completed_usage(*usage);
    }
    return event;
  }
  if (*type == "error" || *type == "response.error" || *type == "response.failed") {
    // Errors travel as ordinary text with a fixed prefix; the finish reason is what marks them as
    // errors.
    event.text = std::string(kCodexErrorPrefix) + error_message(json, data);
    event.finish_reason = "error";
    return event;
  }
  return std::nullopt;
}

}  // namespace mossvane
