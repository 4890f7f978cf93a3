// Three chats in a project with its team, a kill or a close while the
// third one's reply streams behind the first, and the next start: the cut-off chat
// comes back with the words it had and its interrupted card drawn inside
// its frame, and its tile is named for the agent it runs as.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "roster/roster.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// The rectangle the probe recorded for `label` ("x0 y0 x1 y1" after it).
bool probe_rect(const std::string& probe, const std::string& label, int r[4]) {
  const std::size_t at = probe.find("\n" + label + "\t");
  if (at == std::string::npos) return false;
  std::istringstream fields(probe.substr(at + label.size() + 2));
  return static_cast<bool>(fields >> r[0] >> r[1] >> r[2] >> r[3]);
}

// Every line the script read of the interrupted card (`text` holds "line
// TAB x y") stands inside the card's rectangle in the probe file.
void expect_card_text_inside(const fs::path& probe_file, const fs::path& text) {
  SCOPED_TRACE(text.filename().string());
  const std::string probe = "\n" + file_contents(probe_file);
  int card[4] = {};
  ASSERT_TRUE(probe_rect(probe, "run status:Prompt interrupted", card)) << probe;
  std::istringstream lines(file_contents(text));
  std::string line;
  int read = 0;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    int x = -1, y = -1;
    std::istringstream(line.substr(tab + 1)) >> x >> y;
    EXPECT_TRUE(x >= card[0] && x <= card[2] && y >= card[1] && y <= card[3])
        << line << " outside the card " << card[0] << " " << card[1] << " " << card[2] << " " << card[3];
    ++read;
  }
  EXPECT_EQ(read, 2);
}

// Runs the three chats and ends the window as `ending` says ("kill" or
// "close"), then holds the next start against what the chats held.
void restart_with_three_chats(const std::string& ending) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "import", "convert", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  const std::string partial = "The slow answer begins here";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream().text("The first answer.").finish("stop").done());
  server.push(ChatStream().text("The second answer.").finish("stop").done());
  // The third chat's reply: its first words, then nothing until the kill.
  server.push(ChatStream().text(partial).stall(std::chrono::seconds(120)).text(" and never ends.").hang());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  // A project opened before: its team is the default one.
  ASSERT_TRUE(mossvane::ensure_default_roster(ws.path()));
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json",
                                     R"({"onboarding_done": true, "chat_focus_mode": false})");
  mossvane::Json account = {{"id", "local-1"},
                            {"provider", "ollama"},
                            {"mode", "Local"},
                            {"label", "Local"},
                            {"base_url", server.chat_base_url()},
                            {"models", {"scripted"}},
                            {"default_model", "scripted"},
                            {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json",
                                     mossvane::Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "restored_chats_script.sh",
      {ws.path().string(), out.string(), "First chat question", "Second chat question", "Third chat question",
       partial, ending},
      dir.path(), out, {}, run));

  // The cut-off chat's file keeps the words and the interrupted mark.
  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    const std::string text = file_contents(entry.path());
    if (entry.path().filename() != "index.json" && text.find("Third chat question") != std::string::npos)
      saved = text;
  }
  ASSERT_FALSE(saved.empty()) << run.log;
  EXPECT_NE(saved.find(partial), std::string::npos) << saved;
  EXPECT_NE(saved.find("interrupted"), std::string::npos) << saved;

  // Its tile names the agent the chat runs as.
  const mossvane::Json file = mossvane::Json::parse(saved, nullptr, false);
  ASSERT_FALSE(file.is_discarded());
  ASSERT_TRUE(file.contains("agentId") && file["agentId"].is_string()) << saved;
  std::string name;
  for (const mossvane::Agent& a : mossvane::load_agent_roster(ws.path())) {
    if (a.id == file["agentId"].get<std::string>()) name = a.display_name;
  }
  ASSERT_FALSE(name.empty()) << saved;
  const std::string tile = file_contents(out / "tile.txt");
  EXPECT_NE(tile.find(name), std::string::npos) << "tile: " << tile << "; agent: " << name;
  EXPECT_EQ(tile.find("continuous"), std::string::npos) << tile;

  // All three chats were saved with the agent each ran as; the start brings
  // back the newest, the others wait in the saved chats.
  int chats = 0;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    if (entry.path().filename() == "index.json") continue;
    const mossvane::Json chat = mossvane::Json::parse(file_contents(entry.path()), nullptr, false);
    if (!chat.is_discarded() && chat.contains("agentId") && chat["agentId"].is_string()) ++chats;
  }
  EXPECT_EQ(chats, 3);

  // The card's title and sentence are read inside its frame, at the
  // window's size and at its least size.
  expect_card_text_inside(out / "restored_probe.txt", out / "card_text.txt");
  expect_card_text_inside(out / "least_probe.txt", out / "least_card_text.txt");
}

TEST(RestoredChatsWindow, AChatCutOffBehindAnotherByAKillComesBackWithItsWordsAndItsAgent) {
  restart_with_three_chats("kill");
}

TEST(RestoredChatsWindow, AChatCutOffBehindAnotherByACloseComesBackWithItsWordsAndItsAgent) {
  restart_with_three_chats("close");
}

}  // namespace
