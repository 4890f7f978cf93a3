// Digests and non-cryptographic hashes.
// - MD5 (OpenSSL), for services that name things by it.
// - SHA-256 and HMAC-SHA256 (OpenSSL): trust records, secret key streams,
//   content fingerprints. Hex output is lower-case.
// - SipHash-1-3 (zero key for keys that are stored or compared across
//   runs) and SipHash-2-4, written here so a stored value never changes with
//   a library version.
// - FNV-1a (32 and 64 bit): cheap stable keys for small texts.
// - XXH64: a key for long texts, several bytes a cycle (FNV-1a takes a few
//   cycles a byte), to tell whether a large record changed.
// - FieldHash: a key over many small fields fed one after another, for
//   telling in memory whether a view's inputs changed.
// Any thread may call every function. The OpenSSL calls cannot fail for
// in-memory input short of memory exhaustion, which aborts the process.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace mossvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Lower-case hexadecimal of any bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

Sha256Digest sha256(std::string_view bytes);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// MD5 as 32 lower-case hexadecimal digits. Only for outside services that
// key by it (avatar addresses); never for anything that must resist forgery.
std::string md5_hex(std::string_view bytes);

// Incremental SHA-256 for input that arrives in pieces (a file read in
// chunks). `finish` may be called once; later updates are ignored.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest hmac_sha256(std::string_view key, std::string_view message);
// HMAC-SHA256 of the parts one after the other, written straight into `out`
// and nowhere else (a caller wiping key material wipes every copy); `out`
// may be the key's or a part's own bytes.
void hmac_sha256_into(std::span<const std::uint8_t> key,
                      std::initializer_list<std::span<const std::uint8_t>> parts,
                      std::span<std::uint8_t, 32> out);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// SipHash with a 128-bit key given as two little-endian 64-bit halves.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);
// SipHash-1-3 with the all-zero key.
inline std::uint64_t siphash13(std::string_view bytes) { return siphash13(0, 0, bytes); }

// XXH64 of `bytes` with `seed`; the same value on every machine and version.
std::uint64_t xxh64(std::string_view bytes, std::uint64_t seed = 0);

inline constexpr std::uint64_t kFnv64Offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001b3ULL;
inline constexpr std::uint32_t kFnv32Offset = 0x811c9dc5U;
inline constexpr std::uint32_t kFnv32Prime = 0x01000193U;

// FNV-1a; `seed` continues an earlier hash (pass its result) so a key can be
// built from several pieces.
constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t seed = kFnv64Offset) {
  std::uint64_t h = seed;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= kFnv64Prime;
  }
  return h;
}

constexpr std::uint32_t fnv1a32(std::string_view bytes, std::uint32_t seed = kFnv32Offset) {
  std::uint32_t h = seed;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= kFnv32Prime;
  }
  return h;
}

// A word-at-a-time 64-bit hash of the fields fed in, each text led by its
// length so neighbours never trade characters: a snapshot of 20,000 entries
// is keyed in well under a millisecond. Only for keys held in memory; its
// values may change between versions.
struct FieldHash {
  std::uint64_t h = kFnv64Offset;

  void word(std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      word(w);
    }
    if (n > 0) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, n);
      word(w ^ (static_cast<std::uint64_t>(n) << 56));
    }
  }
  // The object's bytes as they lie (a pointer keys by address).
  template <class T>
  void value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&v, sizeof v);
  }
  void text(std::string_view s) {
    word(s.size());
    bytes(s.data(), s.size());
  }
  void maybe(const std::optional<std::string>& s) {
    word(s ? 1 : 0);
    if (s) text(*s);
  }
  void maybe(const std::optional<std::uint64_t>& v) {
    word(v ? 1 : 0);
    if (v) word(*v);
  }
};

}  // namespace mossvane
