#include "agent_panel/slash_commands.hpp"

#include <gtest/gtest.h>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_text.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::note_texts;
using testing::TempDir;
using testing::TestGui;

class Slash : public ::testing::Test {
 protected:
  Slash() {
    panel.session = new_live_session(1);
    panel.session.session_root = tmp.path();
  }
  void run(const SlashCommand& command) {
    handle_slash_command(panel, gui.gui(), command, tmp.path(), services);
  }
  std::string last_note() const {
    const auto notes = note_texts(panel.session);
    return notes.empty() ? std::string() : notes.back();
  }
  TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  SlashCommandServices services;
};

TEST_F(Slash, CancelTwiceWithOneQueuedDispatch) {
  run(slash::Dispatch{"Engineer", "add tests"});
  ASSERT_EQ(panel.dispatch_queue.size(), 1u);
  EXPECT_EQ(panel.dispatch_queue.back().specialist, "Engineer");
  EXPECT_EQ(panel.dispatch_queue.back().task, "add tests");
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  ASSERT_TRUE(panel.session.transcript[0].dispatch_card);

  run(slash::Cancel{});
  EXPECT_TRUE(panel.dispatch_queue.empty());
  EXPECT_EQ(note_texts(panel.session), std::vector<std::string>{"Cancelled the last queued dispatch."});
  for (const auto& t : panel.session.transcript) EXPECT_FALSE(t.dispatch_card);
  run(slash::Cancel{});
  EXPECT_EQ(last_note(), "Nothing queued to cancel (a dispatch already running keeps going).");

  run(slash::Dispatch{"", "  "});
  EXPECT_EQ(last_note(),
            "Usage: /dispatch [specialist:] <task>  \xE2\x80\x94 e.g. /dispatch Engineer: add a dark-mode "
            "toggle to "
            "the header");
  EXPECT_TRUE(panel.dispatch_queue.empty());
}

TEST_F(Slash, RunCampaignWithoutACampaign) {
  run(slash::RunCampaign{"camp_x"});
  EXPECT_EQ(last_note(), "No runnable campaign found. Plan one with CampaignPlan first.");
  std::string started;
  services.choose_campaign = [](const fs::path&, std::string_view ref) {
    return std::optional(std::pair<std::string, std::string>{"camp_1", "Dark mode " + std::string(ref)});
  };
  services.start_campaign = [&](AgentPanel&, const fs::path&, const std::string& id, std::string_view label) {
    started = id + "/" + std::string(label);
    return true;
  };
  run(slash::RunCampaign{" x "});
  EXPECT_EQ(last_note(), "Run campaign: Dark mode x");
  EXPECT_EQ(started, "camp_1/campaign start");
}

TEST_F(Slash, CompactOnAFreshChatAndDuringARun) {
  run(slash::Compact{});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !last_note().empty(); }));
  EXPECT_EQ(last_note(), "Nothing to compact yet \xE2\x80\x94 the conversation is still small.");
  EXPECT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_TRUE(panel.session.dirty);

  panel.session.running = true;
  run(slash::Compact{});
  EXPECT_EQ(last_note(),
            "Compaction waits until the current run ends \xE2\x80\x94 the run is still using this context.");
}

TEST_F(Slash, CompactFreesOldTurnsThroughTheSummariser) {
  const std::string question(4000, 'q');
  const std::string answer(4000, 'a');
  for (int i = 0; i < 12; ++i) {
    panel.session.api_messages.emplace_back(api_message::User{question});
    panel.session.api_messages.emplace_back(api_message::Assistant{answer, {}});
  }
  const std::size_t before = panel.session.api_messages.size();
  services.summariser = [](std::string_view, std::string_view) -> Result<std::string> {
    return std::string("they asked twelve questions");
  };
  run(slash::Compact{});
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !last_note().empty(); }));
  EXPECT_EQ(last_note().rfind("Compacted \xE2\x80\x94 freed ~", 0), 0u) << last_note();
  EXPECT_LT(panel.session.api_messages.size(), before);
  EXPECT_TRUE(conversation_is_well_formed(panel.session.api_messages));
  // The compacted turns were archived for the model to read back.
  EXPECT_TRUE(fs::exists(tmp / ".mossvane/cache/compaction-history"));
  EXPECT_TRUE(panel.session.transcript.size() == 1u);
}

TEST_F(Slash, TidyMentionsTheWatermarkPastIt) {
  for (int i = 0; i < 160; ++i) panel.session.transcript.push_back(TranscriptItem());
  run(slash::Tidy{});
  ASSERT_TRUE(panel.session.pending_kickoff);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Tidy this project's chat");
  EXPECT_NE(panel.session.pending_kickoff->prompt.find("(160 live turns); do not start a second chat."),
            std::string::npos)
      << panel.session.pending_kickoff->prompt;

  // Past the watermark, and while a run works the prompt waits in the queue.
  panel.session.transcript.push_back(TranscriptItem());
  panel.session.running = true;
  run(slash::Tidy{});
  ASSERT_EQ(panel.session.queue.size(), 1u);
  EXPECT_NE(panel.session.queue.front().prompt.find(
                "(161 live turns, already past the auto-fold watermark); do not start"),
            std::string::npos);
}

TEST_F(Slash, ProjectInitialisation) {
  initialize_project(panel, tmp.path());
  ASSERT_TRUE(panel.session.pending_kickoff);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Start this project");
  EXPECT_EQ(tmp.read(".mossvane/initialized.json"), "{\"initialized\":true}\n");
  EXPECT_TRUE(is_project_initialized(tmp.path()));
  EXPECT_EQ(panel.initialized_cache.first, tmp.path());
  EXPECT_TRUE(panel.initialized_cache.second);

  testing::GitTestRepo repo;
  repo.dir().write("CMakeLists.txt", "project(x)\n");
  repo.dir().write("src/main.cpp", "int main() {}\n");
  repo.git({"add", "."});
  repo.git({"commit", "-m", "start"});
  repo.dir().write(".mossvane/initialized.json", "hand written");
  initialize_project(panel, repo.path());
  EXPECT_EQ(panel.session.pending_kickoff->display, "Initialize project memory");
  EXPECT_EQ(
      panel.session.pending_kickoff->prompt.rfind(
          "Initialize this project's memory so future agents can build, launch, and write code that fits "
          "the repo.",
          0),
      0u);
  EXPECT_EQ(repo.dir().read(".mossvane/initialized.json"), "hand written");

  panel.session.pending_kickoff.reset();
  panel.session.running = true;
  initialize_project(panel, tmp.path());
  start_memory_review(panel);
  EXPECT_FALSE(panel.session.pending_kickoff);
  EXPECT_FALSE(panel.session.memory_review);
  panel.session.running = false;
  start_memory_review(panel);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Review my memory");
  EXPECT_TRUE(panel.session.memory_review);
}

TEST_F(Slash, ClearFoldsTheSeasonAndKeepsTheChat) {
  TranscriptItem user;
  user.role = TurnRole::User;
  user.text = "remember this";
  panel.session.transcript.push_back(user);
  panel.session.session_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  run(slash::Clear{});
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_EQ(panel.session.session_id, "0f0e0d0c-0b0a-4908-8706-050403020100");
}

}  // namespace
}  // namespace mossvane
