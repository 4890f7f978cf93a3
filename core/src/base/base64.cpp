/*
 * Turns bytes into base64 text and back, with one encoder and one decoder core serving both
 * alphabets. The public functions only pick the alphabet, the padding and the reverse table.
 * base64_decode() checks the length and strips the padding before it calls the core, while
 * base64url_decode() hands its text over untouched, so a "=" fails there as an unknown symbol.
 */
#include "base/base64.hpp"

#include <array>

namespace mossvane {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> t{};
  // Zero is the value of "A", so unused entries need a marker outside 0 to 63.
  for (auto& v : t) v = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

std::string encode(const std::uint8_t* p, std::size_t n, std::string_view alphabet, bool pad) {
  std::string out;
  // Four symbols for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  // Unpadded output may use less.
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes from the top: "foo" gives 25, 38, 61,
    // 47, which is "Zm9v".
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = n - i;
  // One left-over byte fills a symbol and two bits of the next, whose low four bits stay zero as
  // the decoder demands: "f" gives 25 and 32, "Zg".
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

Error invalid_symbol(std::string_view text, std::size_t at) {
  return fail_text("invalid base64: invalid symbol " + std::to_string(static_cast<unsigned char>(text[at])) +
                   " at offset " + std::to_string(at));
}

// Decodes `data` (no padding) with the given table. `data.size() % 4` must
// not be 1. The unused low bits of the final symbol must be zero.
Result<std::vector<std::uint8_t>> decode_unpadded(std::string_view data,
                                                  const std::array<std::uint8_t, 256>& table) {
  // A lone symbol after the groups of four carries 6 bits, too few for a byte.
  if (data.size() % 4 == 1) return fail_text("invalid base64: invalid length " + std::to_string(data.size()));
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const std::uint8_t v = table[static_cast<unsigned char>(data[i])];
    if (v == kInvalid) return invalid_symbol(data, i);
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps only the bits not yet written, so acc stays within 12 bits and ends up holding just
      // the left-over ones. For "Zh" the values 25 and 33 give 1633: the byte is 1633 >> 4 = 102,
      // and the remaining 1 gets the text rejected.
      acc &= (1u << bits) - 1;
    }
  }
  // Left-over bits (2 or 4) belong to no byte; non-zero ones mean the text
  // was not produced by an encoder and has other spellings.
  if (acc != 0) {
    return fail_text("invalid base64: invalid last symbol " +
                     std::to_string(static_cast<unsigned char>(data.back())) + " at offset " +
                     std::to_string(data.size() - 1));
  }
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes.data(), bytes.size(), kStandard, true);
}

std::string base64_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kStandard, true);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes.data(), bytes.size(), kUrlSafe, false);
}

std::string base64url_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kUrlSafe, false);
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail_text("invalid base64: invalid length " + std::to_string(text.size()));
  std::size_t pad = 0;
  // At most two "=" are stripped. From a multiple of 4 this leaves a remainder of 0, 3 or 2, so
  // the length check in decode_unpadded() cannot fail for this caller.
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  const std::string_view data = text.substr(0, text.size() - pad);
  // A "=" anywhere else is an invalid symbol: the standard table lacks it.
  return decode_unpadded(data, kStandardReverse);
}

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  return decode_unpadded(text, kUrlSafeReverse);
}

}  // namespace mossvane
