#include "remote/relay_links.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "eventually.hpp"
#include "fake_cloud.hpp"
#include "remote/phone_companion.hpp"
#include "remote/server_frame.hpp"
#include "running_loop.hpp"

namespace mossvane::companion {
namespace {

using testing::FakeCloud;
using testing::FakeCloudOptions;

using testing::eventually;

struct LogLines {
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  ScopedLogSink sink{[mutex = mutex, lines = lines](std::string_view line) {
    std::lock_guard lock(*mutex);
    lines->emplace_back(line);
  }};

  std::vector<std::string> all() const {
    std::lock_guard lock(*mutex);
    return *lines;
  }
  bool has(const std::string& line) const {
    auto seen = all();
    return std::find(seen.begin(), seen.end(), line) != seen.end();
  }
  std::size_t count_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : all()) n += line.starts_with(prefix) ? 1 : 0;
    return n;
  }
};

// A running companion and what the interface would see of it.
struct RelayedDesktop {
  PhoneEventSender events = new_phone_event_channel();
  std::shared_ptr<RemoteHub> hub = std::make_shared<RemoteHub>();
  std::shared_ptr<std::atomic<std::size_t>> wake_count = std::make_shared<std::atomic<std::size_t>>(0);
  PhoneCompanionHandle handle;

  RelayedDesktop(CompanionTransport transport, RelayOptions relay) {
    ListenerOptions options;
    options.base_port = 0;
    options.base_attempts = 1;
    options.last_port = 0;
    hub->set_wake([wakes = wake_count] { ++*wakes; });
    handle =
        start_phone_companion(PhoneServerState{events, hub, load_paired_devices(std::nullopt),
                                               std::make_shared<PhoneWorkspaceRoot>(), nullptr},
                              std::move(transport), options, kPhoneKeepAlivePeriod, {}, std::move(relay));
  }

  std::uint8_t state() const { return handle.relay_link_state->load(); }
  std::optional<std::string> drop_reason() const { return handle.relay_drop_reason->get(); }
  std::size_t wakes() const { return wake_count->load(); }
};

// The self-hosted link alone on a loop, with handles of the test's own, so
// every wake-up can note the state it was woken for.
struct SelfHostedLink {
  testing::RunningLoop loop;
  std::shared_ptr<RemoteHub> hub = std::make_shared<RemoteHub>();
  RelayHandles handles{std::make_shared<std::atomic<std::uint8_t>>(kRelayConnecting),
                       std::make_shared<SharedSlot<std::optional<std::string>>>(),
                       std::make_shared<std::atomic<bool>>(false),
                       std::make_shared<SharedSlot<std::optional<std::string>>>(), hub};
  std::shared_ptr<SharedSlot<std::vector<std::uint8_t>>> states_at_wake =
      std::make_shared<SharedSlot<std::vector<std::uint8_t>>>();
  std::shared_ptr<RelayTask> link;

  SelfHostedLink(std::string address, RelayOptions options, std::optional<std::string> reason_before = {}) {
    handles.drop_reason->value = std::move(reason_before);
    hub->set_wake([state = handles.link_state, seen = states_at_wake] {
      std::lock_guard lock(seen->mutex);
      seen->value.push_back(state->load());
    });
    loop.on_loop([&] {
      link =
          run_self_hosted_relay(loop.tasks(), address, "room", "key",
                                PhoneServerState{new_phone_event_channel(), hub, nullptr, nullptr, nullptr},
                                handles, std::move(options));
    });
  }
  ~SelfHostedLink() {
    loop.on_loop([&] { link.reset(); });
  }

  std::uint8_t state() const { return handles.link_state->load(); }
  std::vector<std::uint8_t> wakes() const { return states_at_wake->get(); }
};

std::string relay_event_text(std::string body) {
  return R"({"type":"Event","data":{"type":"Text","data":")" + body + R"("}})";
}

bool is_hello(const std::string& text) { return text.starts_with(R"({"type":"Hello")"); }

