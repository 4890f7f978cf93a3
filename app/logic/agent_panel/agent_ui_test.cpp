#include "agent_panel/agent_ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_panel/chat_saves.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "sessions/session_file.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TestGui;

class AgentUi : public ::testing::Test {
 protected:
  AgentUi() { panel.session = new_live_session(9); }
  // Passes that log their step.
  AgentUiPasses logging_passes() {
    AgentUiPasses p;
    auto step = [this](std::string name) { return [this, name](AgentPanel&) { steps.push_back(name); }; };
    p.phone_requests = step("phone requests");
    p.phone_mirror = step("phone mirror");
    p.upkeep = step("upkeep");
    p.campaign_conductor = step("campaign conductor");
    p.waiting_runs = [this](AgentPanel&) {
      steps.push_back("waiting runs");
      return false;
    };
    p.composer = [this](AgentPanel&) {
      steps.push_back("composer");
      return composer;
    };
    p.vexil_header = step("vexil header");
    p.bubbles = step("bubbles");
    p.channel_tabs = step("channel tabs");
    p.transcript = step("transcript");
    return p;
  }
  bool frame(std::optional<fs::path> root, bool focused = true) {
    AgentUiInputs inputs;
    inputs.root = std::move(root);
    inputs.model_text = "grok-4.6";
    inputs.permission_mode = &mode;
    inputs.window_focused = focused;
    return agent_ui(panel, gui.gui(), inputs, logging_passes());
  }

  // Drains until no save is on its way.
  bool save_landed() {
    return testing::drain_until(panel, gui, tmp.path(),
                                [this] { return !panel.chat_save_line || !panel.chat_save_line->in_flight; });
  }
  std::optional<std::vector<std::string>> saved_turns(const std::string& id) {
    const auto loaded = load_chat_session(tmp.path(), id);
    if (!loaded) return std::nullopt;
    std::vector<std::string> texts;
    for (const SessionTurn& turn : loaded->chat.turns) texts.push_back(turn.text);
    return texts;
  }

  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  PermissionMode mode = PermissionMode::Plan;
  ComposerFrame composer;
  std::vector<std::string> steps;
};

TEST_F(AgentUi, PassesRunInTheirOrderAndAQuietFrameSendsNothing) {
  EXPECT_FALSE(frame(tmp.path()));
  EXPECT_EQ(steps, (std::vector<std::string>{"phone requests", "phone mirror", "upkeep", "campaign conductor",
                                             "waiting runs", "composer", "vexil header", "bubbles",
                                             "channel tabs", "transcript"}));
  EXPECT_EQ(panel.permission_mode, PermissionMode::Plan);
  EXPECT_EQ(panel.session.repaint_interval_ms->load(), kFocusedRepaintMs);
  EXPECT_FALSE(frame(tmp.path(), false));
  EXPECT_EQ(panel.session.repaint_interval_ms->load(), kUnfocusedRepaintMs);
}

TEST_F(AgentUi, TheComposerSetsAndClearsTheSentFlag) {
  composer.sent = true;
  EXPECT_TRUE(frame(tmp.path()));
  composer.cleared = true;
  EXPECT_FALSE(frame(tmp.path()));
}

TEST_F(AgentUi, MainChannelIsTheLowestSequenceNumber) {
  frame(tmp.path());
  EXPECT_TRUE(panel.session.main_channel);  // alone
  panel.background_sessions.push_back(new_live_session(7));
  frame(tmp.path());
  EXPECT_FALSE(panel.session.main_channel);
  EXPECT_TRUE(panel.background_sessions[0].main_channel);
}

TEST_F(AgentUi, ASaveAskedForIsWrittenOnlyWithAWorkspace) {
  add_notice(panel.session, "hello");
  panel.session.dirty = true;
  frame(std::nullopt);
  EXPECT_TRUE(panel.session.dirty);
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "campaign conductor"), steps.end());
  EXPECT_FALSE(panel.session.session_id);

  frame(tmp.path());
  EXPECT_FALSE(panel.session.dirty);
  ASSERT_TRUE(panel.session.session_id);
  ASSERT_TRUE(save_landed());
  const auto loaded = load_chat_session(tmp.path(), *panel.session.session_id);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->chat.turns.size(), 1u);
  EXPECT_EQ(loaded->chat.turns[0].text, "hello");
}

// The saves are written by a job: a frame hands the conversation over and
// returns while the job waits; changes made meanwhile are saved, with the
// latest state, by one more save after it.
TEST_F(AgentUi, TheSaveIsAJobAndChangesMeanwhileGoInTheNextOne) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  add_notice(panel.session, "one");
  panel.session.dirty = true;
  frame(tmp.path());
  ASSERT_TRUE(panel.session.session_id);
  const std::string id = *panel.session.session_id;
  EXPECT_FALSE(panel.session.dirty);
  EXPECT_EQ(saved_turns(id), std::nullopt);  // not written yet: the worker is held

  for (const char* text : {"two", "three"}) {
    add_notice(panel.session, text);
    panel.session.dirty = true;
    frame(tmp.path());
    EXPECT_TRUE(panel.session.dirty);  // waits for the save on its way
  }
  worker.release();
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(id), std::vector<std::string>{"one"});
  frame(tmp.path());
  EXPECT_FALSE(panel.session.dirty);
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(id), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(panel.session.session_id, id);  // one file throughout
}

