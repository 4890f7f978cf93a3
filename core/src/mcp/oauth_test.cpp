// Sign-in against the SDK's OAuth example, the refresh of a rejected token
// against a scripted token endpoint, the device flow and discovery.
#include "mcp/oauth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "mcp/jobs.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_secrets.hpp"
#include "mcp/oauth_sign_in.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedResponse;

// The same tool call runs before and after the sign-in, so the 401 at the start proves that the
// later greeting depends on the stored token and not on an open server.
TEST(McpOAuthSdk, SignsInWithTheBrowserFlowAndCallsWithTheStoredToken) {
  ASSERT_TRUE(fs::exists(testing::sdk_server_example_js("simpleStreamableHttp.js")))
      << "run scripts/install-deps";
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  testing::SdkOAuthServer peer;
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(save_mcp_config(dir.path(), {peer.config("demo")}));

  const McpOutcome before = call_mcp_tool(dir.path(), "mcp__demo__greet", Json{{"name", "Ada"}}, nullptr);
  EXPECT_FALSE(before.ok);
  // `rfind(prefix, 0)` can only match at position 0, so this is a starts-with check. The rest of
  // the text comes from the peer and is left open.
  EXPECT_EQ(before.text.rfind("MCP HTTP 401: ", 0), 0u) << before;

  testing::FollowingBrowser browser;
  const McpOutcome signed_in = mcp_sign_in_job(dir.path(), "demo", nullptr, browser.opener());
  ASSERT_TRUE(signed_in.ok) << signed_in;
  EXPECT_EQ(signed_in.text.rfind("Signed in to demo. ", 0), 0u) << signed_in;
  // Exactly one page may be opened, and the assertion also guards the `[0]` that follows.
  ASSERT_EQ(browser.opened().size(), 1u);
  const std::string& authorize = browser.opened()[0];
  EXPECT_NE(authorize.find("code_challenge_method=S256"), std::string::npos) << authorize;
  EXPECT_NE(authorize.find("resource=http%3A%2F%2Flocalhost%3A"), std::string::npos) << authorize;

  const auto stored = load_mcp_config(dir.path()).value().at(0);
  // The config file holds only a reference to the secret named after the server. The token itself
  // is found through `read_mcp_secret`.
  EXPECT_EQ(stored.headers.at("Authorization"), "Bearer ${secret:demo}");
  EXPECT_FALSE(stored.tools.empty());
  // Trust is asked for the config as reloaded from disk, with the header and tools the sign-in
  // added, so the sign-in must leave that final form trusted.
  EXPECT_TRUE(mcp_server_is_trusted(dir.path(), stored));
  EXPECT_TRUE(read_mcp_secret("demo").has_value());

  const McpOutcome greeted = call_mcp_tool(dir.path(), "mcp__demo__greet", Json{{"name", "Ada"}}, nullptr);
  EXPECT_EQ(greeted, McpOutcome::success("Hello, Ada!"));
  // Locals are destroyed only after this line, so the clients shut down while the peer and the
  // sandbox still exist.
  shutdown_mcp_clients();
}

