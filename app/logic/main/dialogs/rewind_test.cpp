// Conversation rewind on a temporary workspace with real checkpoints: one
// checkpoint restored, every file rolled back from a checkpoint, a whole
// turn rewound with its transcript and model history, the notes' wording,
// a rewind below pruned checkpoints, a history reshaped since the turn, and
// the dialog's work done on jobs whose results land on the conversation
// that asked.
#include "main/dialogs/rewind.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/transcript/focus_rows_test_support.hpp"
#include "config_sandbox.hpp"
#include "main/app.hpp"
#include "main/start/services_test_support.hpp"
#include "sessions/session_file.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

ApiMessage user_message(std::string text) { return ApiMessage(api_message::User{std::move(text)}); }

class Rewind : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.workspace_view.workspace_path = ws_.path();
    LiveSession& s = app_.agent_panel.session;
    s.mission_session_id = "conv-1";
    place_ = RewindPlace{ws_.path(), ws_.path(), "conv-1", s.latest_checkpoint};
  }
  void TearDown() override { testing::stop_jobs(app_); }

  // Frames of the dialog, with the jobs' results applied between them,
  // until `done` holds after one.
  bool frames_until(const std::function<bool()>& done) {
    return testing::drain_until(app_, [&] {
      apply_rewind_dialog(app_);
      return done();
    });
  }

  // An agent edit: the file's old text checkpointed, then the new written.
  std::uint64_t edit(const std::string& rel, const std::string& text) {
    const fs::path p = ws_.path() / rel;
    std::string old;
    if (fs::exists(p)) old = ws_.read(rel);
    const auto seq = save_checkpoint(ws_.path(), "conv-1", rel, old);
    EXPECT_TRUE(seq);
    app_.agent_panel.session.latest_checkpoint->store(*seq);
    ws_.write(rel, text);
    return *seq;
  }

  void user_turn(const std::string& text) {
    LiveSession& s = app_.agent_panel.session;
    TranscriptItem item;
    item.role = TurnRole::User;
    item.text = text;
    item.checkpoint_watermark = s.latest_checkpoint->load();
    item.history_watermark = s.api_messages.size();
    item.history_generation = s.history_generation;
    s.transcript.push_back(item);
    s.api_messages.push_back(user_message(text));
    TranscriptItem reply;
    reply.role = TurnRole::Assistant;
    reply.text = "done";
    s.transcript.push_back(reply);
  }

  std::string last_note() const { return app_.agent_panel.session.transcript.back().text; }
  static std::string last_note_of(const LiveSession& s) { return s.transcript.back().text; }

  testing::TempDir ws_;
  App app_;
  RewindPlace place_;
};

TEST_F(Rewind, RestoresOneCheckpointOrSaysItIsMissing) {
  const std::uint64_t n = edit("a.txt", "two");
  EXPECT_EQ(restore_one_checkpoint(place_, n), "Restored a.txt from checkpoint #1.");
  EXPECT_EQ(ws_.read("a.txt"), "");
  EXPECT_EQ(restore_one_checkpoint(place_, 99), "Restore failed: no checkpoint #99");
}

TEST_F(Rewind, RollsEveryFileBackToBeforeACheckpoint) {
  ws_.write("a.txt", "a0");
  ws_.write("b.txt", "b0");
  edit("a.txt", "a1");                    // #1
  const auto from = edit("b.txt", "b1");  // #2
  edit("b.txt", "b2");                    // #3
  edit("a.txt", "a2");                    // #4

  EXPECT_EQ(rewind_files_from(place_, from), "Rewound 2 files to before checkpoint #2.");
  EXPECT_EQ(ws_.read("a.txt"), "a1");
  EXPECT_EQ(ws_.read("b.txt"), "b0");
  EXPECT_EQ(rewind_files_from(place_, 40), "Rewind failed: no checkpoints at or after #40");
  EXPECT_EQ(ws_.read("a.txt"), "a1");
}

TEST_F(Rewind, RewindsATurnWithItsFilesTranscriptAndHistory) {
  LiveSession& s = app_.agent_panel.session;
  ws_.write("main.c", "v0");
  user_turn("first   ask");
  edit("main.c", "v1");
  user_turn("second\n ask");
  edit("main.c", "v2");
  user_turn("third");

  const std::vector<RewindTarget> targets = rewind_targets(s);
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[1].prompt, "second ask");

  s.rewind_dialog_open = true;
  int shown = 0;
  app_.pump_hooks.show_rewind_dialog = [&](App&, bool, const std::vector<CheckpointEntry>& entries,
                                           const std::vector<RewindTarget>& offered, RewindOutputs& out) {
    ++shown;
    EXPECT_EQ(entries.size(), 2u);
    out.rewind_turn = offered[1];
  };
  ASSERT_TRUE(frames_until([&] { return s.dirty; }));
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(s.rewind_dialog_open);
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(ws_.read("main.c"), "v1");
  ASSERT_EQ(s.transcript.size(), 3u);  // the first turn, its reply, the note
  EXPECT_EQ(s.api_messages.size(), 1u);
  EXPECT_EQ(
      last_note(),
      "Conversation rewound to before: \"second ask\". Rewound 1 file to conversation checkpoint #1. Removed "
      "that user turn and later chat turns.");
}

