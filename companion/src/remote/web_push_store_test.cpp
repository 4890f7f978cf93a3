/*
 * Exercises the push store through its public calls: key generation, parsing of subscription
 * objects, adding and removing entries, and the round trip through a JSON file. The file tests
 * write or inspect "webpush.json" in a temporary folder and load it again to compare snapshots.
 * The rule tests load a store without a path, so nothing touches the disk. Refusals are checked
 * twice, by the returned status and by the snapshot staying empty.
 */
#include "remote/web_push_store.hpp"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "remote/push_test_keys.hpp"
#include "temp_dir.hpp"

namespace mossvane::companion {
namespace {

// Uses a fixed valid point and secret, so when a case built with it is refused, the endpoint is
// the cause.
PushSubscription subscription(const std::string& endpoint) {
  return PushSubscription{
      endpoint, std::string(phone_testing::kTestP256dh), std::string(phone_testing::kTestAuth), {}};
}

std::optional<PushSubscription> parse(const std::string& text) {
  auto node = record::parse(text);
  EXPECT_TRUE(node) << text;
  return parse_push_subscription(*node);
}

// Recomputes the public point from the private scalar with OpenSSL and compares, so two halves
// that are each well formed but do not belong together would fail.
TEST(WebPushStore, KeyPairIsAMatchingP256Pair) {
  const VapidKeyPair pair = generate_vapid_key_pair();
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  EC_POINT* expected = EC_POINT_new(group);
  EC_POINT* published = EC_POINT_new(group);
  BIGNUM* scalar = BN_bin2bn(pair.private_scalar.data(), 32, nullptr);
  // With the last point and factor null, this computes scalar times the curve's generator, which
  // is how a P-256 public key is defined.
  ASSERT_EQ(EC_POINT_mul(group, expected, scalar, nullptr, nullptr, nullptr), 1);
  // Decoding also fails for bytes that are not a point on the curve, so the comparison below works
  // on a valid point.
  ASSERT_EQ(EC_POINT_oct2point(group, published, pair.public_point.data(), 65, nullptr), 1);
  EXPECT_EQ(EC_POINT_cmp(group, expected, published, nullptr), 0);
  BN_free(scalar);
  EC_POINT_free(published);
  EC_POINT_free(expected);
  EC_GROUP_free(group);
}

TEST(WebPushStore, NewStoreIsSavedPrivatelyAndReadBack) {
  testing::TempDir dir;
  // The "cfg" folder is not created here; the store has to make it, with the permissions checked
  // below.
  const auto path = dir.path() / "cfg" / "webpush.json";
  auto state = load_webpush_store(path);
  const std::string pub = state->vapid_public_key();
  // Unpadded base64url needs 8/6 characters per byte, rounded up: 65 bytes give 87 characters and
  // the 32-byte scalar gives 43.
  EXPECT_EQ(pub.size(), 87u);
  EXPECT_EQ(state->snapshot().vapid_priv.size(), 43u);
  ASSERT_TRUE(base64url_decode(pub));
  // 0x04 is the mark that opens an uncompressed point.
  EXPECT_EQ((*base64url_decode(pub))[0], 0x04);

  PushSubscription quiet = subscription("https://push.example/a");
  quiet.away.completion = false;
  ASSERT_TRUE(state->add_push_subscription(quiet));

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask strips the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string text = dir.read("cfg/webpush.json");
  // Finding the text at position 0 means the file begins with it, so member order and the
  // two-space indent are pinned too.
  EXPECT_EQ(text.find("{\n  \"vapid_priv\""), 0u);
  EXPECT_NE(text.find("\"away\": {\n        \"asks\": true,\n        \"failures\": true,\n"
                      "        \"attention\": true,\n        \"completion\": false\n      }"),
            std::string::npos)
      << text;

  auto again = load_webpush_store(path);
  EXPECT_EQ(again->snapshot(), state->snapshot());
}

TEST(WebPushStore, ReadingKeepsWhatReads) {
  testing::TempDir dir;
  const auto path = dir / "webpush.json";
  // Entry a sets one preference and keeps the others on, b falls out because its key is a number,
  // and c gets every kind since its "away" is not an object. The short keys "k" and "s" survive
  // although adding them would be refused: loading does not apply those checks.
  dir.write("webpush.json", R"({"vapid_priv": "PRIV", "vapid_pub": "PUB", "subs": [
      {"endpoint": "https://a", "p256dh": "k", "auth": "s", "away": {"asks": false}},
      {"endpoint": "https://b", "p256dh": 5, "auth": "s"},
      {"endpoint": "https://c", "p256dh": "k", "auth": "s", "away": "never"}]})");
  auto kept = load_webpush_store(path)->snapshot();
  EXPECT_EQ(kept.vapid_priv, "PRIV");
  EXPECT_EQ(kept.vapid_pub, "PUB");
  NotificationPreferences no_asks;
  no_asks.asks = false;
  EXPECT_EQ(kept.subs,
            (std::vector<PushSubscription>{{"https://a", "k", "s", no_asks}, {"https://c", "k", "s", {}}}));

