#include "base/hash.hpp"

#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, IncrementalMatchesOneShot) {
  std::string data(100000, '\0');
  std::mt19937 rng(5);
  for (auto& c : data) c = static_cast<char>(rng());
  Sha256 h;
  for (std::size_t i = 0; i < data.size(); i += 777) h.update(std::string_view(data).substr(i, 777));
  const auto digest = h.finish();
  EXPECT_EQ(digest, sha256(data));
  // Finishing twice gives nothing new rather than a digest of nothing.
  EXPECT_EQ(h.finish(), Sha256Digest{});
}

TEST(Sha256, MatchesSha256sumOnAFile) {
  testing::TempDir dir;
  std::string data(1 << 20, '\0');
  std::mt19937 rng(11);
  for (auto& c : data) c = static_cast<char>(rng());
  dir.write("blob", data);
  ProcessLaunch launch;
  launch.program = "sha256sum";
  launch.args = {(dir / "blob").string()};
  auto r = run_process(launch);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_GE(r->stdout_bytes.size(), 64u) << r->stdout_bytes;
  EXPECT_EQ(r->stdout_bytes.substr(0, 64), sha256_hex(data));
}

TEST(Md5, Rfc1321VectorsAndAvatarAddress) {
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  // The address avatar services document for their own example.
  EXPECT_EQ(md5_hex("myemailaddress@example.com"), "0bc83cb571cd1c50ba6f3e8a78ef1346");
}

