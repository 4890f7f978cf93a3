#include "accounts/oauth.hpp"

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "accounts/oauth_settings.hpp"
#include "config_sandbox.hpp"
#include "counting_waker.hpp"
#include "fake_oauth_server.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::CountingWaker;
using testing::FakeOAuthServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

HttpClient client() { return HttpClient::create(oauth_http_options()).value(); }

TEST(DiscoveryDoc, ParsesOnlyWellFormedDocuments) {
  struct Row {
    std::string text;
    bool ok;
  };
  const std::vector<Row> rows = {
      {R"({"token_endpoint":"https://t","issuer":"x","jwks":{"k":1}})", true},
      {R"({})", true},
      {R"({"token_endpoint":null})", true},
      {R"({"token_endpoint":""})", true},
      {R"({"token_endpoint":"a","token_endpoint":"b"})", false},
      {R"({"token_endpoint":5})", false},
      {R"([])", false},
      {R"(not json)", false},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_discovery_doc(r.text).has_value(), r.ok) << r.text;
  auto doc = parse_discovery_doc(R"({"token_endpoint":"","userinfo_endpoint":null})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->token_endpoint, "");
  EXPECT_FALSE(doc->userinfo_endpoint);
}

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_grok_session_cache(); }
  void TearDown() override { clear_grok_session_cache(); }

  static GrokSession session(std::string token, std::uint64_t expires_at_ms) {
    GrokSession s;
    s.access_token = std::move(token);
    s.refresh_token = "refresh-0";
    s.expires_at_ms = expires_at_ms;
    s.obtained_at_ms = now_unix_ms();
    s.scope = "old scope";
    s.email = "op@example.test";
    s.name = "Op";
    s.user_id = "u1";
    s.oidc_sub = "sub1";
    return s;
  }

  testing::ConfigSandbox sandbox_;
  FakeOAuthServer server_;
};

TEST_F(OAuthTest, DiscoveryFillsWhatTheDocumentNamesAndFallsBackOtherwise) {
  const std::string b = server_.base_url();
  EXPECT_EQ(default_xai_endpoints(),
            (XaiOAuthEndpoints{b + "/oauth2/authorize", b + "/oauth2/device/code", b + "/oauth2/token",
                               b + "/oauth2/userinfo", b + "/oauth2/revoke"}));
  EXPECT_EQ(discover_xai_endpoints(client()), default_xai_endpoints());  // 404

  server_.set_discovery(true);
  EXPECT_EQ(discover_xai_endpoints(client()),
            (XaiOAuthEndpoints{b + "/disco/authorize", b + "/disco/device", b + "/disco/token",
                               b + "/disco/userinfo", b + "/disco/revoke"}));

  server_.http().route(
      "GET", "/.well-known/openid-configuration",
      ScriptedResponse::text(200, R"({"token_endpoint":"https://t.test/tok","revocation_endpoint":""})",
                             "application/json"));
  XaiOAuthEndpoints partial = default_xai_endpoints();
  partial.token = "https://t.test/tok";
  partial.revocation = "";  // present, even empty: used as given
  EXPECT_EQ(discover_xai_endpoints(client()), partial);

  server_.http().route("GET", "/.well-known/openid-configuration",
                       ScriptedResponse::text(200, R"({"token_endpoint":"a","token_endpoint":"b"})"));
  EXPECT_EQ(discover_xai_endpoints(client()), default_xai_endpoints());
}

