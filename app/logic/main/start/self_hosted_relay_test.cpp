// The operator's own relay through the whole start path: a relay address
// saved from the connect-phone dialog and a restart of the companion make
// the desktop dial "/relay/desktop/ROOM?key=KEY" on the loopback relay, and
// a phone that joins the room reaches the desktop's phone hub.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "fake_cloud.hpp"
#include "main/start/build_app.hpp"
#include "main/dialogs/connect_phone.hpp"
#include "main/hosts/phone_companion_host.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "relay_phone.hpp"
#include "file_contents.hpp"
#include "secrets/secrets.hpp"
#include "remote/phone_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

void apply_messages(App& app) {
  for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv()) {
    if (*got.value) (*got.value)(app);
  }
}

bool reaches(App& app, PhoneServerState state) {
  return testing::eventually([&] {
    apply_messages(app);
    phone_server_upkeep(app);
    return app.window_services.phone.phone_server_state == state;
  });
}

TEST(SelfHostedRelay, ASavedRelayDialsTheRoomItsPhoneReachesTheHubAndANewKeyLocksTheOldLinkOut) {
  testing::ConfigSandbox sandbox;
  testing::FakeCloud relay(testing::FakeCloudOptions{.tls = false});
  testing::TempDir project;
  AppBuildOptions options;
  options.args = {project.path().string()};
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  const std::uint16_t port = companion::phone_testing::free_port();
  options.start_phone_companion = phone_companion_starter(
      {.base_port = port, .last_port = port, .sleeper = [](std::chrono::milliseconds) {}});
  options.open_workspace = false;
  auto app = build_app(std::move(options));
  app->stored_secrets_read_started = true;
  read_stored_secrets(*app);
  ASSERT_TRUE(reaches(*app, PhoneServerState::Running));
  EXPECT_EQ(relay.desktop_connections(), 0u);

  // The dialog saves a relay address; the companion restarts with it.
  PhoneCompanionState& phone = app->window_services.phone;
  phone.connect_phone.remote_relay_url = "  " + relay.origin() + " ";
  save_pairing_form(*app);
  request_phone_server_restart(*app);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::StopRequested);
  ASSERT_TRUE(reaches(*app, PhoneServerState::Running));
  ASSERT_TRUE(relay.wait_for_desktop_connections(1));

  const std::shared_ptr<const Settings> settings = app->settings->snapshot();
  const std::string room = settings->remote_relay_room;
  const std::string key = settings->remote_relay_key;
  ASSERT_EQ(room.size(), 36u);
  ASSERT_FALSE(key.empty());
  const auto dials = relay.requests_to("/relay/desktop/" + room);
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(dials[0].query, "key=" + key);

  // A phone in the room: its command lands in the hub.
  auto joined = testing::RelayPhone::connect(
      "ws://127.0.0.1:" + std::to_string(relay.port()) + "/relay/phone/" + room + "?key=" + key, "");
  ASSERT_TRUE(joined) << joined.error().text();
  (*joined)->send(R"({"type":"SetMode","data":{"mode":"Plan"}})");
  std::optional<std::string> mode;
  ASSERT_TRUE(testing::eventually([&] {
    app->agent_panel.remote_hub->take_some([&](PhoneRequests& r) {
      if (r.mode) mode = std::exchange(r.mode, std::nullopt);
    });
    return mode.has_value();
  }));
  EXPECT_EQ(*mode, "Plan");

  // A phone with the wrong key is refused.
  auto stranger = testing::RelayPhone::connect(
      "ws://127.0.0.1:" + std::to_string(relay.port()) + "/relay/phone/" + room + "?key=not-the-key", "");
  EXPECT_FALSE(stranger);

  joined->reset();

  // A new room key: the companion redials with it at once, the old link is
  // refused from then on and the new one admitted; the key is kept in the
  // secret store.
  EXPECT_EQ(phone.server->shared->self_hosted_phone_seen.load() > 0, true);
  rotate_relay_room_key(*app);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::StopRequested);
  ASSERT_TRUE(reaches(*app, PhoneServerState::Running));
  ASSERT_TRUE(relay.wait_for_desktop_connections(2));
  const std::string fresh = app->settings->snapshot()->remote_relay_key;
  EXPECT_NE(fresh, key);
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_EQ(phone.connect_phone.remote_relay_key, fresh);
  EXPECT_EQ(app->settings->snapshot()->remote_relay_room, room);
  const auto redials = relay.requests_to("/relay/desktop/" + room);
  ASSERT_EQ(redials.size(), 2u);
  EXPECT_EQ(redials[1].query, "key=" + fresh);
  const std::string room_url = "ws://127.0.0.1:" + std::to_string(relay.port()) + "/relay/phone/" + room + "?key=";
  EXPECT_FALSE(testing::RelayPhone::connect(room_url + key, ""));
  auto renewed = testing::RelayPhone::connect(room_url + fresh, "");
  ASSERT_TRUE(renewed) << renewed.error().text();
  (*renewed)->send(R"({"type":"SetMode","data":{"mode":"Full access"}})");
  mode.reset();
  ASSERT_TRUE(testing::eventually([&] {
    app->agent_panel.remote_hub->take_some([&](PhoneRequests& r) {
      if (r.mode) mode = std::exchange(r.mode, std::nullopt);
    });
    return mode.has_value();
  }));
  EXPECT_EQ(*mode, "Full access");
  app->settings->flush();
  EXPECT_EQ(read_secret("remote:relay-key"), fresh);
  const std::string file = testing::file_contents(sandbox.file("settings.json"));
  EXPECT_EQ(file.find(fresh), std::string::npos);

  renewed->reset();
  phone.server.reset();
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace mossvane
