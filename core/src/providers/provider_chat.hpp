// The OpenAI-compatible Chat Completions wire format, used for every
// configured account whose provider speaks it (local model servers among
// them). Requests go to the account's base URL with an optional bearer key;
// replies are JSON chunks ended by "[DONE]" (read by chat_chunk.hpp). The
// message conversion and the token-limit rule are shared with the xAI
// format (provider_grok.hpp).
//
// Threads: any (the provider is immutable). Failures: none.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "providers/model_catalog.hpp"
#include "providers/provider.hpp"

namespace mossvane {

// The two substrings that mark an xAI endpoint: its domain name and the
// dotless host alias some proxies use for it.
inline constexpr std::string_view kXaiDomainMarker = "x.ai";
inline constexpr std::string_view kXaiHostMarker = "xai-api";

// The base URL, trimmed and ASCII-lower-cased, names the xAI API.
bool is_xai_base_url(std::string_view base_url);

// One JSON object per message, in order (images on the image message).
Json chat_messages_json(std::span<const ApiMessage> messages, const RequestImages& images);

// Adds "max_completion_tokens" (o1/o3/o4 and gpt-5 models) or "max_tokens",
// with 16384, to the body.
void set_token_limit(Json& body, std::string_view model);

// The catalogue's list as it comes, with the extra definitions appended
// unchanged when the list is a JSON array.
Json chat_tools_json(const Json& catalogue_tools, std::span<const Json> extra_tools);

// The body both chat formats start from: the model, streaming on, the tools
// (`chat_tools_json`), the messages and the model's token limit.
Json chat_request_body(std::string_view model, std::span<const ApiMessage> messages,
                       const RequestImages& images, const Json& catalogue_tools,
                       std::span<const Json> extra_tools);

class ChatCompletionsProvider final : public ModelProvider {
 public:
  ChatCompletionsProvider(std::string label, std::string base_url, std::string api_key, std::string model,
                          std::optional<std::string> conversation_id, ReasoningEffort reasoning_effort);

  std::string id() const override { return label_; }
  std::string model() const override { return model_; }
  std::string endpoint_url() const override;
  void apply_headers(HttpRequest& request) const override;
  Json build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                          const Json& catalogue_tools, std::span<const Json> extra_tools) const override;
  std::optional<StreamEvent> parse_stream_event(std::string_view event_type,
                                                std::string_view data) const override;

 private:
  std::string label_;
  std::string base_url_;
  std::string api_key_;
  std::string model_;
  std::optional<std::string> conversation_id_;  // only when not empty
  ReasoningEffort reasoning_effort_;
};

}  // namespace mossvane
