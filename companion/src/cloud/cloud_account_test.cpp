/*
 * Drives the cloud account and relay jobs end to end against a fake cloud service on the loopback,
 * and feeds the reply readers with hand-written bodies. Jobs start through `run_job`, which passes
 * in the one-shot result and gives back what the job put there, so a test reads as a plain
 * sequence of calls. Secrets and the state file go to a sandbox, and the tests look at both after
 * a job as well as at its result. Authenticated jobs depend on a finished sign-in, which
 * `CloudWorld::sign_in` performs first. The list of received requests shows what was sent, and an
 * empty one shows that a job stopped before using the network.
 */
#include "cloud/cloud_account.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cloud/cloud_relay.hpp"
#include "config_sandbox.hpp"
#include "fake_cloud.hpp"
#include "job_result.hpp"
#include "loopback_http_server.hpp"
#include "secrets/secrets.hpp"

namespace mossvane::companion {
namespace {

using testing::ConfigSandbox;
using testing::FakeCloud;
using testing::FakeCloudReply;
using testing::run_job;

// Holds one isolated setup per test. The sandbox is declared first, so it is built before the fake
// cloud and destroyed after it; the endpoint takes its address and its trusted authority from that
// cloud, which must therefore exist before the constructor body runs.
struct CloudWorld {
  ConfigSandbox sandbox;
  FakeCloud cloud;
  CloudEndpoint endpoint;
  CloudWorld() {
    endpoint.base = cloud.localhost_origin();
    endpoint.ca_pem = cloud.ca_pem();
  }

  // Brings the world to the signed-in state that authenticated jobs need. A failed ASSERT here
  // leaves this helper alone, so the calling test still runs on and then fails at its own checks.
  void sign_in() {
    auto started = run_job<Result<DeviceAuthorization>>(
        [&](auto out) { start_cloud_device_sign_in(endpoint, "desk", out); });
    ASSERT_TRUE(started) << started.error().text();
    // Approval comes before the first poll, so a single poll completes the sign-in; in the other
    // order the poll would give Pending and the assertion below would fail.
    cloud.approve_sign_ins();
    auto polled = run_job<DevicePollOutcome>(
        [&](auto out) { poll_cloud_device_sign_in(endpoint, started->device_code, out); });
    ASSERT_TRUE(std::holds_alternative<poll_outcome::SignedIn>(polled));
  }
};

TEST(CloudAccountTest, SignsInThroughADeviceCodeAndKeepsTheTokenAndAPrivateStateFile) {
  CloudWorld world;
  int repaints = 0;
  auto started = run_job<Result<DeviceAuthorization>>(
      [&](auto out) { start_cloud_device_sign_in(world.endpoint, "my desk", out); }, &repaints);
  ASSERT_TRUE(started) << started.error().text();
  // The job's one result asks for exactly one repaint.
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(started->user_code, "WXYZ-2345");
  auto start_request = world.cloud.requests_to("/v1/auth/device/start").at(0);
  EXPECT_EQ(start_request.body, R"({"device_name":"my desk"})");

  // The same device code is polled before and after the approval: a Pending outcome does not use
  // the code up.
  auto pending = run_job<DevicePollOutcome>(
      [&](auto out) { poll_cloud_device_sign_in(world.endpoint, started->device_code, out); });
  EXPECT_TRUE(std::holds_alternative<poll_outcome::Pending>(pending));
  world.cloud.approve_sign_ins();
  auto done = run_job<DevicePollOutcome>(
      [&](auto out) { poll_cloud_device_sign_in(world.endpoint, started->device_code, out); });
  ASSERT_TRUE(std::holds_alternative<poll_outcome::SignedIn>(done));
  EXPECT_EQ(std::get<poll_outcome::SignedIn>(done).state.account.email, "ada@example.com");
  // The stored secret must be the very token the service issued, since later requests present it
  // as their bearer.
  EXPECT_EQ(read_secret("cloud:refresh"), world.cloud.refresh_token());

  const auto path = world.sandbox.file("cloud-account.json");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: 0600 is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Compares the whole text, so a change of indentation, key order or a final line feed fails here
  // even though the file would still load.
  EXPECT_EQ(text,
            "{\n  \"account\": {\n    \"id\": \"acct_1\",\n    \"email\": \"ada@example.com\",\n    "
            "\"name\": \"Ada\"\n  }\n}");
  EXPECT_EQ(load_cloud_account_state(), (CloudState{{"acct_1", "ada@example.com", "Ada"}}));
}

TEST(CloudAccountTest, PollRepliesDecideTheOutcome) {
  ConfigSandbox sandbox;
  // Each case pairs a body with its outcome. A pending status wins even when a token and an
  // account are present; without a status, a missing token makes the session incomplete, while a
  // token with a null account has an error text of its own. The last body has neither status nor
  // name and still signs in.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"status":"authorization_pending","refresh_token":"t","account":{"id":"a","email":"e"}})",
       "pending"},
      {R"({})", "Cloud sign-in returned an incomplete session."},
      {R"({"status":"slow_down"})", "slow down"},
      {R"({"refresh_token":"t","account":null})", "Cloud sign-in returned no account."},
      {R"({"refresh_token":"t","account":{"id":"a","email":"e"}})", "signed in"},
  };
  for (const auto& [body, expected] : cases) {
    auto outcome = decide_device_poll(body);
    const auto* pending = std::get_if<poll_outcome::Pending>(&outcome);
    std::string seen = pending != nullptr ? (pending->slow_down ? "slow down" : "pending")
                       : std::holds_alternative<poll_outcome::SignedIn>(outcome)
                           ? "signed in"
                           : std::get<poll_outcome::Failed>(outcome).error;
    EXPECT_EQ(seen, expected) << body;
  }
  // The completed sign-in of the last case was stored by `decide_device_poll` itself, with the
  // missing name kept as an empty string.
  EXPECT_EQ(load_cloud_account_state()->account.name, "");
}