// A server that takes one bearer token at a time and a token endpoint that
// rotates refresh tokens and refuses a spent one.
class RefreshTest : public ::testing::Test {
 protected:
  // Starts each test with a stored token, `A0-expired`, that the server rejects, and a refresh
  // token, `R0`, that the token endpoint accepts. An unchanged fixture therefore gives one 401,
  // then a refresh to `A1` and `R1`.
  void SetUp() override {
    mcp_.route("POST", "/mcp", [this](const testing::RecordedRequest& request) {
      // Handlers and test bodies share the token state, so each takes `mutex_` before touching it.
      std::lock_guard lock(mutex_);
      if (request.header("Authorization") != "Bearer " + valid_access_) {
        return ScriptedResponse::text(401, "invalid_token: the access token expired");
      }
      const Json body = parse_json(request.body).value();
      // A JSON-RPC message without an `id` is a notification and gets no reply body. Requests
      // other than `tools/call`, such as `initialize`, get an empty result object below.
      if (!body.contains("id")) return ScriptedResponse::text(202, "");
      Json result = Json::object();
      if (body["method"] == "tools/call") {
        result["content"] = Json::array({Json{{"type", "text"}, {"text", tool_text_}}});
      }
      return ScriptedResponse::json(200, Json{{"jsonrpc", "2.0"}, {"id", body["id"]}, {"result", result}});
    });
    tokens_.route("POST", "/token", [this](const testing::RecordedRequest& request) {
      std::this_thread::sleep_for(200ms);  // both rejected calls are waiting by now
      // Taken only after the sleep: holding it earlier would block the `/mcp` handler, and the
      // second call could not get its 401 in the meantime.
      std::lock_guard lock(mutex_);
      const auto form = request.form();
      std::string refresh;
      for (const auto& [k, v] : form) {
        if (k == "refresh_token") refresh = v;
      }
      // With `generation_` at 0 only `R0` is accepted. That moves it to 1, so a second use of `R0`
      // is compared with `R1` and refused.
      if (refresh != "R" + std::to_string(generation_)) {
        return ScriptedResponse::json(400, Json{{"error", "invalid_grant"}});
      }
      ++generation_;
      valid_access_ = "A" + std::to_string(generation_);
      // The new access token is sent in the `token` field, and the tests expect the client to
      // store it from there.
      return ScriptedResponse::json(200, Json{{"access_token", ""},
                                              {"token", valid_access_},
                                              {"refresh_token", "R" + std::to_string(generation_)}});
    });
    server_.name = "remote";
    server_.transport = McpTransport::Http;
    server_.url = mcp_.url("/mcp");
    server_.headers = {{"Authorization", "Bearer ${secret:remote}"}};
    ASSERT_TRUE(save_mcp_config(dir_.path(), {server_}));
    ASSERT_TRUE(trust_mcp_server(dir_.path(), server_));
    // Differs from the `A0` the server accepts, which is what makes the first call fail.
    ASSERT_TRUE(store_secret("remote", "A0-expired"));
    // The bundle has no client secret, names the second loopback server as token endpoint and
    // gives the MCP url as the resource.
    ASSERT_TRUE(save_mcp_oauth_bundle("remote", McpOAuthBundle{"R0", "client-1", std::nullopt,
                                                               tokens_.url("/token"), server_.url.value()}));
  }
  // googletest calls this before it destroys the fixture, so both loopback servers are still
  // running when the clients close.
  void TearDown() override { shutdown_mcp_clients(); }

  // The tool name joins the server `remote` and its tool `work`. The scripted server answers any
  // tool name with `tool_text_`.
  McpOutcome call() { return call_mcp_tool(dir_.path(), "mcp__remote__work", Json::object(), nullptr); }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  testing::LoopbackHttpServer mcp_;
  testing::LoopbackHttpServer tokens_;
  // Guards `valid_access_`, `generation_` and `tool_text_`. A test that changes them after SetUp
  // must hold it.
  std::mutex mutex_;
  std::string valid_access_ = "A0";
  int generation_ = 0;
  std::string tool_text_ = "done";
  McpServerConfig server_;
};

// Both threads send `A0-expired` and are rejected. One refresh turns `R0` into `A1` and `R1`, and
// the other call has to use that result, because its own refresh with `R0` would end in
// `invalid_grant`.
TEST_F(RefreshTest, TwoRejectedCallsRefreshOnceAndBothSucceed) {
  McpOutcome a, b;
  std::thread first([&] { a = call(); });
  std::thread second([&] { b = call(); });
  first.join();
  second.join();
  EXPECT_EQ(a, McpOutcome::success("done"));
  EXPECT_EQ(b, McpOutcome::success("done"));
  ASSERT_EQ(tokens_.requests_to("/token").size(), 1u);
  // The form has no client secret field, since the bundle holds none.
  const auto form = tokens_.requests_to("/token")[0].form();
  EXPECT_EQ(form, (FormFields{{"grant_type", "refresh_token"},
                              {"refresh_token", "R0"},
                              {"client_id", "client-1"},
                              {"resource", server_.url.value()}}));
  EXPECT_EQ(read_mcp_secret("remote"), "A1");
  // The rotated token must replace `R0`, which the endpoint no longer accepts.
  EXPECT_EQ(load_mcp_oauth_bundle("remote")->refresh_token, "R1");
}

