/*
 * Exercises the listener over real loopback sockets, from the choice of port to the limits on what
 * a client may send or hold open. Tests that need answers give an opened listener to a guard that
 * serves it on a second thread, while the test thread acts as a blocking client. The sample routes
 * echo what they were given, so a reply shows how the request was parsed. Waits between port
 * attempts are recorded, not slept.
 */
#include "http/phone_listener.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mossvane::companion {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A port held open on 127.0.0.1 (0: any free one).
struct HeldPort {
  // Declared before the acceptor, which is built on it and must be destroyed first.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  explicit HeldPort(std::uint16_t port = 0) {
    acceptor.open(tcp::v4());
    acceptor.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    acceptor.listen();
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

// The temporary closes its socket before the caller gets the number, so the listener under test
// can bind it.
std::uint16_t free_port() { return HeldPort().port(); }

// Two neighbouring free ports, held.
std::pair<std::unique_ptr<HeldPort>, std::unique_ptr<HeldPort>> held_pair() {
  // Each try takes a port the system picks and asks for the next one. If that is taken, the throw
  // is swallowed, the first port is released as well and a new pair is tried.
  for (int tries = 0; tries < 50; ++tries) {
    auto first = std::make_unique<HeldPort>();
    try {
      auto second = std::make_unique<HeldPort>(static_cast<std::uint16_t>(first->port() + 1));
      return {std::move(first), std::move(second)};
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error("no two neighbouring free ports");
}

// Records each wait and returns at once, so 15 waits of 150 ms do not cost 2.25 s. The vector is
// shared with every copy of the callback, so the test sees waits recorded through a copy of the
// options.
struct Sleeps {
  std::shared_ptr<std::vector<std::chrono::milliseconds>> seen =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::function<void(std::chrono::milliseconds)> fn() const {
    return [seen = seen](std::chrono::milliseconds d) { seen->push_back(d); };
  }
};

// A listener serving on its own thread until the object goes away.
struct Running {
  std::unique_ptr<PhoneListener> listener;
  std::thread thread;
  explicit Running(std::unique_ptr<PhoneListener> l) : listener(std::move(l)) {
    // Started in the body, once `listener` is set. The thread keeps `this`, which is sound because
    // the object can be neither copied nor moved.
    thread = std::thread([this] { listener->run(); });
  }
  ~Running() {
    // The stop lets `run` return so that the join can finish. The listener is destroyed only after
    // that, with the members, so the thread never outlives it.
    listener->stop();
    thread.join();
  }
  std::uint16_t port() const { return listener->port(); }
};

// Narrows the range to two ports, so a test knows what can be tried: for a base of 40000, that
// port up to 15 times and then 40001 once.
ListenerOptions options_on(std::uint16_t base, const Sleeps& sleeps) {
  ListenerOptions options;
  options.base_port = base;
  options.last_port = static_cast<std::uint16_t>(base + 1);
  options.sleeper = sleeps.fn();
  return options;
}

// Sends one request on a fresh connection; connect, write and read errors throw and so fail the
// test. Host is overwritten here, so a test of other Host values must send its request itself.
http::response<http::string_body> exchange(std::uint16_t port, http::request<http::string_body> req) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  req.set(http::field::host, "127.0.0.1");
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A HEAD reply gives a Content-Length but no body; without this the parser would wait for bytes
  // that never come.
  parser.skip(req.method() == http::verb::head);
  parser.body_limit(std::size_t{8} << 20);
  http::read(socket, buffer, parser);
  return parser.release();
}

http::request<http::string_body> request(http::verb verb, const std::string& target, std::string body = {}) {
  // 11 means HTTP/1.1, where a connection stays open unless told otherwise; tests that reuse a
  // socket depend on it.
  http::request<http::string_body> req(verb, target, 11);
  req.body() = std::move(body);
  return req;
}

std::shared_ptr<const Router> sample_router() {
  auto router = std::make_shared<Router>();
  router->add("GET", "/sw.js", [](const PhoneRequest&, const RouteParams&) -> RouteReply {
    return PhoneResponse{200, {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-cache"}}, "// v1"};
  });
  router->add("GET", "/avatar/{agent_id}/{expr}",
              [](const PhoneRequest&, const RouteParams& params) -> RouteReply {
                return text_response(200, params[0] + "|" + params[1]);
              });
  router->add("POST", "/pair", [](const PhoneRequest& req, const RouteParams&) -> RouteReply {
    return text_response(200, std::to_string(req.body.size()) + " " + req.query);
  });
  router->add("GET", "/watch", [](const PhoneRequest& req, const RouteParams&) -> RouteReply {
    if (!req.websocket_upgrade) return text_response(426, "websocket only");
    return SocketSessionStart([](std::shared_ptr<SocketLink> link) {
      // The text callback is stored in the link itself, so it holds only a weak pointer and does
      // not become another owner of the link.
      std::weak_ptr<SocketLink> weak = link;
      link->send_text("hello");
      link->on_text = [weak](std::string_view text) {
        if (auto l = weak.lock()) l->send_text("echo " + std::string(text));
      };
      // Holds the link while it lives.
      link->on_end = [link] {};
    });
  });
  return router;
}

TEST(PhoneListener, PortRules) {
  {
    Sleeps sleeps;
    const std::uint16_t base = free_port();
    auto listener = open_phone_listener(std::make_shared<Router>(), options_on(base, sleeps));
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->port(), base);
    EXPECT_TRUE(sleeps.seen->empty());
  }
  {
    Sleeps sleeps;
    // The port after the held one must be free too: take a held pair and
    // let the second go just before the listener looks for it.
    auto [held, next] = held_pair();
    next.reset();
    auto options = options_on(held->port(), sleeps);
    auto listener = open_phone_listener(std::make_shared<Router>(), options);
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->port(), held->port() + 1);
    // All 15 attempts on the held base fail and each is followed by a wait, the last one included;
    // the next port then opens without any wait.
    EXPECT_EQ(*sleeps.seen, std::vector<std::chrono::milliseconds>(15, std::chrono::milliseconds(150)));
  }
  {
    Sleeps sleeps;
    auto [first, second] = held_pair();
    auto listener = open_phone_listener(std::make_shared<Router>(), options_on(first->port(), sleeps));
    EXPECT_FALSE(listener);
    // Still 15: the single attempt on the second port fails too but adds no wait, and the caller
    // gets null.
    EXPECT_EQ(sleeps.seen->size(), 15u);
  }
}

TEST(PhoneListener, StoppingFreesThePort) {
  Sleeps sleeps;
  const std::uint16_t base = free_port();
  {
    Running server(open_phone_listener(sample_router(), options_on(base, sleeps)));
    EXPECT_EQ(exchange(base, request(http::verb::get, "/sw.js")).body(), "// v1");
  }
  auto again = open_phone_listener(std::make_shared<Router>(), options_on(base, sleeps));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->port(), base);
  EXPECT_TRUE(sleeps.seen->empty());
}

TEST(PhoneListener, RoutesMethodsAndLimits) {
  Sleeps sleeps;
  Running server(open_phone_listener(sample_router(), options_on(free_port(), sleeps)));

  // A null `allow` leaves that header unchecked. The rows fix that a trailing slash or an empty
  // path part matches no route, that a wrong method is told the right ones (HEAD comes with GET),
  // and that %20 is decoded in path parameters but not in the query. The 3 in the `/pair` row is
  // the length of "abc".
  const struct {
    http::verb verb;
    const char* target;
    unsigned status;
    const char* body;
    const char* allow;
  } cases[] = {
      {http::verb::get, "/nowhere", 404, "", nullptr},
      {http::verb::get, "/sw.js/", 404, "", nullptr},
      {http::verb::post, "/sw.js", 405, "", "GET,HEAD"},
      {http::verb::get, "/pair", 405, "", "POST"},
      {http::verb::get, "/avatar/sage%20one/smile", 200, "sage one|smile", nullptr},
      {http::verb::get, "/avatar//smile", 404, "", nullptr},
      {http::verb::post, "/pair?token=a%20b", 200, "3 token=a%20b", nullptr},
      {http::verb::get, "/watch", 426, "websocket only", nullptr},
  };
  for (const auto& c : cases) {
    auto res = exchange(server.port(), request(c.verb, c.target, c.verb == http::verb::post ? "abc" : ""));
    EXPECT_EQ(res.result_int(), c.status) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
    if (c.allow) {
      EXPECT_EQ(res[http::field::allow], c.allow) << c.target;
    }
  }

  auto get = exchange(server.port(), request(http::verb::get, "/sw.js"));
  auto head = exchange(server.port(), request(http::verb::head, "/sw.js"));
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_TRUE(head.body().empty());
  for (auto field : {http::field::content_type, http::field::cache_control, http::field::content_length}) {
    EXPECT_EQ(head[field], get[field]);
  }

  // The default `max_body` is 2 * 1048576 + 1 = 2097153 bytes: this body is one byte over, the
  // next fits exactly. `exchange` writes the whole body before reading, so the 413 is seen only if
  // that write succeeds.
  auto big = exchange(server.port(),
                      request(http::verb::post, "/pair", std::string((std::size_t{2} << 20) + 2, 'x')));
  EXPECT_EQ(big.result_int(), 413u);
  auto limit = exchange(server.port(),
                        request(http::verb::post, "/pair", std::string((std::size_t{2} << 20) + 1, 'x')));
  EXPECT_EQ(limit.result_int(), 200u);
}

TEST(PhoneListener, WebSocketSessionsSendAndReceiveInOrder) {
  Sleeps sleeps;
  Running server(open_phone_listener(sample_router(), options_on(free_port(), sleeps)));
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
  ws.handshake("127.0.0.1", "/watch");
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "hello");
  // Both texts go out before either echo is read, so the replies show order and not mere turn
  // taking.
  for (const std::string text : {"one", "two"}) ws.write(asio::buffer(text));
  for (const std::string text : {"echo one", "echo two"}) {
    // A read appends to the buffer, so without this the check would see the earlier texts too.
    buffer.consume(buffer.size());
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), text);
  }
  ws.close(websocket::close_code::normal);
}

