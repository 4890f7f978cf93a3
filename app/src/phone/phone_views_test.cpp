// The phone pages and the connect-phone dialog drawn headless with the
// shared driver, over the controller and the loopback cloud service. The
// secret store fails the test when the interface thread reaches it: the
// pages draw from the controller's copies.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "fake_cloud.hpp"
#include "loopback_http_server.hpp"
#include "push_phone.hpp"
#include "remote/phone_notifications.hpp"
#include "temp_dir.hpp"
#include "phone/connect_phone_dialog.hpp"
#include "phone/phone_pages.hpp"
#include "secrets/secrets.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ConfigSandbox;
using testing::eventually;
using testing::FakeCloud;
using testing::ViewDriver;

// The in-memory store, refusing the test's own thread.
class OffThreadStore final : public CredentialStore {
 public:
  explicit OffThreadStore(InMemoryCredentialStore& inner) : inner_(inner) {}
  std::optional<std::string> get(const std::string& s, const std::string& a) override {
    check();
    return inner_.get(s, a);
  }
  Status set(const std::string& s, const std::string& a, const std::string& v) override {
    check();
    return inner_.set(s, a, v);
  }
  Status remove(const std::string& s, const std::string& a) override {
    check();
    return inner_.remove(s, a);
  }
  bool armed = true;

 private:
  void check() const {
    if (armed && std::this_thread::get_id() == ui_) ADD_FAILURE() << "the secret store was asked on the interface thread";
  }
  InMemoryCredentialStore& inner_;
  std::thread::id ui_ = std::this_thread::get_id();
};

class TestClock final : public InterfaceClock {
 public:
  double t = 500;
  double now_seconds() const override { return t; }
};

// The window's texture cache as a map of what was uploaded.
struct FakeTextures {
  std::map<std::string, QrImage> uploads;
  QrTextures bind() {
    QrTextures t;
    t.upload = [this](const std::string& name, const QrImage& image) {
      uploads[name] = image;
      return true;
    };
    t.find = [this](const std::string& name) -> std::optional<std::pair<ImTextureID, int>> {
      auto it = uploads.find(name);
      if (it == uploads.end()) return std::nullopt;
      return std::make_pair(reinterpret_cast<ImTextureID>(std::uintptr_t{1}), it->second.side);
    };
    return t;
  }
};

class PhoneViews : public ::testing::Test {
 protected:
  PhoneViews() {
    set_credential_store(guard_);
    settings_ = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    endpoint_.base = cloud_.localhost_origin();
    endpoint_.ca_pem = cloud_.ca_pem();
  }
  ~PhoneViews() override {
    EXPECT_TRUE(eventually([&] {
      (void)apply_cloud_action_results(cloud_state_, services());
      return !cloud_state_.sign_in_job && !cloud_state_.account_job && !cloud_state_.sign_out_job &&
             !cloud_state_.devices_job && !cloud_state_.revoke_job && !cloud_state_.relay_job &&
             !cloud_state_.saved_account_job;
    }));
    guard_->armed = false;
  }

  CloudAccountServices services() {
    CloudAccountServices s;
    s.endpoint = endpoint_;
    s.spawn = [](std::function<void()> job) {
      std::thread(std::move(job)).detach();
      return true;
    };
    s.clock = &clock_;
    s.settings = settings_;
    s.open_url = [this](const std::string& url) { opened_.push_back(url); };
    s.log = [](const std::string&) {};
    s.device_name = "studio";
    s.host_label = "Studio";
    s.companion.state = [this] { return run_; };
    s.companion.handle_held = [this] { return run_ == PhoneServerState::Running; };
    s.companion.relay_link = [] { return std::optional<std::uint8_t>(0); };
    s.companion.launch = [this] { ++launches_; };
    s.companion.stop = [this] { ++stops_; };
    s.companion.restart = [this] { ++restarts_; };
    s.companion.set_phone_pairing_url = [this](std::optional<std::string> url) {
      set_phone_pairing_url(dialog_, std::move(url));
    };
    s.companion.open_connect_phone = [this] { dialog_open_ = true; };
    return s;
  }