TEST_F(RefreshTest, ASuccessMentioning401IsASuccessAndFailuresSayWhy) {
  {
    std::lock_guard lock(mutex_);
    // Makes the stored token valid, so the only 401 in this call is inside the tool's own text.
    valid_access_ = "A0-expired";
    tool_text_ = "HTTP 401 appeared in the log";
  }
  EXPECT_EQ(call(), McpOutcome::success("HTTP 401 appeared in the log"));
  EXPECT_TRUE(tokens_.requests_to("/token").empty());
  EXPECT_TRUE(load_mcp_oauth_bundle("remote").has_value());

  // A spent refresh token: the first call's text and the endpoint's code.
  {
    std::lock_guard lock(mutex_);
    valid_access_ = "nothing";
    // Now only `R5` would be accepted, while the bundle still holds `R0`, so the refresh itself is
    // refused.
    generation_ = 5;
  }
  const McpOutcome refused = call();
  EXPECT_EQ(refused,
            McpOutcome::failure("MCP HTTP 401: invalid_token: the access token expired (refresh failed: "
                                "invalid_grant)"));
  // A device-authorization endpoint is never refreshed; its bundle goes.
  ASSERT_TRUE(save_mcp_oauth_bundle(
      "remote", McpOAuthBundle{"R0", "c", std::nullopt, tokens_.url("/DEVICE_AUTHORIZATION/token"), ""}));
  // The path is in capitals, so the device check has to ignore case. No refresh is tried, and the
  // 401 text comes back without an added reason.
  EXPECT_EQ(call(), McpOutcome::failure("MCP HTTP 401: invalid_token: the access token expired"));
  EXPECT_FALSE(load_mcp_oauth_bundle("remote").has_value());
}

// The bundle is unusable for a refresh but cannot be deleted either. The call must report both
// facts, leave the bundle readable and send nothing to the token endpoint.
TEST_F(RefreshTest, ADeviceBundleTheStoreKeepsIsSaid) {
  ASSERT_TRUE(save_mcp_oauth_bundle(
      "remote", McpOAuthBundle{"R0", "c", std::nullopt, tokens_.url("/device-auth/token"), ""}));
  sandbox_.store().set_refuse_removes(true);
  EXPECT_EQ(call(), McpOutcome::failure("MCP HTTP 401: invalid_token: the access token expired (its stored "
                                        "sign-in could not be removed: the credential store still holds it: "
                                        "credential store refused the removal)"));
  EXPECT_TRUE(load_mcp_oauth_bundle("remote").has_value());
  EXPECT_TRUE(tokens_.requests_to("/token").empty());
}

TEST(McpOAuthDevice, PollsUntilTheTokenArrives) {
  testing::ConfigSandbox sandbox;
  testing::LoopbackHttpServer server;
  // Counted in the server's handler and read by the test body, hence atomic.
  std::atomic<int> polls{0};
  // The issuer has spaces around it and a slash at its end. Sign-in still has to reach
  // `/device-auth/authorize`, so the spaces must be trimmed and the slash not doubled.
  server.route("GET", "/.well-known/oauth-protected-resource",
               ScriptedResponse::json(
                   200, Json{{"authorization_servers", {" " + server.url("/device-auth/") + " "}}}));
  server.route(
      "POST", "/device-auth/authorize",
      ScriptedResponse::json(
          200, Json{{"device_code", "dc-1"}, {"verification_uri", server.url("/approve")}, {"interval", 0}}));
  server.route("POST", "/device-auth/token", [&](const testing::RecordedRequest& request) {
    // The poll body is JSON with the device code alone, not a form.
    EXPECT_EQ(parse_json(request.body).value(), (Json{{"device_code", "dc-1"}}));
    // Polls 1 and 2 get a 400 with `authorization_pending`, which must not end the sign-in. Poll 3
    // gets the token.
    if (++polls < 3) return ScriptedResponse::json(400, Json{{"error", "authorization_pending"}});
    return ScriptedResponse::json(200, Json{{"token", "device-token"}, {"refresh_token", "ignored"}});
  });
  std::vector<std::string> opened;
  McpSignInTimings timings;
  // Small values keep the waits between the three polls short.
  timings.device_interval_unit = 20ms;
  timings.poll_step = 5ms;
  auto result = mcp_oauth_sign_in(
      server.url("/mcp"), nullptr,
      [&](const std::string& url) -> Status {
        opened.push_back(url);
        return ok();
      },
      timings);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(result->device_flow);
  EXPECT_EQ(result->access_token, "device-token");
  EXPECT_EQ(result->token_endpoint, server.url("/device-auth/token"));
  // The endpoint did send a refresh token, but a device sign-in must not hand it on.
  EXPECT_EQ(result->refresh_token, std::nullopt);
  EXPECT_EQ(opened, std::vector<std::string>{server.url("/approve")});
  EXPECT_EQ(polls.load(), 3);
}

