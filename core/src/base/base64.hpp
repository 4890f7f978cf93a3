// Base64 in the two alphabets of RFC 4648, strict on decode so that one
// stored or received value has exactly one accepted spelling:
// - standard ("+", "/"): encode pads with "="; decode requires the padding,
//   a length that is a multiple of 4, and zero bits after the last byte.
// - URL-safe ("-", "_"): encode writes no padding; decode accepts only the
//   unpadded form (a "=" is an illegal character) with zero trailing bits.
// Whitespace is never skipped. Pure functions: any thread. Decoding returns
// an error naming the offending symbol or the length problem.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace mossvane
