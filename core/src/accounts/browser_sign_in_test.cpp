/*
 * Drives the Grok and ChatGPT browser sign-ins from start to finish against a fake OAuth server.
 * The server's browser() callback takes the place of the desktop opener, so each run goes through
 * authorize, loopback redirect and token exchange without an operator. A test scripts the server
 * or the settings first, runs one sign-in, then checks the outcome along with what the server
 * recorded, what was stored and what the debug log holds. The settings and the Grok session cache
 * live outside the fixture, so they have to be prepared before the run that reads them.
 */
#include "accounts/browser_sign_in.hpp"

#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "accounts/auth.hpp"
#include "accounts/oauth.hpp"
#include "accounts/oauth_settings.hpp"
#include "base/base64.hpp"
#include "config_sandbox.hpp"
#include "counting_waker.hpp"
#include "fake_oauth_server.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in mossvane itself. Inside
// the unnamed namespace below it would not be found, and a failed comparison would not print the
// outcome's text.
inline void PrintTo(const SignInOutcome& o, std::ostream* os) {
  *os << (o.ok ? "success: " : "failure: ") << o.text;
}

namespace {

using namespace std::chrono_literals;
using testing::CountingWaker;
using testing::FakeOAuthServer;
using testing::ScriptedResponse;

// Returns the log one message per line with the timestamp cut off, so tests can compare exact
// text. A missing file gives an empty vector, because getline fails at once.
std::vector<std::string> log_messages(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find(" grok-oauth ");
    // The tag with its two spaces is 12 characters long, so at + 12 is where the message starts. A
    // line without the tag is kept whole and shows up in the comparison instead of vanishing.
    out.push_back(at == std::string::npos ? line : line.substr(at + 12));
  }
  return out;
}

// env_ points at runtime_ and uses the opener taken from server_, so it is declared last and
// destroyed first. sandbox_ comes first and therefore outlives everything that may still touch its
// files.
class BrowserSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is not part of the fixture and outlives a test. Clearing it here and in TearDown
    // keeps one test's session from being seen by the next.
    clear_grok_session_cache();
    env_.open_url = server_.browser();
    env_.runtime = &runtime_;
    // Bounds how long a broken redirect can hang the test. A normal run finishes as soon as the
    // fake browser calls back.
    env_.wait.deadline = 20s;
  }
  void TearDown() override { clear_grok_session_cache(); }

  testing::ConfigSandbox sandbox_;
  FakeOAuthServer server_;
  AgentRuntime runtime_;
  BrowserSignInEnv env_;
};