// A device sign-in keeps no refresh bundle: an earlier one the store will
// not delete must not be reported as this sign-in's stored refresh token.
TEST(McpOAuthDevice, ConnectSaysWhenTheEarlierBundleStays) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  testing::LoopbackHttpServer server;
  server.route("GET", "/.well-known/oauth-protected-resource",
               ScriptedResponse::json(200, Json{{"authorization_servers", {server.url("/device-auth/")}}}));
  server.route(
      "POST", "/device-auth/authorize",
      ScriptedResponse::json(
          200, Json{{"device_code", "dc-1"}, {"verification_uri", server.url("/approve")}, {"interval", 0}}));
  server.route("POST", "/device-auth/token", ScriptedResponse::json(200, Json{{"token", "device-token"}}));
  server.route("POST", "/mcp", [](const testing::RecordedRequest& request) {
    const Json body = parse_json(request.body).value();
    if (!body.contains("id")) return ScriptedResponse::text(202, "");
    Json result = Json::object();
    // The sign-in job lists the tools once it has a token. The empty array is where `0 tools` in
    // the expected text comes from.
    if (body["method"] == "tools/list") result["tools"] = Json::array();
    return ScriptedResponse::json(200, Json{{"jsonrpc", "2.0"}, {"id", body["id"]}, {"result", result}});
  });
  McpServerConfig config;
  config.name = "remote";
  config.transport = McpTransport::Http;
  config.url = server.url("/mcp");
  ASSERT_TRUE(save_mcp_config(dir.path(), {config}));
  const McpOAuthBundle earlier{"r0", "c", std::nullopt, "https://t.example/token", ""};
  ASSERT_TRUE(save_mcp_oauth_bundle("remote", earlier));
  // Set after the earlier bundle is saved. Only removals are refused, so the new access token can
  // still be written, as the end of the test checks.
  sandbox.store().set_refuse_removes(true);

  McpSignInTimings timings;
  timings.device_interval_unit = 20ms;
  timings.poll_step = 5ms;
  const McpOutcome outcome = mcp_sign_in_job(
      dir.path(), "remote", nullptr, [](const std::string&) { return ok(); }, timings);
  // The sign-in still counts as a success because the new token works; the leftover bundle is
  // added as a warning.
  EXPECT_EQ(outcome,
            McpOutcome::success("Signed in to remote. 0 tools WARNING: the earlier refresh token could "
                                "not be removed: the credential store still holds it: credential store "
                                "refused the removal."));
  EXPECT_EQ(read_mcp_secret("remote"), "device-token");
  EXPECT_EQ(load_mcp_oauth_bundle("remote"), earlier);
}

TEST(McpOAuthDiscovery, TriesThePathFormFirstAndRefusesPlainHttpElsewhere) {
  testing::LoopbackHttpServer server;
  // The path of the MCP url follows the well-known name, so `/tenant/mcp` is looked up at
  // `/.well-known/oauth-protected-resource/tenant/mcp`.
  server.route("GET", "/.well-known/oauth-protected-resource/tenant/mcp",
               ScriptedResponse::json(200, Json{{"authorization_servers", {"", server.url("/issuer/")}}}));
  // For an issuer with a path the well-known part is appended to it, here `/issuer` without its
  // closing slash.
  server.route("GET", "/issuer/.well-known/oauth-authorization-server",
               ScriptedResponse::json(200, Json{{"authorization_endpoint", server.url("/authorize")},
                                                {"token_endpoint", server.url("/token")},
                                                {"registration_endpoint", ""},
                                                {"scopes_supported", {"openid", " profile ", ""}}}));
  auto endpoints = discover_mcp_auth_endpoints(server.url("/tenant/mcp"));
  ASSERT_TRUE(endpoints) << endpoints.error().text();
  // The scopes are trimmed and joined with spaces, and `offline_access` is added although the
  // server did not list it.
  EXPECT_EQ(*endpoints, (McpAuthEndpoints{server.url("/authorize"), server.url("/token"),
                                          "openid profile offline_access", std::nullopt}));

  EXPECT_FALSE(is_allowed_oauth_url("http://auth.example.com/token"));
  EXPECT_TRUE(is_allowed_oauth_url("https://auth.example.com/token"));
  EXPECT_TRUE(is_allowed_oauth_url("http://localhost:8080/token"));
  // Spaces, path, query and fragment are dropped, and so is port 443, the default for https. The
  // next case keeps 8080.
  EXPECT_EQ(mcp_url_origin(" https://h.example:443/a?b#c ").value(), "https://h.example");
  EXPECT_EQ(mcp_url_origin("https://h.example:8080/a").value(), "https://h.example:8080");
  EXPECT_EQ(mcp_url_origin("").error().text().rfind("bad MCP url: ", 0), 0u);
}

