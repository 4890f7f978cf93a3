// Test support: a real phone companion on a free loopback port with its own
// hub, pairing store and workspace root, and a helper that pairs a device.
// For tests only.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "remote/phone_companion.hpp"

namespace mossvane::companion::phone_testing {

// Binds port 0 on loopback so that the system picks an unused port, reads the number back, and
// frees it as the acceptor is destroyed on return, which lets the companion bind it next.
inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// The test and the running server share the same hub, store, root and event channel, so a test can
// act on them directly and watch the effect over HTTP. The handle is declared last and is
// therefore destroyed first, while the members it was started with still exist.
struct Companion {
  PhoneEventSender events = new_phone_event_channel();
  std::shared_ptr<RemoteHub> hub = std::make_shared<RemoteHub>();
  std::shared_ptr<PhoneAuthStore> auth = load_paired_devices(std::nullopt);
  std::shared_ptr<PhoneWorkspaceRoot> root = std::make_shared<PhoneWorkspaceRoot>();
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  PhoneCompanionHandle handle;

  explicit Companion(std::shared_ptr<WebPushState> push = nullptr,
                     std::chrono::milliseconds keep_alive = kPhoneKeepAlivePeriod) {
    // The callback holds its own pointer to the counter, so counting works for as long as the hub
    // keeps the callback.
    hub->set_wake([wakes = wakes] { ++*wakes; });
    ListenerOptions options;
    options.base_port = free_port();
    options.last_port = options.base_port;
    options.sleeper = [](std::chrono::milliseconds) {};
    handle = start_phone_companion(PhoneServerState{events, hub, auth, root, std::move(push)},
                                   transport::None{}, options, keep_alive);
  }
  std::uint16_t port() const {
    return static_cast<std::uint16_t>(std::stoi(handle.hosting_address->substr(17)));
  }
  const std::string& base() const { return *handle.hosting_address; }

  // The new device's (token, id).
  std::pair<std::string, std::string> pair() {
    auto client = HttpClient::create();
    auto reply =
        client->send(HttpRequest::post(base() + "/pair")
                         .json(Json::object({{"code", auth->mint_pairing_code()}, {"name", "test"}})));
    EXPECT_TRUE(reply && reply->status == 200);
    auto json = parse_json(reply->body);
    return {(*json)["token"], (*json)["device"]["id"]};
  }
};

}  // namespace mossvane::companion::phone_testing