TEST(RelayAddressTest, WebsocketFormOfARelayAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://relay.example:8080/", "ws://relay.example:8080"},
      {"https://relay.example//", "wss://relay.example"},
      {"  https://relay.example/base/ \t", "wss://relay.example/base"},
      {"wss://relay.example", "wss://relay.example"},
      {"HTTPS://relay.example", "HTTPS://relay.example"},
      {"relay.example/", "relay.example"},
  };
  for (const auto& [address, form] : cases) EXPECT_EQ(relay_websocket_form(address), form) << address;
}

TEST(RelayAddressTest, PlainSchemesOnlyReachThisMachine) {
  const std::pair<std::string, bool> cases[] = {
      {"http://localhost:8080", true}, {"http://LocalHost:8080", true}, {"ws://127.0.0.1:9000", true},
      {"ws://127.8.9.10:9000", true},  {"ws://[::1]:9000", true},       {"http://192.168.1.20:8080", false},
      {"ws://relay.example", false},   {"wss://relay.example", true},   {"https://10.0.0.1", true},
      {"ftp://localhost/x", false},    {"ws://[::2]:9000", false},
  };
  for (const auto& [address, accepted] : cases) {
    auto url = parse_absolute_url(address);
    ASSERT_TRUE(url) << address;
    EXPECT_EQ(is_secure_or_local_url(*url), accepted) << address;
  }
}

TEST(RelayPresenceTest, ReadsTheObjectAndArrayFormsStrictly) {
  struct Case {
    std::string text;
    std::optional<bool> connected;  // none: not a presence frame
    std::optional<std::string> device;
  };
  const Case cases[] = {
      {R"({"type":"mossvane.relay.presence","phone_connected":true,"phone_device_id":"phone:7"})", true,
       "phone:7"},
      {R"({"phone_connected":false,"type":"mossvane.relay.presence","phone_device_id":null,"extra":1})",
       false,
       {}},
      {R"(["mossvane.relay.presence",true,"phone:8"])", true, "phone:8"},
      {R"(["mossvane.relay.presence",false])", false, {}},
      {R"( {"type":"mossvane.relay.presence","phone_connected":true} )", true, {}},
      {R"({"type":"other","phone_connected":true})", {}, {}},
      {R"({"type":"mossvane.relay.presence"})", {}, {}},
      {R"({"type":"mossvane.relay.presence","phone_connected":"yes"})", {}, {}},
      {R"({"type":"mossvane.relay.presence","phone_connected":true,"phone_connected":false})", {}, {}},
      {R"({"type":"mossvane.relay.presence","phone_connected":true} x)", {}, {}},
      {R"(["mossvane.relay.presence",true,"phone:8",4])", {}, {}},
      {R"({"type":"Prompt","data":{"text":"hi"}})", {}, {}},
  };
  for (const auto& c : cases) {
    auto presence = parse_relay_presence_frame(c.text);
    ASSERT_EQ(presence.has_value(), c.connected.has_value()) << c.text;
    if (!presence) continue;
    EXPECT_EQ(presence->phone_connected, *c.connected) << c.text;
    EXPECT_EQ(presence->phone_device_id, c.device) << c.text;
  }
}

TEST(RelayStatusTest, ReasonsAreKeptForOfflineAndEmptiedWhenOnlineAndWakesComeOnlyOnChange) {
  auto hub = std::make_shared<RemoteHub>();
  int wakes = 0;
  hub->set_wake([&] { ++wakes; });
  RelayHandles handles{std::make_shared<std::atomic<std::uint8_t>>(1),
                       std::make_shared<SharedSlot<std::optional<std::string>>>(),
                       std::make_shared<std::atomic<bool>>(false),
                       std::make_shared<SharedSlot<std::optional<std::string>>>(), hub};
  set_relay_status(handles, 3, "peer_closed");
  EXPECT_EQ(handles.drop_reason->get(), "peer_closed");
  set_relay_status(handles, 3, std::nullopt);
  EXPECT_EQ(handles.drop_reason->get(), "peer_closed");
  EXPECT_EQ(wakes, 1);
  set_relay_status(handles, 1, std::nullopt);
  EXPECT_EQ(handles.drop_reason->get(), "peer_closed");
  set_relay_status(handles, 2, std::nullopt);
  EXPECT_EQ(handles.drop_reason->get(), std::nullopt);
  EXPECT_EQ(handles.link_state->load(), 2);
  EXPECT_EQ(wakes, 3);
}