TEST_F(Rewind, ATurnWithoutLaterCheckpointsCutsTheConversationAndSaysNothingOfFiles) {
  LiveSession& s = app_.agent_panel.session;
  user_turn("only");
  const RewindTarget target = rewind_targets(s)[0];
  cut_conversation(s, target, rewind_conversation_files(place_, *target.checkpoint_watermark));
  EXPECT_EQ(s.api_messages.size(), 0u);
  EXPECT_EQ(last_note(),
            "Conversation rewound to before: \"only\". Removed that user turn and later chat turns.");
}

// The cut reaches the focus view's kept rows: they are built again from
// the rewound turn on, the same as laid out from nothing, whether the turn
// was the last one or lay further back.
TEST_F(Rewind, TheFocusViewsRowsFollowTheCut) {
  LiveSession& s = app_.agent_panel.session;
  for (const char* text : {"one", "two", "three", "four"}) user_turn(text);
  FocusRowsCache cache;
  testing::expect_focus_rows_follow(cache, s.transcript, true);
  for (const std::size_t back : {2u, 0u}) {
    SCOPED_TRACE(back);
    const std::vector<RewindTarget> targets = rewind_targets(s);
    ASSERT_GT(targets.size(), back);
    cut_conversation(s, targets[back], "");
    testing::expect_focus_rows_follow(cache, s.transcript, true);
  }
  EXPECT_EQ(last_note(),
            "Conversation rewound to before: \"one\". Removed that user turn and later chat turns.");
}

TEST_F(Rewind, SaysWhenOlderCheckpointsWerePrunedOrTheHistoryWasReshaped) {
  LiveSession& s = app_.agent_panel.session;
  ws_.write("a.txt", "a0");
  user_turn("early");
  edit("a.txt", "a1");  // #1
  edit("a.txt", "a2");  // #2
  // The oldest checkpoint fell out of the index.
  const fs::path index = checkpoint_dir(ws_.path(), "conv-1") / "index.jsonl";
  std::string lines = ws_.read(fs::relative(index, ws_.path()).string());
  lines.erase(0, lines.find('\n') + 1);
  ws_.write(fs::relative(index, ws_.path()).string(), lines);
  // A compaction reshaped the history after the turn was recorded.
  s.api_messages.push_back(user_message("later"));
  ++s.history_generation;

  const RewindTarget target = rewind_targets(s)[0];
  cut_conversation(s, target, rewind_conversation_files(place_, *target.checkpoint_watermark));
  EXPECT_EQ(ws_.read("a.txt"), "a1");
  EXPECT_EQ(s.api_messages.size(), 2u);  // not cut
  const std::string note = last_note();
  EXPECT_NE(note.find("Older checkpoints (before #2) were pruned"), std::string::npos) << note;
  EXPECT_NE(note.find("so it could not be cut"), std::string::npos) << note;
}

