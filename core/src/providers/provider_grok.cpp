/*
 * Sends a conversation to xAI by joining the shared chat body and chunk parser with a sign-in that
 * may change during a run. The sign-in steps renew the stored session, and apply_headers asks the
 * token source again for each request, so a renewed token needs no new provider. The token given
 * at construction is only the fallback.
 */
#include "providers/provider_grok.hpp"

#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "accounts/provider_text.hpp"
#include "providers/chat_chunk.hpp"
#include "providers/provider_chat.hpp"

namespace mossvane {

std::optional<std::string> current_grok_access_token() {
  std::optional<GrokSession> session = current_grok_session();
  if (!session) return std::nullopt;
  return std::move(session->access_token);
}

GrokSignInSteps stored_grok_sign_in_steps() {
  GrokSignInSteps steps;
  // Only success or the error is passed on; the renewed auth is dropped because apply_headers
  // looks the token up by itself.
  steps.before_send = []() -> Status {
    if (Result<GrokAuth> auth = fresh_grok_auth(); !auth) return auth.error();
    return ok();
  };
  steps.after_rejection = []() -> Status {
    if (Result<GrokAuth> auth = refresh_grok_auth_after_rejection(); !auth) return auth.error();
    return ok();
  };
  return steps;
}

GrokProvider::GrokProvider(std::string access_token, std::string model,
                           std::optional<std::string> conversation_id, ReasoningEffort reasoning_effort,
                           GrokTokenSource current_token, std::string api_base, GrokSignInSteps sign_in)
    : access_token_(std::move(access_token)),
      model_(std::move(model)),
      conversation_id_(std::move(conversation_id)),
      reasoning_effort_(reasoning_effort),
      current_token_(std::move(current_token)),
      api_base_(std::move(api_base)),
      sign_in_(std::move(sign_in)) {}

Status GrokProvider::prepare_send() const { return sign_in_.before_send ? sign_in_.before_send() : ok(); }

// No value means there is no refresh step at all, which a caller can tell apart from a refresh
// that ran and failed.
std::optional<Status> GrokProvider::refresh_after_rejection() const {
  if (!sign_in_.after_rejection) return std::nullopt;
  return sign_in_.after_rejection();
}

std::string GrokProvider::endpoint_url() const {
  return std::string(provider_text::trim_trailing_slashes(api_base_)) + "/v1/chat/completions";
}

void GrokProvider::apply_headers(HttpRequest& request) const {
  std::string token = access_token_;
  if (current_token_) {
    std::optional<std::string> current = current_token_();
    if (current && !current->empty()) token = std::move(*current);
  }
  request.header("Authorization", "Bearer " + token);
  if (conversation_id_ && !conversation_id_->empty()) request.header("x-grok-conv-id", *conversation_id_);
}

Json GrokProvider::build_request_body(std::span<const ApiMessage> messages, const RequestImages& images,
                                      const Json& catalogue_tools, std::span<const Json> extra_tools) const {
  // The number of images may change the model, so the body and the effort check below both use
  // effective.model, not model_.
  const GrokImageModel effective = grok_model_for_images(model_, images.urls.size());
  Json body = chat_request_body(effective.model, messages, images, catalogue_tools, extra_tools);
  // Any other effort, such as Auto or Ultra, leaves the field out of the body.
  const bool effort_level = reasoning_effort_ == ReasoningEffort::Low ||
                            reasoning_effort_ == ReasoningEffort::Medium ||
                            reasoning_effort_ == ReasoningEffort::High;
  if (effort_level && grok_accepts_reasoning_effort(effective.model)) {
    body["reasoning_effort"] = to_string(reasoning_effort_);
  }
  return body;
}

std::optional<StreamEvent> GrokProvider::parse_stream_event(std::string_view /*event_type*/,
                                                            std::string_view data) const {
  return parse_chat_completions_chunk(data);
}

}  // namespace mossvane