TEST(McpOAuthBundleStore, RoundTripsAndJudgesTexts) {
  testing::ConfigSandbox sandbox;
  const McpOAuthBundle bundle{"r", "c", std::string(), "https://t.example/token", ""};
  // The name is trimmed before it becomes part of the key, so ` s ` is stored under `mcp:s:oauth`
  // and can be loaded as `s`.
  ASSERT_TRUE(save_mcp_oauth_bundle(" s ", bundle));
  // Compares the exact text, so renaming or reordering a field fails here before it breaks bundles
  // already stored.
  EXPECT_EQ(
      read_secret("mcp:s:oauth"),
      R"({"refresh_token":"r","client_id":"c","client_secret":"","token_endpoint":"https://t.example/token","resource":""})");
  EXPECT_EQ(load_mcp_oauth_bundle("s"), bundle);
  EXPECT_TRUE(delete_mcp_oauth_bundle("s"));
  EXPECT_FALSE(load_mcp_oauth_bundle("s"));
  EXPECT_TRUE(delete_mcp_oauth_bundle("s"));  // nothing to delete is no error
  // The mixed capitals show that the match ignores case.
  for (std::string_view text : {"HTTP 401", "Unauthorized", "Invalid_Token", "please re-authorize"})
    EXPECT_TRUE(looks_like_auth_rejection(text)) << text;
  EXPECT_FALSE(looks_like_auth_rejection(""));
  EXPECT_FALSE(is_refreshable_token_endpoint("https://x/Device-Auth/token"));
}

// A sign-in that leaves no bundle of its own deletes the earlier one; one
// the store keeps, or a new one it refuses, is an error, not a silent keep.
TEST(McpOAuthBundleStore, KeepingReportsABundleTheStoreWouldNotChange) {
  testing::ConfigSandbox sandbox;
  const McpOAuthBundle earlier{"r0", "c", std::nullopt, "https://t.example/token", ""};
  ASSERT_TRUE(save_mcp_oauth_bundle("s", earlier));
  // A device result: no refresh token, and `device_flow` true as the last value. Keeping it means
  // removing the earlier bundle.
  McpSignInResult device{"a",          "c", "https://t.example/device-auth/token", "", std::nullopt,
                         std::nullopt, true};
  sandbox.store().set_refuse_removes(true);
  const Status kept = keep_mcp_oauth_bundle("s", device);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().text(),
            "the earlier refresh token could not be removed: the credential store still holds it: credential "
            "store refused the removal");
  EXPECT_EQ(load_mcp_oauth_bundle("s"), earlier);

  sandbox.store().set_refuse_removes(false);
  // The same call works once removals are allowed, so only the store's refusal made it fail
  // before.
  ASSERT_TRUE(keep_mcp_oauth_bundle("s", device));
  EXPECT_FALSE(load_mcp_oauth_bundle("s"));

  McpSignInResult browser{"a", "c", "https://t.example/token", "", "r1", std::nullopt, false};
  ASSERT_TRUE(keep_mcp_oauth_bundle("s", browser));
  EXPECT_EQ(load_mcp_oauth_bundle("s")->refresh_token, "r1");

  // Neither the store nor a secrets file takes the next one.
  sandbox.store().set_refuse_writes(true);
  // With no config directory the fallback to a secrets file fails too, and its error is the one
  // reported.
  set_secrets_config_dir_source([] { return std::optional<fs::path>(); });
  browser.refresh_token = "r2";
  const Status refused = keep_mcp_oauth_bundle("s", browser);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the refresh token could not be stored: no config directory");
  // A refused write must leave the previous bundle whole.
  EXPECT_EQ(load_mcp_oauth_bundle("s")->refresh_token, "r1");
}

}  // namespace
}  // namespace mossvane
