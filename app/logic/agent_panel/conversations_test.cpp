/*
 * Drives conversations through real session files in a temporary folder: saving and reopening,
 * opening over another chat, failed saves, background saves, resets, folding and the restore at
 * startup. Work handed to jobs shows in the panel only when frames are drained, so most checks
 * wait for a condition instead of reading the result straight after the call. Two panels stand for
 * the program before and after a restart where a reload is compared. A second fixture adds the
 * panel's upkeep to each frame, since the startup restore begins there.
 */
#include "agent_panel/conversations.hpp"
#include "agent_panel/upkeep.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/attachments.hpp"
#include "agent_panel/chat_saves.hpp"
#include "agent_panel/conversation_header.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/restart_resume.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/transcript/activity_text.hpp"
#include "eventually.hpp"
#include "file_contents.hpp"
#include "memory/store.hpp"
#include "roster/roster.hpp"
#include "sessions/evicted_log.hpp"
#include "sessions/session_index.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::note_texts;
using testing::TempDir;
using testing::TestGui;

// Sets just the role and the text; a reply made this way carries no run record, so on its own it
// reads as a run that was cut off.
TranscriptItem item(TurnRole role, std::string text) {
  TranscriptItem t;
  t.role = role;
  t.text = std::move(text);
  return t;
}

// Each test starts with an empty conversation in front, marked as foreground, and a folder of its
// own that serves as the project root.
class Conversations : public ::testing::Test {
 protected:
  Conversations() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
  }
  // Runs frames until the condition holds.
  bool frames_until(const std::function<bool()>& done) {
    // Returns false when the condition did not come true in time, so callers assert the result.
    return testing::drain_until(panel, gui, tmp.path(), done);
  }
  // A chat with tool items, documents, a paused queue and a draft whose
  // image was attached from a 3000 x 2000 PNG.
  void fill_chat() {
    LiveSession& s = panel.session;
    TranscriptItem user = item(TurnRole::User, "Look at the header");
    DocumentRecord doc;
    doc.name = "notes.md";
    doc.context_path = "attached/notes.md";
    doc.source = DocumentSource::External;
    doc.text = "line one\nline two";
    // Matches the text: two lines of 8 characters and the break between them make 17.
    doc.char_count = 17;
    doc.line_count = 2;
    user.documents.push_back(doc);
    user.history_watermark = 0;
    s.transcript.push_back(user);
    TranscriptItem tool = item(TurnRole::Tool, "");
    tool.tool = TurnTool{"call_1", "Read", "Read src/a.txt", "alpha", true, 12, std::nullopt};
    s.transcript.push_back(tool);
    TranscriptItem running = item(TurnRole::Tool, "");
    // No duration, which is how a call that has not ended is recorded.
    running.tool = TurnTool{"call_2", "Bash", "ls", "", true, std::nullopt, std::nullopt};
    s.transcript.push_back(running);
    TranscriptItem answer = item(TurnRole::Assistant, "The header is fine.");
    RunRecord record;
    record.model = "m";
    record.stop_reason = "idle";
    record.tool_calls = 2;
    // The record marks the run as ended. Without it the reload would add an interrupted end and
    // the two transcripts would differ.
    answer.run_record = record;
    s.transcript.push_back(answer);
    s.api_messages = {
        api_message::User{"Look at the header"},
        api_message::Assistant{std::nullopt,
                               {ApiToolCall{"call_1", "Read", "{\"path\":\"src/a.txt\"}", std::nullopt}}},
        api_message::Tool{"call_1", "alpha"}, api_message::Assistant{"The header is fine.", {}}};
    tmp.write("src/a.txt", "alpha\n");
    testing::write_bytes(tmp / "big.png", testing::png_bytes(3000, 2000));
    attach_file(panel, gui.gui(), tmp / "big.png", tmp.path());
    // The picture is read and scaled by a job, so the attachment appears only after some frames.
    ASSERT_TRUE(frames_until([&] { return !panel.session.composer_images.empty(); }));
    s.composer_text = "and then the footer";
    // One document known by its path and one carried as text, because the two kinds take different
    // ways back on loading.
    ASSERT_TRUE(add_workspace_document(panel, "src/a.txt"));
    ASSERT_TRUE(attach_text_document(panel, "{\"k\": 1}", std::nullopt, DocumentSource::Paste));
    QueuedPrompt queued;
    queued.display = "Next";
    queued.prompt = "Do the next thing";
    // The queued prompt carries a file and a picture of its own, apart from those in the composer.
    queued.file_contexts = {FileContext{"src/a.txt", "alpha\n", false}};
    queued.images = {DraftImage{"Queued image 1", testing::png_data_url(20, 10)}};
    s.queue.push_back(queued);
    s.queue_paused = true;
  }

  TempDir tmp;
  AgentPanel panel;
  TestGui gui;
};