TEST(IsTransientRefreshError, MatchesTheRetryableKinds) {
  struct Row {
    std::string text;
    bool transient;
  };
  const std::vector<Row> rows = {
      {"Refresh failed: HTTP 503", true},  {"Refresh failed: HTTP 500", true},
      {"Refresh failed: HTTP 429", true},  {"Refresh failed: HTTP 401", false},
      {"Refresh failed: HTTP 400", false}, {"error sending request for http://x/: connection failed", true},
      {"Operation TIMED OUT", true},       {"DNS error", true},
      {"Connection reset", true},          {"missing field `access_token`", false},
      {kNoRefreshToken.data(), false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_transient_refresh_error(r.text), r.transient) << r.text;
}

TEST_F(OAuthTest, RefreshSendsTheGrantAndKeepsTheProfile) {
  server_.set_token_reply(Json{{"access_token", "new-access"}, {"expires_in", 120}, {"id_token", "ignored"}});
  const GrokSession old = session("old-access", 1);
  const std::uint64_t before = now_unix_ms();
  auto next = refresh_grok_session(old);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->access_token, "new-access");
  EXPECT_EQ(next->refresh_token, "refresh-0");  // kept when the reply has none
  EXPECT_EQ(next->scope, "old scope");
  EXPECT_EQ(next->email, "op@example.test");
  EXPECT_EQ(next->oidc_sub, "sub1");
  EXPECT_GE(next->obtained_at_ms, before);
  EXPECT_EQ(next->expires_at_ms, next->obtained_at_ms + 120'000);

  const auto reqs = server_.requests_to("/oauth2/token");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, std::string("grant_type=refresh_token&refresh_token=refresh-0&client_id=") +
                              testing::kFakeXaiClientId);
  EXPECT_EQ(reqs[0].header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
  EXPECT_FALSE(reqs[0].header("Authorization"));
}

TEST_F(OAuthTest, RefreshRotatesTokensAndClampsHugeLifetimes) {
  server_.set_token_reply(Json{{"access_token", "a2"},
                               {"refresh_token", "r2"},
                               {"scope", "s2"},
                               {"expires_in", std::numeric_limits<std::uint64_t>::max()}});
  auto next = refresh_grok_session(session("a1", 1));
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->refresh_token, "r2");
  EXPECT_EQ(next->scope, "s2");
  EXPECT_EQ(next->expires_at_ms, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(token_expiry_ms(std::nullopt, 1000), 3'601'000u);
  EXPECT_EQ(token_expiry_ms(std::numeric_limits<std::uint64_t>::max() / 10, 5),
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(OAuthTest, RefreshFailuresAndTheOneRetry) {
  GrokSession no_refresh = session("a", 1);
  no_refresh.refresh_token = "";
  EXPECT_EQ(refresh_grok_session_with_retry(no_refresh).error().text(), kNoRefreshToken);
  EXPECT_EQ(server_.token_requests("refresh_token"), 0u);

  server_.fail_token_requests(401, R"({"error":"invalid_grant"})");
  auto rejected = refresh_grok_session_with_retry(session("a", 1));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().text(), "Refresh failed: HTTP 401");
  EXPECT_EQ(server_.token_requests("refresh_token"), 1u);  // final: no retry

  server_.fail_token_requests(503, "busy");
  auto busy = refresh_grok_session_with_retry(session("a", 1));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "Refresh failed: HTTP 503");
  EXPECT_EQ(server_.token_requests("refresh_token"), 3u);  // one more, and a retry

  server_.fail_token_requests(200, "not json");
  auto garbled = refresh_grok_session(session("a", 1));
  ASSERT_FALSE(garbled);
  EXPECT_FALSE(is_transient_refresh_error(garbled.error().text()));
}

TEST_F(OAuthTest, FreshAuthWithoutASignIn) {
  auto auth = fresh_grok_auth();
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().text(), kNotSignedInToGrok);
}

TEST_F(OAuthTest, FreshAuthLeavesAGoodTokenAlone) {
  ASSERT_TRUE(save_grok_session(session("good", now_unix_ms() + 3'600'000)));
  auto auth = fresh_grok_auth();
  ASSERT_TRUE(auth) << auth.error().text();
  EXPECT_EQ(auth->access_token, "good");
  EXPECT_EQ(server_.http().request_count(), 0u);
}