  // One window frame: the logic pass's results, then the page.
  ViewDriver::Draw page(bool account) {
    return [this, account] {
      (void)apply_cloud_action_results(cloud_state_, services());
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(760, 780));
      ImGui::Begin("settings page", nullptr, ImGuiWindowFlags_NoDecoration);
      if (account) {
        AccountCloudPageContext ctx{cloud_state_, services(), [this](const std::string& t) { clipboard_ = t; }};
        show_account_and_cloud_panel(ctx);
      } else {
        PhoneSetupPageContext ctx{cloud_state_, services(), dialog_, dialog_open_};
        ctx.hosting_address = hosting_;
        ctx.handle = run_ == PhoneServerState::Running;
        ctx.host_label = "Studio";
        ctx.set_home_screen_name = [this](const std::string& n) { served_name_ = n; };
        ctx.rotate_room_key = [this] { ++rotations_; };
        ctx.self_hosted_phone_seen = phone_seen_;
        show_phone_companion_setup(ctx);
      }
      ImGui::End();
    };
  }

  bool settle(const ViewDriver::Draw& draw, const std::function<bool()>& until) {
    return eventually([&] {
      driver_.frame(draw);
      return until();
    });
  }

  ConfigSandbox sandbox_;
  std::shared_ptr<OffThreadStore> guard_ = std::make_shared<OffThreadStore>(sandbox_.store());
  FakeCloud cloud_;
  companion::CloudEndpoint endpoint_;
  TestClock clock_;
  std::shared_ptr<SettingsStore> settings_;
  ViewDriver driver_;
  CloudAccountState cloud_state_;
  ConnectPhoneState dialog_;
  bool dialog_open_ = false;
  PhoneServerState run_ = PhoneServerState::Stopped;
  std::optional<std::string> hosting_;
  int launches_ = 0, stops_ = 0, restarts_ = 0;
  std::vector<std::string> opened_;
  std::string clipboard_;
  std::string served_name_;
  int rotations_ = 0;
  std::int64_t phone_seen_ = 0;
  std::vector<std::function<void()>> held_;
};

TEST_F(PhoneViews, AccountAndCloudSignsOutInAndShowsTheDevices) {
  const auto draw = page(true);
  // Signed out.
  driver_.frames(3, draw);
  EXPECT_TRUE(driver_.find("Sign in to Mossvane Cloud"));
  EXPECT_FALSE(driver_.find("Refresh signed-in devices"));
  ASSERT_TRUE(driver_.find("Refresh Cloud status"));
  ASSERT_TRUE(driver_.click("Refresh Cloud status", draw));
  EXPECT_FALSE(cloud_state_.account_job);  // disabled while signed out

  // Signing in: one job, whatever the clicks.
  ASSERT_TRUE(driver_.click("Sign in to Mossvane Cloud", draw));
  // Disabled while the job runs, or already replaced by the code.
  (void)driver_.click("Sign in to Mossvane Cloud", draw);
  ASSERT_TRUE(settle(draw, [&] { return driver_.find("confirmation code WXYZ-2345").has_value(); }));
  EXPECT_EQ(cloud_.requests_to("/v1/auth/device/start").size(), 1u);
  EXPECT_TRUE(driver_.find("status: Browser opened. Enter the displayed code to confirm this device."));
  ASSERT_TRUE(driver_.click("Copy", draw));
  EXPECT_EQ(clipboard_, "WXYZ-2345");
  ASSERT_TRUE(driver_.click("Open confirmation", draw));
  ASSERT_EQ(opened_.size(), 2u);  // the start opened it once already
  EXPECT_EQ(opened_[1], cloud_.localhost_origin() + "/device");
  EXPECT_TRUE(driver_.find("Cancel sign-in"));

  // Confirmed in the browser: signed in, the devices listed once.
  cloud_.approve_sign_ins();
  clock_.t += 2;
  ASSERT_TRUE(settle(draw, [&] { return driver_.find("THIS DESKTOP").has_value(); }));
  EXPECT_TRUE(driver_.find("Sign out"));
  EXPECT_TRUE(driver_.find("device studio"));
  EXPECT_FALSE(driver_.find("Revoke studio"));
  driver_.frames(3, draw);
  EXPECT_EQ(cloud_.requests_to("/v1/account/devices").size(), 1u);
  EXPECT_TRUE(guard_->armed);
}