TEST(PhoneListener, EveryCallerSharesTheOneTaskLoop) {
  // Callers on several threads ask at once, as the relay links and the
  // server's own thread do; each round is a fresh listener.
  for (int round = 0; round < 20; ++round) {
    Sleeps sleeps;
    Running server(open_phone_listener(sample_router(), options_on(free_port(), sleeps)));
    constexpr int kCallers = 6;
    std::latch go(kCallers);
    std::vector<std::shared_ptr<TaskLoop>> seen(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        // Holds each caller until all six have arrived, so that their calls to `task_loop` overlap
        // as much as possible.
        go.arrive_and_wait();
        seen[static_cast<std::size_t>(i)] = server.listener->task_loop();
      });
    }
    for (auto& caller : callers) caller.join();
    for (const auto& loop : seen) ASSERT_EQ(loop, seen.front()) << "round " << round;

    std::promise<std::thread::id> ran;
    // A posted task must run on the thread that is inside `run`. Waiting on the future also keeps
    // `ran` alive while the task still refers to it.
    seen.front()->post([&ran] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(ran.get_future().get(), server.thread.get_id());
  }
}

TEST(PhoneListener, AnswersOnlyItsOwnHostNames) {
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:7730", true},
      {"127.0.0.1", true},
      {"LOCALHOST:7730", true},
      {"[::1]:7730", true},
      {"desk.tail1234.ts.net", true},
      {"desk.tail1234.ts.net:443", true},
      {"127.0.0.1:7731", false},
      {"evil.example:7730", false},
      {"evil.example", false},
      {".ts.net", false},
      {"desk.ts.net.evil.example", false},
      {"127.0.0.1:77a0", false},
      {"127.0.0.1:", false},
      {"", false},
  };
  // Checked against port 7730. A loopback name may carry that port or none, while a Tailscale name
  // also passes with 443. The suffix must end the name and have something before it, so `.ts.net`
  // and `desk.ts.net.evil.example` are both refused.
  for (const auto& c : cases) EXPECT_EQ(phone_host_allowed(c.host, 7730), c.allowed) << c.host;

  Sleeps sleeps;
  Running server(open_phone_listener(sample_router(), options_on(free_port(), sleeps)));
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
  // Sent by hand because `exchange` would replace the Host. The port in it is the listener's own,
  // so only the name can be the reason for the 403.
  auto req = request(http::verb::get, "/sw.js");
  // What a page reaching the port through a rebound name sends.
  req.set(http::field::host, "evil.example:" + std::to_string(server.port()));
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  EXPECT_EQ(res.result_int(), 403u);
}

