/*
 * Computes digests, keyed hashes and fast 64-bit hashes over byte strings. SHA-256, MD5 and HMAC
 * go through OpenSSL; SipHash and XXH64 are worked out here in wrapping 64-bit arithmetic and keep
 * nothing between calls. Sha256 takes its input in pieces: updates in order, then one finish,
 * after which the object is spent. No function reports an error: when an OpenSSL call fails,
 * crypto_failure ends the process, so a caller never receives a half-made digest.
 */
#include "base/hash.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mossvane {

namespace {

// Aborts instead of returning, because the callers hand back a plain digest with no room for an
// error.
[[noreturn]] void crypto_failure(const char* what) {
  std::fprintf(stderr, "[mossvane] OpenSSL %s failed; stopping\n", what);
  std::abort();
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high nibble comes first, so 0x3f becomes "3f".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// ---- SHA-256 ---------------------------------------------------------------

struct Sha256::State {
  // Owned by the State; EVP_MD_CTX_free accepts null, so the destructor also works when no context
  // was made.
  EVP_MD_CTX* ctx = nullptr;
  bool finished = false;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    crypto_failure("SHA-256 init");
  }
}

// Defaulted after State's definition, because destroying or replacing the held State needs its
// complete type.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // A moved-from object has a null state_ and a finished one is spent; bytes given to either are
  // dropped without an error.
  if (!state_ || state_->finished || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) crypto_failure("SHA-256 update");
}

void Sha256::update(std::string_view bytes) { update(as_bytes(bytes)); }

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  // A second finish, or one on a moved-from object, returns 32 zero bytes instead of a digest.
  if (!state_ || state_->finished) return out;
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx, out.data(), &len) != 1 || len != out.size()) {
    crypto_failure("SHA-256 final");
  }
  state_->finished = true;
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    crypto_failure("SHA-256");
  }
  return out;
}

Sha256Digest sha256(std::string_view bytes) { return sha256(as_bytes(bytes)); }

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

std::string md5_hex(std::string_view bytes) {
  std::array<std::uint8_t, 16> out{};
  unsigned int len = 0;
  const auto in = as_bytes(bytes);
  if (EVP_Digest(in.data(), in.size(), out.data(), &len, EVP_md5(), nullptr) != 1 || len != out.size()) {
    crypto_failure("MD5");
  }
  return to_hex(out);
}

void hmac_sha256_into(std::span<const std::uint8_t> key,
                      std::initializer_list<std::span<const std::uint8_t>> parts,
                      std::span<std::uint8_t, 32> out) {
  // Fetched on the first call and kept for the life of the process; the initialization of a local
  // static is thread-safe.
  static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  char digest[] = "SHA256";
  // Length 0 tells OpenSSL to measure the name itself. The array is not const because the
  // parameter is a plain char pointer.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // A null key would mean "keep the key set before"; an empty key is a key.
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* key_ptr = key.empty() ? &kEmpty : key.data();
  EVP_MAC_CTX* ctx = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
  std::size_t length = 0;
  // The key is copied in at init and the parts are read by the updates, so
  // `out` may be either of them.
  bool ok = ctx != nullptr && EVP_MAC_init(ctx, key_ptr, key.size(), params) == 1;
  // After one failure the remaining OpenSSL calls are skipped, yet the context is still freed
  // before the check. The parts are fed back to back with no separator, so {"ab", "c"} and {"a",
  // "bc"} give the same MAC.
  for (const auto part : parts) ok = ok && EVP_MAC_update(ctx, part.data(), part.size()) == 1;
  ok = ok && EVP_MAC_final(ctx, out.data(), &length, out.size()) == 1;
  EVP_MAC_CTX_free(ctx);
  if (!ok || length != out.size()) crypto_failure("HMAC-SHA256");
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  Sha256Digest out{};
  hmac_sha256_into(as_bytes(key), {as_bytes(message)}, out);
  return out;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  return to_hex(hmac_sha256(key, message));
}

// ---- SipHash ---------------------------------------------------------------

