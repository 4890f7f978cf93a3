#include "remote/device_sign_in.hpp"

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "config_sandbox.hpp"
#include "fake_oauth_server.hpp"
#include "remote/server_frame.hpp"

namespace mossvane {

inline void PrintTo(const SignInOutcome& o, std::ostream* os) {
  *os << (o.ok ? "success: " : "failure: ") << o.text;
}

namespace {

using namespace std::chrono_literals;
using testing::FakeOAuthServer;
using testing::ScriptedResponse;
namespace re = remote_event;

ScriptedResponse refusal(Json body, int status = 400) { return ScriptedResponse::json(status, body); }
ScriptedResponse pending() { return refusal(Json{{"error", "authorization_pending"}}); }

class DeviceSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_grok_session_cache();
    env_.now = [this] { return now_; };
    env_.sleeper = [this](std::chrono::milliseconds d) {
      sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
      now_ += d;
    };
  }
  void TearDown() override { clear_grok_session_cache(); }

  // The events the phones received, in order.
  std::vector<RemoteEvent> phone_events() {
    std::vector<RemoteEvent> out;
    while (true) {
      PhoneRecv r = phone_.try_recv();
      if (r.kind != PhoneRecv::Kind::Message) break;
      auto frame = parse_server_frame(*r.text);
      EXPECT_TRUE(frame) << *r.text;
      if (!frame) continue;
      if (auto* e = std::get_if<server_frame::Event>(&frame->value)) out.push_back(e->event);
    }
    return out;
  }

  Json device_reply(Json changes = Json::object()) {
    Json reply = Json{{"device_code", "dev-1"},
                      {"user_code", "WDJB-MJHT"},
                      {"verification_uri", "https://x.test/device"},
                      {"expires_in", 900}};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (it.value().is_null()) {
        reply.erase(it.key());
      } else {
        reply[it.key()] = it.value();
      }
    }
    return reply;
  }

  testing::ConfigSandbox sandbox_;
  FakeOAuthServer server_;
  PhoneEventSender phones_ = new_phone_event_channel();
  PhoneEventReceiver phone_ = phones_.subscribe();
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::vector<long long> sleeps_;
  DeviceSignInEnv env_{phones_};
};

TEST_F(DeviceSignInTest, ApprovedOnThePhone) {
  server_.set_device_reply(200,
                           device_reply({{"verification_uri_complete", "https://x.test/device?c=WDJB"}}));
  server_.enqueue_device_poll(pending());
  server_.enqueue_device_poll(
      refusal(Json{{"error", "authorization_pending"}, {"error_description", "wait"}}));
  server_.set_token_reply(
      Json{{"access_token", "dev-access"}, {"refresh_token", "dev-refresh"}, {"expires_in", 3600}});

  const SignInOutcome outcome = run_grok_device_sign_in(env_);
  EXPECT_EQ(outcome, SignInOutcome::success("op@example.test"));
  EXPECT_EQ(sleeps_, (std::vector<long long>{5, 5, 5}));

  const auto events = phone_events();
  ASSERT_EQ(events.size(), 3u);
  const auto* challenge = events[0].get_if<re::DeviceAuthorization>();
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->provider, "grok");
  EXPECT_EQ(challenge->verification_uri, "https://x.test/device");
  EXPECT_EQ(challenge->verification_uri_complete, "https://x.test/device?c=WDJB");
  EXPECT_EQ(challenge->user_code, "WDJB-MJHT");
  EXPECT_EQ(challenge->expires_in, 900u);
  EXPECT_EQ(events[1], RemoteEvent(re::ProviderAuthStatus{"grok", true}));
  EXPECT_EQ(events[2],
            RemoteEvent(re::DeviceAuthorizationComplete{"grok", true, "Grok is connected on this desktop."}));

  const auto device = server_.requests_to("/oauth2/device/code");
  ASSERT_EQ(device.size(), 1u);
  EXPECT_EQ(device[0].body, std::string("client_id=") + testing::kFakeXaiClientId +
                                "&scope=openid+profile+email+offline_access+api%3Aaccess+grok-cli%3Aaccess");
  const auto polls = server_.requests_to("/oauth2/token");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].body, std::string("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"
                                       "&device_code=dev-1&client_id=") +
                               testing::kFakeXaiClientId);

  auto stored = load_grok_session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "dev-access");

  std::ifstream in(sandbox_.file("oauth-debug.log"));
  std::vector<std::string> messages;
  for (std::string line; std::getline(in, line);)
    messages.push_back(line.substr(line.find(" grok-oauth ") + 12));
  EXPECT_EQ(messages, (std::vector<std::string>{"requesting device authorization",
                                                "device authorization challenge announced",
                                                "device sign-in completed"}));
}