TEST_F(PhoneViews, ABuildWithoutACloudAddressSaysSoOnceAndOffersNoSignIn) {
  endpoint_.base.clear();
  const auto draw = page(true);
  driver_.frames(3, draw);
  EXPECT_TRUE(driver_.find("This build has no Mossvane Cloud address."));
  EXPECT_FALSE(driver_.find("Sign in to Mossvane Cloud"));
  EXPECT_TRUE(cloud_.requests_to("/v1/auth/device/start").empty());
}

TEST_F(PhoneViews, SignedInWithoutASavedAccountTheCardsSayWhatIsStillComing) {
  // The connection snapshot says signed in; no account file was read and
  // the device list is still loading (its job held back).
  cloud_state_.signed_in_landed = true;
  cloud_state_.saved_account_read = true;
  const auto draw = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 780));
    ImGui::Begin("settings page", nullptr, ImGuiWindowFlags_NoDecoration);
    CloudAccountServices s = services();
    s.spawn = [this](std::function<void()> job) {
      held_.push_back(std::move(job));
      return true;
    };
    AccountCloudPageContext ctx{cloud_state_, s, {}};
    show_account_and_cloud_panel(ctx);
    ImGui::End();
  };
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("Refreshing your Cloud account status..."));
  EXPECT_TRUE(driver_.find("Loading signed-in devices..."));
  EXPECT_TRUE(driver_.find("Sign out"));
  // One automatic load, however many frames.
  driver_.frames(3, draw);
  EXPECT_EQ(held_.size(), 1u);
  // The held job runs where jobs run: off the interface thread.
  std::thread([this] {
    for (auto& job : held_) job();
  }).join();
  held_.clear();
}

TEST_F(PhoneViews, TheSetupPageTurnsTheCompanionOnAndFollowsBothPaths) {
  settings_->update([](Settings& s) { s.phone_companion_enabled = false; });
  const auto draw = page(false);
  driver_.frames(3, draw);
  EXPECT_TRUE(driver_.find("phone status: Off"));
  ASSERT_TRUE(driver_.click("Keep this desktop available for phone access", draw));
  EXPECT_TRUE(settings_->snapshot()->phone_companion_enabled);
  EXPECT_EQ(launches_, 1);

  // On, on port 7731 without a Tailscale address: the serve command names
  // that port; the dialog opens from step 3.
  run_ = PhoneServerState::Running;
  hosting_ = "http://127.0.0.1:7731";
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("phone status: Companion on \xE2\x80\x94 still needs a Tailscale HTTPS URL"));
  EXPECT_TRUE(driver_.find("text: In a terminal on this PC run:\ntailscale serve --bg http://127.0.0.1:7731"));
  ASSERT_TRUE(driver_.click("Open Connect a phone\xE2\x80\xA6", draw));
  EXPECT_TRUE(dialog_open_);

  // The home-screen name reaches the server, the dialog's copy and the
  // settings.
  dialog_.pairing_qr.text = "old";
  ASSERT_TRUE(driver_.click("Phone home screen name", draw));
  driver_.type("Den", draw);
  driver_.frames(1, draw);
  EXPECT_EQ(served_name_, "Den");
  EXPECT_EQ(dialog_.phone_home_name, "Den");
  EXPECT_FALSE(dialog_.pairing_qr.holds());
  EXPECT_EQ(settings_->snapshot()->phone_home_name, "Den");

  // The operator's own relay: its room key can be renewed, and the page
  // says when a phone last came through it.
  EXPECT_FALSE(driver_.find("New room key"));
  settings_->update([](Settings& s) { s.remote_relay_url = "wss://relay.example"; });
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("No phone has joined through your relay since the companion started."));
  phone_seen_ = 86400 + 3600;
  driver_.frames(1, draw);
  EXPECT_TRUE(driver_.find("A phone last joined through your relay at 1970-01-02 01:00 UTC."));
  ASSERT_TRUE(driver_.click("New room key", draw));
  EXPECT_EQ(rotations_, 1);

  // The managed relay: choosing it while on restarts the companion.
  ASSERT_TRUE(driver_.click("Managed Cloud Relay", draw));
  driver_.frames(1, draw);
  EXPECT_EQ(settings_->snapshot()->phone_transport, PhoneTransport::CloudRelay);
  EXPECT_EQ(restarts_, 1);
  EXPECT_TRUE(driver_.find("Create install QR"));
  EXPECT_FALSE(driver_.find("Enrolled cloud phones") || driver_.find("Refresh enrolled phones"));

  // Not signed in: the install link fails with the client's text, which
  // shows only once signed in.
  ASSERT_TRUE(driver_.click("Create install QR", draw));
  ASSERT_TRUE(settle(draw, [&] { return !cloud_state_.relay_job; }));
  EXPECT_EQ(cloud_state_.cloud_status_line->text, "Cloud Relay could not start: Sign in to Mossvane Cloud first.");
  EXPECT_FALSE(driver_.find("status: Cloud Relay could not start: Sign in to Mossvane Cloud first."));
  EXPECT_TRUE(cloud_.requests_to("/v1/account/devices").empty());
}

