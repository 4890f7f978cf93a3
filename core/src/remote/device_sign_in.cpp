#include "remote/device_sign_in.hpp"

#include <algorithm>

#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "accounts/oauth_settings.hpp"
#include "base/json.hpp"
#include "base/record_reader.hpp"
#include "remote/publisher.hpp"
#include "remote/remote_event.hpp"
#include "settings/json_record.hpp"

namespace mossvane {

namespace jr = json_record;
namespace rj = record::json;

namespace {

constexpr std::string_view kProvider = "grok";
constexpr std::string_view kExpired = "Grok device sign-in expired before it was approved.";

// The server's explanation of a refusal: its description, else its error
// code, else `fallback`. Empty texts count as absent so a refusal is never
// shown as a blank message.
std::string refusal_message(const OAuthErrorResponse& e, std::string_view fallback) {
  if (e.error_description && !e.error_description->empty()) return *e.error_description;
  if (e.error && !e.error->empty()) return *e.error;
  return std::string(fallback);
}

OAuthErrorResponse error_body_or_empty(const HttpResponse& resp) {
  auto parsed = read_oauth_error_body(resp);
  return parsed ? std::move(parsed).value() : OAuthErrorResponse{};
}

// Everything up to the stored, confirmed session; the error is the message
// to show.
Result<GrokSession> device_attempt(const DeviceSignInEnv& env) {
  const OAuthSettings settings = oauth_settings();
  if (settings.xai_client_id.empty()) {
    return fail_text("Grok sign-in is not set up: no xAI OAuth client id is configured.");
  }
  auto client = HttpClient::create(oauth_http_options());
  if (!client) return fail_text(client.error().text());
  const XaiOAuthEndpoints endpoints = discover_xai_endpoints(*client);
  oauth_debug_log("requesting device authorization");

  HttpRequest start = HttpRequest::post(endpoints.device_authorization);
  start.form({{"client_id", settings.xai_client_id}, {"scope", std::string(kXaiScope)}});
  auto started = client->send(start);
  if (!started) return fail_text("Could not start device sign-in: " + started.error().text());
  if (!started->is_success()) {
    return fail_text(
        refusal_message(error_body_or_empty(*started), "xAI rejected the device sign-in request."));
  }
  auto challenge = parse_device_authorization_response(started->body);
  if (!challenge)
    return fail_text("Could not read xAI's device sign-in response: " + challenge.error().text());
  if (challenge->device_code.empty() || challenge->user_code.empty() || challenge->verification_uri.empty()) {
    return fail_text("xAI returned an incomplete device sign-in challenge.");
  }
  announce_device_challenge(env.phones, *challenge);
  oauth_debug_log("device authorization challenge announced");

  const auto lifetime = std::min<std::uint64_t>(std::max<std::uint64_t>(challenge->expires_in, 1),
                                                static_cast<std::uint64_t>(kMaxDeviceCodeLifetime.count()));
  const auto deadline = env.now() + std::chrono::seconds(lifetime);
  std::chrono::seconds interval = initial_poll_interval(challenge->interval);

  std::optional<GrokSession> session;
  while (!session) {
    if (env.stop.stop_requested()) return fail_text("Grok device sign-in was cancelled.");
    if (env.now() >= deadline) return fail_text(std::string(kExpired));
    env.sleeper(interval);
    if (env.stop.stop_requested()) return fail_text("Grok device sign-in was cancelled.");

    HttpRequest poll = HttpRequest::post(endpoints.token);
    poll.form({{"grant_type", std::string(kDeviceCodeGrantType)},
               {"device_code", challenge->device_code},
               {"client_id", settings.xai_client_id}});
    auto resp = client->send(poll);
    if (!resp) return fail_text("Could not check device sign-in: " + resp.error().text());
    if (resp->is_success()) {
      auto tokens = parse_token_response(resp->body);
      if (!tokens) return fail_text("Could not read xAI's sign-in token: " + tokens.error().text());
      const Json claims = fetch_grok_userinfo(*client, endpoints, tokens->access_token);
      oauth_debug_log("device sign-in completed");
      session = grok_session_from_tokens(*tokens, claims);
      break;
    }
    const OAuthErrorResponse refusal = error_body_or_empty(*resp);
    const std::string code = refusal.error.value_or("");
    if (code == "authorization_pending") continue;
    if (code == "slow_down") {
      interval = slowed_poll_interval(interval);
      continue;
    }
    if (code == "access_denied") return fail_text("Grok device sign-in was declined.");
    if (code == "expired_token") return fail_text(std::string(kExpired));
    return fail_text(refusal_message(refusal, "Grok device sign-in failed."));
  }

  if (auto saved = save_grok_session(*session); !saved) return std::move(saved).error();
  return confirm_saved_grok_session(session->access_token);
}

}  // namespace

Result<DeviceAuthorizationResponse> parse_device_authorization_response(std::string_view text) {
  auto parsed = rj::parse(text);
  if (!parsed) return std::move(parsed).error();
  const Json& v = *parsed;
  if (!v.is_object()) {
    return fail_text("invalid type: " + rj::describe(v) + ", expected struct DeviceAuthorizationResponse");
  }
  DeviceAuthorizationResponse r;
  Status st = rj::read_string(json_member(v, "device_code"), "device_code", r.device_code);
  if (st) st = rj::read_string(json_member(v, "user_code"), "user_code", r.user_code);
  if (st) st = rj::read_string(json_member(v, "verification_uri"), "verification_uri", r.verification_uri);
  if (st) {
    st = rj::read_optional_string(json_member(v, "verification_uri_complete"), "verification_uri_complete",
                                  r.verification_uri_complete);
  }
  if (st) st = rj::read_unsigned(json_member(v, "expires_in"), "expires_in", UINT64_MAX, r.expires_in);
  if (st) {
    const Json* interval = json_member(v, "interval");
    if (interval != nullptr && !interval->is_null()) {
      std::uint64_t n = 0;
      st = rj::read_unsigned(interval, "interval", UINT64_MAX, n);
      if (st) r.interval = n;
    }
  }
  if (!st) return std::move(st).error();
  for (const char* key : {"device_code", "user_code", "verification_uri", "expires_in"}) {
    if (json_member(v, key) == nullptr) return rj::missing_key(key);
  }
  return r;
}

void announce_device_challenge(const PhoneEventSender& phones, const DeviceAuthorizationResponse& reply) {
  remote_event::DeviceAuthorization event;
  event.provider = std::string(kProvider);
  event.verification_uri = reply.verification_uri;
  event.verification_uri_complete = reply.verification_uri_complete;
  event.user_code = reply.user_code;
  event.expires_in = reply.expires_in;
  broadcast_phone_event(phones, RemoteEvent(std::move(event)));
}

std::chrono::seconds initial_poll_interval(std::optional<std::uint64_t> interval) {
  return std::chrono::seconds(std::clamp<std::uint64_t>(interval.value_or(5), 1, 15));
}

std::chrono::seconds slowed_poll_interval(std::chrono::seconds current) {
  return std::min(current + std::chrono::seconds(5), std::chrono::seconds(30));
}

SignInOutcome run_grok_device_sign_in(const DeviceSignInEnv& env) {
  Result<GrokSession> attempt = fail_text("Grok device sign-in failed.");
  try {
    attempt = device_attempt(env);
  } catch (const std::exception& e) {
    attempt = fail_text(std::string("Grok device sign-in failed: ") + e.what());
  } catch (...) {
  }
  SignInOutcome outcome =
      attempt ? SignInOutcome::success(attempt->email.value_or(attempt->name.value_or("signed in")))
              : SignInOutcome::failure(attempt.error().text());

  remote_event::ProviderAuthStatus status;
  status.provider = std::string(kProvider);
  if (Result<GrokAuth> auth = current_grok_auth()) {
    status.connected = true;
    status.expired = token_expires_soon(auth->expires_at_ms, 0);
  }
  broadcast_phone_event(env.phones, RemoteEvent(std::move(status)));

  remote_event::DeviceAuthorizationComplete complete;
  complete.provider = std::string(kProvider);
  complete.ok = outcome.ok;
  complete.message = outcome.ok ? "Grok is connected on this desktop." : outcome.text;
  broadcast_phone_event(env.phones, RemoteEvent(std::move(complete)));
  return outcome;
}

void grok_device_sign_in(const SignInReply& reply, const DeviceSignInEnv& env) {
  reply.deliver(run_grok_device_sign_in(env));
}

bool start_grok_device_sign_in(AgentRuntime& runtime, SignInReply reply, PhoneEventSender phones) {
  return runtime.spawn([reply = std::move(reply), phones = std::move(phones)](std::stop_token stop) {
    DeviceSignInEnv env{phones};
    env.stop = stop;
    env.sleeper = [stop](std::chrono::milliseconds d) { sleep_unless_stopped(d, stop); };
    grok_device_sign_in(reply, env);
  });
}

}  // namespace mossvane
