/*
 * Checks the message encryption and token signing against published vectors and against
 * independent Python and Node implementations. Tests that use a peer gather requests in a JSON
 * array, send them in one call and compare the returned strings by position. Fixed inputs come
 * from one shared example, while random keys, salts and payloads cover lengths up to the limit.
 * The remaining tests pin sizes, refusals and the exact text of the token.
 */
#include "remote/web_push_crypto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "web_push_peers.hpp"

namespace mossvane::companion {
namespace {

using testing::run_node_push_peer;
using testing::run_python_push_peer;

// A bad literal is reported without stopping the test, since the fatal ASSERT macros need a
// function that returns void. The caller then goes on with an empty vector.
std::vector<std::uint8_t> unb64(std::string_view text) {
  auto bytes = base64url_decode(text);
  EXPECT_TRUE(bytes) << text;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// A literal of the wrong length is reported, and the copy is cut to the shorter of the two sizes,
// so it neither reads nor writes out of bounds. Bytes that were not supplied stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view text) {
  const auto bytes = unb64(text);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << text;
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

std::string b64(std::span<const std::uint8_t> bytes) { return base64url_encode(bytes); }

// The example message of RFC 8291, Appendix A.
struct RfcExample {
  VapidKeyPair sender{
      fixed<32>("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"),
      fixed<65>("BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PB"
                "ru3jl7A8")};
  // This key and the secret stay in base64url because the peers take them in that form; the
  // encrypt helper decodes them for our own code.
  std::string receiver_public =
      "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4";
  std::string auth = "BTBZMqHH6r4Tts7J_aSIgg";
  PushSalt salt = fixed<16>("DGv6ra1nlYgDCS1FRnbzlw");
  std::string payload = "When I grow up, I want to be a watermelon";
  // Salt, record size and key length take 21 bytes, which is exactly 28 base64 characters. The
  // sender's public key therefore starts on a group boundary and can be recognised in this text
  // from "BP4z" on.
  std::string body =
      "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_"
      "c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6P"
      "Bru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN";

  // Returns a fresh object on each call, so a test can replace one field, as the empty payload
  // test does, without touching the example.
  Json peer_request() const {
    return Json{{"op", "encrypt"},
                {"sender_private", b64(sender.private_scalar)},
                {"receiver_public", receiver_public},
                {"auth", auth},
                {"salt", b64(salt)},
                {"payload", base64url_encode(payload)}};
  }
};

std::optional<std::vector<std::uint8_t>> encrypt(std::string_view payload, const std::string& receiver_public,
                                                 const std::string& auth, const VapidKeyPair& sender,
                                                 const PushSalt& salt) {
  return encrypt_web_push_body(payload, unb64(receiver_public), unb64(auth), sender, salt);
}

TEST(WebPushCrypto, RfcExampleGivesTheRfcBody) {
  const RfcExample rfc;
  auto body = encrypt(rfc.payload, rfc.receiver_public, rfc.auth, rfc.sender, rfc.salt);
  ASSERT_TRUE(body);
  // 86 bytes of header, 41 of payload, the delimiter and a 16-byte tag make 144.
  EXPECT_EQ(body->size(), 144u);
  EXPECT_EQ(b64(*body), rfc.body);
}

// Our own encryption is not called here. The test shows that both peers reproduce the published
// body, which is what gives their answers weight in the tests with random input.
TEST(WebPushCrypto, PythonCryptographyAndHttpEceRecomputeTheRfcBody) {
  const RfcExample rfc;
  const Json requests = Json::array({rfc.peer_request()});
  const auto python = run_python_push_peer(requests);
  const auto node = run_node_push_peer(requests);
  // The sizes are asserted fatally because indexing an empty answer below would be undefined.
  ASSERT_EQ(python.size(), 1u);
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(python[0], rfc.body);
  EXPECT_EQ(node[0], rfc.body);
}

TEST(WebPushCrypto, HttpEceOpensRandomBodies) {
  const VapidKeyPair receiver = generate_vapid_key_pair();
  const auto auth = random_bytes(16);
  Json requests = Json::array();
  std::vector<std::string> payloads;
  // The sizes run from an empty payload to 3993, the largest that fits: 4096 less 103 bytes of
  // overhead.
  for (std::size_t size : {0, 1, 41, 1000, 3993}) {
    const auto bytes = random_bytes(size);
    payloads.emplace_back(bytes.begin(), bytes.end());
    // Each message gets its own sender pair and salt, as real use requires, while the receiver and
    // its secret stay the same for the whole batch.
    const VapidKeyPair sender = generate_vapid_key_pair();
    PushSalt salt{};
    const auto salt_bytes = random_bytes(16);
    std::copy(salt_bytes.begin(), salt_bytes.end(), salt.begin());
    auto body = encrypt_web_push_body(payloads.back(), receiver.public_point, auth, sender, salt);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), size + kWebPushBodyOverhead);
    requests.push_back(Json{{"op", "decrypt"},
                            {"receiver_private", b64(receiver.private_scalar)},
                            {"auth", b64(auth)},
                            {"body", b64(*body)}});
  }
  // The peer is asked once, after the loop, so opened[i] belongs to payloads[i]. Comparing them in
  // base64url keeps random bytes printable when a test fails.
  const auto opened = run_node_push_peer(requests);
  ASSERT_EQ(opened.size(), payloads.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(opened[i], base64url_encode(payloads[i])) << "payload of " << payloads[i].size() << " bytes";
  }
}

TEST(WebPushCrypto, EmptyPayloadIsTheDelimiterAlone) {
  const RfcExample rfc;
  auto body = encrypt("", rfc.receiver_public, rfc.auth, rfc.sender, rfc.salt);
  ASSERT_TRUE(body);
  // With no payload only the overhead is left: 86 bytes of header, one delimiter and 16 of tag.
  EXPECT_EQ(body->size(), 103u);
  Json request = rfc.peer_request();
  request["payload"] = "";
  EXPECT_EQ(run_python_push_peer(Json::array({request})), std::vector<std::string>{b64(*body)});
}

// Tests both sides of the limit: 3993 bytes fill the 4096-byte message exactly, and 3994 are
// refused.
TEST(WebPushCrypto, RefusesAPayloadLongerThanOneMessageHolds) {
  const RfcExample rfc;
  auto full =
      encrypt(std::string(kWebPushMaxPayload, 'x'), rfc.receiver_public, rfc.auth, rfc.sender, rfc.salt);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), std::size_t{kWebPushRecordSize});
  EXPECT_FALSE(
      encrypt(std::string(kWebPushMaxPayload + 1, 'x'), rfc.receiver_public, rfc.auth, rfc.sender, rfc.salt));
}

