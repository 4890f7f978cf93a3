/*
 * Checks the phone companion's start against a whole application built over a sandboxed
 * configuration folder. There is no window, so `settle_start` plays its logic pass: it has the
 * stored secrets read, applies the messages that jobs send back and runs the upkeep until the
 * start has reported. Tests that need the real server give it a free loopback port and talk HTTP
 * to it, while others pass a starter that merely records its call. Jobs have to be idle before the
 * objects they work on go away, so the server tests end by waiting for them.
 */
#include "main/hosts/phone_companion_host.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "main/start/build_app.hpp"
#include "main/hosts/phone_upkeep.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "net/http_client.hpp"
#include "remote/phone_test_support.hpp"
#include "remote/relay_state.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Build options that keep the machine out of the test: no audio player, no environment variables
// and a fixed current folder.
AppBuildOptions phone_options(const fs::path& project, std::uint16_t port) {
  AppBuildOptions options;
  options.args = {project.string()};
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  // First and last port are the same, so the server listens on the port the test put in its URLs
  // or not at all. The sleeper returns at once, so pauses the listener takes through it cost no
  // time.
  options.start_phone_companion = phone_companion_starter(
      {.base_port = port, .last_port = port, .sleeper = [](std::chrono::milliseconds) {}});
  return options;
}

// A request that got no reply becomes -1, so comparing it with 200 fails plainly instead of
// dereferencing an error.
int status_of(const Result<HttpResponse>& reply) { return reply ? reply->status : -1; }

// Runs what jobs have queued for the interface thread, here on the test's thread, until the queue
// is empty.
void apply_messages(App& app) {
  for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv()) {
    if (*got.value) (*got.value)(app);
  }
}

// The window's first logic pass reads the stored secrets on a job, then
// asks for the server on another; the logic pass takes its outcome.
// Returns what the upkeep printed.
std::string settle_start(App& app) {
  ::testing::internal::CaptureStderr();
  PhoneCompanionState& phone = app.window_services.phone;
  // The flag is raised before the read begins, so settling the same app twice reads the secrets
  // once.
  if (!app.stored_secrets_read_started) {
    app.stored_secrets_read_started = true;
    read_stored_secrets(app);
  }
  (void)testing::eventually([&] {
    // The start is asked for by a message, so messages are applied until the state leaves Stopped.
    // A timeout is not reported here; it shows in the caller's check of the state.
    apply_messages(app);
    return phone.phone_server_state != PhoneServerState::Stopped;
  }, std::chrono::seconds(30));
  (void)testing::eventually([&] {
    // The upkeep takes the start's outcome and moves the state on from Starting, whether the start
    // worked or not.
    phone_server_upkeep(app);
    return phone.phone_server_state != PhoneServerState::Starting;
  }, std::chrono::seconds(30));
  // A start that makes a relay key sends it as a message before it reports its outcome. One more
  // pass therefore puts the key into the settings before the caller looks at them.
  apply_messages(app);
  return ::testing::internal::GetCapturedStderr();
}

