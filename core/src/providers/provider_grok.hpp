// The xAI chat completions format for an operator signed in with xAI
// (provider id "grok"): the Chat Completions format with a fixed endpoint,
// the bearer token of the current sign-in looked up at every request (so a
// refresh during a run takes effect at once), the run's conversation id in
// a header, and xAI's rules for image models and reasoning effort. Before
// each send the sign-in is made usable, and a refused request has it
// refreshed (`prepare_send`, `refresh_after_rejection`).
//
// Threads: any (the provider is immutable; the token source must be safe to
// call from any thread). Failures: none.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "providers/model_catalog.hpp"
#include "providers/provider.hpp"
#include "providers/provider_endpoints.hpp"

namespace mossvane {

// The access token of the current xAI sign-in, or none without one.
using GrokTokenSource = std::function<std::optional<std::string>()>;

// Reads the current xAI sign-in (the cached session, else the stored one).
std::optional<std::string> current_grok_access_token();

// How the provider keeps the xAI sign-in usable: checked (and renewed when
// about to expire) before every send, refreshed after a refusal. By default
// the stored sign-in's `fresh_grok_auth` and
// `refresh_grok_auth_after_rejection`.
struct GrokSignInSteps {
  std::function<Status()> before_send;
  std::function<Status()> after_rejection;
};
GrokSignInSteps stored_grok_sign_in_steps();

class GrokProvider final : public ModelProvider {
 public:
  // `current_token` is asked at every request; an empty source, no sign-in
  // or an empty stored token fall back to `access_token`.
  GrokProvider(std::string access_token, std::string model, std::optional<std::string> conversation_id,
               ReasoningEffort reasoning_effort, GrokTokenSource current_token = current_grok_access_token,
               std::string api_base = provider_endpoints().xai_api_base_url,
               GrokSignInSteps sign_in = stored_grok_sign_in_steps());

  std::string id() const override { return "grok"; }
  // The model as chosen, before any image substitution.
  std::string model() const override { return model_; }
  std::string endpoint_url() const override;
  void apply_headers(HttpRequest& request) const override;
  Json build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                          const Json& catalogue_tools, std::span<const Json> extra_tools) const override;
  std::optional<StreamEvent> parse_stream_event(std::string_view event_type,
                                                std::string_view data) const override;
  Status prepare_send() const override;
  std::optional<Status> refresh_after_rejection() const override;

 private:
  std::string access_token_;
  std::string model_;
  std::optional<std::string> conversation_id_;
  ReasoningEffort reasoning_effort_;
  GrokTokenSource current_token_;
  std::string api_base_;
  GrokSignInSteps sign_in_;
};

}  // namespace mossvane
