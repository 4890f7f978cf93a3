// The cloud account controller against the loopback cloud service: the
// jobs run on real threads and real HTTPS, the secret store is the
// in-memory one, the clock is the test's, and the phone companion is a
// recorder of what the controller asked of it.
#include "phone/cloud_controller.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "fake_cloud.hpp"
#include "secrets/secrets.hpp"

namespace mossvane {
namespace {

using testing::ConfigSandbox;
using testing::eventually;
using testing::FakeCloud;
using testing::FakeCloudReply;

// Time stands still until a test writes `t`, so a poll comes due only when the test says so.
class TestClock final : public InterfaceClock {
 public:
  double t = 1000;
  double now_seconds() const override { return t; }
};

// Keeps only the timed repaint requests; immediate ones are ignored because the tests run the
// passes themselves. The lock is there because job threads hold this waker through their slots.
class RecordingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override {}
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override {
    std::lock_guard lock(mu);
    afters.push_back(ms);
  }
  std::vector<std::uint32_t> take() {
    std::lock_guard lock(mu);
    // Empties the list as well, so each call shows only what was asked since the one before.
    return std::exchange(afters, {});
  }
  std::mutex mu;
  std::vector<std::uint32_t> afters;
};

// What the controller asked of the phone companion.
struct CompanionRecorder {
  // The first four fields are answers a test sets for the controller to read; the rest record the
  // calls it made.
  PhoneServerState state = PhoneServerState::Stopped;
  bool handle = false;
  std::optional<std::uint8_t> link;
  bool queue_takes = true;
  int launches = 0;
  int stops = 0;
  int restarts = 0;
  int cancelled_restarts = 0;
  std::vector<std::pair<std::string, std::string>> tickets;
  std::vector<std::optional<std::string>> pairing_urls;
  int dialog_opens = 0;

  // The callbacks point back at this recorder, so it must stay in place while they are in use.
  // Assigning a fresh value to it resets the record without breaking them.
  CompanionControl control() {
    CompanionControl c;
    c.state = [this] { return state; };
    c.handle_held = [this] { return handle; };
    c.relay_link = [this] { return link; };
    c.launch = [this] { ++launches; };
    c.stop = [this] { ++stops; };
    c.restart = [this] { ++restarts; };
    c.cancel_restart = [this] { ++cancelled_restarts; };
    c.send_ticket = [this](const std::string& o, const std::string& t) {
      // A refused ticket is not recorded, so `tickets` counts accepted ones only.
      if (!queue_takes) return false;
      tickets.emplace_back(o, t);
      return true;
    };
    // Clearing the address is recorded as an empty entry, which tells it apart from no call at
    // all.
    c.set_phone_pairing_url = [this](std::optional<std::string> url) { pairing_urls.push_back(std::move(url)); };
    c.open_connect_phone = [this] { ++dialog_opens; };
    return c;
  }
};

}  // namespace

// Stands outside the unnamed namespace because the test library finds it by the argument's
// namespace, and that lookup does not go into unnamed ones.
void PrintTo(const CloudStatusLine& line, std::ostream* os) {
  *os << (line.error ? "error: " : "") << line.text;
}

namespace {

// Only the interval varies, so a test can choose the poll gap while the address and the device
// code stay fixed.
const std::string kAuthorizationBody(int interval) {
  return R"({"verification_uri":"https://cloud.example/device","device_code":"dev-1","user_code":"ABCD-2345",)"
         R"("expires_in":600,"interval":)" +
         std::to_string(interval) + "}";
}

class CloudController : public ::testing::Test {
 protected:
  CloudController() {
    // The save callback does nothing, so settings changes stay in memory.
    settings_ = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    endpoint_.base = cloud_.localhost_origin();
    // The jobs make real HTTPS requests, so they need the certificate authority of the loopback
    // service.
    endpoint_.ca_pem = cloud_.ca_pem();
  }
  ~CloudController() override {
    // Every job lands before the sandbox and the service go away.
    EXPECT_TRUE(eventually([&] {
      // Slots are emptied only by a pass, and a result may start another job, so passes go on
      // until all seven slots are empty at the same time.
      pass();
      return !state_.sign_in_job && !state_.account_job && !state_.sign_out_job && !state_.devices_job &&
             !state_.revoke_job && !state_.relay_job && !state_.saved_account_job;
    }));
  }