TEST(HmacSha256, Rfc4231Vectors) {
  EXPECT_EQ(hmac_sha256_hex(std::string(20, '\x0b'), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Empty key and a key longer than the block (hashed first).
  EXPECT_EQ(hmac_sha256_hex("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(hmac_sha256_hex(std::string(200, 'k'), "long key"),
            "0b10c8c6ad1000acb54ef1bc8eebb614fd3bd38ab9b3873365b91f33c612a6b3");
}

TEST(ToHex, LowerCase) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
}

// A second SipHash, written from the paper's description with the state as
// an array and the compression rounds spelled out, so a slip in the
// production code (rotation amounts, block order, final xor) shows up as a
// mismatch.
std::uint64_t reference_siphash(int c, int d, const std::uint8_t key[16], const std::string& msg) {
  auto rotl = [](std::uint64_t x, unsigned b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t k[2] = {0, 0};
  for (int i = 0; i < 16; ++i) k[i / 8] |= std::uint64_t{key[i]} << (8 * (i % 8));
  std::uint64_t v[4] = {k[0] ^ 0x736f6d6570736575ULL, k[1] ^ 0x646f72616e646f6dULL,
                        k[0] ^ 0x6c7967656e657261ULL, k[1] ^ 0x7465646279746573ULL};
  auto sipround = [&] {
    v[0] += v[1];
    v[2] += v[3];
    v[1] = rotl(v[1], 13);
    v[3] = rotl(v[3], 16);
    v[1] ^= v[0];
    v[3] ^= v[2];
    v[0] = rotl(v[0], 32);
    v[2] += v[1];
    v[0] += v[3];
    v[1] = rotl(v[1], 17);
    v[3] = rotl(v[3], 21);
    v[1] ^= v[2];
    v[3] ^= v[0];
    v[2] = rotl(v[2], 32);
  };
  // Pad: message, zeros up to 8n-1 bytes, then the length byte.
  std::vector<std::uint8_t> m(msg.begin(), msg.end());
  const std::uint8_t len_byte = static_cast<std::uint8_t>(msg.size() & 0xff);
  while (m.size() % 8 != 7) m.push_back(0);
  m.push_back(len_byte);
  for (std::size_t off = 0; off < m.size(); off += 8) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= std::uint64_t{m[off + i]} << (8 * i);
    v[3] ^= word;
    for (int r = 0; r < c; ++r) sipround();
    v[0] ^= word;
  }
  v[2] ^= 0xff;
  for (int r = 0; r < d; ++r) sipround();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

TEST(SipHash, PaperVectorsFor24) {
  // Key 00 01 .. 0f; the paper's appendix example (15-byte message 00..0e)
  // and the first entry of the reference test vectors (empty message).
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string msg15;
  for (int i = 0; i < 15; ++i) msg15.push_back(static_cast<char>(i));
  EXPECT_EQ(siphash24(k0, k1, msg15), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash24(k0, k1, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(reference_siphash(2, 4, key, msg15), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(reference_siphash(2, 4, key, ""), 0x726fdb47dd0e0e31ULL);
}

TEST(SipHash, ThirteenAgreesWithTheReferenceAtEveryLength) {
  std::uint8_t zero[16] = {};
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string msg;
  // Lengths 0..300 cover every tail size and the length byte wrapping at 256.
  for (int len = 0; len <= 300; ++len) {
    ASSERT_EQ(siphash13(msg), reference_siphash(1, 3, zero, msg)) << len;
    ASSERT_EQ(siphash13(k0, k1, msg), reference_siphash(1, 3, key, msg)) << len;
    ASSERT_EQ(siphash24(k0, k1, msg), reference_siphash(2, 4, key, msg)) << len;
    msg.push_back(static_cast<char>(len * 7 + 3));
  }
  EXPECT_NE(siphash13("a"), siphash13("b"));
}

TEST(Fnv1a, KnownVectors) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5U);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cU);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968U);
  // Chaining pieces equals hashing the whole.
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
  static_assert(fnv1a32("a") == 0xe40c292cU);
}

TEST(Xxh64, KnownVectors) {
  struct Case {
    std::string bytes;
    std::uint64_t seed;
    std::uint64_t expected;
  };
  std::string counting(64, '\0');
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i);
  // Short inputs take the tail rounds only; 43 and 64 bytes also the four
  // lanes, with a tail of every kind (8-byte, 4-byte and single bytes).
  const Case cases[] = {
      {"", 0, 0xef46db3751d8e999ULL},
      {"a", 0, 0xd24ec4f1a98c6e5bULL},
      {"abc", 0, 0x44bc2cf5ad770999ULL},
      {"The quick brown fox jumps over the lazy dog", 0, 0x0b242d361fda71bcULL},
      {counting, 0, 0xf7c67301db6713f0ULL},
      {"", 0x9E3779B1, 0xac75fda2929b17efULL},
      {"abc", 0x9E3779B1, 0x1318df30094a85fdULL},
      {"The quick brown fox jumps over the lazy dog", 0x9E3779B1, 0xb31b9019ec176b0cULL},
      {counting, 0x9E3779B1, 0x6e545403b828cf8bULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xxh64(c.bytes, c.seed), c.expected) << c.bytes.size() << " " << c.seed;
}

// Feeds that differ only in where one field ends and the next begins, or
// in a tail's trailing zero bytes, or in an absent against an empty text,
// give different keys; the same feed gives the same key.
TEST(FieldHash, FieldBoundariesAndAbsenceChangeTheKey) {
  using Feed = std::function<void(FieldHash&)>;
  const std::vector<std::pair<const char*, Feed>> feeds = {
      {"ab|c", [](FieldHash& f) { f.text("ab"); f.text("c"); }},
      {"a|bc", [](FieldHash& f) { f.text("a"); f.text("bc"); }},
      {"abc", [](FieldHash& f) { f.text("abc"); }},
      {"bytes a", [](FieldHash& f) { f.bytes("a", 1); }},
      {"bytes a0", [](FieldHash& f) { f.bytes("a\0", 2); }},
      {"none", [](FieldHash& f) { f.maybe(std::optional<std::string>()); }},
      {"empty", [](FieldHash& f) { f.maybe(std::optional<std::string>("")); }},
      {"nine bytes", [](FieldHash& f) { f.text("123456789"); }},
      {"nine bytes, last changed", [](FieldHash& f) { f.text("12345678x"); }},
  };
  std::set<std::uint64_t> keys;
  for (const auto& [name, feed] : feeds) {
    FieldHash once, again;
    feed(once);
    feed(again);
    EXPECT_EQ(once.h, again.h) << name;
    EXPECT_TRUE(keys.insert(once.h).second) << name << " collides with an earlier feed";
  }
  FieldHash no_number, zero;
  no_number.maybe(std::optional<std::uint64_t>());
  zero.maybe(std::optional<std::uint64_t>(0));
  EXPECT_NE(no_number.h, zero.h);
}

}  // namespace
}  // namespace mossvane