TEST_F(OAuthTest, ConcurrentCallersRefreshExactlyOnce) {
  ASSERT_TRUE(save_grok_session(session("stale", now_unix_ms() + 30'000)));
  server_.set_token_reply(Json{{"access_token", "fresh"}, {"refresh_token", "r9"}, {"expires_in", 3600}});
  server_.set_token_delay(200ms);  // both callers arrive while the first refresh runs
  std::vector<std::thread> callers;
  std::vector<std::string> tokens(4);
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&, i] {
      auto a = fresh_grok_auth();
      tokens[i] = a ? a->access_token : "error: " + a.error().text();
    });
  }
  for (auto& t : callers) t.join();
  for (const auto& t : tokens) EXPECT_EQ(t, "fresh");
  EXPECT_EQ(server_.token_requests("refresh_token"), 1u);
  auto stored = load_grok_session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "fresh");
  EXPECT_EQ(stored->refresh_token, "r9");
}

TEST_F(OAuthTest, FailedRefreshOfAnExpiredTokenAsksForSignIn) {
  ASSERT_TRUE(save_grok_session(session("expired", now_unix_ms() - 1)));
  server_.fail_token_requests(400, R"({"error":"invalid_grant"})");
  auto auth = fresh_grok_auth();
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error().text(), kGrokSessionExpired);
}

