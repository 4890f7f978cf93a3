#include "providers/provider_anthropic.hpp"

#include "accounts/provider_text.hpp"
#include "base/saturating.hpp"

namespace mossvane {

namespace {

Json text_block(const std::string& text) {
  Json block = Json::object();
  block["type"] = "text";
  block["text"] = text;
  return block;
}

Json ephemeral() {
  Json mark = Json::object();
  mark["type"] = "ephemeral";
  return mark;
}

std::optional<Json> anthropic_tool(const Json& definition) {
  const Json* function = json_member(definition, "function");
  if (function == nullptr || !function->is_object()) return std::nullopt;
  const Json* name = json_member(*function, "name");
  const Json* description = json_member(*function, "description");
  const Json* parameters = json_member(*function, "parameters");
  Json tool = Json::object();
  tool["name"] = name != nullptr ? *name : Json();
  tool["description"] = description != nullptr ? *description : Json();
  tool["input_schema"] = parameters != nullptr ? *parameters : Json();
  return tool;
}

bool starts_with_tool_result(const Json& message) {
  const Json* role = json_member(message, "role");
  if (role == nullptr || *role != "user") return false;
  const Json* content = json_member(message, "content");
  if (content == nullptr || !content->is_array() || content->empty()) return false;
  const std::optional<std::string> type = json_member_text(content->front(), "type");
  return type && *type == "tool_result";
}

StreamUsage delta_usage(const Json& usage) {
  StreamUsage out;
  out.input_tokens = json_count_u32(json_member(usage, "input_tokens"));
  out.output_tokens = json_count_u32(json_member(usage, "output_tokens"));
  out.cache_read_tokens = json_count_u32(json_member(usage, "cache_read_input_tokens"));
  out.cache_write_tokens = json_count_u32(json_member(usage, "cache_creation_input_tokens"));
  out.total_tokens = saturating_add(saturating_add(out.input_tokens, out.output_tokens),
                                    saturating_add(out.cache_read_tokens, out.cache_write_tokens));
  return out;
}

}  // namespace

AnthropicProvider::AnthropicProvider(std::string api_key, std::string base_url, std::string model,
                                     std::uint32_t max_tokens)
    : api_key_(std::move(api_key)),
      base_url_(std::move(base_url)),
      model_(std::move(model)),
      max_tokens_(max_tokens) {}

std::string AnthropicProvider::endpoint_url() const {
  return std::string(provider_text::trim_trailing_slashes(base_url_)) + "/v1/messages";
}

void AnthropicProvider::apply_headers(HttpRequest& request) const {
  request.header("x-api-key", api_key_);
  request.header("anthropic-version", std::string(kAnthropicVersion));
  request.header("Accept", "text/event-stream");
}

Json AnthropicProvider::build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                                           const Json& catalogue_tools,
                                           std::span<const Json> extra_tools) const {
  const std::string system = joined_system_texts(messages);
  Json body = Json::object();
  body["model"] = model_;
  body["max_tokens"] = max_tokens_;
  body["stream"] = true;
  if (!system.empty()) {
    Json block = text_block(system);
    block["cache_control"] = ephemeral();
    body["system"] = Json::array({std::move(block)});
  }
  body["messages"] = anthropic_messages_json(messages, images);
  body["tools"] = anthropic_tools_json(catalogue_tools, extra_tools);
  return body;
}

std::optional<StreamEvent> AnthropicProvider::parse_stream_event(std::string_view event_type,
                                                                 std::string_view data) const {
  return parse_anthropic_event(event_type, data);
}

std::optional<Json> anthropic_image_block(std::string_view url) {
  if (!url.starts_with("data:")) return std::nullopt;
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view meta = url.substr(5, comma - 5);
  const std::size_t semicolon = meta.find(';');
  Json source = Json::object();
  source["type"] = "base64";
  source["media_type"] = meta.substr(0, semicolon);
  source["data"] = url.substr(comma + 1);
  Json block = Json::object();
  block["type"] = "image";
  block["source"] = std::move(source);
  return block;
}