  // Built anew for each call, so a change to `endpoint_` or `snapshot_signed_in_` counts from the
  // next call on. A job already started keeps the endpoint it copied.
  CloudAccountServices services() {
    CloudAccountServices s;
    s.endpoint = endpoint_;
    s.spawn = [this](std::function<void()> job) {
      // A held job still reports a successful start, so the controller sees it as running until
      // the test lets it go.
      if (hold_jobs_) {
        held_.push_back(std::move(job));
      } else {
        // Nobody joins these threads, which is why the destructor waits for the slots.
        std::thread(std::move(job)).detach();
      }
      return true;
    };
    s.waker = waker_;
    s.clock = &clock_;
    s.settings = settings_;
    s.open_url = [this](const std::string& url) { opened_.push_back(url); };
    s.log = [this](const std::string& line) { log_.push_back(line); };
    s.device_name = "test desk";
    s.host_label = "Desk";
    s.snapshot_signed_in = snapshot_signed_in_;
    s.recheck_connections = [this] { ++rechecks_; };
    s.read_saved_account = [this] { return saved_account_; };
    s.companion = companion_.control();
    return s;
  }

  void pass() { (void)apply_cloud_action_results(state_, services()); }
  // The condition is checked right after each pass, so a test can stop on the very frame in which
  // a result landed.
  bool settle(const std::function<bool()>& until) {
    return eventually([&] {
      pass();
      return until();
    });
  }
  // Until every job slot is empty.
  bool settle_all() {
    return settle([&] {
      return !state_.sign_in_job && !state_.account_job && !state_.sign_out_job && !state_.devices_job &&
             !state_.revoke_job && !state_.relay_job && !state_.saved_account_job;
    });
  }

  void sign_in() {
    begin_cloud_sign_in(state_, services());
    ASSERT_TRUE(settle([&] { return state_.pending_cloud_sign_in.has_value(); }));
    // Approved before the clock moves: no poll can start while time stands still, so the first one
    // already finds the approval.
    cloud_.approve_sign_ins();
    clock_.t += 2;
    // The pass that applies the sign-in also starts the device list, so waiting for the sign-in
    // alone would stop with that list still loading.
    ASSERT_TRUE(settle([&] { return state_.signed_in_landed == true && !state_.devices_job; }));
  }

