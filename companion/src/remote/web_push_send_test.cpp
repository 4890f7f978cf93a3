/*
 * Drives the sender end to end against local servers: a scripted loopback server for exact
 * requests and status codes, and a push testing service that hands back the messages it decrypted.
 * Each test opens its own store in a temporary folder, builds jobs from that store's key and sends
 * them on the test's own thread. Once the call returns the batch is over, so the server's log, the
 * live store and the file can be read without waiting. Saves are counted by watching the folder
 * from a chosen moment on.
 */
#include "remote/web_push_send.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "loopback_http_server.hpp"
#include "push_phone.hpp"
#include "temp_dir.hpp"
#include "web_push_peers.hpp"

namespace mossvane::companion {
namespace {

using testing::LoopbackHttpServer;
using testing::PushPhone;
using testing::ScriptedResponse;

// Counts the times "webpush.json" is put in place in a folder (each save
// renames a finished file over it).
class StoreWrites {
 public:
  // Non-blocking, so that count() can drain what is queued and return instead of waiting for a
  // next event. Renames made before the watch is added are not seen.
  explicit StoreWrites(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO), 0);
  }
  ~StoreWrites() { close(fd_); }
  StoreWrites(const StoreWrites&) = delete;
  StoreWrites& operator=(const StoreWrites&) = delete;

