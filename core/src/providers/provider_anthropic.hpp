// The Anthropic Messages wire format for accounts whose provider speaks it:
// the API key in its own header with a fixed API version, the system texts
// as one cached system block, the conversation as user and assistant
// messages of content blocks (consecutive tool results merged into one user
// message), and a cache mark on the last tool.
//
// Threads: any (the provider is immutable). Failures: none when building;
// errors inside the stream become "[anthropic error] ..." text events with
// the finish reason "error".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "providers/provider.hpp"

namespace mossvane {

inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::string_view kAnthropicErrorPrefix = "[anthropic error] ";
// The reply limit the run start gives.
inline constexpr std::uint32_t kAnthropicDefaultMaxTokens = 8192;

class AnthropicProvider final : public ModelProvider {
 public:
  AnthropicProvider(std::string api_key, std::string base_url, std::string model,
                    std::uint32_t max_tokens = kAnthropicDefaultMaxTokens);

  std::string id() const override { return "anthropic"; }
  // Empty: the model travels only in the body.
  std::string model() const override { return {}; }
  std::string endpoint_url() const override;
  void apply_headers(HttpRequest& request) const override;
  Json build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                          const Json& catalogue_tools, std::span<const Json> extra_tools) const override;
  std::optional<StreamEvent> parse_stream_event(std::string_view event_type,
                                                std::string_view data) const override;

 private:
  std::string api_key_;
  std::string base_url_;
  std::string model_;
  std::uint32_t max_tokens_;
};

// The "messages" array of the format.
Json anthropic_messages_json(std::span<const ApiMessage> messages, const RequestImages& images);

// An image block for a data URL ("data:" meta "," data), or none.
std::optional<Json> anthropic_image_block(std::string_view url);

// The tools in Anthropic form, the last one marked for caching.
Json anthropic_tools_json(const Json& catalogue_tools, std::span<const Json> extra_tools);

// "end_turn"/"stop_sequence"/missing → "stop", "tool_use" → "tool_calls",
// "max_tokens" → "length", any other text unchanged.
std::string anthropic_finish_reason(const Json* stop_reason);

// The event table of the format, usable without a provider.
std::optional<StreamEvent> parse_anthropic_event(std::string_view event_type, std::string_view data);

}  // namespace mossvane