TEST_F(PhoneViews, SignedInTheManagedPathMintsAnInstallLinkAndListsPhones) {
  // Sign in through the account page first.
  const auto account = page(true);
  driver_.frames(2, account);
  ASSERT_TRUE(driver_.click("Sign in to Mossvane Cloud", account));
  ASSERT_TRUE(settle(account, [&] { return cloud_state_.pending_cloud_sign_in.has_value(); }));
  cloud_.approve_sign_ins();
  clock_.t += 2;
  ASSERT_TRUE(settle(account, [&] { return driver_.find("THIS DESKTOP").has_value(); }));

  settings_->update([](Settings& s) { s.phone_transport = PhoneTransport::CloudRelay; });
  run_ = PhoneServerState::Running;
  const auto draw = page(false);
  // The companion is enabled and an account is saved: the desktop ticket
  // is restored once by itself.
  // The device list loads meanwhile; landing before or after, it leaves
  // the restored line.
  ASSERT_TRUE(settle(draw, [&] {
    return cloud_state_.relay_session && !cloud_state_.relay_job && !cloud_state_.devices_job;
  }));
  ASSERT_TRUE(cloud_state_.cloud_status_line);
  EXPECT_EQ(cloud_state_.cloud_status_line->text, kRelayRestored);
  EXPECT_TRUE(driver_.find("Refresh enrolled phones"));
  ASSERT_TRUE(driver_.click("Create a new install QR", draw));
  ASSERT_TRUE(settle(draw, [&] { return dialog_.cloud_phone_url.has_value(); }))
      << (cloud_state_.cloud_status_line ? cloud_state_.cloud_status_line->text : "no status");
  EXPECT_TRUE(dialog_open_);
  EXPECT_TRUE(dialog_.cloud_phone_url->starts_with(cloud_.localhost_origin() + "/phone/?relay_ticket="));
  EXPECT_NE(dialog_.cloud_phone_url->find("&host=Studio"), std::string::npos);
  ASSERT_TRUE(settle(draw, [&] { return !cloud_state_.relay_job; }));
  EXPECT_EQ(cloud_state_.cloud_status_line->text, kRelayLinkReady);
  EXPECT_TRUE(driver_.find("status: " + std::string(kRelayLinkReady)));
  // Each new ticket moves the companion: a start while it is off (the
  // restore may land before the test turns it on), a restart while it runs
  // without a ticket queue, as here.
  EXPECT_EQ(restarts_ + launches_, 2);
  EXPECT_GE(restarts_, 1);
}

// ---- the dialog

class ConnectPhoneDialogView : public ::testing::Test {
 protected:
  ConnectPhoneDialogView() {
    set_credential_store(guard_);
    state_.phone_home_name = "Studio";
  }
  ~ConnectPhoneDialogView() override { guard_->armed = false; }