TEST(CloudAccountTest, ASlowDownKeepsTheSignInPollingFiveSecondsSlower) {
  CloudWorld world;
  auto started = run_job<Result<DeviceAuthorization>>(
      [&](auto out) { start_cloud_device_sign_in(world.endpoint, "desk", out); });
  ASSERT_TRUE(started) << started.error().text();
  std::chrono::seconds delay = first_device_poll_delay(started->interval);
  // The expected value is computed from the service's interval, so the test holds whatever
  // interval the fake cloud sends.
  EXPECT_EQ(delay, std::chrono::seconds(std::max<std::uint64_t>(started->interval, 2)));

  // The scripted reply answers the next poll in place of the fake's own logic; the poll after the
  // approval below gets a normal answer again.
  world.cloud.script("/v1/auth/device/poll", FakeCloudReply{200, R"({"status":"slow_down"})"});
  auto slowed = run_job<DevicePollOutcome>(
      [&](auto out) { poll_cloud_device_sign_in(world.endpoint, started->device_code, out); });
  ASSERT_TRUE(std::holds_alternative<poll_outcome::Pending>(slowed));
  const auto& pending = std::get<poll_outcome::Pending>(slowed);
  EXPECT_TRUE(pending.slow_down);
  const auto before = delay;
  delay = next_device_poll_delay(delay, pending);
  // Starting from a delay of 2 s, for instance, one slow-down gives 7 s.
  EXPECT_EQ(delay, before + std::chrono::seconds(5));
  // A plain Pending keeps the longer delay: the pace does not fall back after a slow-down.
  EXPECT_EQ(next_device_poll_delay(delay, poll_outcome::Pending{}), delay);

  // The sign-in goes on: the next poll completes it.
  world.cloud.approve_sign_ins();
  auto done = run_job<DevicePollOutcome>(
      [&](auto out) { poll_cloud_device_sign_in(world.endpoint, started->device_code, out); });
  EXPECT_TRUE(std::holds_alternative<poll_outcome::SignedIn>(done));
  // An interval of 0 is raised to the 2 s minimum, which keeps a client from polling without
  // pause, while 9 is used as given.
  EXPECT_EQ(first_device_poll_delay(0), std::chrono::seconds(2));
  EXPECT_EQ(first_device_poll_delay(9), std::chrono::seconds(9));
}

