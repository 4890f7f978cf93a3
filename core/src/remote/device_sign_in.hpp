// The xAI device sign-in (OAuth 2.0 device authorization grant), taken when
// a paired phone asks the desktop to re-authenticate "grok": ask xAI for a
// device code, send the verification address and user code to the phones,
// poll the token endpoint until the operator approves (or declines, or the
// code expires), store the session, and tell the phones and the desktop how
// it ended.
//
// Threads: one attempt blocks its caller between polls (through the injected
// sleeper): run it as a task on the agent runtime. Phone events go through
// the phone event channel, which never blocks.
//
// Failures: every failure becomes a failure outcome with the message to
// show, and the phones get `ProviderAuthStatus` and
// `DeviceAuthorizationComplete` in every case.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "accounts/oauth_loopback.hpp"
#include "accounts/runtime.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "remote/phone_event_channel.hpp"

namespace mossvane {

inline constexpr std::string_view kDeviceCodeGrantType = "urn:ietf:params:oauth:grant-type:device_code";
// A device code never counts as valid for longer than this, however long
// the server says it lives.
inline constexpr std::chrono::seconds kMaxDeviceCodeLifetime{24 * 3600};

// The body of a successful device authorization reply.
struct DeviceAuthorizationResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::optional<std::uint64_t> interval;
};

// Unknown keys are ignored; a missing required key, a wrong type or a key
// given twice is an error ("missing field `user_code`").
Result<DeviceAuthorizationResponse> parse_device_authorization_response(std::string_view text);

// Sends one `DeviceAuthorization` event (provider "grok") to the phones.
void announce_device_challenge(const PhoneEventSender& phones, const DeviceAuthorizationResponse& reply);

// The first poll interval: `interval` (5 without one), at least 1, at most
// 15 seconds.
std::chrono::seconds initial_poll_interval(std::optional<std::uint64_t> interval);
// The interval after a "slow_down": 5 seconds more, at most 30.
std::chrono::seconds slowed_poll_interval(std::chrono::seconds current);

struct DeviceSignInEnv {
  PhoneEventSender phones;
  // Waits between polls; tests advance a fake clock instead.
  Sleeper sleeper = real_sleeper();
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // Ends the attempt at the next pass (the runtime shutting down).
  std::stop_token stop;
};

// One device sign-in to the end: phone events, stored session, outcome
// (label: e-mail, else name, else "signed in").
SignInOutcome run_grok_device_sign_in(const DeviceSignInEnv& env);
// The same, delivering the outcome (then a repaint).
void grok_device_sign_in(const SignInReply& reply, const DeviceSignInEnv& env);
// Starts it as a task on `runtime`, sleeping on the runtime's stop token.
bool start_grok_device_sign_in(AgentRuntime& runtime, SignInReply reply, PhoneEventSender phones);

}  // namespace mossvane
