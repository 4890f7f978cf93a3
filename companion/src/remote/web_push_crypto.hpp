// The cryptography of a Web Push message: the "aes128gcm" body (one record
// encrypted for the phone's P-256 key and authentication secret, RFC 8291
// on RFC 8188) and the VAPID token (an ES256 JWT whose signature nonces are
// derived deterministically from the key and the message, RFC 6979, so no
// weak random source can ever leak the key).
//
// Threads: any; every function is pure apart from the library's own state.
// Failures are `std::nullopt`: a key or point that is not valid P-256, an
// endpoint that is not a URL with a host. Intermediate secrets are wiped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "remote/web_push_store.hpp"

namespace mossvane::companion {

using PushSalt = std::array<std::uint8_t, 16>;

inline constexpr std::uint32_t kWebPushRecordSize = 4096;
// Salt, record size, key id length and key id before the ciphertext, plus
// the delimiter byte and the tag after the payload.
inline constexpr std::size_t kWebPushBodyOverhead = 16 + 4 + 1 + 65 + 1 + 16;
// Push services take message bodies of up to 4096 bytes, so the one record
// holds at most this much payload.
inline constexpr std::size_t kWebPushMaxPayload = kWebPushRecordSize - kWebPushBodyOverhead;

// The body of one message: salt ‖ record size ‖ 65 ‖ the ephemeral public
// key ‖ AES-128-GCM(payload ‖ 0x02) ‖ tag. None when the payload is longer
// than `kWebPushMaxPayload`, `phone_public` is not a P-256 point, `auth` is
// not 16 bytes or `ephemeral` is not a valid pair.
std::optional<std::vector<std::uint8_t>> encrypt_web_push_body(std::string_view payload,
                                                               std::span<const std::uint8_t> phone_public,
                                                               std::span<const std::uint8_t> auth,
                                                               const VapidKeyPair& ephemeral,
                                                               const PushSalt& salt);

// Whether `point` is a P-256 point on the curve in uncompressed form
// (0x04 ‖ X ‖ Y, 65 bytes).
bool is_p256_public_point(std::span<const std::uint8_t> point);

// ECDSA P-256 over SHA-256 of `message` with the nonce of RFC 6979: r ‖ s,
// 32 bytes each, big-endian. None when the scalar is zero or not below the
// group order.
std::optional<std::array<std::uint8_t, 64>> es256_sign(std::span<const std::uint8_t, 32> private_scalar,
                                                       std::string_view message);

// The "aud" of a token for this endpoint: scheme "://" host, with ":port"
// only when the URL names a port other than the scheme's default.
std::optional<std::string> vapid_audience(std::string_view endpoint);

// "header.claims.signature", each part base64url without padding; the
// claims hold "aud", "exp" and "sub" in that order.
std::optional<std::string> vapid_token(std::span<const std::uint8_t, 32> private_scalar,
                                       std::string_view audience, std::int64_t expires_unix,
                                       std::string_view subject);

}  // namespace mossvane::companion
