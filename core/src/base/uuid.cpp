/*
 * Draws bytes from OpenSSL, shapes 16 of them into version 4 UUID text, and separately checks
 * whether a string has a UUID's shape.
 */
#include "base/uuid.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace mossvane {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
    std::fputs("[mossvane] CSPRNG failure; stopping\n", stderr);
    std::abort();
  }
  return out;
}

std::string new_uuid_v4() {
  auto b = random_bytes(16);
  // Byte 6 gets the version as its high nibble and byte 8 the variant in its top two bits (0xff
  // becomes 0xbf).
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0xf]);
  }
  return s;
}

bool looks_like_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace mossvane
