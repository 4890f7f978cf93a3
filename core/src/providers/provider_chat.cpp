/*
 * Turns a conversation, its images and the tool list into a Chat Completions request, and passes
 * reply chunks on to the chunk parser. chat_request_body puts together the common body from the
 * free functions, and ChatCompletionsProvider then adds the reasoning effort and the conversation
 * id. That id travels in one place only, a header for an xAI base URL and a body key for others,
 * so apply_headers and build_request_body must keep testing the same condition. The provider's
 * fields are set in the constructor and only read afterwards.
 */
#include "providers/provider_chat.hpp"

#include "accounts/provider_text.hpp"
#include "providers/chat_chunk.hpp"

namespace mossvane {

namespace {

constexpr int kChatTokenLimit = 16384;

Json role_message(std::string_view role) {
  Json message = Json::object();
  message["role"] = role;
  return message;
}

}  // namespace

bool is_xai_base_url(std::string_view base_url) {
  const std::string url = provider_text::trim_lower(base_url);
  return provider_text::contains(url, kXaiDomainMarker) || provider_text::contains(url, kXaiHostMarker);
}

Json chat_messages_json(std::span<const ApiMessage> messages, const RequestImages& images) {
  Json out = Json::array();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ApiMessage& message = messages[i];
    if (const auto* system = message.get_if<api_message::System>()) {
      Json m = role_message("system");
      m["content"] = system->text;
      out.push_back(std::move(m));
    } else if (const auto* user = message.get_if<api_message::User>()) {
      Json m = role_message("user");
      // Only the message chosen by attach_to gets the array form, with the text part first and one
      // part per image after it. Other user messages keep a plain string as content.
      if (images.attach_to(messages, i)) {
        Json content = Json::array();
        Json text = Json::object();
        text["type"] = "text";
        text["text"] = user->text;
        content.push_back(std::move(text));
        for (const std::string& url : images.urls) {
          Json image_url = Json::object();
          image_url["url"] = url;
          image_url["detail"] = "high";
          Json part = Json::object();
          part["type"] = "image_url";
          part["image_url"] = std::move(image_url);
          content.push_back(std::move(part));
        }
        m["content"] = std::move(content);
      } else {
        m["content"] = user->text;
      }
      out.push_back(std::move(m));
    } else if (const auto* assistant = message.get_if<api_message::Assistant>()) {
      Json m = role_message("assistant");
      // A missing content is written as an explicit null, so the key is there even for an
      // assistant turn that only calls tools.
      m["content"] = assistant->content ? Json(*assistant->content) : Json();
      if (!assistant->tool_calls.empty()) {
        Json calls = Json::array();
        for (const ToolCall& call : assistant->tool_calls) {
          Json function = Json::object();
          function["name"] = call.name;
          // The arguments go out as the string they were stored as, without being parsed, so a
          // cut-off text such as {"pattern": passes through unchanged.
          function["arguments"] = call.arguments;
          Json c = Json::object();
          c["id"] = call.id;
          c["type"] = "function";
          c["function"] = std::move(function);
          calls.push_back(std::move(c));
        }
        m["tool_calls"] = std::move(calls);
      }
      out.push_back(std::move(m));
    } else if (const auto* tool = message.get_if<api_message::Tool>()) {
      Json m = role_message("tool");
      m["tool_call_id"] = tool->tool_call_id;
      m["content"] = tool->content;
      out.push_back(std::move(m));
    } else if (const auto* opaque = message.get_if<api_message::Opaque>()) {
      // An opaque item is already in wire form: no role is added and its keys are left alone.
      out.push_back(opaque->item);
    }
  }
  return out;
}

void set_token_limit(Json& body, std::string_view model) {
  const std::string id = provider_text::trim_lower(model);
  // The o-series names count only at the start of the id, so "llama-o3" gets "max_tokens", while
  // "gpt-5" counts anywhere, so that "openai/GPT-5-mini" is found behind its prefix.
  const bool completion_key = id.starts_with("o1") || id.starts_with("o3") || id.starts_with("o4") ||
                              provider_text::contains(id, "gpt-5");
  body[completion_key ? "max_completion_tokens" : "max_tokens"] = kChatTokenLimit;
}

Json chat_tools_json(const Json& catalogue_tools, std::span<const Json> extra_tools) {
  // The extras are added to a copy, which leaves the caller's list as it was for the next request.
  Json tools = catalogue_tools;
  if (tools.is_array()) {
    for (const Json& extra : extra_tools) tools.push_back(extra);
  }
  return tools;
}

Json chat_request_body(std::string_view model, std::span<const ApiMessage> messages,
                       const RequestImages& images, const Json& catalogue_tools,
                       std::span<const Json> extra_tools) {
  Json body = Json::object();
  body["model"] = model;
  body["stream"] = true;
  body["tools"] = chat_tools_json(catalogue_tools, extra_tools);
  body["messages"] = chat_messages_json(messages, images);
  set_token_limit(body, model);
  return body;
}

ChatCompletionsProvider::ChatCompletionsProvider(std::string label, std::string base_url, std::string api_key,
                                                 std::string model,
                                                 std::optional<std::string> conversation_id,
                                                 ReasoningEffort reasoning_effort)
    : label_(std::move(label)),
      base_url_(std::move(base_url)),
      api_key_(std::move(api_key)),
      model_(std::move(model)),
      conversation_id_(std::move(conversation_id)),
      reasoning_effort_(reasoning_effort) {
  // An empty id becomes no id here, so later code need only ask whether there is one. Without this
  // an empty header or cache key would be sent.
  if (conversation_id_ && conversation_id_->empty()) conversation_id_.reset();
}

std::string ChatCompletionsProvider::endpoint_url() const {
  return std::string(provider_text::trim_trailing_slashes(base_url_)) + "/chat/completions";
}

void ChatCompletionsProvider::apply_headers(HttpRequest& request) const {
  // A blank key sends no header at all, while a key with content is sent untrimmed: " k " gives
  // "Bearer  k ".
  if (provider_text::has_content(api_key_)) request.header("Authorization", "Bearer " + api_key_);
  if (conversation_id_ && is_xai_base_url(base_url_)) request.header("x-grok-conv-id", *conversation_id_);
}

Json ChatCompletionsProvider::build_request_body(std::span<const ApiMessage> messages,
                                                 const RequestImages& images, const Json& catalogue_tools,
                                                 std::span<const Json> extra_tools) const {
  Json body = chat_request_body(model_, messages, images, catalogue_tools, extra_tools);
  // Auto leaves the field out, and so does an effort the model does not accept: "gpt-5" with None
  // sends nothing, "gpt-5.1" with None sends "none".
  if (reasoning_effort_ != ReasoningEffort::Auto &&
      model_accepts_reasoning_effort(model_, reasoning_effort_)) {
    body["reasoning_effort"] = to_string(reasoning_effort_);
  }
  // The mirror image of the test in apply_headers.
  if (conversation_id_ && !is_xai_base_url(base_url_)) body["prompt_cache_key"] = *conversation_id_;
  return body;
}

std::optional<StreamEvent> ChatCompletionsProvider::parse_stream_event(std::string_view /*event_type*/,
                                                                       std::string_view data) const {
  // The event type is ignored because the chunk's JSON alone decides the result.
  return parse_chat_completions_chunk(data);
}

}  // namespace mossvane
