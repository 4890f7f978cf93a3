// The connect-phone host: saving writes the four texts and renames the
// phone web app; a changed relay address while the managed sign-in waits
// cancels it and restarts the server; closing loads the cloud devices only
// on the cloud relay; the dialog reads the server's shared state.
#include "main/dialogs/connect_phone.hpp"

#include <gtest/gtest.h>

#include "main/hosts/phone_upkeep.hpp"

namespace mossvane {
namespace {

// Replaces the phone services with counters and a name list, so tests can see which callbacks ran.
// The form starts with the stored relay address, so a plain save counts as no change until a test
// edits it.
class ConnectPhone : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    settings.remote_relay_url = "wss://relay.one";
    settings.phone_transport = PhoneTransport::CloudRelay;
    app_.settings = std::make_shared<SettingsStore>(settings, [this](const Settings&) { ++writes_; });
    PhoneCompanionServices& s = app_.window_services.phone.services;
    s.set_home_screen_name = [this](const std::string& name) { names_.push_back(name); };
    s.relay_sign_in_waiting = [this](App&) { return waiting_; };
    s.cancel_cloud_sign_in = [this](App&) { ++cancels_; };
    s.start_cloud_devices_load = [this](App&) { ++device_loads_; };
    form().remote_public_url = "https://desk.tail.ts.net";
    form().remote_ntfy_topic = "topic";
    form().remote_relay_url = "wss://relay.one";
    form().phone_home_name = "Desk";
  }
  ConnectPhoneState& form() { return app_.window_services.phone.connect_phone; }

  App app_;
  // Sign-in counts as waiting by default; tests change the answer by setting this, since the
  // callback reads it on every call.
  bool waiting_ = true;
  int writes_ = 0;
  int cancels_ = 0;
  int device_loads_ = 0;
  std::vector<std::string> names_;
};

TEST_F(ConnectPhone, SavingTheNameOnlyLeavesTheRelayAlone) {
  app_.window_services.phone.connect_phone_open = true;
  finish_connect_phone_frame(app_, true, false, true);
  const auto s = app_.settings->snapshot();
  EXPECT_EQ(s->phone_home_name, "Desk");
  EXPECT_EQ(s->remote_public_url, "https://desk.tail.ts.net");
  EXPECT_EQ(s->remote_ntfy_topic, "topic");
  EXPECT_EQ(names_, (std::vector<std::string>{"Desk"}));
  EXPECT_EQ(cancels_, 0);
  EXPECT_FALSE(app_.window_services.phone.phone_server_restart);
  EXPECT_EQ(device_loads_, 0);  // still open
  // Flushing makes any outstanding write happen before the count is checked. One save changes four
  // fields in a single update, hence one write.
  app_.settings->flush();
  EXPECT_EQ(writes_, 1);
}

// Follows a restart through its stages: stop requested, no start while the old server is still
// ending, then one start. A second address change without a waiting sign-in must leave all of that
// untouched.
TEST_F(ConnectPhone, ANewRelayAddressDuringSignInRestartsTheServer) {
  PhoneCompanionState& phone = app_.window_services.phone;
  app_.settings->update([](Settings& s) { s.phone_companion_enabled = true; });
  int shutdowns = 0;
  int starts = 0;
  phone.services.start_server = [&starts](App&) -> std::optional<Receiver<PhoneStartOutcome>> {
    ++starts;
    auto [tx, rx] = make_channel<PhoneStartOutcome>();
    // A structured binding is not moved implicitly on return, so the move is written out. Nothing
    // is ever sent, which keeps the test at the start of the server rather than its outcome.
    return std::move(rx);
  };
  phone.server = PhoneServerHandle{};
  phone.server->shut_down = [&shutdowns] { ++shutdowns; };
  phone.phone_server_state = PhoneServerState::Running;

  form().remote_relay_url = "wss://relay.two";
  finish_connect_phone_frame(app_, true, false, true);
  EXPECT_EQ(app_.settings->snapshot()->remote_relay_url, "wss://relay.two");
  EXPECT_EQ(cancels_, 1);
  // The running server is told to stop at once ...
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::StopRequested);
  // The old server has not reported `stopped`, so upkeep must not start a second one beside it.
  phone_server_upkeep(app_);
  EXPECT_EQ(starts, 0);
  // ... and started again once its thread has ended.
  phone.server->shared->stopped = true;
  phone_server_upkeep(app_);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::Starting);
  EXPECT_FALSE(phone.phone_server_restart);

  // Without a waiting sign-in nothing restarts.
  waiting_ = false;
  form().remote_relay_url = "wss://relay.three";
  finish_connect_phone_frame(app_, true, false, true);
  // Still 1 from the first save: the counter did not move, although the address changed again.
  EXPECT_EQ(cancels_, 1);
  EXPECT_FALSE(phone.phone_server_restart);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::Starting);
}

// The cancel count shows that the restart branch was taken. With no server to stop, the request
// must not stay behind as a flag that would act on a server started later.
TEST_F(ConnectPhone, ARestartWithoutAServerLeavesNothingPending) {
  form().remote_relay_url = "wss://relay.two";
  finish_connect_phone_frame(app_, true, false, true);
  EXPECT_EQ(cancels_, 1);
  EXPECT_EQ(app_.window_services.phone.phone_server_state, PhoneServerState::Stopped);
  EXPECT_FALSE(app_.window_services.phone.phone_server_restart);
}

TEST_F(ConnectPhone, ClosingLoadsDevicesOnlyOnTheCloudRelay) {
  app_.window_services.phone.connect_phone_open = true;
  finish_connect_phone_frame(app_, true, true, false);
  EXPECT_FALSE(app_.window_services.phone.connect_phone_open);
  EXPECT_EQ(device_loads_, 1);

  // The same closing frame on another transport, so the count staying at 1 is due to the transport
  // alone.
  app_.settings->update([](Settings& s) { s.phone_transport = PhoneTransport::Tailscale; });
  app_.window_services.phone.connect_phone_open = true;
  finish_connect_phone_frame(app_, true, true, false);
  EXPECT_EQ(device_loads_, 1);
}

TEST_F(ConnectPhone, TheDialogReadsTheServersState) {
  EXPECT_FALSE(phone_dialog_inputs(app_).relay_link);
  app_.window_services.phone.server = PhoneServerHandle{};
  auto& shared = *app_.window_services.phone.server->shared;
  // 7 lies above `kRelayOffline`, the highest state passed through, so it is reported as 0.
  shared.relay_link = 7;
  shared.phone_present = true;
  shared.last_drop.value = "ticket expired";
  const auto in = phone_dialog_inputs(app_);
  EXPECT_EQ(in.relay_link, 0);
  EXPECT_TRUE(in.phone_present);
  EXPECT_EQ(in.last_drop, "ticket expired");
  // The limit itself is still a valid state and must come through unchanged.
  shared.relay_link = companion::kRelayOffline;
  EXPECT_EQ(phone_dialog_inputs(app_).relay_link, companion::kRelayOffline);
}

}  // namespace
}  // namespace mossvane