  // Members are destroyed in reverse order, so the state and its slots go first and the sandbox
  // last.
  ConfigSandbox sandbox_;
  FakeCloud cloud_;
  companion::CloudEndpoint endpoint_;
  TestClock clock_;
  std::shared_ptr<RecordingWaker> waker_ = std::make_shared<RecordingWaker>();
  std::shared_ptr<SettingsStore> settings_;
  CompanionRecorder companion_;
  std::vector<std::string> opened_;
  std::vector<std::string> log_;
  bool snapshot_signed_in_ = false;
  int rechecks_ = 0;
  std::optional<companion::CloudState> saved_account_;
  // Jobs kept back until the test lets them run.
  bool hold_jobs_ = false;
  std::vector<std::function<void()>> held_;
  CloudAccountState state_;
};

TEST_F(CloudController, PollsComeAtTheIntervalButNeverSoonerThanTwoSeconds) {
  // Each pair is the service's interval and the expected gap: 0 and 1 are raised to 2, 5 stays.
  const std::pair<int, double> cases[] = {{0, 2}, {1, 2}, {5, 5}};
  for (const auto& [interval, gap] : cases) {
    SCOPED_TRACE(interval);
    state_ = {};
    cloud_.script("/v1/auth/device/start", FakeCloudReply{200, kAuthorizationBody(interval)});
    begin_cloud_sign_in(state_, services());
    EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"Starting Mossvane Cloud sign-in\xE2\x80\xA6", false}));
    ASSERT_TRUE(settle([&] { return state_.pending_cloud_sign_in.has_value(); }));
    const double started = clock_.t;
    EXPECT_EQ(state_.next_sign_in_poll, started + gap);
    EXPECT_EQ(opened_.back(), "https://cloud.example/device");
    EXPECT_EQ(state_.cloud_status_line->text, "Browser opened. Enter the displayed code to confirm this device.");
    // An idle window is woken for the poll.
    waker_->take();
    pass();
    const auto afters = waker_->take();
    ASSERT_FALSE(afters.empty());
    // The clock has not moved since the due time was set, so the whole gap is left: 2 seconds give
    // 2000 ms, 5 give 5000.
    EXPECT_EQ(afters.back(), static_cast<std::uint32_t>(gap * 1000));

    // The service's request log runs on across the cases, so the check below compares with this
    // count and not with zero.
    const std::size_t polls = cloud_.requests_to("/v1/auth/device/poll").size();
    cloud_.script("/v1/auth/device/poll", FakeCloudReply{200, R"({"status":"authorization_pending"})"});
    // Half a second early: in the first case the poll is due at 1002 and the clock says 1001.5, so
    // nothing may start.
    clock_.t = started + gap - 0.5;
    pass();
    EXPECT_FALSE(state_.account_job);
    clock_.t = started + gap;
    pass();
    // The next due time is set as the poll starts, before its answer: 1000, then 1002, then 1004
    // with a gap of 2.
    EXPECT_EQ(state_.next_sign_in_poll, started + 2 * gap);
    ASSERT_TRUE(settle([&] { return !state_.account_job; }));
    EXPECT_EQ(cloud_.requests_to("/v1/auth/device/poll").size(), polls + 1);
    EXPECT_TRUE(state_.pending_cloud_sign_in);  // still waiting for the browser
    cancel_pending_sign_in(state_);
    settle_all();
  }
}

TEST_F(CloudController, ACancelWhileAPollRunsStillAppliesThePollsAnswer) {
  struct Case {
    const char* poll_reply;
    bool signs_in;
  };
  const Case cases[] = {
      {R"({"refresh_token":"tok-9","account":{"id":"acct_1","email":"ada@example.com","name":"Ada"}})", true},
      {R"({"status":"authorization_pending"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poll_reply);
    state_ = {};
    (void)delete_secret("cloud:refresh");
    begin_cloud_sign_in(state_, services());
    ASSERT_TRUE(settle([&] { return state_.pending_cloud_sign_in.has_value(); }));
    cloud_.script("/v1/auth/device/poll", FakeCloudReply{200, c.poll_reply});
    clock_.t += 5;
    // Holding the poll's job makes the order certain: the poll has started, but it cannot answer
    // before the cancel.
    hold_jobs_ = true;
    pass();
    hold_jobs_ = false;
    ASSERT_TRUE(state_.account_job);
    ASSERT_EQ(held_.size(), 1u);
    cancel_pending_sign_in(state_);
    // Released only after the cancel, so the answer lands with no pending sign-in left in the
    // state.
    std::thread(std::move(held_[0])).detach();
    held_.clear();
    EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"Cloud sign-in cancelled.", false}));
    EXPECT_FALSE(state_.pending_cloud_sign_in);
    ASSERT_TRUE(settle([&] { return !state_.account_job; }));
    // An answer that signs in counts in spite of the cancel, in the state and in the secret store;
    // a pending one changes neither.
    EXPECT_EQ(state_.signed_in_landed.value_or(false), c.signs_in);
    EXPECT_EQ(read_secret("cloud:refresh").has_value(), c.signs_in);
    // A sign-in loads the devices and hides the loading text; a pending
    // answer starts no further poll.
    EXPECT_EQ(state_.devices_job != nullptr, c.signs_in);
    if (c.signs_in) {
      EXPECT_FALSE(state_.cloud_status_line);
    }
    const std::size_t polls = cloud_.requests_to("/v1/auth/device/poll").size();
    // A minute is well past the poll gap, so a poll time left behind by the cancel would show up
    // here.
    clock_.t += 60;
    pass();
    EXPECT_FALSE(state_.account_job);
    settle_all();
    EXPECT_EQ(cloud_.requests_to("/v1/auth/device/poll").size(), polls);
  }
}

