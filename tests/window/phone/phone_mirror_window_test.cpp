// A phone follows the real window: the companion is switched on, a phone
// paired through "/pair" with the code of the dialog's QR opens "/watch"
// with its token and receives the panel's whole state; its prompt "hello"
// runs on the scripted model server, shows as "Phone: hello" in the
// transcript and is saved with the chat, and the phone receives the run's
// events and the reply.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "relay_phone.hpp"
#include "scripted_model_server.hpp"
#include "watching_phone.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;
using mossvane::testing::RelayPhone;

// The event frames among the texts a phone received, from `from` on.
std::vector<Json> mirror_events_of(const std::vector<std::string>& texts, std::size_t from = 0) {
  std::vector<Json> out;
  for (std::size_t i = from; i < texts.size(); ++i) {
    auto frame = mossvane::parse_json(texts[i]);
    if (frame && frame->is_object() && (*frame)["type"] == "Event") out.push_back((*frame)["data"]);
  }
  return out;
}

bool mirror_has_kind(const std::vector<Json>& events, std::string_view kind) {
  for (const Json& e : events) {
    if (e["type"] == kind) return true;
  }
  return false;
}

// The phone: waits for the script's token, opens "/watch", keeps the
// snapshot, sends its prompt and waits for the run's end. Reports through
// files in `out` (the script waits for "phone_done").
struct MirrorTestPhone : WatchingPhone {
  std::string reply;
  std::vector<std::string> snapshot;
  std::vector<std::string> after_prompt;

  void run() {
    const std::unique_ptr<RelayPhone> watching = watch();
    if (!watching) return;
    RelayPhone& p = *watching;
    // The snapshot ends with the traffic counts.
    if (!wait([&] { return mirror_has_kind(mirror_events_of(p.texts()), "Traffic"); },
              std::chrono::seconds(30)))
      return fail("no snapshot");
    snapshot = p.texts();
    p.send(R"({"type":"Prompt","data":{"text":"hello","images":[]}})");
    const std::size_t sent_at = snapshot.size();
    const auto replied = [&] {
      std::string text;
      bool ended = false;
      for (const Json& e : mirror_events_of(p.texts(), sent_at)) {
        if (e["type"] == "Text") text += e["data"].get<std::string>();
        if (e["type"] == "End" && text.find(reply) != std::string::npos) ended = true;
      }
      return ended;
    };
    if (!wait(replied, std::chrono::seconds(60)))
      return fail("no reply: " + std::to_string(p.texts().size()));
    const std::vector<std::string> all = p.texts();
    after_prompt.assign(all.begin() + static_cast<std::ptrdiff_t>(sent_at), all.end());
    // Then the phone switches the desktop to planning; the script reads the
    // composer's mode chip.
    p.send(R"({"type":"SetMode","data":{"mode":"plan"}})");
    mossvane::testing::write_file_contents(out / "phone_done", "");
  }
};

TEST(PhoneMirrorWindow, APairedPhoneGetsTheSnapshotAndItsPromptRunsInTheWindow) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "zbarimg", "curl", "git", "python3");
  ScriptedModelServer server;
  const std::string reply = "Hello from the desktop, phone!";
  server.set_models({"llama3.2"});
  server.push(mossvane::testing::ChatStream()
                  .text("Hello from ")
                  .text("the desktop, ")
                  .text("phone!")
                  .finish("stop")
                  .usage(30, 7)
                  .done());
  WindowFixture window;
  window.setting("phone_companion_enabled", false);
  window.connect_model(server, "llama3.2");

  MirrorTestPhone phone;
  phone.window = &window;
  phone.out = window.out();
  phone.reply = reply;
  std::thread phone_thread([&] { phone.run(); });
  window.run("phone_mirror_window_script.sh", {reply});
  phone.stop = true;
  phone_thread.join();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(fs::exists(window.out() / "phone_error.txt"))
      << file_contents(window.out() / "phone_error.txt") << window.log();

  // The snapshot: the panel's state in its order, ending with the traffic.
  std::vector<std::string> order;
  for (const Json& e : mirror_events_of(phone.snapshot)) order.push_back(e["type"].get<std::string>());
  const std::vector<std::string> expected = {"Mode",
                                             "ModelSelected",
                                             "ReasoningEffort",
                                             "Projects",
                                             "Sessions",
                                             "Queue",
                                             "ProviderAuthStatus",
                                             "Models",
                                             "SlashCatalog",
                                             "FileIndex",
                                             "RemoteHistory",
                                             "Mission",
                                             "Todos",
                                             "BgJobs",
                                             "End",
                                             "Traffic"};
  std::size_t at = 0;
  for (const std::string& kind : order) {
    if (at < expected.size() && kind == expected[at]) ++at;
  }
  EXPECT_EQ(at, expected.size()) << "received: " << testing::PrintToString(order);
  for (const Json& e : mirror_events_of(phone.snapshot)) {
    if (e["type"] == "ModelSelected") {
      EXPECT_EQ(e["data"], "llama3.2");
    }
    if (e["type"] == "Projects") {
      EXPECT_NE(e.dump().find(window.project_path().filename().string()), std::string::npos) << e.dump();
    }
  }

  // The phone heard its run: the streamed reply and the end.
  const std::vector<Json> run_events = mirror_events_of(phone.after_prompt);
  EXPECT_TRUE(mirror_has_kind(run_events, "End")) << testing::PrintToString(phone.after_prompt);
  std::string streamed;
  for (const Json& e : run_events) {
    if (e["type"] == "Text") streamed += e["data"].get<std::string>();
  }
  EXPECT_NE(streamed.find(reply), std::string::npos) << streamed;

  // The model was asked, and the chat was saved with the phone's prompt.
  bool heard = false;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    heard = heard || request.body.find("hello") != std::string::npos;
  EXPECT_TRUE(heard) << window.log();
  std::vector<std::string> users;
  for (const auto& entry : fs::directory_iterator(window.project_path() / ".mossvane" / "sessions")) {
    if (entry.path().extension() != ".json" || entry.path().filename() == "index.json") continue;
    const auto session = mossvane::parse_json(file_contents(entry.path()));
    ASSERT_TRUE(session.has_value()) << file_contents(entry.path());
    for (const Json& turn : (*session)["turns"]) {
      if (turn["role"] == "user") users.push_back(turn["text"].get<std::string>());
    }
  }
  EXPECT_EQ(users, std::vector<std::string>{"Phone: hello"}) << window.log();
}

}  // namespace