// Goes through a full life: start, pair, read, stop, and a second start that must still know the
// phone.
TEST(PhoneCompanionHost, StartUpServesTheConfiguredStoresAndTheOpenWorkspace) {
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  // The folder's name matters: it is what the hub is expected to announce as the project.
  const fs::path project = tmp / "phone-project";
  fs::create_directories(project);
  const std::uint16_t port = companion::phone_testing::free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  HttpClient client = *HttpClient::create();

  auto app = build_app(phone_options(project, port));
  PhoneCompanionState& phone = app->window_services.phone;
  const std::string printed = settle_start(*app);
  EXPECT_NE(printed.find("[remote] phone-watch server: " + base + "\n"), std::string::npos) << printed;
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::Running);
  ASSERT_TRUE(phone.server && phone.shared);
  EXPECT_EQ(phone.server->shared->relay_link.load(), 0);

  // Pairing writes the device file of the configuration folder.
  auto paired = client.send(HttpRequest::post(base + "/pair")
                                .json(Json::object({{"code", phone.shared->auth->mint_pairing_code()}})));
  ASSERT_EQ(status_of(paired), 200);
  // Kept for the second start, where it proves that the pairing outlived the first app.
  const std::string token = Json::parse(paired->body)["token"];
  struct stat info {};
  ASSERT_EQ(::stat((sandbox.tmp() / "xdg/mossvane/remote-devices.json").c_str(), &info), 0);
  // The mask drops the file type bits. 0600 means that the owner alone can read or write the list
  // of paired devices.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The open workspace reaches the greeting and the data routes.
  EXPECT_EQ(app->agent_panel.remote_hub->project_name(), "phone-project");
  auto progress = client.send(HttpRequest::get(base + "/progress?token=" + token));
  ASSERT_EQ(status_of(progress), 200);
  // An answer with achievements in it shows that the token was accepted and the route had data to
  // give.
  EXPECT_FALSE(Json::parse(progress->body)["achievements"].empty());
  auto vapid = client.send(HttpRequest::get(base + "/push/vapid"));
  ASSERT_EQ(status_of(vapid), 200);
  // The key served over HTTP must be the one in the loaded store, not one made for the request.
  EXPECT_EQ(Json::parse(vapid->body)["key"], phone.shared->push_store->vapid_public_key());

  // Dropping the window's handle stops the server and frees the port.
  const std::shared_ptr<PhoneServerShared> shared = phone.server->shared;
  phone.server.reset();
  // Stopping is not immediate, so the flag is polled. The second start needs the same port.
  ASSERT_TRUE(testing::eventually([&] { return shared->stopped.load(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_workspace_file_jobs(*app, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  // The first app is gone before the second is built, so what the second knows about the phone
  // comes from the files.
  app.reset();

  // The next start reads the same stores: the phone is still paired.
  auto again = build_app(phone_options(project, port));
  settle_start(*again);
  EXPECT_EQ(again->window_services.phone.phone_server_state, PhoneServerState::Running);
  EXPECT_EQ(status_of(client.send(HttpRequest::get(base + "/roster?token=" + token))), 200);
  // A token that was never handed out is refused, so the 200 above is owed to the pairing and not
  // to an open route.
  EXPECT_EQ(status_of(client.send(HttpRequest::get(base + "/roster?token=other"))), 401);
  ASSERT_TRUE(wait_workspace_file_jobs(*again, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
}

// The boot thread never waits for the server nor the secret store: once
// the window is up the stored relay key is read on a job, the start runs
// on another, and the logic pass takes its report.
TEST(PhoneCompanionHost, TheServerStartsOnAJobOnceTheWindowIsUp) {
  testing::ConfigSandbox sandbox;
  // The starter is copied into a job, so the slot is shared between the copies. The optional tells
  // "never ran" from "ran on some thread".
  auto started_on = std::make_shared<std::optional<std::thread::id>>();
  AppBuildOptions options;
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  options.open_workspace = false;
  options.start_phone_companion = [started_on](const companion::PhoneServerState&,
                                               const companion::CompanionTransport&) {
    *started_on = std::this_thread::get_id();
    PhoneStartOutcome outcome;
    // A made-up report: nothing listens at this address, and the outcome carries no way to stop or
    // feed a server.
    outcome.address = "http://127.0.0.1:7730";
    return outcome;
  };
  auto app = build_app(std::move(options));
  // Building the app leaves the companion Stopped even though it is enabled, because the start
  // waits for the secrets to be read.
  EXPECT_EQ(app->window_services.phone.phone_server_state, PhoneServerState::Stopped);
  // No secret has been read during the build, so a keyring prompt could not have held it up.
  EXPECT_EQ(sandbox.store().read_count(), 0u);
  EXPECT_EQ(settle_start(*app), "[remote] phone-watch server: http://127.0.0.1:7730\n");
  EXPECT_EQ(app->window_services.phone.phone_server_state, PhoneServerState::Running);
  ASSERT_TRUE(started_on->has_value());
  // The id was written before the outcome was sent, and the upkeep has taken that outcome, so
  // reading it here does not race with the job.
  EXPECT_NE(**started_on, std::this_thread::get_id());
}

TEST(PhoneCompanionHost, ASwitchedOffCompanionIsNotStartedButCanBeLater) {
  testing::ConfigSandbox sandbox;
  // Written before the build, which reads its settings from this file.
  sandbox.tmp().write("xdg/mossvane/settings.json", R"({"phone_companion_enabled": false})");
  int starts = 0;
  AppBuildOptions options;
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  options.open_workspace = false;
  options.start_phone_companion = [&starts](const companion::PhoneServerState&,
                                            const companion::CompanionTransport&) {
    ++starts;
    return PhoneStartOutcome{};
  };
  auto app = build_app(std::move(options));
  PhoneCompanionState& phone = app->window_services.phone;
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::Stopped);
  EXPECT_FALSE(phone.server);
  // The shared state is loaded even with the companion off. `start_server` returns nothing without
  // it, so a later start depends on it.
  ASSERT_TRUE(phone.shared);

  // The window's start runs the same starter on a job and reports back.
  auto outcome = phone.services.start_server(*app);
  // Empty would mean that there was no shared state or that the job could not be spawned.
  ASSERT_TRUE(outcome);
  // Waits on the channel directly instead of through the upkeep, so `starts` is read after the job
  // has counted.
  auto got = outcome->recv(std::chrono::seconds(30));
  EXPECT_TRUE(got.has_message());
  EXPECT_EQ(starts, 1);
}

// One complete row and three with one part missing: a relay counts as set up only when its
// address, room and key are all there.
TEST(PhoneCompanionHost, TheOperatorsRelayIsTheTransportWhenFullySet) {
  struct Row {
    const char* url;
    const char* room;
    const char* key;
    bool relay;
  };
  // Spaces are trimmed before the test for emptiness: " room-1 " becomes "room-1", while the
  // single space in the third row becomes nothing and leaves no transport.
  const Row rows[] = {{" ws://relay.example:8080 ", " room-1 ", " key-1 ", true},
                      {"", "room-1", "key-1", false},
                      {"ws://relay.example:8080", " ", "key-1", false},
                      {"ws://relay.example:8080", "room-1", "", false}};
  for (const Row& row : rows) {
    Settings settings;
    settings.remote_relay_url = row.url;
    settings.remote_relay_room = row.room;
    settings.remote_relay_key = row.key;
    const companion::CompanionTransport transport = configured_phone_transport(settings);
    // `get_if` gives null when the variant holds `None`, which is the answer expected for
    // incomplete rows.
    const auto* relay = std::get_if<companion::transport::SelfHostedRelay>(&transport);
    ASSERT_EQ(relay != nullptr, row.relay) << row.url << "|" << row.room << "|" << row.key;
    // Rows without a relay end here, so the values below are compared for the complete row alone.
    if (!relay) continue;
    EXPECT_EQ(relay->url, "ws://relay.example:8080");
    EXPECT_EQ(relay->room, "room-1");
    EXPECT_EQ(relay->key, "key-1");
  }
}

// The start hands the starter the relay of the settings: the room made at
// start-up and the key made by the first start that needs it (kept in the
// secret store, never made at start-up), and the real starter dials it.
TEST(PhoneCompanionHost, TheStartUsesTheConfiguredRelay) {
  testing::ConfigSandbox sandbox;
  // Nothing listens there: the link is tried, and reported, all the same.
  const std::string relay_url = "ws://127.0.0.1:" + std::to_string(companion::phone_testing::free_port());
  // Just the address is given. The room and the key have to be supplied by the application itself.
  sandbox.tmp().write("xdg/mossvane/settings.json", R"({"remote_relay_url": ")" + relay_url + R"("})");
  auto seen = std::make_shared<std::optional<companion::CompanionTransport>>();
  const std::uint16_t port = companion::phone_testing::free_port();
  testing::TempDir project;
  AppBuildOptions options = phone_options(project.path(), port);
  options.open_workspace = false;
  // Records the transport and passes the call on. `real` is copied from the option before the
  // assignment replaces it, so the wrapper calls the real starter and not itself.
  options.start_phone_companion = [seen, real = options.start_phone_companion](
                                      const companion::PhoneServerState& state,
                                      const companion::CompanionTransport& transport) {
    *seen = transport;
    return real(state, transport);
  };
  auto app = build_app(std::move(options));
  // An address is configured, yet nothing has been written to the secret store: the key is made by
  // the first start, not by the build.
  EXPECT_EQ(sandbox.store().write_count(), 0u);
  EXPECT_TRUE(app->settings->snapshot()->remote_relay_key.empty());
  settle_start(*app);
  ASSERT_TRUE(seen->has_value());
  const auto* relay = std::get_if<companion::transport::SelfHostedRelay>(&**seen);
  ASSERT_NE(relay, nullptr);
  // Taken after the start has settled; a snapshot from before would still have an empty key.
  const std::shared_ptr<const Settings> settings = app->settings->snapshot();
  EXPECT_EQ(relay->url, relay_url);
  EXPECT_EQ(relay->room, settings->remote_relay_room);
  // The same key has to turn up in three places: the transport the server was given, the settings,
  // and the secret store read below.
  EXPECT_EQ(relay->key, settings->remote_relay_key);
  EXPECT_FALSE(relay->room.empty());
  EXPECT_FALSE(relay->key.empty());
  EXPECT_EQ(read_secret("remote:relay-key"), relay->key);
  PhoneCompanionState& phone = app->window_services.phone;
  ASSERT_EQ(phone.phone_server_state, PhoneServerState::Running);
  // The state has left "none" although nobody answers at the address, so the link was tried and
  // its state reached the window's record.
  EXPECT_NE(phone.server->shared->relay_link.load(), companion::kRelayNone);
  // Stops the real server before the wait for jobs.
  phone.server.reset();
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace mossvane
