// The phone companion upkeep on a clock of the test's own: the server's
// start and stop, the relay's offline grace with one renewal at a time (and
// another after a failed one), presence changes loading the device list,
// and a phone's Grok sign-in request.
#include "main/hosts/phone_upkeep.hpp"

#include <gtest/gtest.h>

#include "remote/client_frame.hpp"
#include "remote/remote_event.hpp"
#include "run/phone_inbox.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Immediate and delayed wake-ups are kept apart, so a test can tell a timed re-look from a repaint
// on every frame.
struct RecordingWaker final : Waker {
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { delays.push_back(ms); }
  int repaints = 0;
  std::vector<std::uint32_t> delays;
};

// The hooks are replaced by recorders, so nothing here starts a thread or waits for real time. A
// start stays open until the test sends an outcome through start_tx_, a renewal until the test
// calls its stored callback, and time moves only through pass.
class PhoneUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    settings.phone_transport = PhoneTransport::CloudRelay;
    app_.settings = std::make_shared<SettingsStore>(settings, [](const Settings&) {});
    app_.waker = waker_;
    PhoneCompanionServices& s = phone().services;
    s.now = [this] { return now_; };
    s.log = [this](const std::string& line) { log_.push_back(line); };
    s.start_server = [this](App&) -> std::optional<Receiver<PhoneStartOutcome>> {
      ++starts_;
      auto [tx, rx] = make_channel<PhoneStartOutcome>();
      // Each start replaces the sender, so start_tx_ belongs to the latest one.
      start_tx_ = std::move(tx);
      return std::move(rx);
    };
    s.start_cloud_devices_load = [this](App&) { ++device_loads_; };
    s.restore_relay_desktop_ticket = [this](App&, std::function<void(App&, bool)> done) {
      renewals_.push_back(std::move(done));
    };
  }

  PhoneCompanionState& phone() { return app_.window_services.phone; }

  // A running server whose relay link is in `link`.
  PhoneServerHandle& run_server(std::uint8_t link) {
    // The running state is set up directly, without a start or a receiver, so the first half of
    // phone_server_upkeep has nothing to do.
    phone().server = PhoneServerHandle{};
    phone().server->shut_down = [this] { ++shutdowns_; };
    phone().server->shared->relay_link = link;
    phone().phone_server_state = PhoneServerState::Running;
    // A renewal needs a relay session; without one relay_upkeep would return before asking for a
    // ticket.
    phone().cloud.relay_session = companion::RelaySession{"https://relay.example", "MVRT-1", "https://relay.example/p/abc", 60};
    return *phone().server;
  }

  // The time is an offset from the test's start, not a step from the last pass. The server goes
  // first, so the relay step sees the state it has just settled.
  void pass(std::chrono::milliseconds at) {
    now_ = start_ + at;
    phone_server_upkeep(app_);
    relay_upkeep(app_);
  }

  App app_;
  std::shared_ptr<RecordingWaker> waker_ = std::make_shared<RecordingWaker>();
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point now_ = start_;
  std::vector<std::string> log_;
  std::optional<Sender<PhoneStartOutcome>> start_tx_;
  std::vector<std::function<void(App&, bool)>> renewals_;
  int starts_ = 0;
  int shutdowns_ = 0;
  int device_loads_ = 0;
};