// A string "message" is used as it stands. An empty body, a message that is a number and a body
// that is not JSON all fall back to the status code and its reason, and 599, which has no standard
// reason, gets a placeholder.
TEST(CloudAccountTest, ErrorTextsOfUnsuccessfulReplies) {
  EXPECT_EQ(cloud_error_from_response(401, R"({"message":"Session expired."})"), "Session expired.");
  EXPECT_EQ(cloud_error_from_response(401, ""), "Cloud request failed (401 Unauthorized).");
  EXPECT_EQ(cloud_error_from_response(502, R"({"message":7})"), "Cloud request failed (502 Bad Gateway).");
  EXPECT_EQ(cloud_error_from_response(599, "not json"), "Cloud request failed (599 <unknown status code>).");
}

TEST(CloudAccountTest, DeviceListsAreReadStrictly) {
  // Holds a device's required keys without the braces, so that each case below can append one more
  // key to an otherwise valid record.
  const std::string device = R"("id":"phone:1","kind":"phone","label":"","createdAt":1,"expiresAt":2)";
  auto plain = read_cloud_devices(R"({"devices":[{)" + device + "}]}");
  ASSERT_TRUE(plain) << plain.error().text();
  // The two optional keys are absent here: the last-seen time stays empty, not 0, and `current`
  // reads as false.
  EXPECT_EQ(plain->at(0).last_seen_at, std::nullopt);
  EXPECT_FALSE(plain->at(0).current);
  // This record lacks `expiresAt`. The two after it repeat `id` and give `current` as a string,
  // and each such flaw fails the whole list instead of dropping one device.
  EXPECT_FALSE(
      read_cloud_devices(R"({"devices":[{"id":"phone:1","kind":"phone","label":"","createdAt":1}]})"));
  EXPECT_FALSE(read_cloud_devices(R"({"devices":[{)" + device + R"(,"id":"phone:2"}]})"));
  EXPECT_FALSE(read_cloud_devices(R"({"devices":[{)" + device + R"(,"current":"yes"}]})"));
  auto bad = read_cloud_devices(R"({"devices":{}})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("error decoding response body: ")) << bad.error().text();
}

TEST(CloudAccountTest, ListsAndRevokesDevicesAndRefreshesTheAccount) {
  CloudWorld world;
  world.sign_in();
  auto devices = run_job<Result<std::vector<CloudDevice>>>(
      [&](auto out) { run_cloud_devices_job(world.endpoint, out); });
  ASSERT_TRUE(devices) << devices.error().text();
  ASSERT_EQ(devices->size(), 1u);
  // The one listed device is this very sign-in.
  EXPECT_TRUE(devices->at(0).current);
  EXPECT_EQ(world.cloud.requests_to("/v1/account/devices").at(0).authorization,
            "Bearer " + world.cloud.refresh_token());

  auto refreshed =
      run_job<Result<CloudState>>([&](auto out) { run_cloud_session_refresh_job(world.endpoint, out); });
  ASSERT_TRUE(refreshed) << refreshed.error().text();

  const std::string id = devices->at(0).id;
  // The id "phone:" has nothing after its colon, yet it passes the local check and is sent; the
  // error text is the service's answer, as the request path below confirms.
  auto missing = run_job<DeviceRevokeOutcome>(
      [&](auto out) { run_cloud_device_revoke_job(world.endpoint, "phone:", out); });
  EXPECT_EQ(missing.outcome.error().text(), "No such device.");
  EXPECT_EQ(world.cloud.requests().back().path, "/v1/account/devices/phone:");
  auto revoked =
      run_job<DeviceRevokeOutcome>([&](auto out) { run_cloud_device_revoke_job(world.endpoint, id, out); });
  EXPECT_TRUE(revoked.outcome);
  EXPECT_EQ(revoked.device_id, id);
  EXPECT_TRUE(world.cloud.device_ids().empty());
}

// No sign-in has taken place, so the expected text also proves the order of checks: the id is
// judged before the token is looked up, or the error would ask for a sign-in. The ids try a
// capital letter, path, query and fragment separators, a percent escape, a line feed and a missing
// kind.
TEST(CloudAccountTest, RefusesDeviceIdsThatCouldLeaveTheirPathBeforeAnythingElse) {
  CloudWorld world;
  for (const std::string id :
       {"Phone:1", "phone:a/b", "desktop:1?x", "phone:1#f", "phone:%2F", "phone:\n1", "x"}) {
    auto outcome =
        run_job<DeviceRevokeOutcome>([&](auto out) { run_cloud_device_revoke_job(world.endpoint, id, out); });
    EXPECT_EQ(outcome.outcome.error().text(), "Choose a valid Cloud account device.") << id;
    // The outcome carries the id even on failure, so a caller can tell which device it concerns.
    EXPECT_EQ(outcome.device_id, id);
  }
  EXPECT_TRUE(world.cloud.requests().empty());
}

TEST(CloudAccountTest, AuthenticatedJobsNeedASignInAndABuildAddress) {
  CloudWorld world;
  auto devices = run_job<Result<std::vector<CloudDevice>>>(
      [&](auto out) { run_cloud_devices_job(world.endpoint, out); });
  EXPECT_EQ(devices.error().text(), "Sign in to Mossvane Cloud first.");
  auto ticket =
      run_job<Result<RelaySession>>([&](auto out) { run_cloud_relay_ticket_job(world.endpoint, out); });
  EXPECT_EQ(ticket.error().text(), "Sign in to Mossvane Cloud first.");
  EXPECT_TRUE(world.cloud.requests().empty());

  CloudEndpoint none;
  // Ties the test to the build: a default endpoint and the build's own endpoint must have the same
  // base, which is empty in a default one.
  EXPECT_EQ(none.base, build_cloud_endpoint().base);
  auto started =
      run_job<Result<DeviceAuthorization>>([&](auto out) { start_cloud_device_sign_in(none, "desk", out); });
  EXPECT_EQ(started.error().text(), "This build has no Mossvane Cloud address.");
}

TEST(CloudAccountTest, SignOutForgetsLocallyWhateverTheServiceSays) {
  {
    // The inner scope ends this world before the next one begins, so the two sandboxes do not
    // overlap. Here a state file exists without a token: there is nothing to revoke, so no request
    // goes out, yet the file is removed and the sign-out succeeds.
    CloudWorld world;
    ASSERT_TRUE(save_cloud_account_state(CloudState{{"a", "e", ""}}));
    auto outcome = run_job<Status>([&](auto out) { run_cloud_sign_out_job(world.endpoint, out); });
    EXPECT_TRUE(outcome);
    EXPECT_TRUE(world.cloud.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(world.sandbox.file("cloud-account.json")));
  }
  CloudWorld world;
  world.sign_in();
  world.cloud.script("/v1/session/revoke", FakeCloudReply{500, ""});
  auto outcome = run_job<Status>([&](auto out) { run_cloud_sign_out_job(world.endpoint, out); });
  // The service's failure is reported although the local sign-out is complete, so an error from
  // this job does not mean that the user is still signed in.
  EXPECT_EQ(outcome.error().text(), "Cloud request failed (500 Internal Server Error).");
  EXPECT_EQ(read_secret("cloud:refresh"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(world.sandbox.file("cloud-account.json")));
}

// Keeps every secret it is given: removing one fails.
class KeepingCredentialStore : public CredentialStore {
 public:
  // Keeps a reference, so the wrapped store must outlive this one.
  explicit KeepingCredentialStore(CredentialStore& inner) : inner_(inner) {}
  std::optional<std::string> get(const std::string& service, const std::string& account) override {
    return inner_.get(service, account);
  }
  Status set(const std::string& service, const std::string& account, const std::string& value) override {
    return inner_.set(service, account, value);
  }
  Status remove(const std::string&, const std::string&) override {
    return fail_text("the credential store refused to remove it");
  }

 private:
  CredentialStore& inner_;
};

TEST(CloudAccountTest, SignOutReportsARefreshTokenThatCouldNotBeRemoved) {
  CloudWorld world;
  world.sign_in();
  // Installed after the sign-in, over the sandbox's store, which already holds the token that
  // removal will now fail to delete.
  set_credential_store(std::make_shared<KeepingCredentialStore>(world.sandbox.store()));
  auto outcome = run_job<Status>([&](auto out) { run_cloud_sign_out_job(world.endpoint, out); });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), kCloudTokenNotRemoved);
  // The refusal stops neither the revocation request nor the removal of the state file.
  EXPECT_EQ(world.cloud.requests_to("/v1/session/revoke").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(world.sandbox.file("cloud-account.json")));
}

