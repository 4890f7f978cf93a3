/*
 * Tests the client sockets of the task loop against a fake relay, over plain TCP and TLS. The test
 * thread starts its socket work through on_loop, and the callbacks hand results back through
 * promises and a list of texts under a mutex. Client sets its handlers inside the dial callback,
 * before the link starts to read. The cases cover texts, pings, the ways a link can end, and dials
 * refused by certificate, timeout or handshake.
 */
#include "http/asio_task_loop.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "fake_cloud.hpp"
#include "http/phone_listener.hpp"
#include "running_loop.hpp"

namespace mossvane::companion {
namespace {

using testing::FakeCloud;
using testing::FakeCloudOptions;
using testing::RunningLoop;

// One client socket and what happened to it, filled on the loop thread.
struct Client {
  // A promise can be set once and gives its future once, so one Client serves one dial and one
  // end().
  std::promise<ClientDialResult> dialled;
  std::promise<ClientSocketEnd> ended;
  // Guards texts, which the loop thread fills and the test thread reads.
  std::mutex mutex;
  std::vector<std::string> texts;
  std::shared_ptr<ClientSocket> socket;

  // How the link ended; fails the test when it did not end in time.
  ClientSocketEnd end() {
    auto future = ended.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  ClientDialResult dial(RunningLoop& loop, ClientDial target) {
    auto result = dialled.get_future();
    loop.on_loop([&] {
      loop.tasks()->dial(std::move(target), [this](ClientDialResult r) {
        // Kept before r is moved into the promise below; the handlers and later sends go through
        // this copy.
        socket = r.socket;
        if (socket) {
          // Set inside the dial callback because the link begins to read as soon as that returns;
          // set any later, an early text could be dropped.
          socket->on_text = [this](std::string_view text) {
            std::lock_guard lock(mutex);
            texts.emplace_back(text);
          };
          socket->on_end = [this](const ClientSocketEnd& end) { ended.set_value(end); };
        }
        // Comes last, so the test thread wakes only once the socket and its handlers are in place.
        dialled.set_value(std::move(r));
      });
    });
    return result.get();
  }
};

// Aims a dial at the fake's port with the fake's own authority. A plain dial carries the authority
// too but does not look at it.
ClientDial target(const FakeCloud& fake, bool tls, std::string host, std::string path) {
  ClientDial dial;
  dial.tls = tls;
  dial.host = std::move(host);
  dial.port = fake.port();
  dial.target = std::move(path);
  dial.ca_pem = fake.ca_pem();
  return dial;
}

TEST(ClientSocketTest, PlainSocketCarriesTextsBothWaysAndReportsTheCloseFrame) {
  FakeCloudOptions options;
  options.tls = false;
  FakeCloud fake(options);
  RunningLoop loop;
  Client client;
  auto result = client.dial(loop, target(fake, false, "127.0.0.1", "/relay/desktop/room1?key=k1"));
  ASSERT_TRUE(result.socket) << result.error;

  loop.on_loop([&] { client.socket->send_text("hello relay"); });
  ASSERT_TRUE(fake.wait_for_desktop_texts(1));
  EXPECT_EQ(fake.desktop_texts().at(0), "hello relay");

  ASSERT_TRUE(fake.wait_for_desktop_connections(1));
  // The text is sent ahead of the close, and the link reads in order, so once the end is reported
  // the text must already be in the list.
  fake.send_to_desktops(R"({"type":"Ping"})");
  fake.close_desktops(1000, "bye");
  auto end = client.end();
  EXPECT_EQ(end.kind, ClientSocketEnd::Kind::CloseFrame);
  ASSERT_TRUE(end.close_code.has_value());
  EXPECT_EQ(*end.close_code, 1000);
  EXPECT_EQ(end.close_reason, "bye");
  std::lock_guard lock(client.mutex);
  EXPECT_EQ(client.texts, std::vector<std::string>{R"({"type":"Ping"})"});
}

// The certificate is accepted here because the dial is given the fake's authority; the same kind
// of dial without it is refused in a later test.
TEST(ClientSocketTest, SecureSocketTrustsTheGivenAuthorityAndReportsPingsAndTheStreamEnd) {
  FakeCloud fake;
  RunningLoop loop;
  Client client;
  auto result = client.dial(loop, target(fake, true, "localhost", "/relay/desktop/room2?key=k2"));
  ASSERT_TRUE(result.socket) << result.error;
  loop.on_loop([&] { client.socket->send_ping(); });
  ASSERT_TRUE(fake.wait_for_desktop_pings(1));
  ASSERT_TRUE(fake.wait_for_desktop_connections(1));

  fake.drop_desktops();
  auto end = client.end();
  // A connection dropped without a close frame may show up as the end of the stream or as a read
  // error, depending on how the drop reaches the socket, so both count.
  EXPECT_TRUE(end.kind == ClientSocketEnd::Kind::PeerClosed || end.kind == ClientSocketEnd::Kind::ReadError);
}

TEST(ClientSocketTest, CloseFrameWithoutCodeHasNone) {
  FakeCloud fake;
  RunningLoop loop;
  Client client;
  ASSERT_TRUE(client.dial(loop, target(fake, true, "127.0.0.1", "/relay/desktop/r?key=k")).socket);
  ASSERT_TRUE(fake.wait_for_desktop_connections(1));
  // No code is sent, which must come out as an empty close_code and not as some number.
  fake.close_desktops(std::nullopt);
  auto end = client.end();
  EXPECT_EQ(end.kind, ClientSocketEnd::Kind::CloseFrame);
  EXPECT_FALSE(end.close_code.has_value());
}

TEST(ClientSocketTest, CertificatesThatDoNotNameTheHostOrComeFromAnUntrustedAuthorityAreRefused) {
  FakeCloudOptions options;
  // The authority is the trusted one, but the certificate names just "relay.invalid", so dialling
  // "localhost" must fail on the name alone.
  options.dns_names = {"relay.invalid"};
  FakeCloud fake(options);
  RunningLoop loop;

  Client wrong_host;
  auto refused = wrong_host.dial(loop, target(fake, true, "localhost", "/relay/desktop/r?key=k"));
  EXPECT_FALSE(refused.socket);
  EXPECT_FALSE(refused.timed_out);
  EXPECT_NE(refused.error.find("certificate verify failed"), std::string::npos) << refused.error;

  Client system_roots;
  auto untrusted = target(fake, true, "127.0.0.1", "/relay/desktop/r?key=k");
  // An empty authority makes the dial use the system's roots, which do not include the one the
  // fake made for itself.
  untrusted.ca_pem.clear();
  auto refused_too = system_roots.dial(loop, untrusted);
  EXPECT_FALSE(refused_too.socket);
  EXPECT_NE(refused_too.error.find("certificate verify failed"), std::string::npos) << refused_too.error;
  // Both dials must stop at TLS, before the fake sees a desktop websocket.
  EXPECT_EQ(fake.desktop_connections(), 0u);
}

TEST(ClientSocketTest, APeerThatNeverAnswersTimesOutAtTheLimit) {
  FakeCloud fake;
  fake.set_silent(true);
  RunningLoop loop;
  Client client;
  auto dial = target(fake, true, "localhost", "/relay/cloud/desktop?ticket=x");
  // The 100 ms span every step of the dial, so the result is the same whichever step the silent
  // peer leaves hanging.
  dial.limit = std::chrono::milliseconds(100);
  auto result = client.dial(loop, dial);
  EXPECT_FALSE(result.socket);
  EXPECT_TRUE(result.timed_out);
}

TEST(ClientSocketTest, ARefusedHandshakeFailsWithTheReason) {
  FakeCloud fake;
  RunningLoop loop;
  Client client;
  auto result = client.dial(loop, target(fake, true, "localhost", "/relay/cloud/desktop?ticket=unknown"));
  // TLS succeeds here and the refusal comes from the websocket handshake. It must carry a reason
  // and must not look like a timeout.
  EXPECT_FALSE(result.socket);
  EXPECT_FALSE(result.timed_out);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace mossvane::companion