  ViewDriver::Draw dialog() {
    return [this] {
      changed_ = close_ = false;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 780));
      ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration);
      ConnectPhoneDialogContext ctx{state_};
      ctx.changed = &changed_;
      ctx.close = &close_;
      ctx.relay_link = link_;
      ctx.phone_connected = phone_connected_;
      ctx.last_drop = drop_;
      ctx.store = store_;
      ctx.host_label = "Studio";
      ctx.save_paired_devices = [this] { ++saves_; };
      ctx.ntfy = ntfy_;
      ctx.notify = notify_;
      ctx.textures = textures_.bind();
      ctx.window_height = 800;
      show_phone_pairing_dialog(ctx);
      ImGui::End();
      any_change_ = any_change_ || changed_;
    };
  }

  ConfigSandbox sandbox_;
  std::shared_ptr<OffThreadStore> guard_ = std::make_shared<OffThreadStore>(sandbox_.store());
  ViewDriver driver_;
  ConnectPhoneState state_;
  bool changed_ = false, close_ = false, any_change_ = false;
  std::optional<std::uint8_t> link_;
  bool phone_connected_ = false;
  std::optional<std::string> drop_;
  std::shared_ptr<companion::PhoneAuthStore> store_ =
      companion::load_paired_devices(sandbox_.file("remote-devices.json"));
  int saves_ = 0;
  FakeTextures textures_;
  std::shared_ptr<companion::NtfyTopicSlot> ntfy_;
  PhoneNotifyHandles notify_;
};

TEST_F(ConnectPhoneDialogView, TheDirectFaceBuildsThePairingQrSwitchesAndRevokes) {
  const auto draw = dialog();
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("If you have not served it yet: tailscale serve --bg http://127.0.0.1:7730"));
  EXPECT_TRUE(driver_.find("None yet. Generate a QR and scan it to pair this phone."));

  // A code before an address waits for the address.
  ASSERT_TRUE(driver_.click("Generate 2-minute pairing QR", draw));
  ASSERT_TRUE(state_.pairing_code);
  EXPECT_TRUE(driver_.find("Enter your Tailscale URL above to build the QR."));
  EXPECT_TRUE(textures_.uploads.empty());

  // A plain http address off this computer keeps the hint and builds no
  // QR: the code would travel in the clear.
  ASSERT_TRUE(driver_.click("Tailscale HTTPS URL", draw));
  driver_.type(" http://desk.local/ ", draw);
  driver_.frames(2, draw);
  EXPECT_TRUE(any_change_);
  EXPECT_TRUE(driver_.find("If you have not served it yet: tailscale serve --bg http://127.0.0.1:7730"));
  EXPECT_TRUE(driver_.find(*pairing_address_refusal("http://desk.local")));
  EXPECT_FALSE(driver_.find("pairing QR"));
  EXPECT_TRUE(textures_.uploads.empty());

  // An https address hides the hint and builds the QR (typed while the
  // field is not being edited).
  driver_.click_at(ImVec2(540, 770), draw);
  state_.remote_public_url = "https://desk.tail.ts.net/";
  state_.pairing_qr.empty();
  driver_.frames(2, draw);
  EXPECT_FALSE(driver_.find("If you have not served it yet: tailscale serve --bg http://127.0.0.1:7730"));
  EXPECT_TRUE(driver_.find("pairing QR"));
  ASSERT_TRUE(state_.pairing_qr.text);
  EXPECT_EQ(*state_.pairing_qr.text,
            "https://desk.tail.ts.net/?pair=" + *state_.pairing_code + "&host=Studio");
  EXPECT_EQ(textures_.uploads.at("connect-phone-qr"), *pairing_qr_image(*state_.pairing_qr.text));

  // The switch.
  EXPECT_TRUE(driver_.find("Protection is on: unpaired phones see a pairing-required connection message."));
  ASSERT_TRUE(driver_.click("Require pairing before phones can connect", draw));
  driver_.frames(1, draw);
  EXPECT_FALSE(store_->pairing_required());
  EXPECT_EQ(saves_, 1);
  EXPECT_TRUE(driver_.find(
      "Protection is off: anyone who can reach this URL can open the companion. This is usually okay only on "
      "your private tailnet while you are setting up."));

  // A paired phone and its Revoke.
  companion::PhoneRequest pair;
  pair.method = "POST";
  pair.path = "/pair";
  pair.headers = {{"content-type", "application/json"}};
  pair.body = R"({"code":")" + *state_.pairing_code + R"(","name":"Pixel"})";
  ASSERT_EQ(store_->handle_pair(pair).status, 200u);
  driver_.frames(2, draw);
  // The list sits below the fold of the scrolled content.
  driver_.move_to(ImVec2(200, 300));
  ImGui::GetIO().MouseWheel = -40.0f;
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.click("Revoke Pixel", draw));
  driver_.frames(1, draw);
  EXPECT_TRUE(store_->paired_device_list().empty());
  EXPECT_EQ(saves_, 2);
  EXPECT_TRUE(driver_.find("None yet. Generate a QR and scan it to pair this phone."));
}