TEST_F(BrowserSignInTest, GrokSignInCompletesAndStoresTheSession) {
  server_.set_token_reply(
      Json{{"access_token", "xai-access"}, {"refresh_token", "xai-refresh"}, {"expires_in", 3600}});
  server_.set_userinfo(200, Json{{"sub", "s-1"}, {"email", "op@example.test"}, {"name", "Op"}});

  // The label is the e-mail although userinfo also supplies a name, which pins the order of
  // preference.
  const SignInOutcome outcome = run_grok_browser_sign_in(env_);
  EXPECT_EQ(outcome, SignInOutcome::success("op@example.test"));
  const auto pages = server_.browser_pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("<h1>Signed in.</h1>"), std::string::npos);

  // The authorize request carried the parameters in order, and the token
  // endpoint's S256 check passed (it answers 400 otherwise).
  const auto authorize = server_.requests_to("/oauth2/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  const auto q = testing::parse_form(authorize[0].query);
  ASSERT_EQ(q.size(), 7u);
  const std::vector<std::string> keys = {"client_id", "response_type",  "redirect_uri",         "scope",
                                         "state",     "code_challenge", "code_challenge_method"};
  // Compares position by position, so a reordered parameter fails as well as a missing one. The
  // size check above keeps q[i] in range.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(q[i].first, keys[i]);
  EXPECT_EQ(q[0].second, testing::kFakeXaiClientId);
  EXPECT_EQ(q[3].second, kXaiScope);
  // rfind with position 0 is a prefix test. The port is left out of the comparison, and the last 9
  // characters are the length of "/callback".
  EXPECT_EQ(q[2].second.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_EQ(q[2].second.substr(q[2].second.size() - 9), "/callback");
  const auto token = server_.requests_to("/oauth2/token");
  ASSERT_EQ(token.size(), 1u);
  const auto f = token[0].form();
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  // The token request has to repeat the redirect URI of the authorize request exactly, as the
  // authorization-code grant demands.
  EXPECT_EQ(f[2].second, q[2].second);
  EXPECT_EQ(f[4].first, "code_verifier");
  // Hashes the verifier that was sent and compares it with the challenge the server saw earlier,
  // which ties both requests to the same PKCE pair.
  EXPECT_EQ(pkce_challenge(f[4].second), server_.last_challenge());

  auto stored = load_grok_session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "xai-access");
  EXPECT_EQ(stored->refresh_token, "xai-refresh");
  EXPECT_EQ(stored->email, "op@example.test");
  EXPECT_EQ(stored->oidc_sub, "s-1");

  // The full list is compared, so an extra or reordered message fails too. Each word is shorter
  // than the 24 characters at which mask_tokens would replace it.
  EXPECT_EQ(log_messages(sandbox_.file("oauth-debug.log")),
            (std::vector<std::string>{"started browser sign-in using registered loopback callback",
                                      "opened browser and waiting for callback",
                                      "callback received authorization code", "token exchange succeeded",
                                      "sign-in completed and session is ready to save"}));
  // Nothing secret reached the log.
  std::ifstream in(sandbox_.file("oauth-debug.log"));
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // These strings are also under 24 characters, so mask_tokens would let them through. The check
  // passes only if the sign-in leaves them out of its messages.
  for (const char* secret : {"xai-access", "xai-refresh", "code-1"})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

// With discovery on, both endpoints come from the discovery document. The zero count on the
// default token path shows that the exchange did not fall back to it.
TEST_F(BrowserSignInTest, GrokSignInUsesDiscoveredEndpoints) {
  server_.set_discovery(true);
  EXPECT_TRUE(run_grok_browser_sign_in(env_).ok);
  EXPECT_EQ(server_.requests_to("/disco/authorize").size(), 1u);
  EXPECT_EQ(server_.requests_to("/disco/token").size(), 1u);
  EXPECT_EQ(server_.requests_to("/oauth2/token").size(), 0u);
}

TEST_F(BrowserSignInTest, GrokLabelFallsBackAndUserinfoFailureIsHarmless) {
  server_.set_userinfo(500, Json::object());
  EXPECT_EQ(run_grok_browser_sign_in(env_), SignInOutcome::success("signed in"));
  // The second run starts without the session the first one cached, so its label can come only
  // from the new userinfo reply. That reply has just a given name, which is enough for a label.
  clear_grok_session_cache();
  server_.set_userinfo(200, Json{{"given_name", "Ada"}});
  EXPECT_EQ(run_grok_browser_sign_in(env_), SignInOutcome::success("Ada"));
}

TEST_F(BrowserSignInTest, GrokRefusalsAreFailuresWithAFailurePage) {
  struct Row {
    FakeOAuthServer::AuthorizeMode mode;
    std::string message;
  };
  // Both rows must stop before the token exchange, hence the zero count after the loop. The server
  // keeps the pages of earlier rows, so each pass looks at the last one.
  for (const Row& r : {Row{FakeOAuthServer::AuthorizeMode::kDeny, "OAuth error: access_denied"},
                       Row{FakeOAuthServer::AuthorizeMode::kWrongState, "state parameter mismatch"}}) {
    server_.set_authorize_mode(r.mode);
    const SignInOutcome outcome = run_grok_browser_sign_in(env_);
    EXPECT_EQ(outcome, SignInOutcome::failure(r.message));
    const auto pages = server_.browser_pages();
    EXPECT_EQ(pages.back().find("Signed in"), std::string::npos) << pages.back();
    EXPECT_NE(pages.back().find("Sign-in failed."), std::string::npos);
  }
  EXPECT_FALSE(load_grok_session());
  EXPECT_EQ(server_.token_requests("authorization_code"), 0u);
}

TEST_F(BrowserSignInTest, GrokTokenRefusalNamesOnlyTheStatus) {
  // The exact comparisons of outcome and log line below would fail if any of this 500-character
  // body were carried along.
  server_.fail_token_requests(400, std::string(500, 'x'));
  EXPECT_EQ(run_grok_browser_sign_in(env_), SignInOutcome::failure("Token exchange failed: HTTP 400"));
  const auto log = log_messages(sandbox_.file("oauth-debug.log"));
  EXPECT_EQ(log.back(), "token exchange failed with HTTP 400");
  EXPECT_FALSE(load_grok_session());
}

TEST_F(BrowserSignInTest, GrokBusyPortFailsBeforeOpeningTheBrowser) {
  // Port 0 lets the system pick a free port. holder must stay alive through the sign-in, since it
  // is what keeps that port taken.
  auto holder = LoopbackListener::bind(0);
  ASSERT_TRUE(holder);
  OAuthSettings s = oauth_settings();
  s.xai_callback_port = holder->port();
  set_oauth_settings(s);

  const SignInOutcome outcome = run_grok_browser_sign_in(env_);
  EXPECT_FALSE(outcome.ok);
  // Only the start and the closing advice are compared; the reason between them may differ from
  // system to system.
  EXPECT_EQ(outcome.text.rfind(
                fmt::format("Could not reserve Grok's sign-in callback port {}: ", holder->port()), 0),
            0u)
      << outcome.text;
  EXPECT_NE(outcome.text.find(". Close any running Grok Build sign-in, then retry."), std::string::npos);
  EXPECT_EQ(server_.browser_opens(), 0u);
  EXPECT_EQ(log_messages(sandbox_.file("oauth-debug.log")),
            std::vector<std::string>{"could not reserve registered callback port"});
}

TEST_F(BrowserSignInTest, BrowserThatCannotOpenEndsTheAttempt) {
  env_.open_url = [](const std::string&) -> Status { return fail_text("no display"); };
  EXPECT_EQ(run_grok_browser_sign_in(env_), SignInOutcome::failure("Could not open browser: no display"));
  EXPECT_EQ(log_messages(sandbox_.file("oauth-debug.log")).back(), "could not open browser");
  // The log was checked before this run, so its last line there belongs to the Grok attempt.
  EXPECT_EQ(run_codex_browser_sign_in(env_), SignInOutcome::failure("Could not open browser: no display"));
}

TEST_F(BrowserSignInTest, NoCallbackBeforeTheDeadline) {
  env_.open_url = [](const std::string&) { return ok(); };  // a browser that never comes back
  // Replaces the fixture's 20 seconds. The opener reports success, so the wait itself has to end
  // the attempt.
  env_.wait.deadline = 100ms;
  EXPECT_EQ(run_grok_browser_sign_in(env_),
            SignInOutcome::failure("Sign-in timed out waiting for the browser."));
}

// An empty client id must be refused before the browser opens, which the zero count confirms for
// both providers.
TEST_F(BrowserSignInTest, MissingClientIdRefusesToStart) {
  OAuthSettings s = oauth_settings();
  s.xai_client_id.clear();
  s.chatgpt_client_id.clear();
  set_oauth_settings(s);
  EXPECT_FALSE(run_grok_browser_sign_in(env_).ok);
  EXPECT_FALSE(run_codex_browser_sign_in(env_).ok);
  EXPECT_EQ(server_.browser_opens(), 0u);
}

TEST_F(BrowserSignInTest, CodexSignInStoresTheSessionWithItsLabel) {
  // An id token whose payload nests the ChatGPT claims.
  const std::string payload =
      R"({"https://api.example/auth":{"chatgpt_account_id":"acct-1","chatgpt_plan_type":"pro"}})";
  // The claims travel base64url-encoded in the middle of three dot-separated segments. They hold a
  // plan but no e-mail, so the label becomes "pro".
  const std::string id_token = "hdr." + base64url_encode(payload) + ".sig";
  server_.set_token_reply(
      Json{{"access_token", "cg-access"}, {"refresh_token", "cg-r"}, {"id_token", id_token}});

  EXPECT_EQ(run_codex_browser_sign_in(env_), SignInOutcome::success("pro"));
  const auto pages = server_.browser_pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("<h1>Signed in to ChatGPT.</h1>"), std::string::npos);

  const auto authorize = server_.requests_to("/oauth/authorize");
  ASSERT_EQ(authorize.size(), 1u);
  const auto q = testing::parse_form(authorize[0].query);
  ASSERT_EQ(q.size(), 9u);
  const std::vector<std::string> keys = {"response_type",
                                         "client_id",
                                         "redirect_uri",
                                         "scope",
                                         "code_challenge",
                                         "code_challenge_method",
                                         "id_token_add_organizations",
                                         "state",
                                         "originator"};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(q[i].first, keys[i]);
  // The ChatGPT redirect names localhost, while the Grok one uses 127.0.0.1.
  EXPECT_EQ(q[2].second.rfind("http://localhost:", 0), 0u);
  EXPECT_NE(q[2].second.find("/auth/callback"), std::string::npos);
  EXPECT_EQ(q[8].second, "codex_cli_rs");

  auto stored = load_codex_session();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "cg-access");
  EXPECT_EQ(stored->account_id, "acct-1");
  EXPECT_FALSE(std::filesystem::exists(sandbox_.file("oauth-debug.log")));  // ChatGPT writes no log
}