TEST(WebPushCrypto, RefusesKeysThatAreNotP256) {
  const RfcExample rfc;
  auto receiver = unb64(rfc.receiver_public);
  auto off_curve = receiver;
  // Index 64 is the last byte of Y. Flipping its lowest bit leaves the length and the 0x04 prefix
  // intact, so only the curve equation can reject the point.
  off_curve[64] ^= 0x01;
  const auto auth = unb64(rfc.auth);
  // The public point stays valid, so the refusal has to come from the range check on the scalar.
  VapidKeyPair zero_scalar = rfc.sender;
  zero_scalar.private_scalar.fill(0);
  struct Row {
    const char* what;
    std::vector<std::uint8_t> receiver;
    std::vector<std::uint8_t> auth;
    VapidKeyPair sender;
  };
  // Each row spoils one argument and leaves the others usable, so a refusal can be traced to the
  // input its label names. The three wrong lengths are stopped before any curve work; the other
  // two fail inside the key agreement.
  const std::vector<Row> rows = {
      {"64-byte key", {receiver.begin(), receiver.end() - 1}, auth, rfc.sender},
      {"66-byte key",
       [&] {
         auto longer = receiver;
         longer.push_back(0);
         return longer;
       }(),
       auth, rfc.sender},
      {"point off the curve", off_curve, auth, rfc.sender},
      {"15-byte secret", receiver, {auth.begin(), auth.end() - 1}, rfc.sender},
      {"zero sender scalar", receiver, auth, zero_scalar},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(encrypt_web_push_body("hi", row.receiver, row.auth, row.sender, rfc.salt)) << row.what;
  }
}

TEST(WebPushCrypto, SignatureOfRfc6979Sample) {
  std::array<std::uint8_t, 32> key{};
  const std::string_view hex = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Two hex digits make one byte: for i = 0 the text "C9" becomes 201.
    key[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  auto signature = es256_sign(key, "sample");
  ASSERT_TRUE(signature);
  // The halves are compared separately, so a failure shows whether r or s is wrong. A wrong nonce
  // would already show in r.
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>(signature->data(), 32)),
            "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716");
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>(signature->data() + 32, 32)),
            "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
}