FakeCloudOptions plain_relay() {
  FakeCloudOptions options;
  options.tls = false;
  return options;
}

TEST(SelfHostedRelayTest, GreetsForwardsEventsAndFilesPhoneFramesWithoutAnsweringPings) {
  FakeCloud relay(plain_relay());
  RelayedDesktop desktop(transport::SelfHostedRelay{relay.origin() + "//", " room-1 ", " key-1 "}, {});
  ASSERT_TRUE(relay.wait_for_desktop_texts(1));
  EXPECT_TRUE(is_hello(relay.desktop_texts().at(0)));
  EXPECT_EQ(relay.desktop_connections(), 1u);
  auto handshake = relay.requests_to("/relay/desktop/room-1");
  ASSERT_EQ(handshake.size(), 1u);
  EXPECT_EQ(handshake[0].query, "key=key-1");
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));

  // The link subscribes right after the greeting: wait until it is there.
  ASSERT_TRUE(eventually([&] { return desktop.events.receiver_count() > 0; }));
  desktop.events.send(relay_event_text("one"));
  ASSERT_TRUE(relay.wait_for_desktop_texts(2));
  EXPECT_EQ(relay.desktop_texts().at(1), relay_event_text("one"));

  relay.send_to_desktops(R"({"type":"Ping"})");
  relay.send_to_desktops(R"({"type":"Prompt","data":{"text":"from the phone","images":[]}})");
  ASSERT_TRUE(eventually([&] { return !desktop.hub->pending().prompts.empty(); }));
  EXPECT_EQ(desktop.hub->take_requests().prompts.at(0).text, "from the phone");
  for (const auto& text : relay.desktop_texts()) EXPECT_EQ(text.find("Pong"), std::string::npos);
}

TEST(SelfHostedRelayTest, RedialsAfterEveryDropWithTheSameWait) {
  FakeCloud relay(plain_relay());
  auto waits = std::make_shared<std::vector<std::chrono::milliseconds>>();
  RelayOptions options;
  options.wait = [waits](std::chrono::milliseconds wait, std::function<void()> then) {
    waits->push_back(wait);
    then();
  };
  SelfHostedLink desktop(relay.origin(), options, "an earlier drop");
  ASSERT_TRUE(relay.wait_for_desktop_texts(1));
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));
  EXPECT_EQ(desktop.handles.drop_reason->get(), std::nullopt);
  relay.drop_desktops();
  ASSERT_TRUE(relay.wait_for_desktop_connections(2));
  ASSERT_TRUE(relay.wait_for_desktop_texts(2));
  EXPECT_TRUE(is_hello(relay.desktop_texts().at(1)));
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));
  EXPECT_EQ(*waits, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000)});
  // online, offline, connecting, online again
  EXPECT_EQ(desktop.wakes(), (std::vector<std::uint8_t>{2, 3, 1, 2}));
}

TEST(SelfHostedRelayTest, AnHttpsRelayIsDialledOverVerifiedWss) {
  FakeCloud relay;
  RelayOptions options;
  options.ca_pem = relay.ca_pem();
  SelfHostedLink desktop(relay.localhost_origin() + "/", options);
  ASSERT_TRUE(relay.wait_for_desktop_texts(1));
  EXPECT_TRUE(is_hello(relay.desktop_texts().at(0)));
  EXPECT_EQ(relay.requests_to("/relay/desktop/room").size(), 1u);
}

TEST(SelfHostedRelayTest, AnUnreachableRelayAlternatesBetweenOfflineAndConnecting) {
  std::uint16_t closed_port = 0;
  {
    FakeCloud gone(plain_relay());
    closed_port = gone.port();
  }
  auto waits = std::make_shared<std::atomic<int>>(0);
  RelayOptions options;
  options.wait = [waits](std::chrono::milliseconds wait, std::function<void()> then) {
    EXPECT_EQ(wait, std::chrono::milliseconds(3000));
    // Three redials, then the link waits for good.
    if (++*waits <= 3) then();
  };
  SelfHostedLink desktop("http://127.0.0.1:" + std::to_string(closed_port), options);
  ASSERT_TRUE(eventually([&] { return waits->load() == 4; }));
  EXPECT_EQ(desktop.wakes(), (std::vector<std::uint8_t>{3, 1, 3, 1, 3, 1, 3}));
  EXPECT_EQ(desktop.handles.drop_reason->get(), std::nullopt);
}