// A chat saved in the middle of a run (the window was killed) reads back
// with the run closed as interrupted, in the transcript and the file; a
// chat whose run ended reads back as it was.
TEST_F(Conversations, ARunCutOffByAKillReadsBackInterrupted) {
  struct Row {
    std::vector<TranscriptItem> items;
    bool interrupted;
  };
  TranscriptItem running = item(TurnRole::Tool, "");
  running.tool = TurnTool{"call_9", "Bash", "make", "", true, std::nullopt, std::nullopt};
  // A reply or an open call after the last prompt means interrupted, while a summary ends the run.
  // The last row shows that the summary of an earlier run does not cover a later prompt.
  const std::vector<Row> rows = {
      {{item(TurnRole::User, "Explain main.c"), item(TurnRole::Assistant, "It starts by")}, true},
      {{item(TurnRole::User, "Build it"), running}, true},
      {{item(TurnRole::User, "Hi"), item(TurnRole::Assistant, "Hello."),
        item(TurnRole::Summary, "completed")},
       false},
      {{item(TurnRole::User, "Hi"), item(TurnRole::Summary, "completed"), item(TurnRole::User, "More"),
        item(TurnRole::Assistant, "Half")},
       true},
  };
  for (const Row& row : rows) {
    // Separate panels save and read, so nothing can pass from one to the other except through the
    // file.
    AgentPanel saver;
    saver.session = new_live_session(3);
    saver.session.transcript = row.items;
    ASSERT_TRUE(save_chat_session(saver, tmp.path()));
    const std::string id = *saver.session.session_id;

    AgentPanel reader;
    reader.session = new_live_session(4);
    ASSERT_TRUE(load_chat_session(reader, gui.gui(), tmp.path(), id));
    const std::vector<TranscriptItem>& back = reader.session.transcript;
    // An interrupted chat gains one item, its end mark; a finished one gains none.
    ASSERT_EQ(back.size(), row.items.size() + (row.interrupted ? 1 : 0)) << row.items.front().text;
    if (!row.interrupted) {
      // Reading a finished chat must not by itself cause another write.
      EXPECT_FALSE(reader.session.dirty);
      continue;
    }
    EXPECT_EQ(back.back().role, TurnRole::Summary);
    EXPECT_EQ(back.back().text, kInterruptedRunStatus);
    for (const TranscriptItem& t : back) {
      // The call that was open when the chat was saved has to get an end, or it would be drawn as
      // running for good.
      if (t.tool) {
        EXPECT_TRUE(t.tool->ms.has_value()) << "a call still drawn as running";
      }
    }
    // The mark reaches the file with the next save.
    ASSERT_TRUE(reader.session.dirty);
    ASSERT_TRUE(save_chat_session(reader, tmp.path()));
    // Read from the file directly, without the install step that would add the mark again and hide
    // a missing one.
    const auto saved = mossvane::load_chat_session(tmp.path(), id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->chat.turns.back().text, kInterruptedRunStatus);
  }
}

TEST_F(Conversations, SavedChatReopensEqual) {
  fill_chat();
  const ImageAttachment& image = panel.session.composer_images.front();
  ASSERT_TRUE(image.rgba);
  // 3000 x 2000 is scaled to a width of 1600: 2000 * 1600 / 3000 is 1066.67, rounded to 1067. The
  // data URL holds the scaled picture too.
  EXPECT_EQ(image.rgba->width, 1600);
  EXPECT_EQ(image.rgba->height, 1067);
  EXPECT_EQ(image.rgba->channels, 4);
  EXPECT_EQ(image.texture_name, "attach-big.png-0");
  EXPECT_EQ(testing::data_url_size(image.data_url).width, 1600);

  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  ASSERT_TRUE(panel.session.session_id.has_value());
  const std::string id = *panel.session.session_id;

  AgentPanel other;
  // Begins with another sequence number and key, so the equal ids further down can only come from
  // the file.
  other.session = new_live_session(2);
  ASSERT_TRUE(load_chat_session(other, gui.gui(), tmp.path(), id));
  const LiveSession& a = panel.session;
  const LiveSession& b = other.session;
  EXPECT_EQ(b.transcript, a.transcript);
  // Its tool items come back with their activity kinds worked out.
  ASSERT_TRUE(b.transcript[1].tool_activity.value.has_value());
  // The Read call counts as a search activity.
  EXPECT_EQ(*b.transcript[1].tool_activity.value, ActivityKind::Search);
  for (const TranscriptItem& item : b.transcript) {
    if (item.tool) {
      // Worked out again from the title, so a kind that the load left stale or empty would show.
      EXPECT_EQ(item.tool_activity.value, tool_activity_kind(tool_title(item)));
    }
  }
  EXPECT_EQ(b.api_messages, a.api_messages);
  EXPECT_EQ(b.composer_text, a.composer_text);
  // Equal already here, although the pixels of the restored picture arrive only after the frames
  // below.
  EXPECT_EQ(b.composer_images, a.composer_images);
  ASSERT_EQ(b.composer_documents.size(), 2u);
  EXPECT_EQ(b.composer_documents[0].context_path, "src/a.txt");
  // A workspace document is kept by its path, so no text comes back with it; the pasted one after
  // it returns whole.
  EXPECT_FALSE(b.composer_documents[0].text.has_value());
  EXPECT_EQ(b.composer_documents[1], a.composer_documents[1]);
  ASSERT_EQ(b.queue.size(), 1u);
  EXPECT_EQ(b.queue.front().prompt, "Do the next thing");
  EXPECT_EQ(b.queue.front().file_contexts, a.queue.front().file_contexts);
  EXPECT_EQ(b.queue.front().images.size(), 1u);
  // The id is given on loading, so it is checked for being set rather than for being equal.
  EXPECT_NE(b.queue.front().id, 0u);
  EXPECT_TRUE(b.queue_paused);
  EXPECT_EQ(b.mission_session_id, a.mission_session_id);
  EXPECT_EQ(b.session_id, a.session_id);
  EXPECT_TRUE(other.session_just_loaded);

  // The restored images get their pixels from a job.
  ASSERT_TRUE(testing::drain_until(other, gui, tmp.path(), [&] {
    return other.session.composer_images.front().rgba && other.session.queue.front().images.front().rgba;
  }));
  EXPECT_EQ(other.session.composer_images.front().rgba->width, 1600);
  // A picture from a saved draft gets a texture name with its own prefix, apart from the name it
  // had when first attached.
  EXPECT_EQ(other.session.composer_images.front().texture_name, "draft-attach-big.png-0");
}