TEST_F(CloudController, ASignInLoadsTheDevicesOnceAndTheListLeavesTheStatusEmpty) {
  sign_in();
  EXPECT_FALSE(state_.cloud_status_line);
  ASSERT_EQ(state_.cloud_devices.size(), 1u);
  EXPECT_EQ(state_.cloud_devices[0].label, "test desk");
  EXPECT_TRUE(state_.cloud_devices[0].current);
  EXPECT_TRUE(state_.cloud_devices_requested);
  // One request only: applying the sign-in starts the list, and nothing asks for a second one.
  EXPECT_EQ(cloud_.requests_to("/v1/account/devices").size(), 1u);
  EXPECT_GE(rechecks_, 1);
  // The snapshot still says signed out here, so the answer has to come from the landed word.
  EXPECT_TRUE(cloud_signed_in(state_, services()));
}

TEST_F(CloudController, DeviceListsRevokesAndTheirFailures) {
  sign_in();
  const std::string desk = state_.cloud_devices.at(0).id;

  // A failed list keeps the old one.
  cloud_.script("/v1/account/devices", FakeCloudReply{500, R"({"message":"store down"})"});
  // The list already holds one row, so the failure has something to lose.
  start_cloud_devices_load(state_, services());
  EXPECT_TRUE(cloud_devices_busy(state_));
  ASSERT_TRUE(settle([&] { return !state_.devices_job; }));
  EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"Cloud devices could not load: store down", true}));
  EXPECT_EQ(state_.cloud_devices.size(), 1u);

  // A load asked for while a revoke runs waits for the next list result;
  // the revoke alone does not start it.
  revoke_cloud_device(state_, services(), "phone:404");
  // The revoke holds the device slots busy, so this load is only marked as pending.
  start_cloud_devices_load(state_, services());
  EXPECT_TRUE(state_.cloud_devices_reload_pending);
  EXPECT_FALSE(state_.devices_job);
  ASSERT_TRUE(settle([&] { return !state_.revoke_job; }));
  EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"Cloud device could not be revoked: No such device.", true}));
  // The revoke has landed, yet the reload still waits, as only a landed list picks it up.
  EXPECT_FALSE(state_.devices_job);

  // Revoking an id that is not in the list still reports success.
  state_.cloud_devices.push_back({"phone:77", "phone", "Pixel"});
  cloud_.script("/v1/account/devices/phone:ghost", FakeCloudReply{204, ""});
  revoke_cloud_device(state_, services(), "phone:ghost");
  ASSERT_TRUE(settle([&] { return !state_.revoke_job; }));
  EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"Cloud account device revoked.", false}));
  // The desk and phone:77 are both still there: the service accepted the revoke, but no row had
  // the id phone:ghost.
  EXPECT_EQ(state_.cloud_devices.size(), 2u);
  EXPECT_EQ(state_.cloud_devices[0].id, desk);
}

