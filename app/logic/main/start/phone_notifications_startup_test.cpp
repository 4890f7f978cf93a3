// Start-up fills the agent panel's notification slots over the phone
// companion's stores, the ntfy topic comes from the settings, and saving the
// connect-phone form moves it.
#include <gtest/gtest.h>

#include <filesystem>

#include "config_sandbox.hpp"
#include "main/start/build_app.hpp"
#include "main/dialogs/connect_phone.hpp"
#include "remote/ntfy.hpp"
#include "remote/web_push_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

AppBuildOptions quiet_options(const fs::path& project) {
  AppBuildOptions options;
  options.args = {project.string()};
  options.open_audio = [] { return std::unique_ptr<TonePlayer>(); };
  options.env = [](const char*) { return std::optional<std::string>(); };
  options.current_dir = [] { return std::optional<fs::path>("/"); };
  return options;
}

TEST(PhoneNotificationsStartUp, SlotsActOnThePhoneStoresAndTheTopicComesFromTheSettings) {
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  fs::create_directories(tmp / "project");
  sandbox.tmp().write(
      "xdg/mossvane/settings.json",
      R"({"onboarding_done": true, "phone_companion_enabled": false, "remote_ntfy_topic": "desk-alerts"})");
  auto app = build_app(quiet_options(tmp / "project"));
  AgentPanel& panel = app->agent_panel;
  ASSERT_TRUE(panel.ntfy_topic);
  EXPECT_EQ(panel.ntfy_topic->topic(), "desk-alerts");
  EXPECT_TRUE(panel.phone_notify.ask_push_hook->get());
  EXPECT_TRUE(panel.phone_notify.ask_cancel_hook->get());

  // The senders act on the store the phone routes read: a question pushed
  // through the panel's slot is the one "/push/answer" takes.
  ASSERT_TRUE(app->window_services.phone.shared);
  companion::PendingAskSlot& pending = app->window_services.phone.shared->push_store->pending_ask();
  panel.phone_notify.ask_push_hook->get()("project is asking you", "Go?", "q-1", {"Yes"});
  EXPECT_EQ(pending.pending_id(), "q-1");
  panel.phone_notify.ask_cancel_hook->get()("q-1");
  EXPECT_FALSE(pending.pending_id());
}

TEST(PhoneNotificationsStartUp, SavingTheConnectPhoneFormMovesTheTopic) {
  App app;
  app.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
  app.agent_panel.ntfy_topic = std::make_shared<companion::NtfyTopicSlot>();
  app.window_services.phone.connect_phone.remote_ntfy_topic = "  new-topic ";
  finish_connect_phone_frame(app, true, false, true);
  EXPECT_EQ(app.agent_panel.ntfy_topic->topic(), "  new-topic ");
  EXPECT_EQ(companion::ntfy_topic_url(*app.agent_panel.ntfy_topic), "https://ntfy.sh/new-topic");
  app.window_services.phone.connect_phone.remote_ntfy_topic = " ";
  finish_connect_phone_frame(app, true, false, true);
  EXPECT_FALSE(app.agent_panel.ntfy_topic->topic());
}

}  // namespace
}  // namespace mossvane