TEST_F(Conversations, TwoSavesWriteOnce) {
  panel.session.transcript.push_back(item(TurnRole::User, "hello"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  const fs::path file = sessions_dir(tmp.path()) / (*panel.session.session_id + ".json");
  ASSERT_TRUE(fs::exists(file));
  // With the file gone a second write would be plain to see: the save must succeed and yet leave
  // no file.
  fs::remove(file);
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  EXPECT_FALSE(fs::exists(file)) << "an unchanged conversation was written again";
  // One changed text in the last item is enough for the file to be written again.
  panel.session.transcript.edit_back().text = "hello again";
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(Conversations, UnreadableTurnsAreCountedInTheNote) {
  const std::string id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  // Four turns of which two can be read: the role "system" and the bare number 7 are refused. The
  // single history message is fine, and the queued prompt is blank.
  tmp.write(".mossvane/sessions/" + id + ".json", R"({
    "id": ")" + id + R"(",
    "turns": [{"role": "user", "text": "first"}, {"role": "system", "text": "x"}, 7,
              {"role": "assistant", "text": "reply"}],
    "apiMessages": [{"role": "user", "content": "first"}],
    "queuedPrompts": [{"display": "", "prompt": "   "}]
  })");
  ASSERT_TRUE(load_chat_session(panel, gui.gui(), tmp.path(), id));
  // The reply has no run end after it: the run is closed as interrupted.
  ASSERT_EQ(panel.session.transcript.size(), 4u);
  EXPECT_EQ(panel.session.transcript[2].text,
            "Resumed this conversation, but 2 transcript turn(s) and 0 model-history message(s) couldn't be "
            "restored (the saved session looks partial or is from an older format).");
  EXPECT_EQ(panel.session.transcript.back().text, kInterruptedRunStatus);
  // A prompt of blanks is dropped rather than queued with nothing to send.
  EXPECT_TRUE(panel.session.queue.empty());
}

TEST_F(Conversations, OpeningDuringARunOnlyNotes) {
  panel.session.transcript.push_back(item(TurnRole::User, "working"));
  panel.session.running = true;
  open_saved_conversation(panel, gui.gui(), tmp.path(), "0f0e0d0c-0b0a-4908-8706-050403020100");
  // The running chat gains the note and loses nothing.
  ASSERT_EQ(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript.back().text,
            "Finish or stop the current run before opening another conversation.");
  // No id means that the refusal came before any save.
  EXPECT_FALSE(panel.session.session_id.has_value());
}

TEST_F(Conversations, OpeningReplacesTheChatAndMissingFilesLeaveANote) {
  panel.session.transcript.push_back(item(TurnRole::User, "keep me"));
  // The summary ends the run, so the chat comes back with exactly its two items.
  panel.session.transcript.push_back(item(TurnRole::Summary, "completed"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  const std::string first = *panel.session.session_id;
  // Drops the id, so the second chat gets a file of its own.
  reset_conversation(panel, false);
  panel.session.transcript.push_back(item(TurnRole::User, "second chat"));
  panel.session.composer_text = "typed";

  open_saved_conversation(panel, gui.gui(), tmp.path(), first);
  ASSERT_TRUE(frames_until([&] { return panel.session_just_loaded; }));
  ASSERT_EQ(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].text, "keep me");
  // The opened chat was saved without a draft, so the text being typed is not replaced.
  EXPECT_EQ(panel.session.composer_text, "typed");
  EXPECT_TRUE(panel.startup_restore_done);
  // The chat that was in front was saved before it was replaced.
  const auto summaries = list_session_summaries(tmp.path());
  EXPECT_EQ(summaries.size(), 2u);

  // Lowered by hand, since the first open raised it.
  panel.session_just_loaded = false;
  open_saved_conversation(panel, gui.gui(), tmp.path(), "0f0e0d0c-0b0a-4908-8706-050403020100");
  ASSERT_TRUE(frames_until([&] { return !note_texts(panel.session).empty(); }));
  EXPECT_EQ(note_texts(panel.session).back(),
            "Couldn't open that conversation (the saved session is missing or unreadable).");
  // Only the note is there: the missing file is noticed after the chat in front was saved and
  // reset.
  EXPECT_TRUE(panel.session.transcript.size() == 1u);
}

TEST_F(Conversations, AnUnreadableSavedChatIsKeptAsideAndSaysWhere) {
  const std::string id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  // The lone byte 0xe9 is not valid UTF-8, so the file cannot be read as text although its JSON is
  // otherwise well formed.
  const std::string text = R"({"id":")" + id + "\",\"turns\":[{\"role\":\"user\",\"text\":\"caf\xe9\"}]}";
  testing::write_bytes(tmp / (".mossvane/sessions/" + id + ".json"), text);
  open_saved_conversation(panel, gui.gui(), tmp.path(), id);
  ASSERT_TRUE(frames_until([&] { return !note_texts(panel.session).empty(); }));
  const std::string note = note_texts(panel.session).back();
  const fs::path kept = tmp / (".mossvane/sessions/" + id + ".json.bad");
  // Searching backwards from position 0 can match only at the start, so this checks how the note
  // begins.
  EXPECT_EQ(note.rfind("The saved conversation " + id + " could not be read (", 0), 0u) << note;
  EXPECT_NE(note.find("it was kept as " + kept.string() + ". A new conversation was started."),
            std::string::npos)
      << note;
  // The kept file holds the same bytes, the bad one included, so its words can still be recovered
  // by hand.
  EXPECT_EQ(testing::file_contents(kept), text);
  EXPECT_FALSE(fs::exists(tmp / (".mossvane/sessions/" + id + ".json")));
}

// Opening writes nothing in the call: the conversation in front is saved
// by the file line, after a save of it handed off before, and the file
// appears only once the job ran.
TEST_F(Conversations, OpeningSavesOnTheFileLineAfterEarlierSaves) {
  panel.session.transcript.push_back(item(TurnRole::User, "the other chat"));
  panel.session.transcript.push_back(item(TurnRole::Summary, "completed"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  const std::string other = *panel.session.session_id;
  reset_conversation(panel, false);

  testing::HeldWorker worker;
  // With the worker held, jobs pile up without running, which makes the state between the call and
  // the write visible.
  ASSERT_TRUE(worker.hold(panel));
  panel.session.transcript.push_back(item(TurnRole::User, "early"));
  panel.session.dirty = true;
  ASSERT_TRUE(start_chat_save(panel, gui.gui(), tmp.path()));
  // The id is there as soon as the save is handed off, before any file exists.
  const std::string left = *panel.session.session_id;
  // Added after the first copy was taken, so only the save made by the open can bring it to disk.
  panel.session.transcript.push_back(item(TurnRole::User, "late"));
  open_saved_conversation(panel, gui.gui(), tmp.path(), other);
  const fs::path left_file = session_file_path(tmp.path(), left).value();
  // Neither the earlier save nor the open has written in the call itself.
  EXPECT_FALSE(fs::exists(left_file));
  EXPECT_EQ(panel.session.transcript.size(), 2u);

  // Written by the jobs alone: no frame runs until the file holds the
  // newest state.
  worker.release();
  // Polls the file and not the panel, since no frame may run here; two turns mean that the later
  // save has landed.
  const auto newest_written = [&] {
    const auto saved = mossvane::load_chat_session(tmp.path(), left);
    return saved && saved->chat.turns.size() == 2u;
  };
  ASSERT_TRUE(testing::eventually(newest_written, std::chrono::seconds(15)));
  EXPECT_EQ(panel.session.transcript.size(), 2u);  // not replaced before a frame
  ASSERT_TRUE(frames_until([&] { return panel.session_just_loaded; }));
  ASSERT_EQ(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].text, "the other chat");
  const auto saved = mossvane::load_chat_session(tmp.path(), left);
  ASSERT_TRUE(saved);
  // The earlier save holds one turn. Had it been written last, "late" would be missing here.
  ASSERT_EQ(saved->chat.turns.size(), 2u);
  EXPECT_EQ(saved->chat.turns[1].text, "late");
}

// Chats behind the one in front are saved as they change: a reply that
// streams in a background chat is on disk as it grows (paced while its run
// goes), and the exit's save writes what the last frames left marked.
TEST_F(Conversations, BackgroundChatsAreSavedAsTheyChange) {
  panel.session.session_root = tmp.path();
  for (const char* prompt : {"streaming behind", "idle behind"}) {
    // The front has number 1, so the two background chats get 2 and 3.
    LiveSession s = new_live_session(panel.background_sessions.size() + 2);
    s.session_root = tmp.path();
    s.transcript.push_back(item(TurnRole::User, prompt));
    s.transcript.push_back(item(TurnRole::Assistant, "The reply begins"));
    s.dirty = true;
    panel.background_sessions.push_back(std::move(s));
  }
  // A dispatch nobody opened stays without a chat file.
  LiveSession dispatched = new_live_session(9);
  dispatched.session_root = tmp.path();
  // The dispatch id is what keeps this one out of the saves below, even though it is marked as
  // changed.
  dispatched.dispatch_id = 3;
  dispatched.transcript.push_back(item(TurnRole::User, "dispatched work"));
  dispatched.dirty = true;
  panel.background_sessions.push_back(std::move(dispatched));
  // Taken after the last chat was added, because adding to the list may move the sessions and
  // leave the reference dangling.
  LiveSession& streaming = panel.background_sessions[0];
  streaming.running = true;
  // Empty until the chat has an id and a readable file with a reply, so callers can simply ask
  // again.
  const auto saved_reply = [&](const LiveSession& s) -> std::string {
    if (!s.session_id) return "";
    const auto saved = mossvane::load_chat_session(tmp.path(), *s.session_id);
    return saved && saved->chat.turns.size() >= 2 ? saved->chat.turns[1].text : "";
  };
  // The chat in front has the first claim on the save line; a background chat is tried when the
  // front hands off nothing.
  const auto frame = [&] {
    if (!start_chat_save(panel, gui.gui(), tmp.path()))
      (void)start_background_chat_save(panel, gui.gui(), tmp.path());
  };
  ASSERT_TRUE(frames_until([&] {
    frame();
    return saved_reply(panel.background_sessions[0]) == "The reply begins" &&
           saved_reply(panel.background_sessions[1]) == "The reply begins";
  }));
  // The finished save clears the mark, so an idle chat is not written over and over.
  EXPECT_FALSE(panel.background_sessions[1].dirty);
  EXPECT_FALSE(panel.background_sessions[2].session_id.has_value());

  // More of the reply: within the pause it waits, after it it is written.
  streaming.transcript.edit(1).text += " and goes on";
  // A changed item must lose its revision, or the save would take its earlier record for current.
  streaming.transcript.edit(1).revision = {};
  streaming.dirty = true;
  ASSERT_TRUE(frames_until([&] {
    frame();
    // Waits for the line to be free, so the refusal that follows comes from the pause between
    // saves and not from a save still under way.
    return panel.chat_save_line->in_flight == 0;
  }));
  EXPECT_FALSE(start_background_chat_save(panel, gui.gui(), tmp.path()));
  EXPECT_EQ(saved_reply(streaming), "The reply begins");
  // The test clock moves by the whole interval at once, so the pause ends without real waiting.
  gui.clock.advance(kRunSaveInterval);
  ASSERT_TRUE(frames_until([&] {
    frame();
    return saved_reply(streaming) == "The reply begins and goes on";
  }));

  // The exit writes the last words at once.
  streaming.transcript.edit(1).text += " to the end";
  streaming.transcript.edit(1).revision = {};
  streaming.dirty = true;
  // Pays no heed to the pause: the chat is still running and was saved a moment ago, yet its last
  // words are written before the call returns.
  ASSERT_TRUE(save_background_chats_now(panel, tmp.path()));
  EXPECT_EQ(saved_reply(streaming), "The reply begins and goes on to the end");
  EXPECT_FALSE(streaming.dirty);
  EXPECT_FALSE(panel.background_sessions[2].session_id.has_value());
}

// Passes the folder to the child process and also tells it that it was started on purpose.
constexpr const char* kOtherUserDirVar = "MOSSVANE_CONVERSATIONS_OTHER_USER_DIR";

// A save that the file system refuses keeps the conversation in front as it
// was: permission bits stop only a user other than root, so that part runs
// in this program again under the "nobody" ids.
TEST_F(Conversations, FailedSaveKeepsTheCurrentChat) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // Another saved chat to open, readable by everyone; the sessions folder
  // stays root's.
  panel.session.transcript.push_back(item(TurnRole::User, "the other chat"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  const std::string id = *panel.session.session_id;
  // With 0755 another user can enter and list the folders but not create files in them, so reading
  // works and saving fails.
  for (const fs::path& p : {tmp.path(), tmp / ".mossvane", sessions_dir(tmp.path())})
    ::chmod(p.c_str(), 0755);
  ::chmod((sessions_dir(tmp.path()) / (id + ".json")).c_str(), 0644);
  // The path of the running test program, so the child is the same build.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  TempDir out;  // the child's report, written by root's shell
  // The two assignments in front of the command set the child's environment; the filter picks the
  // single disabled test that follows.
  const std::string command = std::string(kOtherUserDirVar) + "='" + tmp.path().string() + "' " +
                              "MOSSVANE_CONVERSATIONS_OTHER_ID=" + id +
                              " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=Conversations.DISABLED_FailedSaveAsOtherUser >'" +
                              (out.path() / "child.txt").string() + "' 2>&1";
  const int rc = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  // The shell's codes for a command that cannot be executed or is not found. They say nothing
  // about the saving, so the test is skipped.
  if (WEXITSTATUS(rc) == 126 || WEXITSTATUS(rc) == 127)
    GTEST_SKIP() << "the test program cannot run as nobody";
  const std::string report = out.read("child.txt");
  EXPECT_EQ(WEXITSTATUS(rc), 0) << report;
  // A run in which the test was skipped or not found also exits with 0, so the report has to name
  // one passed test.
  EXPECT_NE(report.find("[  PASSED  ] 1 test."), std::string::npos) << report;
}

// The prefix keeps this out of ordinary runs; the parent asks for disabled tests explicitly.
TEST_F(Conversations, DISABLED_FailedSaveAsOtherUser) {
  const char* dir = std::getenv(kOtherUserDirVar);
  const char* id = std::getenv("MOSSVANE_CONVERSATIONS_OTHER_ID");
  if (!dir || !id) GTEST_SKIP() << "runs only as the child of FailedSaveKeepsTheCurrentChat";
  // Root ignores permission bits, so the save would succeed and the checks below would prove
  // nothing.
  ASSERT_NE(::geteuid(), 0u);
  const fs::path root = dir;
  panel.session.transcript.push_back(item(TurnRole::User, "unsaved work"));
  panel.session.composer_images.push_back(DraftImage{"a", testing::png_data_url(4, 4)});
  open_saved_conversation(panel, gui.gui(), root, id);
  ASSERT_TRUE(testing::drain_until(panel, gui, root, [&] { return !note_texts(panel.session).empty(); }));
  // The unsaved prompt and the note about the failure, with nothing from the other chat.
  ASSERT_EQ(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].text, "unsaved work");
  // A reset clears the composer's pictures, so finding this one shows that none took place.
  EXPECT_EQ(panel.session.composer_images.size(), 1u);
  EXPECT_EQ(panel.session.transcript[1].text.rfind("Couldn't save this conversation (", 0), 0u)
      << panel.session.transcript[1].text;
  EXPECT_FALSE(panel.session_just_loaded);
}

TEST_F(Conversations, ResetKeepsWhatIsBeingTyped) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "one"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  const std::string id = *s.session_id;
  s.composer_text = "typing";
  s.composer_images.push_back(DraftImage{"a", "data:,"});
  ASSERT_TRUE(add_workspace_document(panel, "x.txt"));
  // Work that would start a run by itself. Like the prompt held for the roster below, it belongs
  // to the old chat and must not start in the next one.
  s.pending_kickoff = PendingKickoff{"d", "p"};
  QueuedPrompt held;
  held.prompt = "sent before the roster came";
  s.roster_held.push_back(RosterHeldPrompt{tmp.path(), "model", PermissionMode::AcceptEdits, held});
  panel.composer_notice = "old";

  reset_conversation(panel, true);
  EXPECT_TRUE(s.transcript.empty());
  EXPECT_TRUE(s.composer_images.empty());
  // The text and the documents stay, while the pictures above are gone with the old chat.
  EXPECT_EQ(s.composer_text, "typing");
  EXPECT_EQ(s.composer_documents.size(), 1u);
  EXPECT_FALSE(s.pending_kickoff);
  EXPECT_TRUE(s.roster_held.empty());
  EXPECT_FALSE(panel.composer_notice);
  s.transcript.push_back(item(TurnRole::User, "after"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  // With the id kept, the emptied chat's next save replaces the content of the same file.
  EXPECT_EQ(*s.session_id, id);
  EXPECT_EQ(mossvane::load_chat_session(tmp.path(), id)->chat.turns.front().text, "after");

  reset_conversation(panel, false);
  s.transcript.push_back(item(TurnRole::User, "new file"));
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  EXPECT_NE(*s.session_id, id);
  // The new chat took another id, and the file of the old one is left in place.
  EXPECT_TRUE(fs::exists(sessions_dir(tmp.path()) / (id + ".json")));
}

// ---- folding ----------------------------------------------------------------

TEST_F(Conversations, LongTranscriptFoldsIntoASeason) {
  LiveSession& s = panel.session;
  s.session_root = tmp.path();
  s.session_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  // One item above the limit. The kinds take turns, so the 81 oldest, numbers 0 to 80, hold 27 of
  // each.
  for (int i = 0; i < 161; ++i) {
    if (i % 3 == 0) {
      // The double space and the line break must collapse to single spaces in the notice and in
      // the season's list.
      s.transcript.push_back(item(TurnRole::User, "prompt  " + std::to_string(i) + "\n  words"));
    } else if (i % 3 == 1) {
      s.transcript.push_back(item(TurnRole::Assistant, "reply"));
    } else {
      TranscriptItem tool = item(TurnRole::Tool, "");
      tool.tool = TurnTool{"c" + std::to_string(i), "Read", "x", "r", true, 1, std::nullopt};
      s.transcript.push_back(tool);
    }
  }
  fold_long_transcript(panel, gui.gui());
  // The 80 newest items and the notice in front of them.
  ASSERT_EQ(s.transcript.size(), 81u);
  EXPECT_EQ(s.folded_transcript.size(), 81u);
  EXPECT_TRUE(s.dirty);
  const std::string plain =
      "Folded 81 older turns into Memory \xE2\x80\x94 same chat, lighter rail. Raw words stay recoverable. "
      "Started with \"prompt 0 words\".";
  EXPECT_EQ(s.transcript.front().text, plain);

  // The job files the season and the notice gains its memory.
  ASSERT_TRUE(frames_until([&] { return s.transcript.front().text != plain; }));
  const std::string notice = s.transcript.front().text;
  EXPECT_NE(notice.find(" Season: "), std::string::npos) << notice;
  const auto memories = load_project_memories(tmp.path());
  ASSERT_TRUE(memories.has_value());
  ASSERT_EQ(memories->size(), 1u);
  const MemoryRecord& season = memories->front();
  EXPECT_EQ(season.kind, MemoryKind::Event);
  EXPECT_EQ(season.tags, (std::vector<std::string>{"episode", "season", "chat"}));
  // The notice names the very memory that was stored, not just some id.
  EXPECT_NE(notice.find(season.id), std::string::npos);
  EXPECT_EQ(
      season.text.rfind("Episode: chat season \xE2\x80\x94 81 turn(s), 27 prompt(s), 27 replies, 27 tool "
                        "calls.\nOperator prompts this season:\n1. prompt 0 words\n",
                        0),
      0u)
      << season.text;
  // 27 prompts less the 8 listed leave 19.
  EXPECT_NE(season.text.find("\n\xE2\x80\xA6"
                             "and 19 more."),
            std::string::npos);
  // The evicted log holds the folded items, one per line.
  std::ifstream log(*evicted_log_path(tmp.path(), *s.session_id));
  std::size_t lines = 0;
  for (std::string line; std::getline(log, line);) {
    // Each line must parse by itself as a turn, so the log can be read line by line.
    EXPECT_TRUE(Json::parse(line).contains("role"));
    ++lines;
  }
  EXPECT_EQ(lines, 81u);
}

TEST_F(Conversations, FoldingBoundsAndEdges) {
  LiveSession& s = panel.session;
  // 160 items stay; keep 0 on an empty transcript folds nothing.
  for (int i = 0; i < 160; ++i) s.transcript.push_back(item(TurnRole::Assistant, "a"));
  fold_long_transcript(panel, gui.gui());
  // Exactly at the limit nothing happens; folding starts at 161.
  EXPECT_EQ(s.transcript.size(), 160u);
  s.transcript.clear();
  // Nothing to fold gives no archive, which is how a caller learns that no notice is due.
  EXPECT_FALSE(fold_old_turns(panel, gui.gui(), 0));

  // Without a known root nothing is written and the notice has no season.
  for (int i = 0; i < 600; ++i) s.folded_transcript.push_back(item(TurnRole::Assistant, "old"));
  for (int i = 0; i < 81; ++i) s.transcript.push_back(item(TurnRole::Assistant, "new"));
  // The session has no root here, so the fold takes place in memory alone.
  auto archive = fold_old_turns(panel, gui.gui(), 0);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->folded, 81u);
  EXPECT_FALSE(archive->memory_id);
  // The folded items are replies, so there is no prompt to quote.
  EXPECT_FALSE(archive->first_prompt);
  // 600 old and 81 new make 681; the limit of 640 drops the 41 oldest. 559 old ones remain, so
  // index 558 is the last old item and 559 the first new one.
  EXPECT_EQ(s.folded_transcript.size(), kMaxFoldedItems);
  EXPECT_EQ(s.folded_transcript.front().text, "old");
  EXPECT_EQ(s.folded_transcript[600 - 41 - 1].text, "old");
  EXPECT_EQ(s.folded_transcript[600 - 41].text, "new");
  EXPECT_FALSE(fs::exists(tmp / ".mossvane"));

  // The blank prompt counts as a turn but not as a prompt, and without prompts the list is left
  // out.
  EXPECT_EQ(season_text({item(TurnRole::User, "  "), item(TurnRole::Tool, "x")}),
            "Episode: chat season \xE2\x80\x94 2 turn(s), 0 prompt(s), 0 replies, 1 tool calls.");
}

TEST_F(Conversations, SeasonWithoutKeysRecordsOnlyTheMemory) {
  LiveSession& s = panel.session;
  s.session_root = tmp.path();
  // There is no session id either, so the log has no name to go by and is skipped, while the
  // memory needs only the root.
  s.mission_session_id.clear();
  s.transcript.push_back(item(TurnRole::User, "only prompt"));
  SeasonArchive reported;
  ASSERT_TRUE(fold_old_turns(panel, gui.gui(), 0,
                             [&](AgentPanel&, const std::string&, const SeasonArchive& a) { reported = a; }));
  // The callback runs in a drained frame on this thread, so writing to the local variable is sound
  // while it is in scope.
  ASSERT_TRUE(frames_until([&] { return reported.memory_id.has_value(); }));
  EXPECT_EQ(reported.first_prompt, "only prompt");
  // The skipped log also means that its folder is not made.
  EXPECT_FALSE(fs::exists(sessions_dir(tmp.path())));
}

TEST_F(Conversations, NewConversationFoldsEverythingAndKeepsTheFile) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "first"));
  // Also gives the session its root, without which the fold would write no memory.
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  const auto id = s.session_id;
  start_new_conversation(panel, gui.gui());
  // Only the fold note is left, and it gains the season's memory id.
  ASSERT_EQ(s.transcript.size(), 1u);
  EXPECT_EQ(s.transcript[0].role, TurnRole::Note);
  EXPECT_TRUE(s.transcript[0].text.starts_with("Folded 1 older turns into Memory")) << s.transcript[0].text;
  EXPECT_TRUE(s.dirty);
  // The folded items were held for a moment, but the reset clears them too; they live on in the
  // log.
  EXPECT_TRUE(s.folded_transcript.empty());
  EXPECT_EQ(s.session_id, id);
  ASSERT_TRUE(frames_until([&] {
    auto memories = load_project_memories(tmp.path());
    return memories && memories->size() == 1;
  }));
  // The reset leaves the conversation's key alone, so the job's result still finds the note of the
  // fresh chat.
  ASSERT_TRUE(frames_until([&] { return s.transcript[0].text.find(" Season: ") != std::string::npos; }));
}

