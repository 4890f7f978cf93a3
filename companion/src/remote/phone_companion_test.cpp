#include "remote/phone_companion.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.hpp"
#include "remote/phone_test_support.hpp"
#include "remote/push_test_keys.hpp"
#include "remote/remote_event.hpp"
#include "remote/server_frame.hpp"

namespace mossvane::companion {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using phone_testing::Companion;

struct Phone {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;

  // Opens the socket; false when the handshake was refused.
  bool open(std::uint16_t port, const std::string& target, const std::string& origin = {}) {
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    if (!origin.empty()) {
      ws.set_option(websocket::stream_base::decorator(
          [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    }
    beast::error_code ec;
    ws.handshake("127.0.0.1:" + std::to_string(port), target, ec);
    return !ec;
  }
  std::string read() {
    buffer.consume(buffer.size());
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }
  void write(const std::string& text) { ws.write(asio::buffer(text)); }
};

// A refused handshake's answer, read as plain HTTP.
http::response<http::string_body> refused_upgrade(std::uint16_t port, const std::string& target,
                                                  const std::string& origin = {}) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  http::request<http::string_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::sec_websocket_version, "13");
  req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  if (!origin.empty()) req.set(http::field::origin, origin);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return res;
}

std::string event_text(const std::string& message) {
  std::string out;
  EXPECT_TRUE(write_event_frame(RemoteEvent(remote_event::Text{message}), out));
  return out;
}

TEST(PhoneCompanion, StartsReportsAndStops) {
  Companion companion;
  ASSERT_TRUE(companion.handle.hosting_address);
  EXPECT_EQ(*companion.handle.hosting_address, "http://127.0.0.1:" + std::to_string(companion.port()));
  EXPECT_EQ(companion.handle.relay_link_state->load(), kRelayNone);
  auto stopped = companion.handle.stopped;
  companion.handle.stop();
  while (!stopped->load()) std::this_thread::yield();

  auto relayed = start_phone_companion(
      PhoneServerState{companion.events, companion.hub, companion.auth, nullptr, nullptr},
      transport::ManagedRelay{"https://relay", "   "},
      ListenerOptions{.base_port = companion.port(), .last_port = companion.port()});
  EXPECT_EQ(relayed.hosting_address, companion.handle.hosting_address);
  EXPECT_EQ(relayed.relay_link_state->load(), kRelayNone);
  EXPECT_EQ(new_random_id_text().size(), 36u);
}

TEST(PhoneCompanion, WatchAdmission) {
  Companion companion;
  const std::string token = companion.pair().first;
  const auto [revoked, revoked_id] = companion.pair();
  ASSERT_TRUE(companion.auth->revoke_paired_device(revoked_id));
  for (const std::string& target :
       std::vector<std::string>{"/watch", "/watch?token=", "/watch?token=" + revoked}) {
    auto res = refused_upgrade(companion.port(), target);
    EXPECT_EQ(res.result_int(), 401u) << target;
    EXPECT_EQ(res.body(), kPairFirstText);
    EXPECT_EQ(std::string(res[http::field::content_type]), kPlainTextType);
  }
  EXPECT_EQ(refused_upgrade(companion.port(), "/watch?token=" + token, "https://evil.example").result_int(),
            403u);
  Phone same_host;
  EXPECT_TRUE(same_host.open(companion.port(), "/watch?token=" + token, "http://127.0.0.1:1"));
  (void)companion.auth->set_require_auth(false);
  Phone open_phone;
  EXPECT_TRUE(open_phone.open(companion.port(), "/watch?token=anything"));
}

TEST(PhoneCompanion, APairedPhoneWakesTheDesktopAndARefusedCodeDoesNot) {
  Companion companion;
  auto client = HttpClient::create();
  auto refused = client->send(HttpRequest::post(companion.base() + "/pair")
                                  .json(Json::object({{"code", "00000000-0000-4000-8000-000000000000"}})));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401u);
  EXPECT_EQ(companion.wakes->load(), 0);
  const std::string id = companion.pair().second;
  EXPECT_EQ(companion.wakes->load(), 1);
  const auto devices = companion.auth->paired_device_list();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].first, id);
}