TEST_F(DeviceSignInTest, StartingIntervalComesFromTheReplyWithinBounds) {
  struct Row {
    Json interval;
    long long seconds;
  };
  for (const Row& r : {Row{nullptr, 5}, Row{0, 1}, Row{60, 15}, Row{7, 7}}) {
    sleeps_.clear();
    server_.set_device_reply(200,
                             device_reply({{"interval", r.interval.is_null() ? Json(nullptr) : r.interval}}));
    EXPECT_TRUE(run_grok_device_sign_in(env_).ok);
    EXPECT_EQ(sleeps_, std::vector<long long>{r.seconds}) << r.interval.dump();
    clear_grok_session_cache();
  }
}

TEST_F(DeviceSignInTest, SlowDownAddsFiveSecondsUpToThirty) {
  server_.set_device_reply(200, device_reply({{"interval", 15}}));
  for (int i = 0; i < 4; ++i) server_.enqueue_device_poll(refusal(Json{{"error", "slow_down"}}));
  EXPECT_TRUE(run_grok_device_sign_in(env_).ok);
  EXPECT_EQ(sleeps_, (std::vector<long long>{15, 20, 25, 30, 30}));
}

TEST_F(DeviceSignInTest, ZeroLifetimeAllowsExactlyOnePoll) {
  server_.set_device_reply(200, device_reply({{"expires_in", 0}}));
  server_.enqueue_device_poll(pending());
  server_.enqueue_device_poll(pending());
  const SignInOutcome outcome = run_grok_device_sign_in(env_);
  EXPECT_EQ(outcome, SignInOutcome::failure("Grok device sign-in expired before it was approved."));
  EXPECT_EQ(server_.token_requests("urn:ietf:params:oauth:grant-type:device_code"), 1u);
  const auto events = phone_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], RemoteEvent(re::ProviderAuthStatus{"grok", false}));
  EXPECT_EQ(events[2], RemoteEvent(re::DeviceAuthorizationComplete{
                           "grok", false, "Grok device sign-in expired before it was approved."}));
  EXPECT_FALSE(load_grok_session());
}

TEST_F(DeviceSignInTest, HugeLifetimeIsBoundedWithoutOverflow) {
  server_.set_device_reply(200, device_reply({{"expires_in", std::numeric_limits<std::uint64_t>::max()}}));
  server_.enqueue_device_poll(pending());
  EXPECT_TRUE(run_grok_device_sign_in(env_).ok);
  const auto events = phone_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].get_if<re::DeviceAuthorization>()->expires_in,
            std::numeric_limits<std::uint64_t>::max());

  // The bound: a day later the code counts as expired (one poll, then the
  // expiry), where an unbounded deadline would poll on and succeed.
  clear_grok_session_cache();
  env_.sleeper = [this](std::chrono::milliseconds d) { now_ += d + std::chrono::hours(25); };
  server_.enqueue_device_poll(pending());
  EXPECT_EQ(run_grok_device_sign_in(env_),
            SignInOutcome::failure("Grok device sign-in expired before it was approved."));
  EXPECT_EQ(server_.token_requests("urn:ietf:params:oauth:grant-type:device_code"), 3u);
}

TEST_F(DeviceSignInTest, PollRefusalsDecideTheMessage) {
  struct Row {
    ScriptedResponse poll;
    std::string message;
  };
  const std::vector<Row> rows = {
      {refusal(Json{{"error", "access_denied"}, {"error_description", "The user said no"}}),
       "Grok device sign-in was declined."},
      {refusal(Json{{"error", "expired_token"}}), "Grok device sign-in expired before it was approved."},
      {ScriptedResponse::text(502, "<html>bad gateway</html>"), "Grok device sign-in failed."},
      {refusal(Json{{"error", "unsupported_grant_type"}}), "unsupported_grant_type"},
      {refusal(Json{{"error", "invalid_grant"}, {"error_description", "Device code is invalid"}}),
       "Device code is invalid"},
      {ScriptedResponse::text(200, "{not json", "application/json"), "Could not read xAI's sign-in token: "},
  };
  for (const auto& r : rows) {
    server_.enqueue_device_poll(pending());
    server_.enqueue_device_poll(r.poll);
    const SignInOutcome outcome = run_grok_device_sign_in(env_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text.rfind(r.message, 0), 0u) << outcome.text;
    const auto events = phone_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], RemoteEvent(re::DeviceAuthorizationComplete{"grok", false, outcome.text}));
  }
}