namespace {

// b has to lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  // The order of the lines is part of the algorithm: each step reads words that earlier steps have
  // changed.
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le64(const char* p) {
  std::uint64_t v = 0;
  // Runs from p[7] down to p[0], so p[0] ends up in the lowest byte whatever the machine's byte
  // order. The cast keeps a negative char from spreading its sign bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(p[i]);
  return v;
}

// C is the number of rounds after each 8-byte word and D the number at the end; siphash13 and
// siphash24 pick the pairs 1, 3 and 2, 4.
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view in) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  // Rounds down to a multiple of 8: 11 bytes give 8, so one full word and a tail of 3.
  const std::size_t full = in.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    const std::uint64_t m = load_le64(in.data() + i);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  // Last block: remaining bytes little-endian, length (mod 256) in the top byte.
  std::uint64_t b = static_cast<std::uint64_t>(in.size()) << 56;
  // With 11 bytes, in[8], in[9] and in[10] land at shifts 0, 8 and 16. A tail has at most 7 bytes,
  // so the highest shift is 48 and the length byte at 56 stays untouched. When the length divides
  // by 8, the block holds the length alone.
  for (std::size_t i = full; i < in.size(); ++i) {
    b |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[i])) << (8 * (i - full));
  }
  s.v3 ^= b;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= b;
  s.v2 ^= 0xff;
  for (int r = 0; r < D; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash<1, 3>(k0, k1, bytes);
}

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash<2, 4>(k0, k1, bytes);
}

// ---- XXH64 ------------------------------------------------------------------

namespace {

constexpr std::uint64_t kXxPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kXxPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kXxPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kXxPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kXxPrime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotl64(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian loads; memcpy lets the compiler use one unaligned load.
std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t xx_round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kXxPrime2;
  return rotl64(acc, 31) * kXxPrime1;
}

// Folds one lane into the total. Each call multiplies what came before, so the four lanes must be
// merged in a fixed order.
std::uint64_t xx_merge(std::uint64_t acc, std::uint64_t lane) {
  acc ^= xx_round(0, lane);
  return acc * kXxPrime1 + kXxPrime4;
}

}  // namespace

std::uint64_t xxh64(std::string_view bytes, std::uint64_t seed) {
  static_assert(std::endian::native == std::endian::little, "the loads read little-endian words");
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  std::uint64_t h;
  if (bytes.size() >= 32) {
    // Four independent lanes keep the multipliers busy.
    std::uint64_t v1 = seed + kXxPrime1 + kXxPrime2;
    std::uint64_t v2 = seed + kXxPrime2;
    std::uint64_t v3 = seed;
    std::uint64_t v4 = seed - kXxPrime1;
    // The limit is formed only for 32 bytes or more, so it never lies before the buffer. For 45
    // bytes it is offset 13: one pass runs at offset 0, p moves to 32 and the loop ends with 13
    // bytes left.
    for (const unsigned char* const limit = end - 32; p <= limit; p += 32) {
      v1 = xx_round(v1, load64(p));
      v2 = xx_round(v2, load64(p + 8));
      v3 = xx_round(v3, load64(p + 16));
      v4 = xx_round(v4, load64(p + 24));
    }
    h = rotl64(v1, 1) + rotl64(v2, 7) + rotl64(v3, 12) + rotl64(v4, 18);
    h = xx_merge(h, v1);
    h = xx_merge(h, v2);
    h = xx_merge(h, v3);
    h = xx_merge(h, v4);
  } else {
    // Short input, the empty string included, skips the lanes and starts from the seed.
    h = seed + kXxPrime5;
  }
  h += bytes.size();
  // Takes what the lanes left over in shrinking steps: 13 bytes are one 8-byte word, one 4-byte
  // word and one single byte.
  for (; end - p >= 8; p += 8) h = rotl64(h ^ xx_round(0, load64(p)), 27) * kXxPrime1 + kXxPrime4;
  if (end - p >= 4) {
    h = rotl64(h ^ (std::uint64_t{load32(p)} * kXxPrime1), 23) * kXxPrime2 + kXxPrime3;
    p += 4;
  }
  for (; p < end; ++p) h = rotl64(h ^ (std::uint64_t{*p} * kXxPrime5), 11) * kXxPrime1;
  // Multiplication carries changes only towards higher bits, so the right shifts bring them back
  // down and the low bits of the result depend on the high ones too.
  h ^= h >> 33;
  h *= kXxPrime2;
  h ^= h >> 29;
  h *= kXxPrime3;
  h ^= h >> 32;
  return h;
}

}  // namespace mossvane