TEST(SelfHostedRelayTest, RefusesAPlainRelayOnAnotherMachineAndIgnoresAnUnreadableAddress) {
  LogLines log;
  auto waits = std::make_shared<std::atomic<int>>(0);
  RelayOptions options;
  options.wait = [waits](std::chrono::milliseconds, std::function<void()>) { ++*waits; };
  {
    RelayedDesktop desktop(transport::SelfHostedRelay{"http://192.168.10.20:8080/", "room", "key"}, options);
    ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOffline; }));
  }
  EXPECT_TRUE(log.has("[remote] refusing an insecure non-local relay URL: ws://192.168.10.20:8080"));
  {
    RelayedDesktop desktop(transport::SelfHostedRelay{"no scheme here", "room", "key"}, options);
    ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOffline; }));
  }
  EXPECT_EQ(log.count_starting("[remote] refusing"), 1u);
  EXPECT_EQ(waits->load(), 0);
}

struct ManagedRelayWorld {
  FakeCloud cloud;
  std::string ticket;
  explicit ManagedRelayWorld(FakeCloudOptions options = {}) : cloud(std::move(options)) {
    ticket = cloud.mint_desktop_ticket("MVRT-test+ticket/1");
  }
  RelayOptions options() const {
    RelayOptions relay;
    relay.ca_pem = cloud.ca_pem();
    return relay;
  }
};

TEST(ManagedRelayTest, DialsTheDesktopPathWithTheTicketFormEncodedAfterTheOriginsQuery) {
  ManagedRelayWorld world;
  LogLines log;
  RelayedDesktop desktop(
      transport::ManagedRelay{world.cloud.localhost_origin() + "/ignored/path?region=eu/", world.ticket},
      world.options());
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));
  auto handshake = world.cloud.requests_to("/relay/cloud/desktop");
  ASSERT_EQ(handshake.size(), 1u);
  EXPECT_EQ(handshake[0].query, "region=eu&ticket=MVRT-test%2Bticket%2F1");
  EXPECT_TRUE(log.has("[remote] starting managed relay desktop dial-out"));
  EXPECT_TRUE(log.has("[remote] dialing managed relay at localhost"));
  EXPECT_TRUE(log.has("[remote] managed relay desktop connected to localhost"));
  for (const auto& line : log.all()) EXPECT_EQ(line.find("ticket"), std::string::npos) << line;
}

TEST(ManagedRelayTest, ForwardsOnlyWhileAPhoneIsPresentAndGreetsEachNewPresence) {
  ManagedRelayWorld world;
  RelayedDesktop desktop(transport::ManagedRelay{world.cloud.localhost_origin(), world.ticket},
                         world.options());
  // A second subscriber keeps the broadcast live, so events published
  // without a phone really are held back by the link.
  auto watcher = desktop.events.subscribe();
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));
  desktop.events.send(relay_event_text("before any phone"));

  world.cloud.join_phone("phone:1");
  ASSERT_TRUE(world.cloud.wait_for_desktop_texts(1));
  EXPECT_TRUE(is_hello(world.cloud.desktop_texts().at(0)));
  EXPECT_TRUE(desktop.handle.relay_phone_connected->load());
  EXPECT_EQ(read_connected_phone_id(desktop.handle), "phone:1");
  ASSERT_TRUE(eventually([&] { return desktop.events.receiver_count() == 2; }));
  desktop.events.send(relay_event_text("first"));
  ASSERT_TRUE(world.cloud.wait_for_desktop_texts(2));

  world.cloud.leave_phone("phone:1");
  ASSERT_TRUE(eventually([&] { return !desktop.handle.relay_phone_connected->load(); }));
  EXPECT_EQ(read_connected_phone_id(desktop.handle), std::nullopt);
  desktop.events.send(relay_event_text("while away"));
  world.cloud.join_phone("phone:2");
  ASSERT_TRUE(world.cloud.wait_for_desktop_texts(3));
  ASSERT_TRUE(eventually([&] { return desktop.events.receiver_count() == 2; }));
  desktop.events.send(relay_event_text("second"));
  ASSERT_TRUE(world.cloud.wait_for_desktop_texts(4));
  auto texts = world.cloud.desktop_texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(is_hello(texts[0]));
  EXPECT_EQ(texts[1], relay_event_text("first"));
  EXPECT_TRUE(is_hello(texts[2]));
  EXPECT_EQ(texts[3], relay_event_text("second"));
}