TEST_F(PhoneUpkeep, OfflineRelayWaitsThreeSecondsThenRenewsOnce) {
  PhoneServerHandle& server = run_server(companion::kRelayOffline);
  pass(0ms);
  // The first offline pass starts the timer, so the whole grace is still ahead.
  ASSERT_EQ(waker_->delays, (std::vector<std::uint32_t>{3000}));
  pass(1200ms);
  EXPECT_EQ(waker_->delays.back(), 1800u);
  EXPECT_TRUE(renewals_.empty());

  // Exactly 3000 ms is enough, since only a shorter time counts as within the grace.
  pass(3000ms);
  ASSERT_EQ(renewals_.size(), 1u);
  EXPECT_TRUE(phone().relay_ticket_restoring);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "[cloud-relay] restoring desktop ticket after 3000ms offline\n");
  pass(4000ms);
  EXPECT_EQ(renewals_.size(), 1u);  // one at a time

  // The renewal failed: the next grace starts over and retries.
  renewals_[0](app_, false);
  EXPECT_FALSE(phone().relay_ticket_restoring);
  // This pass starts the new timer, because the failure cleared the old one. At 6000 ms only 1900
  // have gone by; at 7100 ms it is 3000 and the second renewal goes out.
  pass(4100ms);
  pass(6000ms);
  EXPECT_EQ(renewals_.size(), 1u);
  pass(7100ms);
  ASSERT_EQ(renewals_.size(), 2u);
  EXPECT_EQ(log_.back(), "[cloud-relay] restoring desktop ticket after 3000ms offline\n");

  // Connected: the renewal flag and the timer are cleared; flapping
  // restarts the timer each time.
  server.shared->relay_link = companion::kRelayOnline;
  // The second renewal is never answered, so it is the online link alone that clears the flag.
  pass(7200ms);
  EXPECT_FALSE(phone().relay_ticket_restoring);
  EXPECT_FALSE(phone().relay_offline_since);
  server.shared->relay_link = companion::kRelayOffline;
  pass(7300ms);
  server.shared->relay_link = companion::kRelayOnline;
  pass(9000ms);
  server.shared->relay_link = companion::kRelayOffline;
  // Had the online pass at 9000 ms not cleared the timer, it would have run from 7300 and reached
  // 3100 ms here, enough for a third renewal. Instead it starts anew and asks for the full 3000.
  pass(10400ms);
  EXPECT_EQ(renewals_.size(), 2u);
  EXPECT_EQ(waker_->delays.back(), 3000u);

  // Another transport forgets it all.
  app_.settings->update([](Settings& s) { s.phone_transport = PhoneTransport::Tailscale; });
  // The link has been offline for 9600 ms since 10400, so only the change of transport holds the
  // renewal back.
  pass(20000ms);
  EXPECT_FALSE(phone().relay_offline_since);
  EXPECT_EQ(renewals_.size(), 2u);
}

TEST_F(PhoneUpkeep, PresenceChangesLoadTheDeviceList) {
  PhoneServerHandle& server = run_server(companion::kRelayOnline);
  pass(0ms);
  EXPECT_EQ(device_loads_, 0);
  EXPECT_EQ(app_.frame.relay, RelayState::Ready);
  EXPECT_EQ(app_.frame.phone_host, PhoneHostState::Running);
  server.shared->phone_present = true;
  pass(10ms);
  EXPECT_EQ(app_.frame.relay, RelayState::PhoneConnected);
  // No name has been set yet, so the placeholder key is used.
  EXPECT_EQ(phone().relay_presence_seen, "connected");
  EXPECT_EQ(device_loads_, 1);
  // The same key again must not load the list a second time.
  pass(20ms);
  EXPECT_EQ(device_loads_, 1);
  {
    // The name is written under its mutex, while the flags beside it are plain atomics.
    std::lock_guard lock(server.shared->present_phone.mutex);
    server.shared->present_phone.value = "dev-7";
  }
  pass(30ms);
  EXPECT_EQ(device_loads_, 2);
  server.shared->phone_present = false;
  pass(40ms);
  // Leaving clears the key without loading the list, so the next arrival counts as a change.
  EXPECT_FALSE(phone().relay_presence_seen);
}

