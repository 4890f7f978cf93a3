// The phone's story of a run is the desktop's: a phone paired with the
// real window listens from a new, empty chat while the desktop sends two
// prompts. What the model says after the run's hidden wrap-up prompt is
// shown on neither (the desktop's transcript is read by OCR; the phone's
// frames are read as the phone app gets them, live and in the history a
// run sends at its end), and a run whose only command the agent's posture
// refused ends as needing attention with the same reply on both; its
// ending card and the refusal naming the agent and the ways out read whole
// at the window's least size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "relay_phone.hpp"
#include "roster/roster.hpp"
#include "scripted_model_server.hpp"
#include "watching_phone.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;
using mossvane::testing::RelayPhone;

// The events a phone received after its snapshot (which ends with the
// traffic counts).
std::vector<Json> event_frames(const std::vector<std::string>& texts) {
  std::vector<Json> out;
  bool snapshot_over = false;
  for (const std::string& text : texts) {
    auto frame = mossvane::parse_json(text);
    if (!frame || !frame->is_object() || (*frame)["type"] != "Event") continue;
    const Json& event = (*frame)["data"];
    if (snapshot_over) out.push_back(event);
    if (event["type"] == "Traffic") snapshot_over = true;
  }
  return out;
}

// Listens from the token on until the script says the desktop is done,
// and keeps every frame.
struct StoryPhone : WatchingPhone {
  std::vector<std::string> frames;

  void run() {
    const std::unique_ptr<RelayPhone> watching = watch();
    if (!watching) return;
    RelayPhone& p = *watching;
    const auto snapshot_taken = [&] {
      for (const std::string& text : p.texts())
        if (text.find("\"Traffic\"") != std::string::npos) return true;
      return false;
    };
    if (!wait(snapshot_taken, std::chrono::seconds(30))) return fail("no snapshot");
    mossvane::testing::write_file_contents(out / "phone_ready", "");
    if (!wait([&] { return fs::exists(out / "desktop_done"); }, std::chrono::seconds(300))) return;
    const auto ends = [&] {
      int n = 0;
      for (const Json& e : event_frames(p.texts())) n += e["type"] == "End" ? 1 : 0;
      return n;
    };
    if (!wait([&] { return ends() >= 2; }, std::chrono::seconds(20))) return fail("the phone heard fewer than two ends");
    frames = p.texts();
    mossvane::testing::write_file_contents(out / "phone_done", "");
  }
};

TEST(PhoneStoryWindow, ThePhoneTellsTheRunsAsTheDesktopDrawsThem) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "zbarimg", "curl", "git");
  const std::string answer = "Fixed the value.";
  const std::string after = "Nothing more to record.";
  const std::string refused_answer = "No command may run in this chat.";
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  // The first run edits a file, answers, and is sent the wrap-up prompt.
  server.push(ChatStream()
                  .tool_call(0, "call_edit", "Edit",
                             R"({"file_path":"notes.txt","old_string":"value = 1","new_string":"value = 2"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text(answer).finish("stop").done());
  server.push(ChatStream().text(after).finish("stop").done());
  // The second run's only command is one the posture refuses before it
  // runs (and before any question).
  server.push(ChatStream()
                  .tool_call(0, "call_net", "Bash", R"({"command":"curl https://example.invalid/notes"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text(refused_answer).finish("stop").done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());
  window.initialized_project();
  window.project().write("notes.txt", "value = 1\n");
  // The project's team is one Scribe (documents only): it may edit the
  // notes, and its posture refuses the command.
  ASSERT_TRUE(mossvane::ensure_default_roster(window.project_path()));
  std::vector<mossvane::Agent> team;
  for (mossvane::Agent& a : mossvane::load_agent_roster(window.project_path())) {
    if (a.agent_class == mossvane::AgentClass::Scribe) team.push_back(std::move(a));
  }
  ASSERT_EQ(team.size(), 1u);
  ASSERT_TRUE(mossvane::save_agent_roster(window.project_path(), team));
  window.setting("phone_companion_enabled", false);
  window.setting("permission_mode", "Bypass");
  window.connect_model();

  StoryPhone phone;
  phone.window = &window;
  phone.out = window.out();
  std::thread phone_thread([&] { phone.run(); });
  window.run("phone_story_script.sh",
             {"Set the value in notes.txt to 2", "Fetch the notes from the web", answer, after, refused_answer});
  phone.stop = true;
  phone_thread.join();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(fs::exists(window.out() / "phone_error.txt"))
      << file_contents(window.out() / "phone_error.txt") << window.log();
  EXPECT_EQ(file_contents(window.project_path() / "notes.txt"), "value = 2\n");

  // The words after the wrap-up prompt reached the phone only as thinking
  // (which the phone, like the desktop, keeps out of its transcript), never
  // as reply text nor as a reply of a history; each run's history holds the
  // replies the desktop drew.
  std::vector<std::vector<std::string>> histories;
  std::string text;
  int ends = 0;
  for (const Json& e : event_frames(phone.frames)) {
    if (e["type"] == "Text") text += e["data"].get<std::string>();
    if (e["type"] == "End") ++ends;
    if (e["type"] != "RemoteHistory" || e["data"]["items"].empty()) continue;
    std::vector<std::string> replies;
    for (const Json& item : e["data"]["items"]) {
      if (item.is_object() && item.contains("Assistant")) replies.push_back(item["Assistant"].get<std::string>());
    }
    histories.push_back(replies);
  }
  EXPECT_EQ(text.find(after), std::string::npos) << text;
  EXPECT_NE(text.find(answer), std::string::npos) << text;
  EXPECT_NE(text.find(refused_answer), std::string::npos) << text;
  EXPECT_EQ(ends, 2);
  ASSERT_FALSE(histories.empty()) << testing::PrintToString(phone.frames);
  EXPECT_EQ(histories.back(), (std::vector<std::string>{answer, refused_answer}));
  for (const auto& replies : histories) {
    for (const std::string& reply : replies) EXPECT_EQ(reply.find(after), std::string::npos) << reply;
  }

  // At 720 x 540 the ending card stands inside the conversation's band,
  // and none of its words, nor the refusal's above it, is cut at its frame
  // or drawn over another.
  const fs::path least = window.out() / "ending-least.probe.txt";
  const auto boxes = read_probe_boxes(least);
  ASSERT_TRUE(boxes.contains("run status:Prompt needs attention")) << file_contents(least);
  ASSERT_TRUE(boxes.contains("transcript area"));
  const ProbeBox& card = boxes.at("run status:Prompt needs attention");
  const ProbeBox& band = boxes.at("transcript area");
  EXPECT_TRUE(card.x0 >= band.x0 && card.x1 <= band.x1 && card.y0 >= band.y0 && card.y1 <= band.y1)
      << "card " << card.x0 << "," << card.y0 << "-" << card.x1 << "," << card.y1 << " band " << band.x0 << ","
      << band.y0 << "-" << band.x1 << "," << band.y1;
  for (const std::string& fault : probe_text_faults(read_probe_texts(least))) ADD_FAILURE() << fault;

  // The model was told the same: which agent ran, and the ways out.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  bool told = false;
  for (const auto& request : requests)
    told = told || request.body.find("Scribe ran this chat and may not do this") != std::string::npos;
  EXPECT_TRUE(told) << window.log();
}

}  // namespace