  // An empty private key renews both halves, yet the subscription stays. The next case lacks the
  // member altogether, and there the whole file counts as unreadable.
  dir.write("webpush.json", R"({"vapid_priv": "", "vapid_pub": "PUB", "subs": [
      {"endpoint": "https://a", "p256dh": "k", "auth": "s"}]})");
  auto renewed = load_webpush_store(path)->snapshot();
  EXPECT_EQ(renewed.vapid_priv.size(), 43u);
  EXPECT_NE(renewed.vapid_pub, "PUB");
  EXPECT_EQ(renewed.subs.size(), 1u);

  const std::string broken = R"({"vapid_pub": "PUB", "subs": []})";
  dir.write("webpush.json", broken);
  auto fresh = load_webpush_store(path)->snapshot();
  EXPECT_NE(fresh.vapid_pub, "PUB");
  EXPECT_TRUE(fresh.subs.empty());
  EXPECT_EQ(dir.read("webpush.json.bad"), broken);
  // A second load giving the same keys shows that the replacement was written, not just held in
  // memory.
  EXPECT_EQ(load_webpush_store(path)->snapshot(), fresh);
}

TEST(WebPushStore, SubscriptionObjects) {
  const struct {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"endpoint": "https://e", "keys": {"p256dh": "k", "auth": "a"}, "expirationTime": null})", true},
      {R"({"endpoint": "https://e", "keys": {"p256dh": "k"}})", false},
      {R"({"endpoint": 1, "keys": {"p256dh": "k", "auth": "a"}})", false},
      {R"({"keys": {"p256dh": "k", "auth": "a"}})", false},
      {R"(["https://e"])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).has_value(), c.reads) << c.text;

  // The number in "attention" spoils the whole "away" object, so even the valid "failures": false
  // is discarded and every kind stays on.
  auto sub = parse(R"({"endpoint": "https://e", "keys": {"p256dh": "k", "auth": "a"},
                       "away": {"failures": false, "attention": 1}})");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->away, NotificationPreferences{});
  sub = parse(
      R"({"endpoint": "https://e", "keys": {"p256dh": "k", "auth": "a"}, "away": {"failures": false}})");
  EXPECT_FALSE(sub->away.failures);
  EXPECT_TRUE(sub->away.asks);
}

TEST(WebPushStore, OnlyHttpsEndpointsAtMostThirtyTwoOldestDropped) {
  auto state = load_webpush_store(std::nullopt);
  EXPECT_FALSE(state->add_push_subscription(subscription("http://push.example/x")));
  EXPECT_FALSE(state->add_push_subscription(subscription("http://127.0.0.1:9/x")));
  EXPECT_FALSE(state->add_push_subscription(subscription("file:///etc/passwd")));
  EXPECT_TRUE(state->snapshot().subs.empty());

  // Adds 0 to 32, one more than fits, so entry 0 is dropped and the list runs from 1 to 32.
  for (int i = 0; i < 33; ++i)
    ASSERT_TRUE(state->add_push_subscription(subscription("https://p/" + std::to_string(i))));
  auto subs = state->snapshot().subs;
  ASSERT_EQ(subs.size(), kMaxPushSubscriptions);
  EXPECT_EQ(subs.front().endpoint, "https://p/1");
  EXPECT_EQ(subs.back().endpoint, "https://p/32");

  // Adding a known endpoint again moves it to the newest place and drops no other entry, as the
  // size stays at 32.
  ASSERT_TRUE(state->add_push_subscription(subscription("https://p/5")));
  subs = state->snapshot().subs;
  EXPECT_EQ(subs.size(), kMaxPushSubscriptions);
  EXPECT_EQ(subs.back().endpoint, "https://p/5");
  state->remove_push_subscription("https://p/5");
  state->remove_push_subscription("");
  EXPECT_EQ(state->snapshot().subs.size(), kMaxPushSubscriptions - 1);

  // The option opens plain http for loopback hosts alone; another http host is still refused.
  auto loopback = load_webpush_store(std::nullopt, WebPushOptions{.allow_loopback_http = true});
  EXPECT_TRUE(loopback->add_push_subscription(subscription("http://127.0.0.1:9/x")));
  EXPECT_FALSE(loopback->add_push_subscription(subscription("http://push.example/x")));
}

TEST(WebPushStore, SubscriptionsWithKeysNoMessageCanUseAreRefusedWithTheReason) {
  auto state = load_webpush_store(std::nullopt);
  const auto point = *base64url_decode(phone_testing::kTestP256dh);
  const auto encoded = [](std::vector<std::uint8_t> bytes) {
    return base64url_encode(std::span<const std::uint8_t>(bytes));
  };
  const std::vector<std::uint8_t> shorter(point.begin(), point.begin() + 64);
  auto longer = point;
  longer.push_back(0);
  auto off_curve = point;
  // Flipping the lowest bit of y keeps the length and the leading mark intact, so just a check
  // against the curve equation can catch it.
  off_curve[64] ^= 1;
  auto compressed_mark = point;
  // 0x02 announces a compressed point, which would be 33 bytes, so here the mark contradicts the
  // length.
  compressed_mark[0] = 0x02;
  const struct {
    std::string p256dh;
    std::string auth;
    std::string_view reason;
  } cases[] = {
      {encoded(shorter), std::string(phone_testing::kTestAuth), kPushKeyNotAPoint},
      {encoded(longer), std::string(phone_testing::kTestAuth), kPushKeyNotAPoint},
      {encoded(off_curve), std::string(phone_testing::kTestAuth), kPushKeyNotAPoint},
      {encoded(compressed_mark), std::string(phone_testing::kTestAuth), kPushKeyNotAPoint},
      {std::string(phone_testing::kTestP256dh) + "=", std::string(phone_testing::kTestAuth),
       kPushKeyNotAPoint},
      {"k", std::string(phone_testing::kTestAuth), kPushKeyNotAPoint},
      {std::string(phone_testing::kTestP256dh), encoded(std::vector<std::uint8_t>(15, 7)),
       kPushSecretNot16Bytes},
      {std::string(phone_testing::kTestP256dh), encoded(std::vector<std::uint8_t>(17, 7)),
       kPushSecretNot16Bytes},
      {std::string(phone_testing::kTestP256dh), "a", kPushSecretNot16Bytes},
  };
  for (const auto& c : cases) {
    auto added =
        state->add_push_subscription(PushSubscription{"https://push.example/k", c.p256dh, c.auth, {}});
    // Has to be an assertion: the error read on the next line exists only when the add was
    // refused.
    ASSERT_FALSE(added) << c.p256dh << " " << c.auth;
    EXPECT_EQ(added.error().text(), c.reason) << c.p256dh << " " << c.auth;
  }
  EXPECT_TRUE(state->snapshot().subs.empty());
  auto http = state->add_push_subscription(subscription("http://push.example/x"));
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error().text(), kPushEndpointNotHttps);
}

}  // namespace
}  // namespace mossvane::companion