TEST_F(PhoneUpkeep, AStopAskedWhileStartingWaitsForTheServerThenRestarts) {
  ASSERT_TRUE(start_phone_companion_server(app_));
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::Starting);
  request_phone_server_stop(app_);
  // Set by hand, because request_phone_server_restart does nothing once a stop has been requested.
  phone().phone_server_restart = true;
  pass(0ms);
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::StopRequested);
  EXPECT_TRUE(phone().start_rx);

  PhoneStartOutcome outcome;
  outcome.handle.shut_down = [this] { ++shutdowns_; };
  // Taken before the outcome is moved away, so the test can still set the stopped flag of the
  // server the app now holds.
  auto shared = outcome.handle.shared;
  outcome.address = "http://127.0.0.1:47123";
  ASSERT_TRUE(start_tx_->send(std::move(outcome)));
  pass(10ms);
  // The shutdown that could not be sent during the start goes out as soon as the report brings a
  // handle.
  EXPECT_EQ(shutdowns_, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"[remote] phone-watch server: http://127.0.0.1:47123\n"}));
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::StopRequested);
  // Not stopped yet: looked at again a little later, not every frame.
  EXPECT_EQ(waker_->delays.back(), kStopPollMs);
  EXPECT_EQ(waker_->repaints, 0);

  // One pass is now enough to finish the stop and begin the next start. The restart relies on
  // default Settings having the companion enabled, as the fixture does not set it.
  shared->stopped = true;
  pass(20ms);
  // Stopped, then started again for the restart.
  EXPECT_EQ(starts_, 2);
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::Starting);
  EXPECT_FALSE(phone().phone_server_restart);

  // This start comes up: running, the relay's phone link shown.
  phone().cloud.relay_session = companion::RelaySession{"https://relay.example", "MVRT-2", "https://relay.example/p/xyz", 60};
  // This handle gets no shut_down, so the later stop request changes the state without calling
  // one.
  PhoneStartOutcome up;
  up.address = "http://127.0.0.1:47124";
  ASSERT_TRUE(start_tx_->send(std::move(up)));
  pass(30ms);
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::Running);
  EXPECT_EQ(phone().connect_phone.cloud_phone_url, "https://relay.example/p/xyz");
  EXPECT_TRUE(phone().connect_phone_open);

  // A plain stop forgets the relay session and the pairing address.
  request_phone_server_stop(app_);
  // Setting the flag before the pass lets the stop finish in it without another poll.
  phone().server->shared->stopped = true;
  pass(40ms);
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::Stopped);
  EXPECT_FALSE(phone().cloud.relay_session);
  EXPECT_FALSE(phone().connect_phone.cloud_phone_url);
}

TEST_F(PhoneUpkeep, AStartWithoutAnAddressLeavesTheServerStopped) {
  ASSERT_TRUE(start_phone_companion_server(app_));
  // An outcome without an address stands for a failed start; the missing address also keeps the
  // log empty.
  ASSERT_TRUE(start_tx_->send(PhoneStartOutcome{}));
  pass(0ms);
  EXPECT_EQ(phone().phone_server_state, PhoneServerState::Stopped);
  EXPECT_TRUE(log_.empty());
}

TEST_F(PhoneUpkeep, TwoGrokRequestsStartOneSignInAndTellThePhoneOfTheSecond) {
  app_.agent_panel.remote_hub = std::make_shared<RemoteHub>();
  app_.agent_panel.phone_events = new_phone_event_channel();
  PhoneEventReceiver phone_rx = app_.agent_panel.phone_events->subscribe();
  int sign_ins = 0;
  phone().services.start_grok_device_sign_in = [&](App&) {
    ++sign_ins;
    return true;
  };
  RemoteHub& hub = *app_.agent_panel.remote_hub;

  // A request for another provider is taken from the hub and dropped, so it does not hold back the
  // Grok request that follows.
  record_phone_request(hub, ClientFrame(client_frame::Reauthenticate{"openai"}));
  phone_grok_sign_in(app_);
  EXPECT_EQ(sign_ins, 0);
  EXPECT_FALSE(app_.agent_panel.signin_running);

  record_phone_request(hub, ClientFrame(client_frame::Reauthenticate{"grok"}));
  phone_grok_sign_in(app_);
  EXPECT_EQ(sign_ins, 1);
  EXPECT_TRUE(app_.agent_panel.signin_running);
  EXPECT_EQ(app_.agent_panel.signin_status, kGrokSignInWaiting);
  // Starting a sign-in tells the phone nothing here, so the message read further down can only
  // come from the second request.
  EXPECT_EQ(phone_rx.try_recv().kind, PhoneRecv::Kind::Empty);

  // No result has been delivered, so signin_running is still set and this request meets the busy
  // branch.
  record_phone_request(hub, ClientFrame(client_frame::Reauthenticate{"grok"}));
  phone_grok_sign_in(app_);
  EXPECT_EQ(sign_ins, 1);
  const PhoneRecv got = phone_rx.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  ASSERT_TRUE(got.text);
  // The notice reaches the phone inside an encoded event, so its text is searched for rather than
  // compared whole.
  EXPECT_NE(got.text->find(kGrokSignInBusy), std::string::npos) << *got.text;
  // Nothing is left for the next pass.
  phone_grok_sign_in(app_);
  EXPECT_EQ(sign_ins, 1);
}

}  // namespace
}  // namespace mossvane