TEST_F(DeviceSignInTest, StartFailures) {
  struct Row {
    int status;
    std::string body;
    std::string message;
    bool announced;
  };
  const std::vector<Row> rows = {
      {400, R"({"error":"invalid_client"})", "invalid_client", false},
      {400, R"({"error":"invalid_client","error_description":"Unknown client"})", "Unknown client", false},
      {500, "oops", "xAI rejected the device sign-in request.", false},
      {200, device_reply({{"user_code", nullptr}}).dump(),
       "Could not read xAI's device sign-in response: missing field `user_code`", false},
      {200, device_reply({{"expires_in", -5}}).dump(),
       "Could not read xAI's device sign-in response: ", false},
      {200, device_reply({{"user_code", ""}}).dump(), "xAI returned an incomplete device sign-in challenge.",
       false},
  };
  for (const auto& r : rows) {
    server_.http().route("POST", "/oauth2/device/code",
                         ScriptedResponse::text(r.status, r.body, "application/json"));
    const SignInOutcome outcome = run_grok_device_sign_in(env_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text.rfind(r.message, 0), 0u) << outcome.text;
    const auto events = phone_events();
    // Only the end events: the phone never learned a code.
    ASSERT_EQ(events.size(), 2u) << r.body;
    EXPECT_TRUE(events[0].is<re::ProviderAuthStatus>());
    EXPECT_EQ(events[1], RemoteEvent(re::DeviceAuthorizationComplete{"grok", false, outcome.text}));
  }
  EXPECT_EQ(server_.token_requests("urn:ietf:params:oauth:grant-type:device_code"), 0u);
}

TEST_F(DeviceSignInTest, UnreachableServer) {
  OAuthSettings s = oauth_settings();
  s.xai_auth_base_url = "http://127.0.0.1:1";
  set_oauth_settings(s);
  const SignInOutcome outcome = run_grok_device_sign_in(env_);
  EXPECT_EQ(outcome.text.rfind("Could not start device sign-in: error sending request", 0), 0u)
      << outcome.text;
}

TEST_F(DeviceSignInTest, AFailureLeavesAnEarlierSignInAndReportsIt) {
  // The phones are told whether the sign-in left behind has expired, so a
  // lapsed one is still offered again there.
  for (const bool expired : {false, true}) {
    GrokSession earlier;
    earlier.access_token = expired ? "earlier-expired" : "earlier";
    earlier.expires_at_ms = expired ? now_unix_ms() - 60'000 : now_unix_ms() + 3'600'000;
    clear_grok_session_cache();
    ASSERT_TRUE(save_grok_session(earlier));
    server_.enqueue_device_poll(refusal(Json{{"error", "access_denied"}}));
    EXPECT_FALSE(run_grok_device_sign_in(env_).ok);
    EXPECT_EQ(load_grok_session()->access_token, earlier.access_token);
    const auto events = phone_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], RemoteEvent(re::ProviderAuthStatus{"grok", true, expired})) << expired;
  }
}

TEST_F(DeviceSignInTest, OutcomeIsDeliveredWithARepaint) {
  struct Waker final : mossvane::Waker {
    void request_repaint(std::source_location = {}) override { ++n; }
    void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
    int n = 0;
  };
  auto waker = std::make_shared<Waker>();
  auto channel = make_channel<SignInOutcome>();
  grok_device_sign_in(SignInReply{channel.sender, waker}, env_);
  auto got = channel.receiver.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_TRUE(got.value->ok);
  EXPECT_EQ(waker->n, 1);
}

TEST_F(DeviceSignInTest, StopRequestEndsTheAttempt) {
  std::stop_source stop;
  env_.stop = stop.get_token();
  server_.enqueue_device_poll(pending());
  env_.sleeper = [&](std::chrono::milliseconds) { stop.request_stop(); };
  EXPECT_EQ(run_grok_device_sign_in(env_), SignInOutcome::failure("Grok device sign-in was cancelled."));
}

}  // namespace
}  // namespace mossvane