TEST_F(CloudController, SigningOutWithTheServiceUnreachableSignsOutLocallyAndStopsTheManagedRelay) {
  sign_in();
  // forget_relay_session stops the companion only on this transport, so without this line the stop
  // count would stay 0.
  settings_->update([](Settings& s) { s.phone_transport = PhoneTransport::CloudRelay; });
  state_.relay_session = companion::RelaySession{"https://relay.example", "MVRT-1", "", 300};
  companion_.state = PhoneServerState::Running;
  // Nothing listens there.
  endpoint_.base = "https://127.0.0.1:9";
  // The services are built after the address changed, so the sign-out job gets the unreachable
  // one.
  begin_cloud_sign_out(state_, services());
  EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"Signing out of Mossvane Cloud...", false}));
  ASSERT_TRUE(settle([&] { return !state_.sign_out_job; }));
  ASSERT_TRUE(state_.cloud_status_line);
  EXPECT_TRUE(state_.cloud_status_line->error);
  EXPECT_TRUE(state_.cloud_status_line->text.starts_with(
      "Signed out locally, but this desktop could not be revoked remotely: "))
      << state_.cloud_status_line->text;
  // The connection error's wording is not fixed, so the test only asks that some reason follows
  // the prefix.
  EXPECT_GT(state_.cloud_status_line->text.size(),
            std::string_view("Signed out locally, but this desktop could not be revoked remotely: ").size());
  EXPECT_TRUE(state_.cloud_devices.empty());
  EXPECT_FALSE(state_.cloud_devices_requested);
  EXPECT_FALSE(state_.relay_session);
  EXPECT_EQ(companion_.pairing_urls.back(), std::nullopt);
  EXPECT_EQ(companion_.stops, 1);
  EXPECT_EQ(companion_.cancelled_restarts, 1);
  EXPECT_EQ(companion_.restarts, 0);
  EXPECT_FALSE(read_secret("cloud:refresh"));
  // The failure was not about the token staying in the store, so the landed word is signed out.
  EXPECT_FALSE(cloud_signed_in(state_, services()));
}

TEST_F(CloudController, AnInstallLinkWithoutATicketKeepsTheLiveLinkOrAsksForATicket) {
  struct Case {
    std::optional<std::uint8_t> link;
    bool asks_ticket;
  };
  // Link values 2 and 1 count as up. With 3, or with no link and no handle, the controller has to
  // ask for a ticket.
  const Case cases[] = {{2, false}, {1, false}, {3, true}, {std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link ? int(*c.link) : -1);
    state_ = {};
    log_.clear();
    companion_ = {};
    companion_.state = PhoneServerState::Running;
    companion_.handle = c.link.has_value();
    companion_.link = c.link;
    settings_->set(Settings{});
    // The live session whose ticket must outlast the install link.
    state_.relay_session = companion::RelaySession{"https://old.example", "MVRT-live", "", 300};
    const std::string origin = cloud_.localhost_origin();
    // The reply has an address and no desktop ticket, which leads to the branch that keeps the
    // held session.
    cloud_.script("/v1/relay/session",
                  FakeCloudReply{200, R"({"relay_origin":")" + origin + R"(","phone_url":")" + origin +
                                          R"(/phone/?relay_ticket=E1","expires_in":120})"});
    (void)write_secret("cloud:refresh", "tok");
    request_install_link(state_, services());
    EXPECT_EQ(state_.cloud_status_line->text, "Preparing a secure phone link\xE2\x80\xA6");
    const std::size_t tickets = cloud_.requests_to("/v1/relay/desktop/ticket").size();
    // When a ticket is needed, the same pass fills relay_job again, so an empty slot may not be
    // seen. The cleared pairing flag shows that the install link has landed.
    ASSERT_TRUE(settle([&] { return !state_.relay_job || !state_.relay_request_is_pairing; }));
    ASSERT_EQ(companion_.pairing_urls.size(), 1u);
    // The service's address comes back with the host label added to its query.
    EXPECT_EQ(companion_.pairing_urls[0], origin + "/phone/?relay_ticket=E1&host=Desk");
    EXPECT_EQ(companion_.dialog_opens, 1);
    EXPECT_EQ(state_.relay_session->relay_origin, origin);
    EXPECT_EQ(state_.relay_session->desktop_ticket, "MVRT-live");
    EXPECT_EQ(state_.cloud_status_line->text, kRelayLinkReady);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), std::string("[cloud-relay] QR keeps live desktop; desktop_up=") +
                               (c.asks_ticket ? "false" : "true") + "\n");
    // Neither the settings nor the run state changed.
    EXPECT_EQ(settings_->snapshot()->phone_transport, PhoneTransport::Tailscale);
    EXPECT_EQ(companion_.restarts + companion_.launches + companion_.stops, 0);
    EXPECT_EQ(state_.relay_job != nullptr, c.asks_ticket);
    settle_all();
    // No account is saved in this test, so the automatic restore cannot add a request, and a
    // further ticket request comes from the install link alone.
    EXPECT_EQ(cloud_.requests_to("/v1/relay/desktop/ticket").size(), tickets + (c.asks_ticket ? 1 : 0));
  }
}

