// The Responses wire format of the ChatGPT back end (provider id "codex"):
// system texts go to "instructions", the rest of the conversation to typed
// input items, reasoning and other output items come back as raw items that
// later requests send again verbatim. The same input builder serves the
// remote compaction request.
//
// Threads: any (the provider is immutable). Failures: none when building;
// errors inside the stream become "[codex error] ..." text events with the
// finish reason "error".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "providers/model_catalog.hpp"
#include "providers/provider.hpp"
#include "providers/provider_endpoints.hpp"

namespace mossvane {

// The prefix of error texts reported inside a Responses stream.
inline constexpr std::string_view kCodexErrorPrefix = "[codex error] ";

class ResponsesProvider final : public ModelProvider {
 public:
  ResponsesProvider(std::string access_token, std::string model, std::optional<std::string> account_id,
                    std::optional<std::string> prompt_cache_key, ReasoningEffort reasoning_effort,
                    std::string base_url = provider_endpoints().codex_base_url);

  std::string id() const override { return "codex"; }
  std::string model() const override { return model_; }
  std::string endpoint_url() const override;
  // The remote compaction endpoint.
  std::string compact_endpoint_url() const;
  void apply_headers(HttpRequest& request) const override;
  Json build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                          const Json& catalogue_tools, std::span<const Json> extra_tools) const override;
  std::optional<StreamEvent> parse_stream_event(std::string_view event_type,
                                                std::string_view data) const override;

 private:
  std::string access_token_;
  std::string model_;
  std::optional<std::string> account_id_;
  std::optional<std::string> prompt_cache_key_;
  ReasoningEffort reasoning_effort_;
  std::string base_url_;
};

// The input items of the messages (with the images of the image message),
// repaired so every function call has an output.
Json build_responses_input(std::span<const ApiMessage> messages, const RequestImages& images);

// Appends "(no output recorded)" outputs for calls without one and carries
// each call's "caller" over to its outputs.
void repair_responses_input(Json& items);

// {"model", "input"} for the remote compaction request (no images).
Json build_responses_compact_request(std::string_view model, std::span<const ApiMessage> messages);

// True for an object whose "type" is the text "compaction".
bool is_compaction_item(const Json& value);

// One catalogue entry in Responses tool form, or none when it has no
// "function" object with a name.
std::optional<Json> responses_tool(const Json& definition);

// The event table of the format, usable without a provider.
std::optional<StreamEvent> parse_responses_event(std::string_view event_type, std::string_view data);

}  // namespace mossvane