TEST(PhoneCompanion, GreetingEventsKeepAliveAndCommands) {
  Companion companion;
  const std::string token = companion.pair().first;
  Phone first;
  ASSERT_TRUE(first.open(companion.port(), "/watch?token=" + token));
  EXPECT_EQ(first.read(), R"({"type":"Hello","data":{"protocol":1,"transports":["direct"]}})");

  companion.hub->set_shared_project_name("mossvane");
  Phone second;
  ASSERT_TRUE(second.open(companion.port(), "/watch?token=" + token));
  EXPECT_EQ(second.read(),
            R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"project":"mossvane"}})");

  const std::string one = event_text("one");
  const std::string two = event_text("two");
  EXPECT_EQ(companion.events.send(one), 2u);
  EXPECT_EQ(companion.events.send(two), 2u);
  for (Phone* phone : {&first, &second}) {
    EXPECT_EQ(phone->read(), one);
    EXPECT_EQ(phone->read(), two);
  }

  first.write(R"({"type": "Ping"})");
  first.write("  {\"type\":\"Ping\"}\n");
  EXPECT_EQ(first.read(), R"({"type":"Pong"})");
  first.write(R"({"type":"Prompt","data":{"text":"from the phone"}})");
  first.write(R"({"type":"Ping"})");
  EXPECT_EQ(first.read(), R"({"type":"Pong"})");
  EXPECT_EQ(companion.hub->take_requests().prompts, (std::vector<PhonePrompt>{{"from the phone", {}}}));
  // The pairing woke the desktop, each greeting did, then the filed prompt.
  EXPECT_EQ(companion.wakes->load(), 4);
}

TEST(PhoneCompanion, APhoneThatFellBehindLosesTheOldestEvents) {
  // The server's thread is held inside the desktop's wake-up (it runs there
  // when a command is filed) while the events are published, so none of
  // them reaches the socket before the broadcast overflows.
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false, held = false, released = false;
  Companion companion;
  (void)companion.auth->set_require_auth(false);
  Phone phone;
  ASSERT_TRUE(phone.open(companion.port(), "/watch"));
  (void)phone.read();
  companion.hub->set_wake([&] {
    std::unique_lock lock(mutex);
    if (!armed) return;
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  {
    std::lock_guard lock(mutex);
    armed = true;
  }
  phone.write(R"({"type":"Resync"})");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
  }
  for (int i = 0; i <= 512; ++i) companion.events.send(event_text("event " + std::to_string(i)));
  {
    std::lock_guard lock(mutex);
    released = true;
    armed = false;
  }
  changed.notify_all();
  for (int i = 1; i <= 512; ++i) ASSERT_EQ(phone.read(), event_text("event " + std::to_string(i)));
  companion.events.send(event_text("after"));
  EXPECT_EQ(phone.read(), event_text("after"));
}

TEST(PhoneCompanion, GreetingCarriesTheVapidKeyAndPingsFollowThePeriod) {
  auto push = load_webpush_store(std::nullopt);
  Companion companion(push, std::chrono::milliseconds(50));
  (void)companion.auth->set_require_auth(false);
  Phone phone;
  ASSERT_TRUE(phone.open(companion.port(), "/watch"));
  EXPECT_EQ(phone.read(), R"({"type":"Hello","data":{"protocol":1,"transports":["direct"],"vapid":")" +
                              push->vapid_public_key() + R"("}})");

  std::mutex mutex;
  std::condition_variable pinged;
  int pings = 0;
  phone.ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::ping) return;
    std::lock_guard lock(mutex);
    ++pings;
    pinged.notify_all();
  });
  std::thread reader([&] { EXPECT_EQ(phone.read(), event_text("after the ping")); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(pinged.wait_for(lock, std::chrono::seconds(30), [&] { return pings > 0; }));
  }
  companion.events.send(event_text("after the ping"));
  reader.join();
}

TEST(PhoneCompanion, PushRoutes) {
  auto push = load_webpush_store(std::nullopt);
  Companion companion(push);
  const std::string base = *companion.handle.hosting_address;
  const std::string token = companion.pair().first;
  auto client = HttpClient::create();

  auto vapid = client->send(HttpRequest::get(base + "/push/vapid"));
  ASSERT_TRUE(vapid);
  EXPECT_EQ(vapid->body, R"({"key":")" + push->vapid_public_key() + R"("})");
  EXPECT_EQ(vapid->header("cache-control"), "no-store");
  EXPECT_EQ(vapid->header("content-type"), "application/json");

  const auto subscription = [](const std::string& endpoint, std::string_view p256dh, std::string_view auth) {
    return Json::object(
        {{"endpoint", endpoint}, {"keys", Json::object({{"p256dh", p256dh}, {"auth", auth}})}});
  };
  const Json good =
      subscription("https://push.example/1", phone_testing::kTestP256dh, phone_testing::kTestAuth);
  const Json plain_http =
      subscription("http://push.example/1", phone_testing::kTestP256dh, phone_testing::kTestAuth);
  const Json no_auth = Json::parse(R"({"endpoint":"https://push.example/2","keys":{"p256dh":"k"}})");
  const Json short_key = subscription("https://push.example/3", phone_testing::kTestP256dh.substr(0, 86),
                                      phone_testing::kTestAuth);
  const Json short_secret = subscription("https://push.example/4", phone_testing::kTestP256dh,
                                         phone_testing::kTestAuth.substr(0, 20));
  const struct {
    std::string query;
    Json body;
    int status;
    std::string_view reason;
  } cases[] = {
      {"", good, 401, kPairFirstText},
      {"?token=", good, 401, kPairFirstText},
      {"?token=" + token, no_auth, 400, "not a push subscription"},
      {"?token=" + token, plain_http, 400, kPushEndpointNotHttps},
      {"?token=" + token, short_key, 400, kPushKeyNotAPoint},
      {"?token=" + token, short_secret, 400, kPushSecretNot16Bytes},
      {"?token=" + token, good, 204, ""},
  };
  for (const auto& c : cases) {
    auto reply = client->send(HttpRequest::post(base + "/push/subscribe" + c.query).json(c.body));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << c.query << " " << c.body.dump();
    EXPECT_EQ(reply->body, c.reason) << c.query << " " << c.body.dump();
  }
  auto subs = push->snapshot().subs;
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].endpoint, "https://push.example/1");

  auto sw = client->send(HttpRequest::get(base + "/sw.js"));
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->header("cache-control"), "no-cache");
  EXPECT_TRUE(sw->body.starts_with("const CACHE='")) << sw->body.substr(0, 80);
}

