// The rail's avatar in the real window: it opens the Account Manager,
// where a local Ollama server (the scripted model server, listing two
// models) is added by its Server URL and tested; Done then asks before the
// tested account is thrown away and Keep editing returns to the form, which
// is saved; the screenshot before Save is kept, and "accounts.json" then
// holds the account with both models. Then a prompt runs on the scripted
// server (which keeps its stream open), two more prompts typed meanwhile
// are queued, and the prompt queue window opened from the composer shows
// both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(AccountQueueWindow, TheAvatarAddsALocalServerAndQueuedPromptsShowInTheQueueWindow) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  server.set_models({"qwen-coder", "llama-3"});
  // The first prompt's reply never ends, so what follows it is queued.
  server.push(mossvane::testing::ChatStream().text("Working on it").hang());
  WindowFixture window;
  // The account the runs go to is another kind of local server than the
  // Ollama one the operator adds.
  window.connect_model(server, "qwen-coder", "lmstudio");
  const auto accounts_file = window.profile() / "accounts.json";

  ASSERT_NO_FATAL_FAILURE(window.run("account_queue_script.sh", {server.chat_base_url(), accounts_file.string()}));
  const std::string& log = window.log();

  // Saved: the new account lists both models the server named.
  const auto accounts = mossvane::parse_json(file_contents(accounts_file));
  ASSERT_TRUE(accounts.has_value()) << log;
  bool both = false;
  for (const Json& a : (*accounts)["accounts"]) {
    if (a.value("id", "") == "local-1" || !a.contains("models")) continue;
    std::vector<std::string> models = a["models"].get<std::vector<std::string>>();
    std::sort(models.begin(), models.end());
    both = both || models == std::vector<std::string>{"llama-3", "qwen-coder"};
  }
  EXPECT_TRUE(both) << file_contents(accounts_file) << log;

  // The screenshot before Save was taken with the status on screen.
  Ppm before;
  ASSERT_TRUE(read_ppm(window.out() / "before_save.ppm", before)) << log;
  EXPECT_GT(before.width, 0);
  EXPECT_NE(file_contents(window.out() / "status_before_save.txt")
                .find("Connected \xE2\x80\x94 found 2 models (2 new, checked). Save to keep."),
            std::string::npos)
      << log;

  // Done asked, on screen, before the tested account could be lost.
  const std::string unsaved = file_contents(window.out() / "unsaved_line.txt");
  EXPECT_NE(unsaved.find("Unsaved changes to Ollama"), std::string::npos) << unsaved << log;

  // At the least size the question's line and its three ways out stand
  // inside the 720 x 540 window, apart, and no text of it is cut or drawn
  // over another.
  {
    const auto probe = window.out() / "question-least.probe.txt";
    const auto boxes = mossvane::testing::read_probe_boxes(probe);
    const std::vector<std::string> parts = {"Unsaved account changes", "Save and close", "Discard changes",
                                            "Keep editing"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto it = boxes.find(parts[i]);
      ASSERT_NE(it, boxes.end()) << parts[i] << log;
      const ProbeBox& b = it->second;
      EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= 720 && b.y1 <= 540)
          << parts[i] << " at " << b.x0 << "," << b.y0 << "-" << b.x1 << "," << b.y1;
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        const auto other = boxes.find(parts[j]);
        if (other == boxes.end()) continue;
        const ProbeBox& o = other->second;
        EXPECT_TRUE(b.x1 <= o.x0 || o.x1 <= b.x0 || b.y1 <= o.y0 || o.y1 <= b.y0)
            << parts[i] << " is drawn over " << parts[j];
      }
    }
    const std::vector<mossvane::testing::ProbeText> texts = mossvane::testing::read_probe_texts(probe);
    EXPECT_FALSE(texts.empty());
    for (const std::string& fault : mossvane::testing::probe_text_faults(texts)) ADD_FAILURE() << fault;
  }

  // The server heard only the first prompt: the others wait in the queue.
  int heard_first = 0;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    if (request.body.find("Start the first task") != std::string::npos) ++heard_first;
    EXPECT_EQ(request.body.find("Then the second task"), std::string::npos) << log;
  }
  EXPECT_EQ(heard_first, 1) << log;
  EXPECT_EQ(file_contents(window.out() / "queued_rows.txt"), "2\n") << log;
}

}  // namespace