TEST(CloudAccountTest, AReplyLongerThanFourMebibytesIsAnError) {
  CloudWorld world;
  world.sign_in();
  // 4 << 20 is 4194304, the number in the error text; the cases sit exactly on the limit and one
  // byte above it.
  const std::size_t limit = std::size_t{4} << 20;
  const struct {
    std::size_t size;
    bool ok;
  } cases[] = {{limit, true}, {limit + 1, false}};
  for (const auto& c : cases) {
    // A body of spaces is not JSON, so success at the limit also shows that revoking does not
    // parse the body of a 2xx reply.
    world.cloud.script("/v1/account/devices/phone:1", FakeCloudReply{200, std::string(c.size, ' ')});
    auto revoked = run_job<DeviceRevokeOutcome>(
        [&](auto out) { run_cloud_device_revoke_job(world.endpoint, "phone:1", out); });
    EXPECT_EQ(static_cast<bool>(revoked.outcome), c.ok) << c.size;
    if (!c.ok) {
      EXPECT_TRUE(revoked.outcome.error().is(std::errc::file_too_large)) << revoked.outcome.error().text();
      EXPECT_NE(revoked.outcome.error().text().find("longer than 4194304 bytes"), std::string::npos);
    }
  }
}

TEST(CloudAccountTest, AReplyWithoutAHeadInTimeFailsAsTimedOut) {
  ConfigSandbox sandbox;
  testing::LoopbackHttpServer server(testing::LoopbackHttpServer::Options{true});
  server.enqueue(testing::ScriptedResponse::hang_before_head());
  CloudEndpoint endpoint;
  endpoint.base = server.base_url();
  endpoint.ca_pem = server.ca_pem();
  // Replaces the 15-second default to keep the test short.
  endpoint.head_limit = std::chrono::milliseconds(100);
  auto started =
      run_job<Result<DeviceAuthorization>>([&](auto out) { start_cloud_device_sign_in(endpoint, "d", out); });
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().is(std::errc::timed_out)) << started.error().text();
}