TEST_F(OAuthTest, FailedRefreshOfAStillValidTokenKeepsIt) {
  ASSERT_TRUE(save_grok_session(session("still-valid", now_unix_ms() + 30'000)));
  server_.fail_token_requests(400, R"({"error":"invalid_grant"})");
  auto auth = fresh_grok_auth();
  ASSERT_TRUE(auth) << auth.error().text();
  EXPECT_EQ(auth->access_token, "still-valid");
}

TEST_F(OAuthTest, NewerStoredSessionIsUsedWithoutRefreshing) {
  // This process cached an old session; another instance stored a newer one.
  const GrokSession old = session("ours", now_unix_ms() + 30'000);
  ASSERT_TRUE(save_grok_session(old));
  const GrokSession theirs = session("theirs", now_unix_ms() + 3'600'000);
  ASSERT_TRUE(write_secret("oauth:grok-session", serialize_grok_session(theirs)));
  cache_grok_session(old);

  auto auth = fresh_grok_auth();
  ASSERT_TRUE(auth) << auth.error().text();
  EXPECT_EQ(auth->access_token, "theirs");
  EXPECT_EQ(server_.token_requests("refresh_token"), 0u);
  EXPECT_EQ(cached_grok_session()->access_token, "theirs");
}

TEST_F(OAuthTest, SessionRotatedElsewhereDuringAFailedRefreshIsUsed) {
  ASSERT_TRUE(save_grok_session(session("ours", now_unix_ms() - 1)));
  // While we refresh, another instance rotates the tokens: ours is refused.
  const GrokSession theirs = session("rotated", now_unix_ms() + 3'600'000);
  server_.http().route("POST", "/oauth2/token", [&](const RecordedRequest&) {
    (void)write_secret("oauth:grok-session", serialize_grok_session(theirs));
    return ScriptedResponse::json(400, Json{{"error", "invalid_grant"}});
  });
  auto auth = fresh_grok_auth();
  ASSERT_TRUE(auth) << auth.error().text();
  EXPECT_EQ(auth->access_token, "rotated");
}

TEST_F(OAuthTest, UserinfoAndItsFailures) {
  server_.set_userinfo(200, Json{{"email", "e@x.test"}, {"sub", "s"}});
  const XaiOAuthEndpoints endpoints = default_xai_endpoints();
  EXPECT_EQ(fetch_grok_userinfo(client(), endpoints, "tok"), (Json{{"email", "e@x.test"}, {"sub", "s"}}));
  EXPECT_EQ(server_.requests_to("/oauth2/userinfo").back().header("Authorization").value_or(""),
            "Bearer tok");

  server_.set_userinfo(500, Json{{"email", "e"}});
  EXPECT_EQ(fetch_grok_userinfo(client(), endpoints, "tok"), Json::object());
  server_.set_userinfo(200, Json::array({1, 2}));
  EXPECT_EQ(fetch_grok_userinfo(client(), endpoints, "tok"), Json::object());
  XaiOAuthEndpoints nowhere = endpoints;
  nowhere.userinfo = "http://127.0.0.1:1/userinfo";
  EXPECT_EQ(fetch_grok_userinfo(client(), nowhere, "tok"), Json::object());
}

TEST_F(OAuthTest, RevocationPostsTheTokenAndRepaints) {
  CountingWaker waker;
  revoke_grok_token(session("to-revoke", 1), waker);
  const auto reqs = server_.requests_to("/oauth2/revoke");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, std::string("token=to-revoke&client_id=") + testing::kFakeXaiClientId);
  EXPECT_EQ(waker.repaints.load(), 1);

  OAuthSettings s = oauth_settings();
  s.xai_auth_base_url = "http://127.0.0.1:1";
  set_oauth_settings(s);
  revoke_grok_token(session("x", 1), waker);  // unreachable: nothing reported
  EXPECT_EQ(waker.repaints.load(), 2);
}

TEST(ReadOAuthErrorBody, ReadsTheTwoFields) {
  auto body = [](std::string text) {
    HttpResponse r;
    r.status = 400;
    r.body = std::move(text);
    return r;
  };
  auto full = read_oauth_error_body(body(R"({"error":"slow_down","error_description":"wait","x":1})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->error, "slow_down");
  EXPECT_EQ(full->error_description, "wait");
  auto empty = read_oauth_error_body(body("{}"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->error);
  EXPECT_FALSE(read_oauth_error_body(body("<html>")));
  EXPECT_FALSE(read_oauth_error_body(body(R"({"error":1})")));
  EXPECT_FALSE(read_oauth_error_body(body(R"({"error":"a","error":"b"})")));
}

TEST(OAuthDebugLog, TimeTextsUseTheNeededFractionDigits) {
  using namespace std::chrono;
  const system_clock::time_point t0{seconds(1'700'000'000)};
  EXPECT_EQ(rfc3339_utc_auto(t0), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(rfc3339_utc_auto(t0 + milliseconds(120)), "2023-11-14T22:13:20.120+00:00");
  EXPECT_EQ(rfc3339_utc_auto(t0 + microseconds(5)), "2023-11-14T22:13:20.000005+00:00");
  EXPECT_EQ(rfc3339_utc_auto(t0 + nanoseconds(7)), "2023-11-14T22:13:20.000000007+00:00");
  EXPECT_EQ(oauth_debug_line("token exchange succeeded", t0),
            "2023-11-14T22:13:20+00:00 grok-oauth token exchange succeeded");
}

TEST(OAuthDebugLog, TokensAreMaskedAndFixedMessagesKept) {
  for (const char* fixed :
       {"started browser sign-in using registered loopback callback", "token exchange failed with HTTP 400",
        "could not reserve registered callback port"}) {
    EXPECT_EQ(mask_tokens(fixed), fixed);
  }
  EXPECT_EQ(mask_tokens("got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-part_x and more"), "got *** and more");
  EXPECT_EQ(mask_tokens("refresh=0123456789abcdefghijKLMNOP"), "***");
}

TEST(OAuthDebugLog, AppendsPrivateLinesToTheConfigFolder) {
  testing::ConfigSandbox sandbox;
  oauth_debug_log("first");
  oauth_debug_log("second with secret-token-0123456789abcdefghij");
  std::ifstream in(sandbox.file("oauth-debug.log"));
  std::string a, b, c;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_FALSE(std::getline(in, c));
  EXPECT_NE(a.find("+00:00 grok-oauth first"), std::string::npos) << a;
  EXPECT_NE(b.find("grok-oauth second with ***"), std::string::npos) << b;
  struct stat st {};
  ASSERT_EQ(::stat(sandbox.file("oauth-debug.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace mossvane