TEST_F(BrowserSignInTest, CodexLabelFallbackAndTokenRefusalText) {
  EXPECT_EQ(run_codex_browser_sign_in(env_), SignInOutcome::success("ChatGPT"));
  // The body has 250 characters and the message keeps the first 200: all 150 a's and 50 of the
  // b's. Mixing two letters shows that the cut is made at the end.
  const std::string body = std::string(150, 'a') + std::string(100, 'b');
  server_.fail_token_requests(400, body);
  EXPECT_EQ(run_codex_browser_sign_in(env_),
            SignInOutcome::failure("Token exchange failed: HTTP 400 " + body.substr(0, 200)));
}

TEST_F(BrowserSignInTest, CodexBusyPortMessage) {
  auto holder = LoopbackListener::bind(0);
  ASSERT_TRUE(holder);
  OAuthSettings s = oauth_settings();
  s.chatgpt_callback_port = holder->port();
  set_oauth_settings(s);
  const SignInOutcome outcome = run_codex_browser_sign_in(env_);
  EXPECT_EQ(outcome.text.rfind(fmt::format("Could not bind localhost:{} for sign-in (", holder->port()), 0),
            0u)
      << outcome.text;
  EXPECT_NE(outcome.text.find("). Is Codex/another sign-in already running?"), std::string::npos);
}

TEST_F(BrowserSignInTest, StartedSignInDeliversOnceAndRepaints) {
  auto waker = std::make_shared<CountingWaker>();
  auto channel = make_channel<SignInOutcome>();
  auto& receiver = channel.receiver;
  // Only the task holds a sender.
  ASSERT_TRUE(
      start_grok_browser_sign_in(runtime_, SignInReply{std::move(channel.sender), waker}, server_.browser()));
  // Blocks until the task has delivered. The second recv below reports closed only once the task's
  // sender is gone, and the repaint count is read after that because the repaint follows the
  // outcome.
  auto got = receiver.recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(*got.value, SignInOutcome::success("op@example.test"));
  EXPECT_TRUE(receiver.recv().closed());  // exactly one outcome
  EXPECT_EQ(waker->repaints.load(), 1);
}

}  // namespace
}  // namespace mossvane