TEST_F(CloudController, ANewSessionMovesTheCompanionByItsRunState) {
  struct Case {
    const char* name;
    PhoneServerState state;
    bool handle;
    bool queue_takes;
    std::string ticket;
    int launches, restarts;
    bool sent;
  };
  // One row for each way the companion can be moved. The last four are all Running and differ in
  // the handle, the queue and the ticket, of which only the first gets by without a restart.
  const Case cases[] = {
      {"off", PhoneServerState::Stopped, false, true, "MVRT-1", 1, 0, false},
      {"stopping", PhoneServerState::StopRequested, true, true, "MVRT-1", 1, 0, false},
      {"starting", PhoneServerState::Starting, false, true, "MVRT-1", 0, 1, false},
      {"on, queued", PhoneServerState::Running, true, true, "MVRT-1", 0, 0, true},
      {"on, no handle", PhoneServerState::Running, false, true, "MVRT-1", 0, 1, false},
      {"on, queue gone", PhoneServerState::Running, true, false, "MVRT-1", 0, 1, false},
      {"on, blank ticket", PhoneServerState::Running, true, true, "  ", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    companion_ = {};
    companion_.state = c.state;
    companion_.handle = c.handle;
    companion_.queue_takes = c.queue_takes;
    settings_->set(Settings{});
    // Switched off first, so the check below proves that the session turned it on.
    settings_->update([](Settings& s) { s.phone_companion_enabled = false; });
    apply_relay_session(state_, services(), {"https://relay.example", c.ticket, "", 300}, "ready");
    EXPECT_EQ(companion_.launches, c.launches);
    EXPECT_EQ(companion_.restarts, c.restarts);
    EXPECT_EQ(companion_.tickets.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(companion_.tickets[0], std::make_pair(std::string("https://relay.example"), c.ticket));
    }
    EXPECT_TRUE(settings_->snapshot()->phone_companion_enabled);
    EXPECT_EQ(settings_->snapshot()->phone_transport, PhoneTransport::CloudRelay);
    EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{"ready", false}));
    // The session is stored as it came, even when its ticket is blank and was not sent.
    EXPECT_EQ(state_.relay_session->desktop_ticket, c.ticket);
  }
}