// The guard on the model history lives in the session file: after a
// compaction, a save and a restart the turn recorded before the compaction
// is still stale and the later one still cuts. A file saved before the
// generations were kept has turns that count as stale: files and
// transcript rewind, the history stays.
TEST_F(Rewind, TheHistoryGuardSurvivesARestartAndAnOldFilesTurnsAreStale) {
  LiveSession& s = app_.agent_panel.session;
  user_turn("before compaction");
  ++s.history_generation;
  user_turn("after compaction");
  ASSERT_TRUE(save_conversation(s, ws_.path()));
  ASSERT_TRUE(s.session_id);
  const std::string id = *s.session_id;

  const auto restart = [&](std::optional<std::string> file_text) {
    if (file_text) {
      const fs::path file = *session_file_path(ws_.path(), id);
      ws_.write(fs::relative(file, ws_.path()).string(), *file_text);
    }
    std::optional<LoadedChat> loaded = load_chat_session(ws_.path(), id);
    EXPECT_TRUE(loaded);
    AgentPanel fresh;
    fresh.session = new_live_session(1);
    install_saved_conversation(fresh, PanelGui{}, ws_.path(), std::move(*loaded));
    return std::move(fresh.session);
  };

  LiveSession back = restart(std::nullopt);
  EXPECT_EQ(back.history_generation, 1u);
  std::vector<RewindTarget> targets = rewind_targets(back);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].history_generation, 1u);
  EXPECT_EQ(targets[1].history_generation, 0u);
  cut_conversation(back, targets[1], "files");
  EXPECT_EQ(back.api_messages.size(), 2u);  // stale: not cut
  back = restart(std::nullopt);
  cut_conversation(back, rewind_targets(back)[0], "files");
  EXPECT_EQ(back.api_messages.size(), 1u);

  // The same file without the generations, as an older build wrote it.
  const fs::path file = *session_file_path(ws_.path(), id);
  std::string text = ws_.read(fs::relative(file, ws_.path()).string());
  for (const std::string key : {"\"history_generation\"", "\"historyGeneration\""}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      std::size_t from = text.rfind(',', at);
      std::size_t to = at + key.size();
      while (to < text.size() && (text[to] == ':' || text[to] == ' ' || std::isdigit(text[to]) != 0)) ++to;
      text.erase(from, to - from);
    }
  }
  ASSERT_EQ(text.find("eneration"), std::string::npos) << text;
  back = restart(text);
  targets = rewind_targets(back);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_FALSE(targets[0].history_generation);
  EXPECT_TRUE(targets[0].rewindable());
  cut_conversation(back, targets[0], "files");
  EXPECT_EQ(back.api_messages.size(), 2u);
  EXPECT_EQ(back.transcript.size(), 3u);  // the later turn and its reply went; the note came
  EXPECT_NE(last_note_of(back).find("could not be cut"), std::string::npos);
}

// Turns without watermarks (from older files) are offered among the newest
// ten but cannot be rewound.
TEST_F(Rewind, TurnsWithoutWatermarksAreListedButNotRewindable) {
  LiveSession& s = app_.agent_panel.session;
  user_turn("recorded");
  TranscriptItem old;
  old.role = TurnRole::User;
  old.text = "from   an older   file";
  s.transcript.push_back(old);
  const std::vector<RewindTarget> targets = rewind_targets(s);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].prompt, "from an older file");
  EXPECT_FALSE(targets[0].rewindable());
  EXPECT_TRUE(targets[1].rewindable());
  // A choice of such a turn is not carried out.
  s.rewind_dialog_open = true;
  app_.pump_hooks.show_rewind_dialog = [&](App&, bool, const std::vector<CheckpointEntry>&,
                                           const std::vector<RewindTarget>& shown,
                                           RewindOutputs& out) { out.rewind_turn = shown[0]; };
  ASSERT_TRUE(frames_until([&] { return app_.hub.rewind.loaded.has_value(); }));
  apply_rewind_dialog(app_);
  EXPECT_TRUE(s.rewind_dialog_open);
  EXPECT_EQ(s.transcript.size(), 3u);
}

TEST_F(Rewind, OffersTheNewestTenTurnsAndClosesWithoutAWorkspace) {
  LiveSession& s = app_.agent_panel.session;
  for (int i = 0; i < 12; ++i) user_turn("turn " + std::to_string(i));
  const std::vector<RewindTarget> targets = rewind_targets(s);
  ASSERT_EQ(targets.size(), 10u);
  EXPECT_EQ(targets.front().prompt, "turn 11");
  EXPECT_EQ(targets.back().prompt, "turn 2");

  app_.workspace_view.workspace_path.reset();
  s.rewind_dialog_open = true;
  apply_rewind_dialog(app_);
  EXPECT_FALSE(s.rewind_dialog_open);
}

TEST_F(Rewind, TakesNoSecondChoiceWhileARestoreIsOnTheDiskAndReadsTheIndexAgain) {
  LiveSession& s = app_.agent_panel.session;
  ws_.write("a.txt", "a0");
  edit("a.txt", "a1");  // #1
  s.rewind_dialog_open = true;
  std::vector<bool> busy;
  std::vector<std::size_t> listed;
  app_.pump_hooks.show_rewind_dialog = [&](App&, bool running, const std::vector<CheckpointEntry>& entries,
                                           const std::vector<RewindTarget>&, RewindOutputs& out) {
    busy.push_back(running);
    listed.push_back(entries.size());
    out.restore_one = 1;
  };
  ASSERT_TRUE(frames_until([&] { return !busy.empty(); }));
  // The restore's result is not applied yet: the next frame shows the
  // dialog busy, and its choice is not taken.
  apply_rewind_dialog(app_);
  ASSERT_EQ(busy, (std::vector<bool>{false, true}));
  app_.pump_hooks.show_rewind_dialog = [&](App&, bool running, const std::vector<CheckpointEntry>& entries,
                                           const std::vector<RewindTarget>&, RewindOutputs&) {
    busy.push_back(running);
    listed.push_back(entries.size());
  };
  ASSERT_TRUE(frames_until([&] { return busy.size() > 2 && !busy.back(); }));
  EXPECT_EQ(ws_.read("a.txt"), "a0");
  std::size_t notes = 0;
  for (const TranscriptItem& item : s.transcript) notes += item.text == "Restored a.txt from checkpoint #1.";
  EXPECT_EQ(notes, 1u);
  // The restore checkpointed the text it replaced, and the dialog lists it.
  EXPECT_EQ(listed.front(), 1u);
  EXPECT_EQ(listed.back(), 2u);
}