  // Adds what arrived since the last call to a running total, so a second call with no save in
  // between gives the same number.
  int count() {
    // The kernel writes whole event records into this buffer and their headers are read in place,
    // hence the alignment.
    alignas(inotify_event) char buffer[8192];
    // With nothing left to read, a non-blocking read gives -1, which ends the loop.
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // len counts the NUL padding after the name as well, so the name is compared as a C string
        // and not by len.
        if (event->len > 0 && std::string_view(event->name) == kWebPushFileName) ++count_;
        // Records vary in length: the next one starts after the fixed header and the padded name.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

// dir is declared first because the initialiser of state uses it; it is also destroyed last, after
// the fixture has let go of state. The loopback option is set because the test servers speak plain
// HTTP, which check_push_subscription accepts only with it.
struct PushSendFixture {
  testing::TempDir dir;
  std::shared_ptr<WebPushState> state =
      load_webpush_store(dir / std::string(kWebPushFileName), WebPushOptions{.allow_loopback_http = true});

  // The subscriptions need not be in the store: the sender takes its list from the job alone, so a
  // test can pass one that add_push_subscription would refuse.
  WebPushJob job(std::vector<PushSubscription> subs, std::string payload = "{\"title\":\"t\"}") const {
    WebPushJob job;
    job.vapid_private = state->snapshot().vapid_priv;
    job.subscriptions = std::move(subs);
    job.payload = std::move(payload);
    job.state = state;
    job.ttl = 600;
    return job;
  }
};

// Reads the claims without checking the signature. A token is three base64url parts joined by
// dots, and the claims are the middle one. A wrong prefix, bad base64url or bad JSON gives an
// empty Json.
Json token_claims(const std::string& authorization) {
  const std::string prefix = "vapid t=";
  if (!authorization.starts_with(prefix)) return Json();
  const auto first = authorization.find('.');
  const auto second = authorization.find('.', first + 1);
  // In "vapid t=aaa.bbb.ccc" the dots stand at 11 and 15, so this takes 15 - 11 - 1 = 3 characters
  // from 12 on, "bbb".
  auto bytes = base64url_decode(authorization.substr(first + 1, second - first - 1));
  if (!bytes) return Json();
  return parse_json(std::string(bytes->begin(), bytes->end())).value_or(Json());
}

// Keeps the store's order, so comparing with a list also checks that pruning does not reorder what
// stays.
std::vector<std::string> endpoints(const WebPushState& state) {
  std::vector<std::string> out;
  for (const auto& sub : state.snapshot().subs) out.push_back(sub.endpoint);
  return out;
}

TEST(WebPushSend, RequestCarriesTheMessageAndItsAuthorisation) {
  PushSendFixture f;
  LoopbackHttpServer server;
  server.route("POST", "/push/1", ScriptedResponse::text(201, ""));
  const PushPhone phone;
  // The path and query belong to the endpoint but must not show up in the token's audience, which
  // is the origin alone.
  WebPushJob job = f.job({phone.subscription(server.url("/push/1?x=1"))}, "hello phone");
  job.ttl = 86400;
  encrypt_and_send_web_push(job);

  const auto requests = server.requests_to("/push/1");
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.header("TTL"), "86400");
  EXPECT_EQ(request.header("Content-Encoding"), "aes128gcm");
  EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(request.header("Urgency"), "high");
  const std::string authorization = request.header("Authorization").value_or("");
  EXPECT_TRUE(authorization.ends_with(", k=" + f.state->vapid_public_key())) << authorization;
  const Json claims = token_claims(authorization);
  ASSERT_TRUE(claims.is_object()) << authorization;
  // The loopback port is not the scheme's default, so it stays in "aud".
  EXPECT_EQ(claims.value("aud", ""), "http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(claims.value("sub", ""), web_push_contact());
  // Encryption adds a fixed number of bytes whatever the text: 11 bytes of message become 11 + 103
  // = 114.
  EXPECT_EQ(request.body.size(), std::string("hello phone").size() + kWebPushBodyOverhead);
  EXPECT_EQ(phone.open(request.body), "hello phone");
}

// With key pair, salt and payload fixed, the body is fully determined and can be compared byte for
// byte with the worked example of RFC 8291. Of the token only the expiry is compared, as an ECDSA
// signature may differ from one signing to the next.
TEST(WebPushSend, InjectedKeyAndSaltGiveTheRfcExampleBody) {
  PushSendFixture f;
  LoopbackHttpServer server;
  server.route("POST", "/rfc", ScriptedResponse::text(201, ""));
  WebPushJob job =
      f.job({PushSubscription{
                server.url("/rfc"),
                "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4",
                "BTBZMqHH6r4Tts7J_aSIgg",
                {}}},
            "When I grow up, I want to be a watermelon");
  job.sources.ephemeral_key = [] {
    VapidKeyPair pair;
    const auto scalar = *base64url_decode("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw");
    const auto point = *base64url_decode(
        "BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8");
    std::copy(scalar.begin(), scalar.end(), pair.private_scalar.begin());
    std::copy(point.begin(), point.end(), pair.public_point.begin());
    return pair;
  };
  job.sources.salt = [] {
    PushSalt salt{};
    const auto bytes = *base64url_decode("DGv6ra1nlYgDCS1FRnbzlw");
    std::copy(bytes.begin(), bytes.end(), salt.begin());
    return salt;
  };
  // With the real clock the expiry could only be checked against a range.
  job.sources.now_unix = [] { return std::int64_t{1'700'000'000}; };
  encrypt_and_send_web_push(job);
  const auto requests = server.requests_to("/rfc");
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(base64url_encode(request.body),
            "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_"
            "c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6P"
            "Bru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");
  EXPECT_EQ(token_claims(request.header("Authorization").value_or("")).value("exp", std::int64_t{0}),
            1'700'000'000 + 43'200);
}

// One batch meets eight different answers, so it also shows that a refusal does not stop the
// messages after it. Two endpoints go, and both removals together must cost one save.
TEST(WebPushSend, OnlyGoneEndpointsArePruned) {
  struct Row {
    int status;
    bool pruned;
  };
  const std::vector<Row> rows = {{201, false}, {401, false}, {403, false}, {404, true},
                                 {410, true},  {413, false}, {429, false}, {500, false}};
  PushSendFixture f;
  LoopbackHttpServer server;
  const PushPhone phone;
  std::vector<PushSubscription> subs;
  for (const Row& row : rows) {
    const std::string path = "/status/" + std::to_string(row.status);
    server.route("POST", path, ScriptedResponse::text(row.status, "refused"));
    subs.push_back(phone.subscription(server.url(path)));
    // Added to the store as well as sent, because pruning works on the store and not on the job's
    // list.
    ASSERT_TRUE(f.state->add_push_subscription(subs.back()));
  }
  // Created after the adds, each of which saves the file, so that only the write of the send is
  // counted.
  StoreWrites writes(f.dir.path());
  encrypt_and_send_web_push(f.job(subs));
  EXPECT_EQ(server.request_count(), rows.size());
  std::vector<std::string> kept;
  for (const Row& row : rows) {
    if (!row.pruned) kept.push_back(server.url("/status/" + std::to_string(row.status)));
  }
  EXPECT_EQ(endpoints(*f.state), kept);
  EXPECT_EQ(writes.count(), 1);
  // Reads the file into a second state to show that the pruning reached the disk. Loading saves
  // too, so it has to come after the count. Stored endpoints are not checked on loading, so these
  // plain HTTP ones come back without the loopback option.
  EXPECT_EQ(endpoints(*load_webpush_store(f.dir / std::string(kWebPushFileName))), kept);
}

// Each row changes one thing in a good job and counts what then reaches /ok. The first row changes
// nothing, which shows that the zeros of the others come from their change. No row is answered
// with 404 or 410, so the stored subscription has to survive them all.
TEST(WebPushSend, EdgeCases) {
  PushSendFixture f;
  LoopbackHttpServer server;
  server.route("POST", "/ok", ScriptedResponse::text(201, ""));
  server.route("POST", "/moved", ScriptedResponse::redirect(307, "/ok"));
  const PushPhone phone;
  const PushSubscription good = phone.subscription(server.url("/ok"));
  auto with_key = [&](std::string p256dh) {
    PushSubscription sub = good;
    sub.p256dh = std::move(p256dh);
    return sub;
  };
  const auto point =
      std::vector<std::uint8_t>(phone.keys.public_point.begin(), phone.keys.public_point.end());
  // The smallest number too large for a private scalar, which must lie between 1 and the group
  // order less one. With the zero row, both ends of the range are tried.
  const std::string order = "_____wAAAAD__________7zm-q2nF56E87nKwvxjJVE";
  struct Row {
    const char* what;
    std::function<void(WebPushJob&)> change;
    std::size_t requests_to_ok;
  };
  const std::vector<Row> rows = {
      {"a good subscription", [](WebPushJob&) {}, 1},
      {"a 64-byte phone key",
       [&](WebPushJob& job) {
         job.subscriptions = {with_key(base64url_encode(std::span<const std::uint8_t>(point.data(), 64)))};
       },
       0},
      {"a 66-byte phone key",
       [&](WebPushJob& job) {
         auto longer = point;
         longer.push_back(1);
         job.subscriptions = {with_key(base64url_encode(std::span<const std::uint8_t>(longer)))};
       },
       0},
      {"a phone key off the curve",
       [&](WebPushJob& job) {
         auto moved = point;
         // Flipping the lowest bit of Y keeps the length and the first byte, so the size check in
         // build_request passes and the point itself has to be refused.
         moved[64] ^= 1;
         job.subscriptions = {with_key(base64url_encode(std::span<const std::uint8_t>(moved)))};
       },
       0},
      {"a 15-byte secret",
       [&](WebPushJob& job) { job.subscriptions[0].auth = base64url_encode(std::string(15, 'a')); }, 0},
      {"an endpoint that is no URL", [](WebPushJob& job) { job.subscriptions[0].endpoint = "push service"; },
       0},
      {"a private key with padding", [](WebPushJob& job) { job.vapid_private += "="; }, 0},
      {"a private key of 31 bytes",
       [](WebPushJob& job) { job.vapid_private = base64url_encode(std::string(31, 'k')); }, 0},
      {"a zero private key",
       [](WebPushJob& job) { job.vapid_private = base64url_encode(std::string(32, '\0')); }, 0},
      {"the group order as private key", [&](WebPushJob& job) { job.vapid_private = order; }, 0},
      {"a redirecting endpoint (not followed)",
       [&](WebPushJob& job) { job.subscriptions[0].endpoint = server.url("/moved"); }, 0},
  };
  for (const Row& row : rows) {
    // Adding the same endpoint again replaces its entry, so each round starts with exactly one
    // stored subscription.
    ASSERT_TRUE(f.state->add_push_subscription(good));
    WebPushJob job = f.job({good});
    row.change(job);
    // The server's log runs on through all rows, so a row's own requests are the difference.
    const std::size_t before = server.requests_to("/ok").size();
    encrypt_and_send_web_push(job);
    EXPECT_EQ(server.requests_to("/ok").size() - before, row.requests_to_ok) << row.what;
    EXPECT_EQ(endpoints(*f.state), std::vector<std::string>{good.endpoint}) << row.what;
  }
}

// Salt and ephemeral key are drawn for each message and not for each job, so one job sent twice
// must differ in both. Repeating them for the same phone would repeat the AES-GCM key and nonce.
TEST(WebPushSend, SamePayloadTwiceGivesDifferentBodiesAndEmptyPayloadTheDelimiter) {
  PushSendFixture f;
  LoopbackHttpServer server;
  server.route("POST", "/ok", ScriptedResponse::text(201, ""));
  const PushPhone phone;
  const WebPushJob job = f.job({phone.subscription(server.url("/ok"))}, "same");
  encrypt_and_send_web_push(job);
  encrypt_and_send_web_push(job);
  encrypt_and_send_web_push(f.job({phone.subscription(server.url("/ok"))}, ""));
  const auto requests = server.requests_to("/ok");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].body, requests[1].body);
  // The body opens with 16 bytes of salt, a 4-byte record size and a 1-byte key length, so the
  // 65-byte key starts at 16 + 4 + 1 = 21.
  EXPECT_NE(requests[0].body.substr(0, 16), requests[1].body.substr(0, 16));    // salt
  EXPECT_NE(requests[0].body.substr(21, 65), requests[1].body.substr(21, 65));  // ephemeral key
  EXPECT_EQ(phone.open(requests[1].body), "same");
  // The 86-byte header (21 + 65), the one-byte delimiter and the 16-byte GCM tag, with no text
  // between them.
  EXPECT_EQ(requests[2].body.size(), 103u);
  EXPECT_EQ(phone.open(requests[2].body), "");
}

TEST(WebPushSend, PushServiceDecryptsAndExpiredSubscriptionIsPrunedWithOneWrite) {
  testing::WebPushTestingService service;
  ASSERT_TRUE(service.ready());
  PushSendFixture f;
  const auto expired = service.subscribe(f.state->vapid_public_key());
  const auto live = service.subscribe(f.state->vapid_public_key());
  ASSERT_TRUE(expired && live);
  for (const auto* sub : {&*expired, &*live}) {
    ASSERT_TRUE(f.state->add_push_subscription(PushSubscription{sub->endpoint, sub->p256dh, sub->auth, {}}));
  }

  const std::string first = R"({"title":"Mossvane","body":"Test notification \u2014 push works."})";
  encrypt_and_send_web_push(f.job(f.state->snapshot().subs, first));
  EXPECT_EQ(service.messages(expired->client_hash), std::vector<std::string>{first});
  EXPECT_EQ(service.messages(live->client_hash), std::vector<std::string>{first});
  EXPECT_EQ(endpoints(*f.state), (std::vector<std::string>{expired->endpoint, live->endpoint}));

  // From here on the service must report this subscription gone, while the other one still gets
  // its message in the same batch.
  ASSERT_TRUE(service.expire(expired->client_hash));
  StoreWrites writes(f.dir.path());
  const std::string second = R"({"cancel":{"id":"q1"}})";
  encrypt_and_send_web_push(f.job(f.state->snapshot().subs, second));
  EXPECT_EQ(service.messages(live->client_hash), (std::vector<std::string>{first, second}));
  EXPECT_EQ(endpoints(*f.state), std::vector<std::string>{live->endpoint});
  EXPECT_EQ(writes.count(), 1);
  EXPECT_EQ(endpoints(*load_webpush_store(f.dir / std::string(kWebPushFileName))),
            std::vector<std::string>{live->endpoint});
}

}  // namespace
}  // namespace mossvane::companion
