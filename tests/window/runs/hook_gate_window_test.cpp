// A workspace hook the operator denies in the real window: the prompt never
// reaches the model, the run ends once as "Prompt not sent" and the text is
// back in the composer; sent again and allowed, it reaches the model once,
// with the hook's context.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(HookGateWindow, ADeniedHookKeepsThePromptInTheComposerAndAllowedItReachesTheModelOnce) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git");
  const std::string prompt = "Summarise the project layout";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("The layout is flat.").finish("stop").done());
  WindowFixture window;
  const mossvane::Json hooks = {
      {"hooks",
       {{{"event", "SessionStart"},
         {"name", "greeter"},
         {"command", "echo ran >> hook.marker; echo 'project uses tabs'"},
         {"enabled", true}}}}};
  window.project().write(".mossvane/hooks.json", hooks.dump(2));
  // A returning profile that shows the full timeline.
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("hook_gate_script.sh", {prompt}));
  // The hook ran once: for the allowed send, never for the denied one.
  EXPECT_EQ(window.project().read("hook.marker"), "ran\n") << window.log();
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_FALSE(requests.empty()) << window.log();
  // The model read the prompt once, as the operator's message, and the
  // hook's context after it.
  std::size_t sent = 0;
  bool context = false;
  for (const mossvane::Json& message : requests.front().json().value("messages", mossvane::Json::array())) {
    if (message.value("role", "") != "user" || !message["content"].is_string()) continue;
    const std::string text = message["content"].get<std::string>();
    if (text == prompt) ++sent;
    context = context || text.find("project uses tabs") != std::string::npos;
  }
  EXPECT_EQ(sent, 1u) << requests.front().body;
  EXPECT_TRUE(context) << requests.front().body;
}

}  // namespace
