// Subscription keys that pass intake: a point on P-256 (the generator) as
// the phone's key and a 16-byte secret, both base64url. No message sent to
// them can be read by anyone. For tests only.
#pragma once

#include <string_view>

namespace mossvane::companion::phone_testing {

inline constexpr std::string_view kTestP256dh =
    "BGsX0fLhLEJH-Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT-NC4v4af5uO5-tKfA-eFivOM1drMV7Oy7ZAaDe_UfU";
inline constexpr std::string_view kTestAuth = "AAECAwQFBgcICQoLDA0ODw";

}  // namespace mossvane::companion::phone_testing