TEST_F(CloudController, TheDesktopTicketIsRestoredOncePerRunWhenAnAccountIsSaved) {
  struct Case {
    bool enabled;
    bool saved;
    bool restores;
  };
  // The restore needs both the companion switched on and a saved account; each of the last two
  // cases lacks one of them.
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.saved));
    state_ = {};
    companion_ = {};
    settings_->set(Settings{});
    settings_->update([&](Settings& s) { s.phone_companion_enabled = c.enabled; });
    saved_account_ = c.saved ? std::optional(companion::CloudState{{"acct_1", "ada@example.com", "Ada"}})
                             : std::nullopt;
    ASSERT_TRUE(settle([&] { return state_.saved_account_read; }));
    // The pass that read the account may have started the restore in the same frame, so its
    // failure has to land before the checks.
    settle_all();
    EXPECT_EQ(state_.relay_restore_attempted, c.restores);
    if (c.restores) {
      // No sign-in was ever completed, so the request fails: the failure
      // is shown and no second attempt follows.
      ASSERT_TRUE(state_.cloud_status_line);
      EXPECT_EQ(state_.cloud_status_line->text, "Cloud Relay could not reconnect: Sign in to Mossvane Cloud first.");
      // Cleared so that a second attempt would leave a visible line behind.
      state_.cloud_status_line.reset();
      for (int i = 0; i < 5; ++i) pass();
      EXPECT_FALSE(state_.relay_job);
      EXPECT_FALSE(state_.cloud_status_line);
    } else {
      EXPECT_FALSE(state_.relay_job);
    }
  }

  // Signed in for real: the restore brings a session that starts the
  // companion on the managed relay.
  state_ = {};
  companion_ = {};
  settings_->set(Settings{});
  // With no saved account the restore cannot run during the sign-in. It waits until an account is
  // set and read again below.
  saved_account_.reset();
  sign_in();
  saved_account_ = companion::CloudState{{"acct_1", "ada@example.com", "Ada"}};
  reload_saved_account(state_, services());
  ASSERT_TRUE(settle([&] { return state_.relay_session.has_value(); }));
  EXPECT_EQ(state_.cloud_status_line->text, kRelayRestored);
  // The recorder's default state is Stopped, so the new session launches the companion and does
  // not restart it.
  EXPECT_EQ(companion_.launches, 1);
  EXPECT_EQ(settings_->snapshot()->phone_transport, PhoneTransport::CloudRelay);
  EXPECT_TRUE(state_.relay_session->desktop_ticket.starts_with("MVRT-"));
}

TEST_F(CloudController, AJobThatEndsWithoutAResultIsReportedWithItsSlotsText) {
  CloudAccountServices dead = services();
  // A refused start fills the slot with an empty result before the call returns, so each case
  // needs one pass and no waiting.
  dead.spawn = [](std::function<void()>) { return false; };
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { begin_cloud_sign_in(state_, dead); }, "Cloud sign-in did not return a result."},
      {[&] { refresh_cloud_status(state_, dead); }, "Cloud request did not return a result."},
      {[&] { begin_cloud_sign_out(state_, dead); },
       "Signed out locally, but the Cloud sign-out request did not return a result."},
      {[&] { start_cloud_devices_load(state_, dead); }, "Cloud device request did not return a result."},
      {[&] { revoke_cloud_device(state_, dead, "x"); }, "Cloud device revocation did not return a result."},
      {[&] { request_desktop_ticket(state_, dead); }, "Cloud Relay request did not return a result."},
  };
  for (const auto& [start, text] : cases) {
    SCOPED_TRACE(text);
    start();
    // The pass runs with the working services; only the start of the job used the dead ones.
    pass();
    EXPECT_EQ(state_.cloud_status_line, (CloudStatusLine{text, true}));
  }
}

TEST_F(CloudController, AStatusRefreshFailureEndsAPendingSignIn) {
  begin_cloud_sign_in(state_, services());
  ASSERT_TRUE(settle([&] { return state_.pending_cloud_sign_in.has_value(); }));
  // The clock has not moved, so no poll is due and the refresh gets the shared account slot.
  refresh_cloud_status(state_, services());
  EXPECT_EQ(state_.cloud_status_line->text, "Checking Mossvane Cloud\xE2\x80\xA6");
  EXPECT_TRUE(cloud_account_busy(state_));
  ASSERT_TRUE(settle([&] { return !state_.account_job; }));
  // A refresh's failure goes through the same handler as a poll's, which clears the pending
  // sign-in and words the error as a failed sign-in.
  EXPECT_FALSE(state_.pending_cloud_sign_in);
  EXPECT_EQ(state_.cloud_status_line,
            (CloudStatusLine{"Cloud sign-in failed: Sign in to Mossvane Cloud first.", true}));
}

}  // namespace
}  // namespace mossvane