TEST(CloudAccountTest, ABodyThatStallsAfterTheHeadFailsAsTimedOut) {
  ConfigSandbox sandbox;
  testing::LoopbackHttpServer server(testing::LoopbackHttpServer::Options{true});
  testing::ScriptedResponse stalled = testing::ScriptedResponse::json(200, Json::object());
  // Sends the head and one byte of the body, then stalls: the head limit is met and the chunked
  // body stays unfinished.
  stalled.chunks = {{std::chrono::milliseconds(0), "{"}};
  stalled.framing = testing::BodyFraming::kChunked;
  stalled.end = testing::ScriptedEnd::kHang;
  server.enqueue(stalled);
  CloudEndpoint endpoint;
  endpoint.base = server.base_url();
  endpoint.ca_pem = server.ca_pem();
  // Only the body's own limit can end this request.
  endpoint.head_limit = std::chrono::minutes(10);
  endpoint.body_limit = std::chrono::milliseconds(100);
  auto started =
      run_job<Result<DeviceAuthorization>>([&](auto out) { start_cloud_device_sign_in(endpoint, "d", out); });
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().is(std::errc::timed_out)) << started.error().text();
}

TEST(CloudRelayTest, PairingSessionsAndTicketsAreChecked) {
  const std::string origin = R"("relay_origin":"https://relay.example")";
  struct Case {
    std::string body;
    bool for_pairing;
    std::string expected;  // the phone link, or the error text
  };
  // In the first case port 443 equals the origin's implied port, and "1%202" is decoded to "1 2"
  // and written back as "1+2" before the label is added. Port 444 is another origin, and a link
  // with its own host keeps it. The ticket cases try lifetimes of 301, 0 and 300 seconds, an empty
  // ticket, an unwanted phone link and a plain http origin.
  const Case cases[] = {
      {"{" + origin +
           R"(,"desktop_ticket":"","phone_url":"https://relay.example:443/p?a=1%202","expires_in":300})",
       true, "https://relay.example:443/p?a=1+2&host=Desk+Top"},
      {"{" + origin + R"(,"phone_url":"https://relay.example:444/p","expires_in":5})", true,
       "Cloud relay returned an invalid pairing session."},
      {"{" + origin + R"(,"phone_url":"https://relay.example/p?host=mine","expires_in":5})", true,
       "https://relay.example/p?host=mine"},
      {"{" + origin + R"(,"desktop_ticket":"t","expires_in":301})", false,
       "Cloud relay returned an invalid pairing session."},
      {"{" + origin + R"(,"desktop_ticket":"t","expires_in":0})", false,
       "Cloud relay returned an invalid pairing session."},
      {"{" + origin + R"(,"desktop_ticket":"","expires_in":5})", false,
       "Cloud relay returned an invalid pairing session."},
      {"{" + origin + R"(,"desktop_ticket":"t","phone_url":"https://relay.example/p","expires_in":5})", false,
       "Cloud relay returned an invalid pairing session."},
      {R"({"relay_origin":"http://relay.example","desktop_ticket":"t","expires_in":5})", false,
       "Cloud relay returned an invalid pairing session."},
      {R"({"relay_origin":"not a url","desktop_ticket":"t","expires_in":5})", false,
       "Cloud relay returned an invalid origin."},
      {"{" + origin + R"(,"desktop_ticket":"t","expires_in":300})", false, ""},
  };
  for (const auto& c : cases) {
    auto session = check_relay_session(c.body, c.for_pairing, "Desk Top");
    // An accepted ticket session has no phone link, hence the empty expected text of the last
    // case.
    EXPECT_EQ(session ? session->phone_url : session.error().text(), c.expected) << c.body;
  }
  EXPECT_FALSE(check_relay_session("{" + origin + "}", false, ""));
}

TEST(CloudRelayTest, MintsASessionAndATicketThatTheManagedRelayAccepts) {
  CloudWorld world;
  world.sign_in();
  auto session = run_job<Result<RelaySession>>(
      [&](auto out) { run_cloud_relay_session_job(world.endpoint, "Desk", out); });
  ASSERT_TRUE(session) << session.error().text();
  // The "&" shows that the link already had a query, to which the label was appended.
  EXPECT_TRUE(session->phone_url.ends_with("&host=Desk")) << session->phone_url;
  auto ticket =
      run_job<Result<RelaySession>>([&](auto out) { run_cloud_relay_ticket_job(world.endpoint, out); });
  ASSERT_TRUE(ticket) << ticket.error().text();
  EXPECT_TRUE(ticket->desktop_ticket.starts_with("MVRT-"));
  EXPECT_EQ(ticket->relay_origin, world.cloud.localhost_origin());
}

}  // namespace
}  // namespace mossvane::companion
