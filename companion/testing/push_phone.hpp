// A phone that takes Web Push messages: its subscription carries real keys,
// and the private half opens what was pushed to it (through http_ece).
//
// Threads: any; `open` runs the node push peer and fails the calling test
// when it cannot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "remote/web_push_store.hpp"
#include "web_push_peers.hpp"

namespace mossvane::testing {

struct PushPhone {
  companion::VapidKeyPair keys = companion::generate_vapid_key_pair();
  std::vector<std::uint8_t> auth = random_bytes(16);

  companion::PushSubscription subscription(std::string endpoint,
                                           companion::NotificationPreferences away = {}) const {
    return companion::PushSubscription{std::move(endpoint),
                                       base64url_encode(std::span<const std::uint8_t>(keys.public_point)),
                                       base64url_encode(std::span<const std::uint8_t>(auth)), away};
  }

  // The decrypted body; empty when it could not be opened.
  std::string open(const std::string& body) const {
    const auto lines = run_node_push_peer(Json::array(
        {Json{{"op", "decrypt"},
              {"receiver_private", base64url_encode(std::span<const std::uint8_t>(keys.private_scalar))},
              {"auth", base64url_encode(std::span<const std::uint8_t>(auth))},
              {"body", base64url_encode(body)}}}));
    if (lines.size() != 1) return {};
    auto bytes = base64url_decode(lines[0]);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  // The decrypted body read as JSON; null when it could not be opened or read.
  Json open_json(const std::string& body) const { return parse_json(open(body)).value_or(Json()); }
};

}  // namespace mossvane::testing