TEST(ManagedRelayTest, RepeatedPresenceWakesOnceAndADepartedPhoneKeepsNoId) {
  ManagedRelayWorld world;
  RelayedDesktop desktop(transport::ManagedRelay{world.cloud.localhost_origin(), world.ticket},
                         world.options());
  ASSERT_TRUE(world.cloud.wait_for_desktop_connections(1));
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));
  const auto before = desktop.wakes();
  const std::string present =
      R"({"type":"mossvane.relay.presence","phone_connected":true,"phone_device_id":"p1"})";
  world.cloud.send_to_desktops(present);
  world.cloud.send_to_desktops(present);
  world.cloud.send_to_desktops(R"(["mossvane.relay.presence",false,"p1"])");
  ASSERT_TRUE(eventually([&] { return desktop.wakes() == before + 2; }));
  EXPECT_EQ(read_connected_phone_id(desktop.handle), std::nullopt);
  // A presence-like frame of another type is an ordinary phone frame.
  world.cloud.send_to_desktops(R"({"type":"Prompt","data":{"text":"still here","images":[]}})");
  ASSERT_TRUE(eventually([&] { return !desktop.hub->pending().prompts.empty(); }));
  EXPECT_EQ(desktop.wakes(), before + 3);
}

TEST(ManagedRelayTest, SkipsOversizedEventsAndForwardsOnesUpToTheLimit) {
  ManagedRelayWorld world;
  LogLines log;
  RelayedDesktop desktop(transport::ManagedRelay{world.cloud.localhost_origin(), world.ticket},
                         world.options());
  world.cloud.join_phone("phone:1");
  ASSERT_TRUE(world.cloud.wait_for_desktop_texts(1));
  ASSERT_TRUE(eventually([&] { return desktop.events.receiver_count() == 1; }));
  desktop.events.send(std::string(600'000, 'x'));
  desktop.events.send(std::string(kMaxManagedRelayFrame, 'y'));
  desktop.events.send(relay_event_text("small"));
  ASSERT_TRUE(world.cloud.wait_for_desktop_texts(3));
  auto texts = world.cloud.desktop_texts();
  EXPECT_EQ(texts[1].size(), 524'288u);
  EXPECT_EQ(texts[2], relay_event_text("small"));
  EXPECT_TRUE(log.has("[remote] skipping oversized 600000-byte managed relay frame"));
  EXPECT_EQ(desktop.state(), kRelayOnline);
}

TEST(ManagedRelayTest, EndsWithTheReasonOfTheDrop) {
  struct Case {
    std::function<void(FakeCloud&)> drop;
    std::string reason;
  };
  const Case cases[] = {
      {[](FakeCloud& c) { c.close_desktops(1000, "bye"); }, "close_frame 1000 bye"},
      {[](FakeCloud& c) { c.close_desktops(4001, ""); }, "close_frame 4001 "},
      {[](FakeCloud& c) { c.close_desktops(std::nullopt); }, "close_frame"},
  };
  for (const auto& c : cases) {
    ManagedRelayWorld world;
    LogLines log;
    RelayedDesktop desktop(transport::ManagedRelay{world.cloud.localhost_origin(), world.ticket},
                           world.options());
    world.cloud.join_phone("phone:1");
    ASSERT_TRUE(eventually([&] { return desktop.handle.relay_phone_connected->load(); }));
    c.drop(world.cloud);
    ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOffline; })) << c.reason;
    EXPECT_EQ(desktop.drop_reason(), c.reason);
    EXPECT_FALSE(desktop.handle.relay_phone_connected->load());
    EXPECT_TRUE(log.has("[remote] managed relay offline: " + c.reason));
  }
}

