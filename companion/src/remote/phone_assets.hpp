// The phone web app's fixed images, compiled into the program: the
// home-screen icons (each under its "-v2" path and its plain path, same
// bytes and headers) and the operator's and agent's portraits. Phones may
// keep them for seven days without asking again, so a changed image must
// be published under a new path.
//
// Threads: any; the bytes are constants. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "http/router.hpp"

namespace mossvane::companion {

inline constexpr std::string_view kImmutableCache = "public, max-age=604800, immutable";

// The bytes of a drawn asset by file name ("icon-512.png", "agent.jpg", ...).
std::optional<std::span<const std::uint8_t>> embedded_phone_asset(std::string_view name);

// Registers every icon and portrait path.
void add_fixed_asset_routes(Router& router);

}  // namespace mossvane::companion