Json anthropic_messages_json(std::span<const ApiMessage> messages, const RequestImages& images) {
  Json out = Json::array();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ApiMessage& message = messages[i];
    if (const auto* user = message.get_if<api_message::User>()) {
      Json content = Json::array({text_block(user->text)});
      if (images.attach_to(messages, i)) {
        for (const std::string& url : images.urls) {
          if (auto block = anthropic_image_block(url)) content.push_back(std::move(*block));
        }
      }
      Json m = Json::object();
      m["role"] = "user";
      m["content"] = std::move(content);
      out.push_back(std::move(m));
    } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
      Json content = Json::array();
      if (assistant->content && !assistant->content->empty())
        content.push_back(text_block(*assistant->content));
      for (const ToolCall& call : assistant->tool_calls) {
        Result<Json> parsed = parse_json(call.arguments);
        Json input = parsed ? std::move(parsed).value() : Json::object();
        Json block = Json::object();
        block["type"] = "tool_use";
        block["id"] = call.id;
        block["name"] = call.name;
        block["input"] = std::move(input);
        content.push_back(std::move(block));
      }
      if (content.empty()) content.push_back(text_block(""));
      Json m = Json::object();
      m["role"] = "assistant";
      m["content"] = std::move(content);
      out.push_back(std::move(m));
    } else if (const auto* tool = message.get_if<api_message::Tool>()) {
      Json block = Json::object();
      block["type"] = "tool_result";
      block["tool_use_id"] = tool->tool_call_id;
      block["content"] = tool->content;
      if (!out.empty() && starts_with_tool_result(out.back())) {
        out.back()["content"].push_back(std::move(block));
      } else {
        Json m = Json::object();
        m["role"] = "user";
        m["content"] = Json::array({std::move(block)});
        out.push_back(std::move(m));
      }
    }
    // System texts go to "system"; opaque items are not sent in this format.
  }
  return out;
}

Json anthropic_tools_json(const Json& catalogue_tools, std::span<const Json> extra_tools) {
  Json tools = converted_tools(catalogue_tools, extra_tools, anthropic_tool);
  if (!tools.empty() && tools.back().is_object()) tools.back()["cache_control"] = ephemeral();
  return tools;
}

std::string anthropic_finish_reason(const Json* stop_reason) {
  if (stop_reason == nullptr || !stop_reason->is_string()) return "stop";
  const std::string reason = stop_reason->get<std::string>();
  if (reason == "end_turn" || reason == "stop_sequence") return "stop";
  if (reason == "tool_use") return "tool_calls";
  if (reason == "max_tokens") return "length";
  return reason;
}

std::optional<StreamEvent> parse_anthropic_event(std::string_view event_type, std::string_view data) {
  const Json json = parse_event_data(data);
  const std::optional<std::string> type = typed_event_type(event_type, json);
  if (!type) return std::nullopt;

  StreamEvent event;
  if (*type == "content_block_start") {
    const Json* block = json_member(json, "content_block");
    const std::optional<std::string> block_type =
        block != nullptr ? json_member_text(*block, "type") : std::nullopt;
    if (!block_type || *block_type != "tool_use") return std::nullopt;
    ToolCallDelta delta;
    delta.index = json_count_u32(json_member(json, "index"));
    delta.id = json_member_text(*block, "id");
    delta.name = json_member_text(*block, "name");
    delta.arguments = std::string();
    event.tool_calls.push_back(std::move(delta));
    return event;
  }
  if (*type == "content_block_delta") {
    const Json* delta = json_member(json, "delta");
    const std::optional<std::string> delta_type =
        delta != nullptr ? json_member_text(*delta, "type") : std::nullopt;
    if (!delta_type) return std::nullopt;
    if (*delta_type == "text_delta") {
      event.text = json_member_text(*delta, "text");
      return event;
    }
    if (*delta_type == "thinking_delta") {
      event.reasoning = json_member_text(*delta, "thinking");
      return event;
    }
    if (*delta_type == "input_json_delta") {
      ToolCallDelta fragment;
      fragment.index = json_count_u32(json_member(json, "index"));
      fragment.arguments = json_member_text(*delta, "partial_json");
      event.tool_calls.push_back(std::move(fragment));
      return event;
    }
    return std::nullopt;
  }
  if (*type == "message_delta") {
    const Json* delta = json_member(json, "delta");
    event.finish_reason =
        anthropic_finish_reason(delta != nullptr ? json_member(*delta, "stop_reason") : nullptr);
    const Json* usage = json_member(json, "usage");
    if (usage != nullptr && !usage->is_null()) event.usage = delta_usage(*usage);
    return event;
  }
  if (*type == "error") {
    event.text = std::string(kAnthropicErrorPrefix) + json_error_message(json).value_or(std::string(data));
    event.finish_reason = "error";
    return event;
  }
  return std::nullopt;
}

}  // namespace mossvane
