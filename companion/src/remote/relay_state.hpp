// The states of a relay link: the links write them into a shared atomic,
// the window reads them every frame.
#pragma once

#include <cstdint>

namespace mossvane::companion {

inline constexpr std::uint8_t kRelayNone = 0;
inline constexpr std::uint8_t kRelayConnecting = 1;
inline constexpr std::uint8_t kRelayOnline = 2;
inline constexpr std::uint8_t kRelayOffline = 3;

}  // namespace mossvane::companion