// Local processes can open as many sockets as they like and trickle bytes
// into them; the paired phone is served all the same.
TEST(PhoneCompanion, IdleSocketsNeverKeepOutAPairedPhone) {
  Companion companion;
  const std::string token = companion.pair().first;
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  const std::string half =
      "GET /sw.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(companion.port()) + "\r\nX-Slow: ";
  for (int i = 0; i < 300; ++i) {
    auto socket = std::make_unique<tcp::socket>(io);
    socket->connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), companion.port()));
    asio::write(*socket, asio::buffer(half));
    idle.push_back(std::move(socket));
  }
  for (int round = 0; round < 3; ++round) {
    Phone phone;
    ASSERT_TRUE(phone.open(companion.port(), "/watch?token=" + token)) << "round " << round;
    auto hello = parse_server_frame(phone.read());
    ASSERT_TRUE(hello) << "round " << round;
    EXPECT_TRUE(hello->value.index() == 0);
    // More idle sockets after the phone is in do not push it out.
    for (int i = 0; i < 50; ++i) {
      auto socket = std::make_unique<tcp::socket>(io);
      socket->connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), companion.port()));
      asio::write(*socket, asio::buffer(half));
      idle.push_back(std::move(socket));
    }
    phone.write(std::string(kPingFrame));
    EXPECT_EQ(phone.read(), kPongFrame) << "round " << round;
  }
}

// The server thread holds the routes' state and its sockets: dropping the
// handle returns only once the thread is done, so nothing of the server
// runs on while its owner (or, at exit, the process) is torn down.
TEST(PhoneCompanion, DroppingTheHandleWaitsForTheServerThread) {
  std::shared_ptr<std::atomic<bool>> stopped;
  {
    Companion companion;
    stopped = companion.handle.stopped;
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < 200; ++i) {
      auto socket = std::make_unique<tcp::socket>(io);
      socket->connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), companion.port()));
      asio::write(*socket, asio::buffer(std::string("GET /sw.js HTTP/1.1\r\nX-Slow: ")));
      idle.push_back(std::move(socket));
    }
    ASSERT_FALSE(stopped->load());
  }
  EXPECT_TRUE(stopped->load());
}

// A phone that sends faster than the desktop takes is told, and nothing
// past the bound is kept.
TEST(PhoneCompanion, AFullInboxAnswersWithAnErrorFrame) {
  Companion companion;
  const std::string token = companion.pair().first;
  Phone phone;
  ASSERT_TRUE(phone.open(companion.port(), "/watch?token=" + token));
  (void)phone.read();  // hello
  for (std::size_t i = 0; i <= kPhoneInboxMaxItems; ++i)
    phone.write(R"({"type":"Prompt","data":{"text":"p"}})");
  auto frame = parse_server_frame(phone.read());
  ASSERT_TRUE(frame);
  const auto* event = std::get_if<server_frame::Event>(&frame->value);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->event, RemoteEvent(remote_event::Error{std::string(kPhoneInboxFullText)}));
  EXPECT_EQ(companion.hub->pending().prompts.size(), kPhoneInboxMaxItems);
  // Once the desktop took them, there is room again.
  (void)companion.hub->take_requests();
  phone.write(R"({"type":"Prompt","data":{"text":"again"}})");
  phone.write(std::string(kPingFrame));
  EXPECT_EQ(phone.read(), kPongFrame);
  EXPECT_EQ(companion.hub->pending().prompts, (std::vector<PhonePrompt>{{"again", {}}}));
}

}  // namespace
}  // namespace mossvane::companion
