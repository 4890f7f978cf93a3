// A restart leaves every conversation ready to resume: running tool calls
// interrupted, one restart note in front, one continuation prompt for a
// conversation that holds a mission claim, each conversation's own
// hand-off note and its saved session file, the phone told, the window
// closing.
#include "main/start/restart_close_out.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "agent_panel/restart_resume.hpp"
#include "brain/missions.hpp"
#include "sessions/session_file.hpp"
#include "temp_dir.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

struct RecordedPhone {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> sent;  // (title, body)
  PhoneNotificationKind kind = PhoneNotificationKind::Every;
};

class RestartCloseOut : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    fs::create_directories(root_);
    app_.workspace_view.workspace_path = root_;
    phone_ = std::make_shared<RecordedPhone>();
    app_.agent_panel.phone_notify.push->set([phone = phone_](PhoneNotificationKind kind,
                                                             const std::string& title,
                                                             const std::string& body, bool) {
      std::lock_guard lock(phone->mutex);
      phone->kind = kind;
      phone->sent.emplace_back(title, body);
      phone->cv.notify_all();
    });
  }
  void TearDown() override {
    if (app_.agent_panel.runtime) app_.agent_panel.runtime->shutdown();
  }

  LiveSession conversation(const std::string& key) {
    LiveSession s = new_live_session(next_seq_++);
    s.mission_session_id = key;
    s.session_root = root_;
    return s;
  }
  void claim_mission_for(const std::string& key, const std::string& id) {
    Quest q;
    q.id = id;
    q.name = "Mission " + id;
    q.created_at = "2026-01-01T00:00:00Z";
    q.next_action = "finish " + id;
    ASSERT_TRUE(upsert_mission(root_, q));
    auto claimed = claim_mission(root_, id, key, "agt_eng", "Engineer", 600, false);
    ASSERT_TRUE(claimed) << claimed.error().text();
  }
  std::vector<std::pair<std::string, std::string>> phone_messages(std::size_t at_least) {
    std::unique_lock lock(phone_->mutex);
    phone_->cv.wait_for(lock, std::chrono::seconds(20), [&] { return phone_->sent.size() >= at_least; });
    return phone_->sent;
  }
  static std::size_t count_continuations(const LiveSession& s) {
    std::size_t n = 0;
    for (const QueuedPrompt& p : s.queue) n += p.display == kContinueAfterRestartLabel ? 1 : 0;
    return n;
  }

  testing::TempDir dir_;
  fs::path root_;
  App app_;
  std::shared_ptr<RecordedPhone> phone_;
  std::uint64_t next_seq_ = 1;
};

TEST_F(RestartCloseOut, TwoRequestsGiveOneNoteAndOneContinuationEach) {
  app_.agent_panel.session = conversation("conv-front");
  app_.agent_panel.session.queue_paused = true;
  app_.agent_panel.session.queue.push_back(QueuedPrompt{"later", "later work", {}, {}, {}, 5, std::nullopt});
  app_.agent_panel.background_sessions.push_back(conversation("conv-back"));
  claim_mission_for("conv-front", "qst_front");
  claim_mission_for("conv-back", "qst_back");

  close_out_for_restart(app_);
  close_out_for_restart(app_);

  const LiveSession& front = app_.agent_panel.session;
  ASSERT_FALSE(front.transcript.empty());
  EXPECT_EQ(front.transcript.back().role, TurnRole::Note);
  EXPECT_EQ(front.transcript.back().text, kRestartNote);
  EXPECT_EQ(std::count_if(front.transcript.begin(), front.transcript.end(),
                          [](const TranscriptItem& i) { return i.text == kRestartNote; }),
            1);
  EXPECT_EQ(count_continuations(front), 1u);
  EXPECT_EQ(front.queue.front().display, kContinueAfterRestartLabel);
  EXPECT_EQ(front.queue.front().prompt, kContinueAfterRestartText);
  EXPECT_FALSE(front.queue_paused);
  const LiveSession& back = app_.agent_panel.background_sessions[0];
  EXPECT_EQ(count_continuations(back), 1u);
  EXPECT_TRUE(back.transcript.empty());  // the note is the front conversation's only
  EXPECT_TRUE(app_.window_services.close_requested);

  // What the next window reads: the saved file with its queue, unpaused.
  ASSERT_TRUE(front.session_id);
  auto loaded = load_chat_session(root_, *front.session_id);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->chat.queued_prompts.size(), 2u);
  EXPECT_EQ(loaded->chat.queued_prompts[0].display, kContinueAfterRestartLabel);
  EXPECT_EQ(loaded->chat.queue_paused, std::optional<bool>(false));
  EXPECT_EQ(loaded->chat.turns.back().text, kRestartNote);

  // The mission was checkpointed for the restart.
  auto mission = find_session_claimed_mission(root_, "conv-front");
  ASSERT_TRUE(mission);
  EXPECT_EQ(mission->event_log.back().kind, "claimed");

  // One phone notice, of the attention kind, with the short body.
  const auto sent = phone_messages(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(std::string(kRestartPhoneTitle), std::string(kRestartPhoneBody)));
  EXPECT_EQ(phone_->kind, PhoneNotificationKind::Attention);
}