TEST_F(ConnectPhoneDialogView, TheManagedFaceFollowsTheRelay) {
  set_phone_pairing_url(state_, std::string("https://relay.example/phone/?relay_ticket=T1"));
  const auto draw = dialog();
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("relay status: Securing the connection"));
  EXPECT_FALSE(driver_.find("Generate 2-minute pairing QR"));
  EXPECT_TRUE(driver_.find("managed relay QR"));
  EXPECT_EQ(*state_.cloud_relay_qr.text, "https://relay.example/phone/?relay_ticket=T1&host=Studio");
  EXPECT_TRUE(textures_.uploads.count("connect-phone-qr:cloud-relay"));

  link_ = 3;
  drop_ = "socket reset";
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("relay status: Relay reconnecting"));
  phone_connected_ = true;
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("relay status: Phone connected"));
  ASSERT_TRUE(driver_.click("Done##session", draw));
  EXPECT_TRUE(close_);

  // Dropping the link brings the direct face back.
  set_phone_pairing_url(state_, std::nullopt);
  EXPECT_FALSE(state_.cloud_relay_qr.holds());
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("Generate 2-minute pairing QR"));
}

TEST_F(ConnectPhoneDialogView, SendTestReachesEveryPhoneAndTheTopic) {
  // A phone whose rules take no completions still gets the test, and so
  // does the ntfy topic typed in the dialog.
  testing::LoopbackHttpServer push_service;
  push_service.route("POST", "/quiet", testing::ScriptedResponse::text(201, ""));
  push_service.route("POST", "/desk-topic", testing::ScriptedResponse::text(200, ""));
  testing::TempDir dir;
  auto push = companion::load_webpush_store(dir / "webpush.json",
                                            companion::WebPushOptions{.allow_loopback_http = true});
  testing::PushPhone phone;
  ASSERT_TRUE(push->add_push_subscription(
      phone.subscription(push_service.url("/quiet"), companion::NotificationPreferences{true, true, true, false})));
  ntfy_ = std::make_shared<companion::NtfyTopicSlot>(push_service.url("/"));
  companion::register_phone_notifications(notify_, push, ntfy_);

  const auto draw = dialog();
  driver_.frames(2, draw);
  driver_.move_to(ImVec2(200, 300));
  ImGui::GetIO().MouseWheel = -20.0f;
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.click("ntfy topic", draw));
  driver_.type("desk-topic", draw);
  driver_.frames(1, draw);
  EXPECT_TRUE(any_change_);
  ASSERT_TRUE(driver_.click("Send test", draw));
  std::vector<std::string> reached;
  ASSERT_TRUE(testing::eventually([&] {
    reached.clear();
    for (const auto& r : push_service.requests()) reached.push_back(r.path);
    return reached.size() >= 2;
  }));
  std::sort(reached.begin(), reached.end());
  EXPECT_EQ(reached, (std::vector<std::string>{"/desk-topic", "/quiet"}));
}

}  // namespace
}  // namespace mossvane
