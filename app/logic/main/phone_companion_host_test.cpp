/*
 * Builds the application against a temporary configuration folder and talks to its phone server
 * over loopback HTTP. The first test carries one pairing token across a stop and a restart, so its
 * order matters: pair, read the routes, drop the server handle, wait for the stop flag and the
 * jobs, destroy the application, then build again on the same port. The second test switches the
 * companion off in the settings and counts the calls of a stub starter.
 */
#include "main/phone_companion_host.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "main/build_app.hpp"
#include "main/workspace_file_jobs.hpp"
#include "net/http_client.hpp"
#include "remote/phone_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The project folder is the only argument, so choose_workspace takes it before looking at the last
// workspace or at "/", which it would refuse to open by itself.
AppBuildOptions phone_options(const fs::path& project, std::uint16_t port) {
  AppBuildOptions options;
  options.args = {project.string()};
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  // An equal first and last port ties the server to the number the test built its URL from. The
  // sleeper returns at once, so a wait made through it costs no time.
  options.start_phone_companion = phone_companion_starter(
      {.base_port = port, .last_port = port, .sleeper = [](std::chrono::milliseconds) {}});
  return options;
}

// -1 stands for a request that got no response, so a transport failure shows up as a wrong status
// instead of a read through an empty result.
int status_of(const Result<HttpResponse>& reply) { return reply ? reply->status : -1; }

TEST(PhoneCompanionHost, StartUpServesTheConfiguredStoresAndTheOpenWorkspace) {
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  const fs::path project = tmp / "phone-project";
  fs::create_directories(project);
  const std::uint16_t port = companion::phone_testing::free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  HttpClient client = *HttpClient::create();

  ::testing::internal::CaptureStderr();
  auto app = build_app(phone_options(project, port));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[remote] phone-watch server: " + base + "\n"), std::string::npos) << printed;
  PhoneCompanionState& phone = app->window_services.phone;
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::Running);
  ASSERT_TRUE(phone.server && phone.shared);
  EXPECT_EQ(phone.server->shared->relay_link.load(), 0);

  // Pairing writes the device file of the configuration folder.
  auto paired = client.send(HttpRequest::post(base + "/pair")
                                .json(Json::object({{"code", phone.shared->auth->mint_pairing_code()}})));
  ASSERT_EQ(status_of(paired), 200);
  // Kept beyond the first application's life: the second one has to accept this same token.
  const std::string token = Json::parse(paired->body)["token"];
  struct stat info {};
  ASSERT_EQ(::stat((sandbox.tmp() / "xdg/mossvane/remote-devices.json").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and writing
  // to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The open workspace reaches the greeting and the data routes.
  EXPECT_EQ(app->agent_panel.remote_hub->project_name(), "phone-project");
  auto progress = client.send(HttpRequest::get(base + "/progress?token=" + token));
  ASSERT_EQ(status_of(progress), 200);
  EXPECT_FALSE(Json::parse(progress->body)["achievements"].empty());
  auto vapid = client.send(HttpRequest::get(base + "/push/vapid"));
  ASSERT_EQ(status_of(vapid), 200);
  EXPECT_EQ(Json::parse(vapid->body)["key"], phone.shared->push_store->vapid_public_key());

  // Dropping the window's handle stops the server and frees the port.
  const std::shared_ptr<PhoneServerShared> shared = phone.server->shared;
  // The copy taken above keeps the stopped flag readable after the handle is gone.
  phone.server.reset();
  // At most 3000 polls of 10 ms, so about 30 seconds; the assertion after the loop tells a timeout
  // from a stop.
  for (int i = 0; i < 3000 && !shared->stopped.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(shared->stopped.load());
  // The wait needs a live application, so it comes before the reset.
  ASSERT_TRUE(wait_workspace_file_jobs(*app, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  app.reset();

  // The next start reads the same stores: the phone is still paired.
  ::testing::internal::CaptureStderr();
  auto again = build_app(phone_options(project, port));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(again->window_services.phone.phone_server_state, PhoneServerState::Running);
  EXPECT_EQ(status_of(client.send(HttpRequest::get(base + "/roster?token=" + token))), 200);
  // A made-up token must be refused, or the 200 above would not prove that the pairing survived.
  EXPECT_EQ(status_of(client.send(HttpRequest::get(base + "/roster?token=other"))), 401);
  ASSERT_TRUE(wait_workspace_file_jobs(*again, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
}

TEST(PhoneCompanionHost, ASwitchedOffCompanionIsNotStartedButCanBeLater) {
  testing::ConfigSandbox sandbox;
  // Written before the build, because build_app loads the settings near its start.
  sandbox.tmp().write("xdg/mossvane/settings.json", R"({"phone_companion_enabled": false})");
  int starts = 0;
  AppBuildOptions options;
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  options.open_workspace = false;
  options.start_phone_companion = [&starts](const companion::PhoneServerState&) {
    ++starts;
    return PhoneStartOutcome{};
  };
  auto app = build_app(std::move(options));
  PhoneCompanionState& phone = app->window_services.phone;
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(phone.phone_server_state, PhoneServerState::Stopped);
  EXPECT_FALSE(phone.server);
  // The shared state exists without a server: build_app takes the push store for notifications
  // from it.
  ASSERT_TRUE(phone.shared);

  // The window's start runs the same starter on a job and reports back.
  auto outcome = phone.services.start_server(*app);
  ASSERT_TRUE(outcome);
  // The counter is a plain int raised by the starter on the job, so it is read only after the
  // job's message has arrived.
  auto got = outcome->recv(std::chrono::seconds(30));
  EXPECT_TRUE(got.has_message());
  EXPECT_EQ(starts, 1);
}

}  // namespace
}  // namespace mossvane