TEST(WebPushCrypto, SignatureEqualsPythonEcdsaDeterministicSignature) {
  Json requests = Json::array();
  std::vector<std::string> ours;
  // The message lengths are 0, 37, 74 and so on up to 185 bytes, so the empty message and messages
  // longer than one 64-byte SHA-256 block are both covered.
  for (int i = 0; i < 6; ++i) {
    const VapidKeyPair key = generate_vapid_key_pair();
    const auto message_bytes = random_bytes(static_cast<std::size_t>(i * 37));
    const std::string message(message_bytes.begin(), message_bytes.end());
    auto signature = es256_sign(key.private_scalar, message);
    ASSERT_TRUE(signature);
    ours.push_back(b64(*signature));
    requests.push_back(
        Json{{"op", "sign"}, {"key", b64(key.private_scalar)}, {"message", base64url_encode(message)}});
  }
  // Whole signatures can be compared only because the nonce is derived from key and message. With
  // random nonces two correct signers would disagree.
  EXPECT_EQ(run_python_push_peer(requests), ours);
}

TEST(WebPushCrypto, SignRefusesScalarsOutsideTheGroup) {
  std::array<std::uint8_t, 32> zero{};
  EXPECT_FALSE(es256_sign(zero, "x"));
  // The group order n itself.
  const auto order = fixed<32>("_____wAAAAD__________7zm-q2nF56E87nKwvxjJVE");
  EXPECT_FALSE(es256_sign(order, "x"));
  auto below = order;
  // The last byte of the order is 0x51, so subtracting one needs no borrow and gives n−1, the
  // largest valid scalar.
  below[31] -= 1;
  EXPECT_TRUE(es256_sign(below, "x"));
}

TEST(WebPushCrypto, AudienceKeepsOnlyANonDefaultPort) {
  // The rows pair each scheme with its default port and with another one. Port 443 on http stays,
  // because the default depends on the scheme, and path and query are dropped throughout.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"https://push.example.net/wpush/v2/abc?x=1", "https://push.example.net"},
      {"https://push.example.net:443/abc", "https://push.example.net"},
      {"https://push.example.net:8443/abc", "https://push.example.net:8443"},
      {"http://localhost:80/notify/1", "http://localhost"},
      {"http://localhost:8090/notify/1", "http://localhost:8090"},
      {"http://127.0.0.1:443/x", "http://127.0.0.1:443"},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [endpoint, audience] : rows) EXPECT_EQ(vapid_audience(endpoint), audience) << endpoint;
}

TEST(WebPushCrypto, TokenHasTheFixedHeaderAndOrderedClaims) {
  const VapidKeyPair key = generate_vapid_key_pair();
  auto token =
      vapid_token(key.private_scalar, "https://push.example.net", 1700000000, "mailto:ops@example.org");
  ASSERT_TRUE(token);
  const auto first = token->find('.');
  const auto second = token->find('.', first + 1);
  // This covers a missing first dot too: npos + 1 wraps to 0, and the second search then finds
  // nothing either.
  ASSERT_NE(second, std::string::npos);
  const auto header = unb64(token->substr(0, first));
  EXPECT_EQ(std::string(header.begin(), header.end()), R"({"typ":"JWT","alg":"ES256"})");
  // 27 is a multiple of 3, so this header would need no base64 padding in any case.
  EXPECT_EQ(header.size(), 27u);
  const auto claims = unb64(token->substr(first + 1, second - first - 1));
  // Comparing the raw text, not parsed JSON, also pins the order of the claims and the absence of
  // spaces.
  EXPECT_EQ(std::string(claims.begin(), claims.end()),
            R"({"aud":"https://push.example.net","exp":1700000000,"sub":"mailto:ops@example.org"})");
  // The signature covers "header.claims" and python-ecdsa agrees with it.
  const auto signed_part = token->substr(0, second);
  const auto python = run_python_push_peer(Json::array(
      {Json{{"op", "sign"}, {"key", b64(key.private_scalar)}, {"message", base64url_encode(signed_part)}}}));
  EXPECT_EQ(python, std::vector<std::string>{token->substr(second + 1)});
}

}  // namespace
}  // namespace mossvane::companion
