/*
 * Drives the phone test host as a child process, with JSON commands on its stdin and JSON lines on
 * its stdout, while the test plays the phone over HTTP, websocket or relay. The host prints a
 * first line with its addresses, then one reply for each command, and also an unasked line when a
 * phone answers a question. A test therefore has to read such an answer line before it sends the
 * next command. At the end, closing stdin lets the host finish, and its exit code must be 0.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "loopback_http_server.hpp"
#include "net/http_client.hpp"
#include "relay_phone.hpp"
#include "tools/web/web_url.hpp"
#include "web_push_peers.hpp"

namespace mossvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The host process, one JSON line at a time.
struct Host {
  ChildProcess child;
  // Bytes read but not yet returned. One read can bring several lines or half of one, and the rest
  // has to wait here for the next call.
  std::string pending;

  explicit Host(std::vector<std::string> args = {}) {
    ProcessLaunch launch;
    launch.program = MOSSVANE_PHONE_TEST_HOST;
    launch.args = std::move(args);
    launch.stdin_mode = StdinMode::Pipe;
    // The host's error output goes straight to the test log, so no pipe has to be drained for it.
    launch.stderr_mode = OutputMode::Inherit;
    auto spawned = ChildProcess::spawn(launch);
    EXPECT_TRUE(spawned) << spawned.error().message;
    child = std::move(*spawned);
  }
  // Returns the next line as JSON, waiting as long as it takes. A null value stands for the end of
  // the output, a read error or a line that is not JSON, so callers check for an expected member
  // before they go on.
  Json read_line() {
    while (pending.find('\n') == std::string::npos) {
      char chunk[4096];
      const ssize_t n = ::read(child.stdout_fd(), chunk, sizeof chunk);
      // With a descriptor that does not block, EAGAIN only means that nothing is there yet; poll
      // then waits without a time limit. An interrupted read is simply tried again.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd ready{child.stdout_fd(), POLLIN, 0};
        (void)::poll(&ready, 1, -1);
        continue;
      }
      if (n <= 0) return Json();
      pending.append(chunk, static_cast<std::size_t>(n));
    }
    const auto end = pending.find('\n');
    auto line = parse_json(pending.substr(0, end));
    pending.erase(0, end + 1);
    return line ? *line : Json();
  }
  // Takes the very next line as the reply. If an unasked answer line were still unread, it would
  // be returned here in place of the reply.
  Json command(const Json& line) {
    const std::string text = dump_json(line) + "\n";
    EXPECT_EQ(::write(child.stdin_fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return read_line();
  }
};

TEST(PhoneTestHost, MintPairWatchPublishTake) {
  Host host;
  const Json hello = host.read_line();
  ASSERT_TRUE(hello.contains("address")) << hello.dump();
  const std::string address = hello["address"];

  const std::string code = host.command(Json::object({{"op", "mint"}}))["code"];
  auto client = HttpClient::create();
  auto paired = client->send(HttpRequest::post(address + "/pair").json(Json::object({{"code", code}})));
  ASSERT_TRUE(paired && paired->status == 200);
  const std::string token = (*parse_json(paired->body))["token"];

  // Set before the socket is opened, because the greeting is built when the session starts and is
  // what the test searches for the name.
  EXPECT_EQ(host.command(Json::object({{"op", "project"}, {"name", "demo"}})), Json::object({{"ok", true}}));
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  const std::string port = address.substr(address.rfind(':') + 1);
  ws.next_layer().connect(
      tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))));
  // The handshake sends no Origin header, so the token in the query is what admits this client.
  ws.handshake("127.0.0.1:" + port, "/watch?token=" + token);
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_NE(beast::buffers_to_string(buffer.data()).find(R"("project":"demo")"), std::string::npos);

  const Json published = host.command(
      Json::object({{"op", "publish"}, {"event", Json::object({{"type", "Text"}, {"data", "hi"}})}}));
  // One receiver, the socket opened above. Its greeting has already been read, so the session is
  // known to be subscribed.
  EXPECT_EQ(published, Json::object({{"sent", 1}}));
  // A read appends to the buffer, so the previous message is removed first; otherwise the
  // comparison would see both texts joined.
  buffer.consume(buffer.size());
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()),
            R"({"type":"Event","data":{"type":"Text","data":"hi"}})");

  EXPECT_EQ(host.command(Json::object({{"op", "ask"}, {"id", "q1"}})), Json::object({{"ok", true}}));
  const std::string answer = R"({"type":"Answer","data":{"id":"q1","text":"yes"}})";
  ws.write(asio::buffer(answer));
  // Not the reply to a command: the host prints this line by itself when the answer arrives over
  // the socket.
  EXPECT_EQ(host.read_line(), Json::object({{"answer", Json::object({{"id", "q1"}, {"text", "yes"}})}}));

  const std::string prompt = R"({"type":"Prompt","data":{"text":"go"}})";
  // A prompt gets no reply that the test could wait for. The ping sent after it on the same socket
  // does, and since texts are handled in order, its Pong means the prompt has been dealt with.
  ws.write(asio::buffer(prompt));
  const std::string ping = R"({"type":"Ping"})";
  ws.write(asio::buffer(ping));
  buffer.consume(buffer.size());
  ws.read(buffer);  // the Pong: the prompt before it was filed
  const Json pending = host.command(Json::object({{"op", "pending"}}));
  EXPECT_EQ(pending["prompts"], Json::parse(R"([{"text":"go","images":[]}])"));

  EXPECT_EQ(host.command(Json::object({{"op", "drop"}})), Json::object({{"ok", true}}));
  beast::error_code ec;
  buffer.consume(buffer.size());
  // The overload with an error code is needed here, as the closed socket is the expected result
  // and the other form would throw.
  ws.read(buffer, ec);
  EXPECT_TRUE(ec);

  host.child.close_stdin();
  EXPECT_EQ(host.child.wait().exit_code, 0);
}

TEST(PhoneTestHost, ServesAPhoneThroughTheLoopbackManagedRelayAndSwitchesTransports) {
  Host host({"--cloud"});
  const Json hello = host.read_line();
  ASSERT_TRUE(hello.contains("cloud")) << hello.dump();
  const std::string ca = hello["cloud"]["ca"];
  // Read before pairing, as the starting point for the states checked further down.
  EXPECT_EQ(host.command(Json::object({{"op", "relay_state"}}))["state"], 0);

  const Json paired = host.command(Json::object({{"op", "cloud_pair"}, {"label", "Desk"}}));
  ASSERT_TRUE(paired.contains("phoneUrl")) << paired.dump();
  auto link = parse_absolute_url(paired["phoneUrl"].get<std::string>());
  ASSERT_TRUE(link);
  std::string ticket;
  std::string api;
  // The link the phone would open carries both values in its query: the ticket to enroll with and
  // the address of the API to enroll at.
  for (const auto& [key, value] : parse_form_query(link->query)) {
    if (key == "relay_ticket") ticket = value;
    if (key == "cloud_api") api = value;
  }
  HttpClientOptions options;
  // The loopback relay's certificate comes from the authority the host reported, so the client has
  // to be told to accept it.
  options.ca_pem = ca;
  auto client = HttpClient::create(options);
  auto enrolled = client->send(HttpRequest::post(api + "/v1/relay/phone/enroll")
                                   .json(Json::object({{"ticket", ticket}, {"device_label", "Phone"}})));
  ASSERT_TRUE(enrolled && enrolled->status == 200);
  // Enrolling trades the ticket from the link for a second one, and it is this second ticket that
  // opens the relay socket.
  const std::string relay_ticket = (*parse_json(enrolled->body))["relay_ticket"];
  const std::string relay_origin = paired["relayOrigin"];
  auto phone = testing::RelayPhone::connect(
      "wss://" + relay_origin.substr(8) + "/relay/cloud/phone?ticket=" + relay_ticket, ca);
  ASSERT_TRUE(phone) << phone.error().text();
  // The greeting comes from the host through the relay, so once it is here the phone is connected
  // and the state can be read without polling.
  ASSERT_TRUE((*phone)->wait_for_texts(1));
  EXPECT_TRUE((*phone)->texts().at(0).starts_with(R"({"type":"Hello")"));
  const Json state = host.command(Json::object({{"op", "relay_state"}}));
  EXPECT_EQ(state["state"], 2);
  EXPECT_EQ(state["phoneConnected"], true);
  EXPECT_TRUE(state["phoneId"].get<std::string>().starts_with("phone:"));

  // The command succeeds even though the relay is then refused: "ok" confirms the switch, and the
  // refusal shows only in the state read next.
  EXPECT_EQ(host.command(Json::object({{"op", "transport"},
                                       {"kind", "self-hosted"},
                                       {"url", "http://10.1.2.3"},
                                       {"room", "r"},
                                       {"key", "k"}})),
            Json::object({{"ok", true}}));
  // A plain relay on another machine is refused at once.
  EXPECT_EQ(host.command(Json::object({{"op", "relay_state"}}))["state"], 3);
  // An unknown kind brings an error line, not silence, so the host stays usable and can still end
  // normally below.
  EXPECT_TRUE(
      host.command(Json::object({{"op", "transport"}, {"kind", "carrier pigeon"}})).contains("error"));

  host.child.close_stdin();
  EXPECT_EQ(host.child.wait().exit_code, 0);
}

// A phone subscribed at the web-push-testing push service gets the
// question as an encrypted push, and the token in it files the answer.
TEST(PhoneTestHost, QuestionPushedToAPhoneIsAnsweredFromTheNotification) {
  testing::WebPushTestingService service;
  ASSERT_TRUE(service.ready());
  Host host;
  const std::string address = host.read_line()["address"];
  auto client = HttpClient::create();
  const std::string code = host.command(Json::object({{"op", "mint"}}))["code"];
  auto paired = client->send(HttpRequest::post(address + "/pair").json(Json::object({{"code", code}})));
  ASSERT_TRUE(paired && paired->status == 200);
  const std::string token = (*parse_json(paired->body))["token"];

  auto vapid = client->send(HttpRequest::get(address + "/push/vapid"));
  ASSERT_TRUE(vapid);
  // The subscription is tied to the desktop's public key, so the key has to be fetched before the
  // phone can subscribe.
  const auto sub = service.subscribe((*parse_json(vapid->body))["key"]);
  ASSERT_TRUE(sub);
  const Json subscription = Json::object(
      {{"endpoint", sub->endpoint}, {"keys", Json::object({{"p256dh", sub->p256dh}, {"auth", sub->auth}})}});
  auto subscribed =
      client->send(HttpRequest::post(address + "/push/subscribe?token=" + token).json(subscription));
  ASSERT_TRUE(subscribed && subscribed->status == 204);

  EXPECT_EQ(host.command(Json::object({{"op", "notice"}, {"kind", 1}, {"title", "demo"}, {"body", "done"}})),
            Json::object({{"ok", true}}));
  // Read at once with no polling, so the host must have delivered the notice before it replied
  // "ok".
  EXPECT_EQ(service.messages(sub->client_hash),
            std::vector<std::string>{R"({"title":"demo","body":"done"})"});

  // No "ask" command comes before this one: push-ask alone both sends the question and makes "q1"
  // answerable.
  EXPECT_EQ(host.command(Json::object({{"op", "push-ask"},
                                       {"id", "q1"},
                                       {"title", "demo is asking you"},
                                       {"body", "Go?"},
                                       {"options", Json::array({"Yes", "No"})}})),
            Json::object({{"ok", true}}));
  Json question;
  // Unlike the notice, the question may arrive after the reply, so this polls for up to about 10
  // seconds. The notice is still listed first, which is why the question is the second of two
  // messages.
  for (int i = 0; i < 200 && question.is_null(); ++i) {
    const auto messages = service.messages(sub->client_hash);
    if (messages.size() == 2) {
      question = parse_json(messages[1]).value_or(Json());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_TRUE(question.contains("ask")) << question.dump();
  EXPECT_EQ(question["ask"]["options"], Json::array({"Yes", "No"}));
  auto answered = client->send(
      HttpRequest::post(address + "/push/answer")
          .json(Json::object({{"id", "q1"}, {"token", question["ask"]["token"]}, {"text", "Yes"}})));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 204);
  // The answer posted over HTTP comes out in the same form as one sent over the socket.
  EXPECT_EQ(host.read_line(), Json::object({{"answer", Json::object({{"id", "q1"}, {"text", "Yes"}})}}));

  testing::LoopbackHttpServer ntfy;
  ntfy.route("POST", "/desk-alerts", testing::ScriptedResponse::text(200, "{}"));
  EXPECT_EQ(host.command(Json::object({{"op", "ntfy"},
                                       {"base", ntfy.url("/")},
                                       {"topic", " desk-alerts "},
                                       {"title", "demo"},
                                       {"body", "done"}})),
            Json::object({{"posted", true}}));
  const auto posts = ntfy.requests_to("/desk-alerts");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("Title"), "demo");
  EXPECT_EQ(posts[0].body, "done");
  // A topic with a slash would change the path of the request, so it is turned down and reported
  // as not posted.
  EXPECT_EQ(host.command(Json::object({{"op", "ntfy"}, {"base", ntfy.url("/")}, {"topic", "a/b"}})),
            Json::object({{"posted", false}}));

  host.child.close_stdin();
  EXPECT_EQ(host.child.wait().exit_code, 0);
}

}  // namespace
}  // namespace mossvane