TEST_F(Rewind, AWholeRewindLandsOnItsConversationAfterItLeftTheFront) {
  LiveSession& s = app_.agent_panel.session;
  ws_.write("main.c", "v0");
  user_turn("first");
  edit("main.c", "v1");
  user_turn("second");
  s.rewind_dialog_open = true;
  app_.pump_hooks.show_rewind_dialog = [](App&, bool, const std::vector<CheckpointEntry>&,
                                          const std::vector<RewindTarget>& offered,
                                          RewindOutputs& out) { out.rewind_turn = offered.back(); };
  ASSERT_TRUE(frames_until([&] { return !s.rewind_dialog_open; }));
  // Another conversation comes to the front before the result is applied.
  AgentPanel& panel = app_.agent_panel;
  panel.background_sessions.push_back(std::move(panel.session));
  panel.session = LiveSession{};
  panel.session.mission_session_id = "conv-2";
  ASSERT_TRUE(testing::drain_until(app_, [&] { return panel.background_sessions.back().dirty; }));
  const LiveSession& moved = panel.background_sessions.back();
  EXPECT_EQ(ws_.read("main.c"), "v0");
  EXPECT_TRUE(moved.api_messages.empty());
  ASSERT_EQ(moved.transcript.size(), 1u);
  EXPECT_EQ(
      moved.transcript[0].text,
      "Conversation rewound to before: \"first\". Rewound 1 file to conversation checkpoint #0. Removed "
      "that user turn and later chat turns.");
  EXPECT_TRUE(panel.session.transcript.empty());
}

// Real runs through the panel and the scripted model: after "turn BETA"
// is rewound, the request of the next prompt holds the first turn and its
// reply and nothing of the rewound one, and the note speaks of no files.
TEST(RewindRuns, TheNextRequestLeavesOutTheRewoundTurn) {
  using namespace std::chrono_literals;
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  testing::ScriptedModelServer server;
  testing::TestGui gui;
  AgentPanel panel;
  panel.session = new_live_session(1);
  panel.session.foreground->store(true);
  testing::route_panel_to(panel, server, gui);
  ASSERT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path()));
  const auto ask = [&](const std::string& text, const std::string& reply) {
    server.push(testing::ChatStream().text(reply).finish("stop").done());
    run_operator_prompt(panel, tmp.path(), gui.gui(), text, text, current_model_id(panel),
                        PermissionMode::Bypass, {}, {}, {});
    return testing::drain_until(panel, gui, tmp.path(), [&] {
      const LiveSession& s = panel.session;
      return !s.running && s.run_ended && s.run_end_tickets.empty();
    });
  };
  ASSERT_TRUE(ask("turn ALPHA", "reply one"));
  ASSERT_TRUE(ask("turn BETA", "reply two"));

  LiveSession& s = panel.session;
  const std::vector<RewindTarget> targets = rewind_targets(s);
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets[0].prompt, "turn BETA");
  EXPECT_EQ(history_cut_of(s, targets[0]), HistoryCut::Cut);
  cut_conversation(s, targets[0], "");
  EXPECT_EQ(s.transcript.back().text,
            "Conversation rewound to before: \"turn BETA\". Removed that user turn and later chat turns.");

  ASSERT_TRUE(ask("turn GAMMA", "reply three"));
  const std::vector<testing::ModelRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string& body = requests.back().body;
  for (const char* kept : {"turn ALPHA", "reply one", "turn GAMMA"})
    EXPECT_NE(body.find(kept), std::string::npos) << kept;
  for (const char* gone : {"turn BETA", "reply two"}) EXPECT_EQ(body.find(gone), std::string::npos) << gone;
  if (panel.runtime) panel.runtime->shutdown();
}

}  // namespace
}  // namespace mossvane