TEST_F(RestartCloseOut, WithoutAMissionOnlyTheHandOffIsWritten) {
  app_.agent_panel.session = conversation("conv-solo");
  app_.agent_panel.session.queue.push_back(QueuedPrompt{"  ", "run the linter", {}, {}, {}, 9, std::nullopt});
  app_.agent_panel.session.queue.push_back(QueuedPrompt{"", " ", {}, {}, {}, 10, std::nullopt});
  close_out_for_restart(app_);
  EXPECT_EQ(count_continuations(app_.agent_panel.session), 0u);
  const std::string note = read_restart_handoff(root_, "conv-solo");
  EXPECT_NE(note.find("No claimed mission."), std::string::npos) << note;
  EXPECT_NE(note.find("- run the linter"), std::string::npos) << note;
}

TEST_F(RestartCloseOut, ARunningToolCallIsInterruptedAndAFinishedOneKeepsItsText) {
  LiveSession s = conversation("conv-tools");
  s.running = true;
  TranscriptItem done;
  done.role = TurnRole::Tool;
  done.tool = TurnTool{"c1", "Read", "Read a.txt", "file text", true, 12, std::nullopt};
  TranscriptItem running;
  running.role = TurnRole::Tool;
  running.tool = TurnTool{"c2", "Bash", "Run make", "  ", true, std::nullopt, std::nullopt};
  TranscriptItem with_output = running;
  with_output.tool->id = "c3";
  with_output.tool->result = "partial output";
  s.transcript = {done, running, with_output};
  app_.agent_panel.session = std::move(s);
  close_out_for_restart(app_);

  const std::vector<TranscriptItem>& items = app_.agent_panel.session.transcript;
  EXPECT_EQ(items[0].tool->result, "file text");
  EXPECT_TRUE(items[0].tool->ok);
  EXPECT_EQ(items[1].tool->result, kInterruptedText);
  EXPECT_FALSE(items[1].tool->ok);
  EXPECT_TRUE(items[1].tool->ms.has_value());
  EXPECT_EQ(items[2].tool->result, "partial output");
  EXPECT_FALSE(items[2].tool->ok);

  // A run was in progress: the long body.
  const auto sent = phone_messages(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, kRestartPhoneBodyInterrupted);
}

TEST_F(RestartCloseOut, TwoConversationsOfOneWorkspaceKeepTwoHandOffs) {
  app_.agent_panel.session = conversation("conv-one");
  app_.agent_panel.session.queue.push_back(
      QueuedPrompt{"first chat's work", "x", {}, {}, {}, 1, std::nullopt});
  LiveSession other = conversation("conv-two");
  other.queue.push_back(QueuedPrompt{"second chat's work", "y", {}, {}, {}, 2, std::nullopt});
  app_.agent_panel.background_sessions.push_back(std::move(other));
  // A conversation bound to no folder gets only its marks.
  app_.agent_panel.background_sessions.push_back(new_live_session(50));
  claim_mission_for("conv-two", "qst_two");
  close_out_for_restart(app_);

  // Each next run reads its own note and retires only that one.
  const std::string one = consume_restart_handoff(root_, "conv-one", [](std::string_view) { return true; });
  EXPECT_NE(one.find("- first chat's work"), std::string::npos) << one;
  EXPECT_EQ(one.find("second"), std::string::npos) << one;
  EXPECT_NE(one.find("No claimed mission."), std::string::npos);
  const std::string two = consume_restart_handoff(root_, "conv-two", [](std::string_view) { return true; });
  EXPECT_NE(two.find("- second chat's work"), std::string::npos) << two;
  EXPECT_NE(two.find("Mission: qst_two"), std::string::npos) << two;
  EXPECT_NE(two.find("- Continue after restart"), std::string::npos) << two;
  EXPECT_FALSE(app_.agent_panel.background_sessions[1].session_id);
  // The background conversations went back to their places.
  EXPECT_EQ(app_.agent_panel.session.mission_session_id, "conv-one");
  EXPECT_EQ(app_.agent_panel.background_sessions[0].mission_session_id, "conv-two");
}

TEST(SwapInBackgroundSession, ExchangesTheConversationsAndTheirInFrontFlags) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  panel.session.foreground->store(true);
  LiveSession back = new_live_session(2);
  back.unseen_events = 4;
  panel.background_sessions.push_back(std::move(back));
  swap_in_background_session(panel, 5);  // past the list: nothing
  EXPECT_EQ(panel.session.seq, 1u);
  swap_in_background_session(panel, 0);
  EXPECT_EQ(panel.session.seq, 2u);
  EXPECT_TRUE(panel.session.foreground->load());
  EXPECT_EQ(panel.session.unseen_events, 0u);
  EXPECT_FALSE(panel.background_sessions[0].foreground->load());
}

}  // namespace
}  // namespace mossvane