// A save lands on the conversation it was taken from, wherever that
// conversation has gone; the one in front now is left as it is.
TEST_F(AgentUi, ASaveLandsOnTheConversationThatWasSaved) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  add_notice(panel.session, "first chat");
  panel.session.dirty = true;
  frame(tmp.path());
  const std::string first = panel.session.mission_session_id;
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(10)));
  add_notice(panel.session, "second chat");
  worker.release();
  ASSERT_TRUE(save_landed());
  const LiveSession& saved = panel.background_sessions.at(0);
  EXPECT_EQ(saved.mission_session_id, first);
  ASSERT_TRUE(saved.save_fingerprint);
  EXPECT_EQ(saved.save_fingerprint->transcript_len, 1u);
  EXPECT_FALSE(panel.session.save_fingerprint);
  EXPECT_FALSE(panel.session.session_id);
  EXPECT_EQ(saved_turns(*saved.session_id), std::vector<std::string>{"first chat"});
}

// The save that must be on disk now (the exit) writes the latest state on
// the calling thread, and a copy still waiting for its job is dropped
// rather than written over it.
TEST_F(AgentUi, TheSaveNowIsWrittenLast) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  add_notice(panel.session, "early");
  panel.session.dirty = true;
  frame(tmp.path());
  add_notice(panel.session, "late");
  panel.session.dirty = true;
  ASSERT_TRUE(save_chat_session_now(panel, tmp.path()));
  EXPECT_FALSE(panel.session.dirty);
  const std::string id = *panel.session.session_id;
  EXPECT_EQ(saved_turns(id), (std::vector<std::string>{"early", "late"}));
  worker.release();
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(id), (std::vector<std::string>{"early", "late"}));
}

// A copy of another conversation still waiting for its job is written
// after the save now, not dropped: it is the only copy of its state.
TEST_F(AgentUi, TheSaveNowKeepsAnotherConversationsCopy) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  add_notice(panel.session, "left behind");
  panel.session.dirty = true;
  frame(tmp.path());
  const std::string first = *panel.session.session_id;
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(10)));
  add_notice(panel.session, "in front");
  panel.session.dirty = true;
  ASSERT_TRUE(save_chat_session_now(panel, tmp.path()));
  EXPECT_EQ(saved_turns(*panel.session.session_id), std::vector<std::string>{"in front"});
  worker.release();
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(first), std::vector<std::string>{"left behind"});
}

// The save now never writes beside a save still being written: once its
// wait runs out it fails and writes nothing, and a later one goes ahead.
TEST_F(AgentUi, TheSaveNowDoesNotWriteBesideASaveBeingWritten) {
  add_notice(panel.session, "being written");
  panel.session.dirty = true;
  // The job's write takes the conversation's save memory: held here, the
  // job stops in the middle of its save.
  panel.session.save_memory = std::make_shared<SessionSaveMemory>();
  std::unique_lock memory(panel.session.save_memory->mutex);
  frame(tmp.path());
  const std::string first = *panel.session.session_id;
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [this] {
    std::lock_guard lock(panel.chat_save_line->mutex);
    return panel.chat_save_line->writing;
  }));
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(10)));
  add_notice(panel.session, "in front");
  panel.session.dirty = true;

  const Status refused = save_chat_session_now(panel, tmp.path(), std::chrono::milliseconds(50));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "an earlier save was still being written after 50 ms");
  EXPECT_TRUE(panel.session.dirty);
  EXPECT_FALSE(panel.session.session_id);

  memory.unlock();
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(first), std::vector<std::string>{"being written"});
  ASSERT_TRUE(save_chat_session_now(panel, tmp.path()));
  EXPECT_FALSE(panel.session.dirty);
  EXPECT_EQ(saved_turns(*panel.session.session_id), std::vector<std::string>{"in front"});
}

// While a run streams, saves start at most once a second: changes within
// the second wait for one more save of the newest state, and the frame
// after the run's end saves at once.
TEST_F(AgentUi, SavesArePacedWhileARunStreams) {
  const Sender<RemoteEvent> events = testing::attach_events(panel.session);
  panel.session.running = true;
  const double start = gui.clock.now_seconds();
  add_notice(panel.session, "one");
  panel.session.dirty = true;
  frame(tmp.path());
  const std::string id = *panel.session.session_id;
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(id), std::vector<std::string>{"one"});

  double at = start;
  for (const char* text : {"two", "three", "four"}) {
    gui.clock.set(at += 0.2);
    add_notice(panel.session, text);
    panel.session.dirty = true;
    const int delayed = gui.waker->delayed.load();
    frame(tmp.path());
    ASSERT_TRUE(save_landed());
    EXPECT_TRUE(panel.session.dirty) << text;
    // A frame comes back when the pause is over, with no event to bring it:
    // the reply's last words are saved even when the stream then stalls.
    EXPECT_GT(gui.waker->delayed.load(), delayed) << text;
  }
  EXPECT_EQ(saved_turns(id), std::vector<std::string>{"one"});
  gui.clock.set(start + kRunSaveInterval);
  frame(tmp.path());
  EXPECT_FALSE(panel.session.dirty);
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(id), (std::vector<std::string>{"one", "two", "three", "four"}));

  add_notice(panel.session, "done");
  panel.session.dirty = true;
  panel.session.running = false;
  frame(tmp.path());
  EXPECT_FALSE(panel.session.dirty);
  ASSERT_TRUE(save_landed());
  EXPECT_EQ(saved_turns(id), (std::vector<std::string>{"one", "two", "three", "four", "done"}));
}

}  // namespace
}  // namespace mossvane