// ---- cross-project ----------------------------------------------------------

TEST_F(Conversations, CrossProjectStartFailureReachesAParkedConversation) {
  ParkedProject parked;
  parked.session = new_live_session(5);
  parked.session.session_root = "/tmp/origin";
  // Copied before the session is moved into the panel; the key is how the failure finds its way
  // there.
  const std::string key = parked.session.mission_session_id;
  panel.parked_projects.push_back(std::move(parked));
  report_cross_project_start_failure(panel, CrossProjectOrigin{"/tmp/origin", key, fs::path("/srv/api")},
                                     "no such folder", gui.gui());
  const LiveSession& got = panel.parked_projects[0].session;
  ASSERT_FALSE(got.transcript.empty());
  // The project is named by the last part of its path, and the error is joined to the sentence
  // that begins with it.
  EXPECT_EQ(got.transcript.back().text, "Cross-project work in api could not start: no such folder.");
  EXPECT_TRUE(got.kickoff_armed);

  // No conversation has this key, so the message goes to the one in front and says that the
  // original is gone.
  report_cross_project_start_failure(panel, CrossProjectOrigin{"/tmp/origin", "gone", fs::path("/srv/api")},
                                     "busy", gui.gui());
  EXPECT_EQ(panel.session.transcript.back().text,
            "Cross-project work in api could not start: busy, but its originating conversation is no longer "
            "available.");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The first frame with a workspace brings the newest saved chat back with
// its draft, once; a pending restore id wins; a running chat is left alone.
class ConversationRestore : public ::testing::Test {
 protected:
  // Saves three chats (the last saved is the newest) and starts afresh.
  void save_three() {
    for (const char* prompt : {"first chat", "second chat", "third chat"}) {
      reset_conversation(panel, false);
      panel.session.session_id.reset();
      panel.session.transcript.push_back(item(TurnRole::User, prompt));
      panel.session.composer_text = std::string("draft of ") + prompt;
      ASSERT_TRUE(save_chat_session(panel, tmp.path()));
      ids.push_back(*panel.session.session_id);
      // Saves a few milliseconds apart are ordered by their times.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A new panel stands for a restart: what it shows from here on can come only from the files.
    panel = AgentPanel{};
    panel.session = new_live_session(1);
  }
  // Upkeep runs in each frame, as it starts the restore; the drain then applies what the file line
  // has read.
  bool frames_until(const std::function<bool()>& done) {
    return testing::drain_until(panel, gui, tmp.path(), [&] {
      panel_upkeep(panel, gui.gui(), tmp.path());
      return done();
    });
  }
  TempDir tmp;
  AgentPanel panel;
  testing::TestGui gui;
  std::vector<std::string> ids;
};

TEST_F(ConversationRestore, TheNewestChatComesBackWithItsDraftOnce) {
  ASSERT_NO_FATAL_FAILURE(save_three());
  ASSERT_TRUE(frames_until([&] { return !panel.session.transcript.empty(); }));
  EXPECT_EQ(panel.session.transcript.front().text, "third chat");
  EXPECT_EQ(panel.session.composer_text, "draft of third chat");
  // The restored chat goes on in the file it came from.
  EXPECT_EQ(panel.session.session_id, ids.back());
  // Emptied later, the chat stays empty.
  reset_conversation(panel, false);
  (void)testing::drain_until(
      panel, gui, tmp.path(),
      [&] {
        panel_upkeep(panel, gui.gui(), tmp.path());
        // The condition stays false on purpose, so the frames run for the full 200 ms and a second
        // restore would have time to appear.
        return false;
      },
      std::chrono::milliseconds(200));
  EXPECT_TRUE(panel.session.transcript.empty());
}

TEST_F(ConversationRestore, APendingRestoreIdWinsAndARunningChatIsLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(save_three());
  // Names the oldest of the three, which the rule of the newest chat would not pick.
  panel.pending_restore_session = ids.front();
  ASSERT_TRUE(frames_until([&] { return !panel.session.transcript.empty(); }));
  EXPECT_EQ(panel.session.transcript.front().text, "first chat");

  AgentPanel running;
  running.session = new_live_session(1);
  running.session.running = true;
  panel_upkeep(running, gui.gui(), tmp.path());
  // The first upkeep during a run settles the matter: the restore counts as done although nothing
  // was read.
  EXPECT_TRUE(running.startup_restore_done);
  running.session.running = false;
  // The run is over and several frames pass with time for jobs, yet the saved chats must stay
  // where they are.
  for (int i = 0; i < 3; ++i) {
    panel_upkeep(running, gui.gui(), tmp.path());
    (void)testing::drain_until(
        running, gui, tmp.path(), [] { return false; }, std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(running.session.transcript.empty());
}

// A chat read back runs as the agent it ran as, once the roster is read,
// and its tile is named for that agent; an agent the team no longer has
// leaves the chat to be ranked again.
TEST_F(ConversationRestore, TheRestoredChatRunsAsTheAgentItRanAs) {
  ASSERT_TRUE(ensure_default_roster(tmp.path()));
  const std::vector<Agent> team = load_agent_roster(tmp.path());
  ASSERT_GE(team.size(), 2u);
  // A copy of a real agent under an id that the roster lacks, so the id alone decides whether it
  // is found.
  Agent gone = team.front();
  gone.id = "agt_left_the_team";
  gone.display_name = "Left The Team";
  struct Row {
    Agent saved;
    std::optional<std::string> restored_id;
  };
  for (const Row& row : {Row{team[1], team[1].id}, Row{gone, std::nullopt}}) {
    TempDir chats;
    // The agent is looked up in this folder's own roster, which must therefore exist before the
    // chat is read back.
    ASSERT_TRUE(ensure_default_roster(chats.path()));
    AgentPanel saver;
    saver.session = new_live_session(1);
    saver.session.transcript.push_back(item(TurnRole::User, "run the tests"));
    saver.session.pinned_agent = row.saved;
    ASSERT_TRUE(save_chat_session(saver, chats.path()));

    AgentPanel back;
    back.session = new_live_session(1);
    ASSERT_TRUE(testing::drain_until(back, gui, chats.path(), [&] {
      panel_upkeep(back, gui.gui(), chats.path());
      // Waits for the chat, the roster and the settled lookup together. Stopping earlier, the row
      // of the missing agent would pass merely because nothing had been pinned yet.
      return !back.session.transcript.empty() && back.roster_cache_root.has_value() &&
             back.saved_chat_agents.empty();
    })) << row.saved.id;
    EXPECT_EQ(back.session.pinned_agent ? std::optional(back.session.pinned_agent->id) : std::nullopt,
              row.restored_id);
    // The chat has no mission title, so its name shows directly whether an agent was pinned.
    EXPECT_EQ(conversation_title(back.session), row.restored_id ? row.saved.display_name : "New chat");
  }
}

}  // namespace
}  // namespace mossvane