// After a last answer the listener drops what the client still sends, but
// only until a fixed deadline: a client trickling bytes cannot keep it.
TEST(PhoneListener, ADrainEndsAtItsDeadlineWhateverArrives) {
  Sleeps sleeps;
  auto options = options_on(free_port(), sleeps);
  options.drain_limit = std::chrono::milliseconds(300);
  Running server(open_phone_listener(sample_router(), options));
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
  auto req = request(http::verb::get, "/sw.js");
  req.set(http::field::host, "127.0.0.1");
  req.keep_alive(false);
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  EXPECT_EQ(res.result_int(), 200u);
  // One byte every 50 ms, far more often than the deadline, for at most
  // 20 s; writes fail once the listener has closed its end. (Reading tells
  // nothing: the listener stopped sending with its answer.)
  bool closed = false;
  for (int i = 0; i < 400 && !closed; ++i) {
    beast::error_code ec;
    // A write to a peer that has closed can still succeed until the reset comes back, so one good
    // write proves nothing and the loop goes on.
    asio::write(socket, asio::buffer("x", 1), ec);
    closed = static_cast<bool>(ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed);
}

// A websocket message is refused beyond what the frame reader would take,
// and taken up to it.
TEST(PhoneListener, WebSocketMessagesStopAtTheFrameReadersLimit) {
  Sleeps sleeps;
  Running server(open_phone_listener(sample_router(), options_on(free_port(), sleeps)));
  // The first size is 5 under the limit, which makes its echo exactly `max_bytes` long; the second
  // is one byte over. Each gets its own connection, as the refused message ends its link.
  for (const std::size_t size : {kClientFrameLimits.max_bytes - 5, kClientFrameLimits.max_bytes + 1}) {
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.read_message_max(std::size_t{64} << 20);  // the echo is as long as what was sent
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
    ws.handshake("127.0.0.1", "/watch");
    beast::flat_buffer buffer;
    ws.read(buffer);  // hello
    ws.write(asio::buffer(std::string(size, 'x')));
    buffer.consume(buffer.size());
    beast::error_code ec;
    ws.read(buffer, ec);
    if (size <= kClientFrameLimits.max_bytes) {
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(buffer.size(), size + 5);  // "echo " and the text
    } else {
      EXPECT_TRUE(ec) << "a message over the limit ends the link";
    }
  }
}

// Idle unauthenticated sockets are capped per peer: a new connection from a
// crowded address closes that address's oldest one, while a connection that
// carried a paired token is never closed to make room.
TEST(PhoneListener, CrowdedPeersLoseTheirOldestUnauthenticatedSockets) {
  Sleeps sleeps;
  auto options = options_on(free_port(), sleeps);
  options.max_unauthenticated_per_peer = 4;
  options.authenticated = [](const PhoneRequest& r) { return r.query == "token=good"; };
  Running server(open_phone_listener(sample_router(), options));
  asio::io_context io;
  auto kept_alive = [&](const std::string& target) {
    auto socket = std::make_unique<tcp::socket>(io);
    socket->connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
    auto req = request(http::verb::get, target);
    req.set(http::field::host, "127.0.0.1");
    http::write(*socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(*socket, buffer, res);
    EXPECT_EQ(res.result_int(), 200u) << target;
    return socket;
  };
  // Tells whether the listener still serves this connection; a failed write or read counts as no.
  // The request carries no token, so the paired socket must keep its standing from its first
  // request.
  auto again = [&](tcp::socket& socket) {
    auto req = request(http::verb::get, "/sw.js");
    req.set(http::field::host, "127.0.0.1");
    beast::error_code ec;
    http::write(socket, req, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    if (!ec) http::read(socket, buffer, res, ec);
    return !ec && res.result_int() == 200u;
  };
  auto paired = kept_alive("/sw.js?token=good");
  auto stranger = kept_alive("/sw.js");
  std::vector<std::unique_ptr<tcp::socket>> idle;
  // With a cap of 4, the stranger and idle sockets 0 to 2 fill it. Socket 3 then pushes out the
  // stranger, 4 pushes out 0, and so on until 7 pushes out 3, leaving 4 to 7. The paired socket is
  // not counted.
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<tcp::socket>(io));
    idle.back()->connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), server.port()));
  }
  // The newest idle sockets are there; the oldest unauthenticated ones went.
  auto newest = std::move(idle.back());
  // The sockets that should live are asked first: an answer on the newest shows that it was
  // admitted, so the closings its arrival and the earlier ones caused have been decided before the
  // old sockets are tried.
  EXPECT_TRUE(again(*paired));
  EXPECT_TRUE(again(*newest));
  EXPECT_FALSE(again(*stranger));
  EXPECT_FALSE(again(*idle.front()));
}

}  // namespace
}  // namespace mossvane::companion
