// Three chats in a project with its team, a kill or a close while the
// third one's reply streams behind the first, and the next start: the cut-off chat
// comes back with the words it had and its interrupted card drawn inside
// its frame, its tile is named for the agent it runs as, and the console's
// introduction shows over it only when that agent is the lead, without the
// conversation moving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "roster/roster.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

// Every line the script read of the interrupted card (`places` holds "line
// TAB x y") stands inside the card's rectangle in the kept probe.
void expect_card_text_inside(const std::filesystem::path& probe, const std::filesystem::path& places) {
  SCOPED_TRACE(places.filename().string());
  const std::map<std::string, ProbeBox> boxes = mossvane::testing::read_probe_boxes(probe);
  const auto card = boxes.find("run status:Prompt interrupted");
  ASSERT_NE(card, boxes.end()) << file_contents(probe);
  const ProbeBox& r = card->second;
  std::istringstream lines(file_contents(places));
  std::string line;
  int read = 0;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    int x = -1, y = -1;
    std::istringstream(line.substr(tab + 1)) >> x >> y;
    EXPECT_TRUE(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
        << line << " outside the card " << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
    ++read;
  }
  EXPECT_EQ(read, 2);
}

// Runs the three chats and ends the window as `ending` says ("kill" or
// "close"), then holds the next start against what the chats held.
void restart_with_three_chats(const std::string& ending) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "import", "convert", "tesseract");
  const std::string partial = "The slow answer begins here";
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  server.push(ChatStream().text("The first answer.").finish("stop").done());
  server.push(ChatStream().text("The second answer.").finish("stop").done());
  // The third chat's reply: its first words, then nothing until the kill.
  server.push(ChatStream().text(partial).stall(std::chrono::seconds(120)).text(" and never ends.").hang());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());

  // A project opened before: its team is the default one.
  ASSERT_TRUE(mossvane::ensure_default_roster(window.project_path()));
  window.full_transcript();
  window.connect_model();

  ASSERT_NO_FATAL_FAILURE(
      window.run("restored_chats_script.sh",
                 {"First chat question", "Second chat question", "Third chat question", partial, ending}));

  // The cut-off chat's file keeps the words and the interrupted mark.
  const std::vector<Json> chats = window.saved_chats();
  Json cut_off;
  for (const Json& chat : chats) {
    if (chat.dump().find("Third chat question") != std::string::npos) cut_off = chat;
  }
  ASSERT_TRUE(cut_off.is_object()) << window.log();
  const std::string saved = cut_off.dump(2);
  EXPECT_NE(saved.find(partial), std::string::npos) << saved;
  EXPECT_NE(saved.find("interrupted"), std::string::npos) << saved;

  // Its tile names the agent the chat runs as.
  ASSERT_TRUE(cut_off.contains("agentId") && cut_off["agentId"].is_string()) << saved;
  std::string name;
  for (const mossvane::Agent& a : mossvane::load_agent_roster(window.project_path())) {
    if (a.id == cut_off["agentId"].get<std::string>()) name = a.display_name;
  }
  ASSERT_FALSE(name.empty()) << saved;
  const std::string tile = file_contents(window.out() / "tile.txt");
  EXPECT_NE(tile.find(name), std::string::npos) << "tile: " << tile << "; agent: " << name;
  EXPECT_EQ(tile.find("continuous"), std::string::npos) << tile;

  // All three chats were saved with the agent each ran as; the start brings
  // back the newest, the others wait in the saved chats.
  int with_agent = 0;
  for (const Json& chat : chats) {
    if (chat.is_object() && chat.contains("agentId") && chat["agentId"].is_string()) ++with_agent;
  }
  EXPECT_EQ(with_agent, 3);

  // The console's introduction ("talk to the lead") stands over the
  // brought-back conversation only when it is the lead's, from the first
  // frame that shows it; pinning its agent a moment later moves nothing:
  // the interrupted card, the conversation's last item, stays at the
  // bottom of the band where it stood.
  {
    const bool with_lead = cut_off["agentId"].get<std::string>() == mossvane::kLeadAgentId;
    const auto restored = mossvane::testing::read_probe_boxes(window.out() / "restored.probe.txt");
    const auto later = mossvane::testing::read_probe_boxes(window.out() / "restored-later.probe.txt");
    EXPECT_EQ(restored.contains("Command Console"), with_lead) << name;
    EXPECT_EQ(later.contains("Command Console"), with_lead) << name;
    const char* kCard = "run status:Prompt interrupted";
    ASSERT_TRUE(restored.contains(kCard) && later.contains(kCard));
    EXPECT_EQ(restored.at(kCard).y0, later.at(kCard).y0) << "the conversation moved";
    ASSERT_TRUE(later.contains("transcript area"));
    const ProbeBox& band = later.at("transcript area");
    EXPECT_LE(later.at(kCard).y1, band.y1 + 1) << "the end of the conversation is out of view";
    EXPECT_GE(later.at(kCard).y0, band.y0 - 1);
  }

  // The card's title and sentence are read inside its frame, at the
  // window's size and at its least size.
  expect_card_text_inside(window.out() / "restored.probe.txt", window.out() / "restored.places.txt");
  expect_card_text_inside(window.out() / "least.probe.txt", window.out() / "least.places.txt");
}

TEST(RestoredChatsWindow, AChatCutOffBehindAnotherByAKillComesBackWithItsWordsAndItsAgent) {
  restart_with_three_chats("kill");
}

TEST(RestoredChatsWindow, AChatCutOffBehindAnotherByACloseComesBackWithItsWordsAndItsAgent) {
  restart_with_three_chats("close");
}

}  // namespace
