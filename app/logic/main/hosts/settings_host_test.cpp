// The settings window's host: what the window asks for reaches the agent
// panel, and the transcript purge counts, refuses and resets the open
// conversation.
#include "main/hosts/settings_host.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "eventually.hpp"
#include "settings/maintenance.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The composer starts with other text and the panel starts hidden, so the checks at the end can
// pass only if the request replaced the one and showed the other.
TEST(SettingsHost, AskingForHelpHandsTheStarterQuestionToTheAgent) {
  App app;
  app.settings = std::make_shared<SettingsStore>(default_settings(), [](const Settings&) {});
  app.settings->update([](Settings& s) { s.agent_panel_visible = false; });
  app.agent_panel.session.composer_text = "half-written";
  open_settings(app.settings_window, SettingsPage::Help);
  SettingsRequests requests;
  // Fills the request record and closes the window; the agent panel changes only when the host
  // carries the record out.
  ask_for_help(app.settings_window, requests);
  carry_out_settings_requests(app, requests);
  EXPECT_EQ(app.agent_panel.session.composer_text, kHelpStarterPrompt);
  EXPECT_TRUE(app.agent_panel.composer_focus_request);
  EXPECT_TRUE(app.settings->snapshot()->agent_panel_visible);
  EXPECT_FALSE(app.settings_window.open);
}

// Gives each test its own workspace folder and an open conversation with an id and one item, so
// that a reset can be seen in both. Tests start a purge and then call settle, which plays the part
// of the frame.
class Purge : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.workspace_view.workspace_path = ws_.path();
    app_.agent_panel.session.session_id = "old-session";
    TranscriptItem item;
    item.text = "hello";
    app_.agent_panel.session.transcript.push_back(item);
  }
  void file(const std::string& name) { ws_.write(".mossvane/sessions/" + name, "{}"); }
  // The purge's job came back and the frame applied its result.
  void settle() {
    // A fatal check inside a helper leaves only the helper, so a test goes on after a timeout and
    // fails at its next expectations.
    ASSERT_TRUE(testing::eventually(
        [&] {
          // Takes every queued message and runs it on the test's thread. The purge's own message
          // clears the flag that ends the wait, so without this drain it would last the full 15
          // seconds.
          for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv())
            if (*got.value) (*got.value)(app_);
          return !app_.settings_window.purge_running;
        },
        std::chrono::seconds(15)));
  }
  bool exists(const std::string& name) { return fs::exists(ws_ / ".mossvane" / "sessions" / name); }

  // Members are destroyed in reverse order, so the folder outlives the application that works in
  // it.
  testing::TempDir ws_;
  App app_;
};

TEST_F(Purge, DeletesTranscriptsCountsThemAndResetsTheConversation) {
  struct Case {
    std::vector<std::string> files;
    std::size_t counted;
    std::vector<std::string> kept;
  };
  // In the first case a.json, b.json and c.evicted.jsonl are counted, which makes 3, while
  // index.json is deleted without being counted. In the second only .json goes: a plain .jsonl
  // name or one without the dot is kept. The third shows an index alone giving 0.
  const Case cases[] = {
      {{"a.json", "b.json", "index.json", "c.evicted.jsonl", "notes.txt"}, 3, {"notes.txt"}},
      {{".json", "json", "x.jsonl"}, 1, {"json", "x.jsonl"}},
      {{"index.json"}, 0, {}},
  };
  for (const Case& c : cases) {
    // Starts each round empty, so files kept by the round before cannot disturb the next.
    fs::remove_all(ws_ / ".mossvane");
    for (const std::string& f : c.files) file(f);
    // A file one level down must survive and stay out of the count, since only the folder's own
    // entries are purged.
    ws_.write(".mossvane/sessions/sub/deep.json", "{}");
    auto purged = purge_transcript_files(ws_.path());
    ASSERT_TRUE(purged) << purged.error().text();
    EXPECT_EQ(*purged, c.counted) << c.files.front();
    for (const std::string& f : c.files) {
      const bool keep = std::find(c.kept.begin(), c.kept.end(), f) != c.kept.end();
      EXPECT_EQ(exists(f), keep) << f;
    }
    EXPECT_TRUE(exists("sub/deep.json"));
  }

  // The last round left just the nested file behind, so this one transcript accounts for the 1 in
  // the message.
  file("a.json");
  app_.settings_window.purge_confirming = true;
  run_transcript_purge(app_);
  settle();
  EXPECT_EQ(app_.settings_window.purge_message, "Purged 1 transcript file(s).");
  EXPECT_FALSE(app_.settings_window.purge_confirming);
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
  EXPECT_FALSE(app_.agent_panel.session.session_id);
}

// No file is written here, so the workspace has no sessions folder at all; that is a success with
// a count of 0, not an error.
TEST_F(Purge, AMissingFolderCountsZeroAndStillResets) {
  run_transcript_purge(app_);
  settle();
  EXPECT_EQ(app_.settings_window.purge_message, "Purged 0 transcript file(s).");
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
}

// The window's "Confirm purge transcripts" asks; the host runs the purge.
TEST_F(Purge, TheWindowsRequestRunsIt) {
  file("a.json");
  app_.settings_window.purge_confirming = true;
  SettingsRequests requests;
  requests.purge_transcripts = true;
  // The frame deletes nothing itself: with the job's worker held, the file
  // is still there and the window says the purge is under way.
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(app_.agent_panel));
  carry_out_settings_requests(app_, requests);
  EXPECT_TRUE(exists("a.json"));
  EXPECT_TRUE(app_.settings_window.purge_running);
  EXPECT_EQ(app_.settings_window.purge_message, "Purging saved chat transcripts\u2026");
  // The conversation is reset by the function the job sends back, so it is still whole while the
  // worker is held.
  EXPECT_FALSE(app_.agent_panel.session.transcript.empty());
  worker.release();
  settle();
  EXPECT_EQ(app_.settings_window.purge_message, "Purged 1 transcript file(s).");
  EXPECT_FALSE(app_.settings_window.purge_confirming);
  EXPECT_FALSE(exists("a.json"));
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
}

TEST_F(Purge, RefusesDuringARunAndThroughALink) {
  file("a.json");
  app_.agent_panel.session.running = true;
  // This refusal happens within the call and starts no job, so there is nothing to settle.
  run_transcript_purge(app_);
  EXPECT_EQ(app_.settings_window.purge_message, "Stop the run on this project first.");
  EXPECT_TRUE(exists("a.json"));
  EXPECT_FALSE(app_.agent_panel.session.transcript.empty());
  // Must be cleared, or the next purge would stop at the same refusal and never get as far as the
  // link.
  app_.agent_panel.session.running = false;

  // A sessions folder that is a link to somewhere else is never emptied.
  testing::TempDir elsewhere;
  elsewhere.write("precious.json", "{}");
  // Only the inner folder is removed; its parent has to stay for the link to be created in it.
  fs::remove_all(ws_ / ".mossvane" / "sessions");
  fs::create_directory_symlink(elsewhere.path(), ws_ / ".mossvane" / "sessions");
  run_transcript_purge(app_);
  settle();
  ASSERT_TRUE(app_.settings_window.purge_message);
  // Only the prefix is compared, as the rest is the error's own text.
  EXPECT_EQ(app_.settings_window.purge_message->rfind("Purge failed: ", 0), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / "precious.json"));
  // A failed purge returns before the reset, so the conversation is kept along with the files.
  EXPECT_FALSE(app_.agent_panel.session.transcript.empty());
}

}  // namespace
}  // namespace mossvane