TEST(ManagedRelayTest, RefusedAndFailedDialsReportTheirReasons) {
  FakeCloudOptions wrong_name;
  wrong_name.dns_names = {"relay.invalid"};
  FakeCloudOptions silent;
  struct Case {
    FakeCloudOptions options;
    bool silent = false;
    std::function<std::string(const FakeCloud&)> origin;
    std::string reason_start;
  };
  const Case cases[] = {
      {{},
       false,
       [](const FakeCloud&) { return std::string("http://192.168.40.2:7000"); },
       "insecure_origin"},
      {{}, false, [](const FakeCloud&) { return std::string("::not a url::"); }, "invalid_origin"},
      {silent, true, [](const FakeCloud& c) { return c.localhost_origin(); }, "connect_timeout"},
      {wrong_name, false, [](const FakeCloud& c) { return c.localhost_origin(); }, "connect_failed: "},
  };
  for (const auto& c : cases) {
    ManagedRelayWorld world(c.options);
    world.cloud.set_silent(c.silent);
    LogLines log;
    RelayOptions options = world.options();
    options.connect_limit = std::chrono::milliseconds(200);
    RelayedDesktop desktop(transport::ManagedRelay{c.origin(world.cloud), world.ticket}, options);
    ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOffline; })) << c.reason_start;
    const std::string reason = desktop.drop_reason().value_or("");
    EXPECT_TRUE(reason.starts_with(c.reason_start)) << reason;
    EXPECT_TRUE(log.has("[remote] managed relay offline: " + reason));
    EXPECT_EQ(reason.find(world.ticket), std::string::npos);
  }
}

TEST(ManagedRelayTest, ACertificateForAnotherHostIsRefused) {
  FakeCloudOptions options;
  options.dns_names = {"relay.invalid"};
  ManagedRelayWorld world(options);
  RelayedDesktop desktop(transport::ManagedRelay{world.cloud.localhost_origin(), world.ticket},
                         world.options());
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOffline; }));
  EXPECT_NE(desktop.drop_reason().value_or("").find("certificate verify failed"), std::string::npos);
  EXPECT_EQ(world.cloud.desktop_connections(), 0u);
}

TEST(ManagedRelayTest, ANewPairAbortsTheRunningDialAndOnlyTheNewOneWritesState) {
  FakeCloud silent;
  silent.set_silent(true);
  ManagedRelayWorld world;
  LogLines log;
  // The first dial never completes its handshake, so only the abort can end it.
  RelayedDesktop desktop(transport::ManagedRelay{silent.localhost_origin(), "MVRT-first"}, world.options());
  ASSERT_TRUE(eventually([&] { return log.count_starting("[remote] dialing managed relay") == 1; }));
  ASSERT_TRUE(desktop.handle.relay_ticket_queue->send({world.cloud.localhost_origin(), world.ticket}));
  ASSERT_TRUE(eventually([&] { return desktop.state() == kRelayOnline; }));
  EXPECT_EQ(log.count_starting("[remote] starting managed relay desktop dial-out"), 2u);
  EXPECT_EQ(log.count_starting("[remote] managed relay offline"), 0u);
  EXPECT_EQ(desktop.drop_reason(), std::nullopt);
}

TEST(ManagedRelayTest, SendsKeepAlivePingsAndStaysIdleWithoutAPair) {
  ManagedRelayWorld world;
  RelayOptions options = world.options();
  options.keep_alive = std::chrono::milliseconds(20);
  RelayedDesktop desktop(transport::ManagedRelay{world.cloud.localhost_origin(), world.ticket}, options);
  EXPECT_TRUE(world.cloud.wait_for_desktop_pings(2));

  LogLines log;
  RelayedDesktop idle(transport::None{}, world.options());
  ASSERT_TRUE(idle.handle.hosting_address.has_value());
  idle.handle.stop();
  ASSERT_TRUE(eventually([&] { return idle.handle.stopped->load(); }));
  EXPECT_EQ(idle.state(), kRelayNone);
  EXPECT_TRUE(log.all().empty());
}

}  // namespace
}  // namespace mossvane::companion
