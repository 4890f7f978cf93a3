/*
 * Checks how a chat becomes a session file under a workspace and comes back again: ids, parsing,
 * titles, saving, loading and reopening. Tests that touch the disk work in temporary folders and
 * compare real files, mostly byte by byte or after a reload. A save also writes to the chat it is
 * given, filling in session_id and saved_fingerprint, so a test that expects Skipped has to pass
 * the same SessionChat again. TornWriteOps makes a save fail halfway, while RevisedChat repeats
 * saves that share one SessionSaveMemory, and full_render supplies the bytes those saves must
 * match.
 */
#include "sessions/session_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "sessions/session_index.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace api_message;

// Serves both as the id inside a file and as the file's name, so it has to satisfy
// is_valid_session_id itself; the table below includes it for that reason.
constexpr const char* kId = "0b7e5a9c-1d2e-4f30-8a41-5b6c7d8e9f00";

// The mask drops the file type bits, leaving only permissions to compare with values such as 0600.
// If stat fails, the zeroed struct gives mode 0, so the caller's comparison fails as well.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The body is pasted straight after the id, so it must be empty or start with a comma to give
// valid JSON.
std::string session_text(const std::string& body) {
  return "{\"id\":\"" + std::string(kId) + "\"" + body + "}";
}

TEST(SessionId, Table) {
  // Each refused row breaks one rule where it can: "abcdef0" has seven characters where "ABCDEF01"
  // passes with eight, "abcdefg1" has a letter that is not hexadecimal, and "0123-456/" is long
  // enough but holds a slash.
  const struct {
    const char* id;
    bool valid;
  } rows[] = {{"ABCDEF01", true},          {"abcd-1234", true}, {"abcdef0", false}, {"abcdefg1", false},
              {"../../etc/passwd", false}, {"", false},         {kId, true},        {"0123-456/", false}};
  for (const auto& row : rows) EXPECT_EQ(is_valid_session_id(row.id), row.valid) << row.id;
  // The upper bound is inclusive: 64 characters pass and 65 do not.
  EXPECT_TRUE(is_valid_session_id(std::string(64, 'a')));
  EXPECT_FALSE(is_valid_session_id(std::string(65, 'a')));
  // An unacceptable id gives no path at all, so callers must check the result before using it.
  EXPECT_FALSE(session_file_path("/w", "../x/abcdef01").has_value());
  EXPECT_EQ(session_file_path("/w", "abcdef01").value(), fs::path("/w/.mossvane/sessions/abcdef01.json"));
}

TEST(ParseSessionFile, NormalisesAndRefusesOddFiles) {
  // The agent kind is matched exactly: "Grok" falls back to "claude", while "grok" further down is
  // kept. An empty string, a blank string and null all end up as an absent value.
  const auto s = parse_session_file(session_text(
      R"(,"agentKind":"Grok","cliSessionId":"","missionSessionId":"   ","agentId":null,"composerDraft":null)"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->agent_kind, "claude");
  EXPECT_FALSE(s->cli_session_id);
  EXPECT_FALSE(s->mission_session_id);
  EXPECT_FALSE(s->composer_draft);
  // The text has no createdAt, yet the parsed record has one, so code after parsing can count on a
  // creation time.
  EXPECT_FALSE(s->created_at.empty());
  EXPECT_TRUE(s->turns.empty());
  EXPECT_EQ(parse_session_file(session_text(R"(,"agentKind":"grok")"))->agent_kind, "grok");
  EXPECT_EQ(parse_session_file(R"({"id":"ABCDEF01"})")->id, "ABCDEF01");

  // Optional fields may be missing, but one with the wrong type refuses the whole file, as do a
  // missing or bad id, a second document after the first, a repeated top-level key and a top level
  // that is not an object. The \xff case is an ordinary literal because a raw string would keep
  // the escape as text; that byte can never occur in UTF-8.
  const char* refused[] = {
      R"({"agentKind":"grok"})",
      R"({"id":"xyz"})",
      R"({"id":"abcdef01"} {"id":"abcdef02"})",
      R"({"id":"abcdef01","turns":{}})",
      R"({"id":"abcdef01","turns":null})",
      R"({"id":"abcdef01","firstUserPrompt":5})",
      R"({"id":"abcdef01","queuePaused":"yes"})",
      R"({"id":"abcdef01","id":"abcdef02"})",
      "{\"id\":\"abcdef01\",\"firstUserPrompt\":\"\xff\"}",
      "[1]",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_session_file(text)) << text;
  // The brackets balance once "]}" is added, so this is well-formed JSON with 130 arrays nested
  // inside turns, and it is still refused.
  std::string deep = R"({"id":"abcdef01","turns":[)";
  for (int i = 0; i < 130; ++i) deep += "[";
  for (int i = 0; i < 130; ++i) deep += "]";
  EXPECT_FALSE(parse_session_file(deep + "]}"));
  // Nested records are plain values: a repeated key inside one is not the
  // file's concern.
  EXPECT_TRUE(parse_session_file(R"({"id":"abcdef01","turns":[{"role":"user","role":"note"}]})"));
}

TEST(SessionTitle, NormalisesWhiteSpaceAndLength) {
  EXPECT_EQ(normalize_session_title("  fix   the\n    build"), "fix the build");
  // The cut title is 117 characters plus an ellipsis, which takes three bytes in UTF-8, so 130
  // bytes become 120. The line after it shows that exactly 120 bytes pass uncut.
  const std::string title = normalize_session_title(std::string(130, 'x'));
  EXPECT_EQ(title, std::string(117, 'x') + "\u2026");
  EXPECT_EQ(normalize_session_title(std::string(120, 'y')), std::string(120, 'y'));

  SessionChat chat;
  // The composer is changed step by step from here, and each expectation depends on what earlier
  // steps left. A single image is named without a count; three images get one.
  chat.composer.attachments = {DraftImage{"a", "u"}};
  EXPECT_EQ(session_title_candidate(chat), "Image attachment draft");
  chat.composer.attachments.resize(3);
  EXPECT_EQ(session_title_candidate(chat), "3 image attachment draft");
  chat.composer.attachments.clear();
  chat.composer.documents.resize(2);
  EXPECT_EQ(session_title_candidate(chat), "2 document attachment draft");
  // The two documents are still attached, so this shows that typed text wins over attachments, and
  // that it is trimmed.
  chat.composer.input = "  draft text ";
  EXPECT_EQ(session_title_candidate(chat), "draft text");
  // Once the chat has turns, the draft no longer counts: the only user turn is empty, so the title
  // is empty even though "draft text" is still in the composer.
  chat.turns = {SessionTurn{TurnRole::Assistant, "a"}, SessionTurn{TurnRole::User, ""}};
  EXPECT_EQ(session_title_candidate(chat), "");
}

// The user text has uneven spaces and a line break, so a normalised title can be told from the
// stored turn. No session id is set, which leaves it to the first save to assign one, and the
// agent kind stays at its default.
SessionChat sample_chat() {
  SessionChat chat;
  SessionTurn user;
  user.role = TurnRole::User;
  user.text = "  please   fix\nthe build";
  user.history_watermark = 0;
  chat.turns.push_back(user);
  SessionTurn reply;
  reply.role = TurnRole::Assistant;
  reply.text = "Done.";
  chat.turns.push_back(reply);
  chat.api_messages = {User{"please fix the build"}, Assistant{"Done.", {}}};
  chat.mission_session_id = "3f2a";
  return chat;
}

TEST(SaveChatSession, WritesPrivateFileAndIndexAndRestores) {
  testing::TempDir ws;
  SessionChat chat = sample_chat();
  SessionSaveOptions options;
  // A fixed time makes both timestamps in the file predictable, which the byte comparison below
  // needs.
  options.now = "2026-01-02T03:04:05.678Z";
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  // The save stores the new id in the chat it was given; without it the test could not find the
  // file.
  ASSERT_TRUE(chat.session_id);
  const fs::path file = session_file_path(ws.path(), *chat.session_id).value();
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(sessions_dir(ws.path())), 0700u);
  EXPECT_EQ(mode_of(ws.path() / ".mossvane"), 0700u);
  EXPECT_EQ(mode_of(session_index_path(ws.path())), 0600u);

  // The raw string is split only to insert the id, and its \n is the two-character JSON escape,
  // not a line break. The layout shows which fields are written when unset: cliSessionId and
  // agentId appear as null, while queuePaused and composerDraft are left out. A history_watermark
  // of 0 is still written, because the user turn has it set and the reply does not.
  const std::string expected = R"({
  "id": ")" + *chat.session_id +
                               R"(",
  "agentKind": "grok",
  "cliSessionId": null,
  "createdAt": "2026-01-02T03:04:05.678Z",
  "updatedAt": "2026-01-02T03:04:05.678Z",
  "firstUserPrompt": "please fix the build",
  "agentId": null,
  "turns": [
    {
      "role": "user",
      "text": "  please   fix\nthe build",
      "history_watermark": 0
    },
    {
      "role": "assistant",
      "text": "Done."
    }
  ],
  "apiMessages": [
    {
      "role": "user",
      "content": "please fix the build"
    },
    {
      "role": "assistant",
      "content": "Done."
    }
  ],
  "queuedPrompts": [],
  "missionSessionId": "3f2a"
})";
  EXPECT_EQ(ws.read(fs::relative(file, ws.path()).string()), expected);

  const auto index = load_session_index(ws.path());
  ASSERT_EQ(index.size(), 1u);
  // The final 2 is the number of turns; the title is the normalised prompt, the same as
  // firstUserPrompt in the file.
  EXPECT_EQ(index.at(*chat.session_id),
            (SessionSummary{*chat.session_id, "grok", "2026-01-02T03:04:05.678Z", "2026-01-02T03:04:05.678Z",
                            "please fix the build", 2}));

  const auto loaded = load_chat_session(ws.path(), *chat.session_id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->chat.turns, chat.turns);
  EXPECT_EQ(loaded->chat.api_messages, chat.api_messages);
  EXPECT_EQ(loaded->chat.mission_session_id, "3f2a");
  EXPECT_EQ(loaded->dropped_turns, 0u);

  // A later save keeps createdAt and the title.
  SessionChat again = loaded->chat;
  again.turns[0].text = "another first prompt";
  options.now = "2026-02-02T00:00:00.000Z";
  ASSERT_EQ(save_chat_session(ws.path(), again, options).value(), SessionSaveOutcome::Written);
  // Reads the file's own record instead of the restored chat, since the timestamps and the stored
  // title are what is compared here.
  const auto raw = load_session_file(ws.path(), *chat.session_id).value();
  EXPECT_EQ(raw.created_at, "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(raw.updated_at, "2026-02-02T00:00:00.000Z");
  EXPECT_EQ(raw.first_user_prompt, "please fix the build");
}

TEST(SaveChatSession, SkipsEmptyAndUnchangedChats) {
  testing::TempDir ws;
  SessionChat empty;
  // Model history without a single turn does not make a chat worth saving, and a skipped save does
  // not even create the folder.
  empty.api_messages = {User{"only history"}};
  EXPECT_EQ(save_chat_session(ws.path(), empty).value(), SessionSaveOutcome::Skipped);
  EXPECT_FALSE(fs::exists(sessions_dir(ws.path())));

  SessionChat chat = sample_chat();
  EXPECT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Skipped);
  // The flag has three states: unset, false and true. Going from unset to false counts as a
  // change, so the save is not skipped, and the false must come back from the file.
  chat.queue_paused = false;
  EXPECT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(load_session_file(ws.path(), *chat.session_id)->queue_paused, false);
}

// Real system calls, except that every write stores only half of its bytes
// and then fails, as a crash or a full disk would leave it.
class TornWriteOps : public FileOps {
 public:
  Result<int> open_exclusive(const fs::path& path, mode_t mode) override {
    return real_file_ops().open_exclusive(path, mode);
  }
  // Half of the bytes really reach the file before the error is returned, so the caller has a
  // partial file to clean up. The real result is dropped because the outcome is a full disk either
  // way.
  Status write_all(int fd, std::string_view bytes) override {
    (void)real_file_ops().write_all(fd, bytes.substr(0, bytes.size() / 2));
    return errno_error(ENOSPC);
  }
  // The remaining operations go to the real ones, so closing and removing the partial file have
  // their true effect on disk.
  Status set_mode(int fd, mode_t mode) override { return real_file_ops().set_mode(fd, mode); }
  Status sync(int fd) override { return real_file_ops().sync(fd); }
  Status close(int fd) override { return real_file_ops().close(fd); }
  Status rename(const fs::path& from, const fs::path& to) override {
    return real_file_ops().rename(from, to);
  }
  Status unlink(const fs::path& path) override { return real_file_ops().unlink(path); }
  Status sync_dir(const fs::path& dir) override { return real_file_ops().sync_dir(dir); }
  Status create_directories(const fs::path& dir) override { return real_file_ops().create_directories(dir); }
  Result<mode_t> file_mode(const fs::path& path) override { return real_file_ops().file_mode(path); }
  Result<std::string> read_file(const fs::path& path) override { return real_file_ops().read_file(path); }
};

TEST(SaveChatSession, TornWriteLeavesThePreviousFileIntact) {
  testing::TempDir ws;
  SessionChat chat = sample_chat();
  ASSERT_TRUE(save_chat_session(ws.path(), chat));
  const fs::path file = session_file_path(ws.path(), *chat.session_id).value();
  const std::string before = ws.read(fs::relative(file, ws.path()).string());
  const std::string index_before = ws.read(fs::relative(session_index_path(ws.path()), ws.path()).string());
  // Kept to show that a failed save leaves the fingerprint alone. Were it updated, the retry at
  // the end could take the chat for saved and skip it.
  const auto fingerprint = chat.saved_fingerprint;

  // The extra turn makes the chat differ from its saved state; otherwise the save would be skipped
  // before reaching the failing write.
  chat.turns.push_back(SessionTurn{TurnRole::User, std::string(10000, 'z')});
  TornWriteOps torn;
  SessionSaveOptions options;
  options.ops = &torn;
  const auto result = save_chat_session(ws.path(), chat, options);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is(std::errc::no_space_on_device));
  EXPECT_EQ(ws.read(fs::relative(file, ws.path()).string()), before);
  EXPECT_EQ(ws.read(fs::relative(session_index_path(ws.path()), ws.path()).string()), index_before);
  EXPECT_EQ(chat.saved_fingerprint, fingerprint);
  // Looks at the whole folder, since the failed save must leave neither a temporary file nor any
  // other new entry behind.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(sessions_dir(ws.path()))) {
    ++entries;
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }
  EXPECT_EQ(entries, 2u);
  // The next save tries again and succeeds.
  EXPECT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
}

TEST(SaveChatSession, RefusesALinkedStateFolder) {
  testing::TempDir ws;
  testing::TempDir elsewhere;
  // The state folder exists but is a link to another directory. The save has to fail before it
  // writes anything through the link, which the empty target confirms.
  fs::create_directory_symlink(elsewhere.path(), ws.path() / ".mossvane");
  SessionChat chat = sample_chat();
  EXPECT_FALSE(save_chat_session(ws.path(), chat).has_value());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(LoadChatSession, CountsWhatCouldNotBeRestoredAndMendsHistory) {
  testing::TempDir ws;
  // Of the three turns, the one without a role is dropped. Of the four messages, the user one
  // without content is dropped. The other two problems are well-formed records that do not fit
  // together: call c1 has no result, and result "zz" answers no call. Repair handles those and
  // counts them apart, one result added and one dropped. The blank queued prompt disappears
  // without being counted.
  ws.write(
      std::string(".mossvane/sessions/") + kId + ".json",
      session_text(
          R"(,"turns":[{"role":"user","text":"q"},{"text":"no role"},{"role":"note"}],)"
          R"("apiMessages":[{"role":"user","content":"q"},{"role":"user"},)"
          R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","name":"Bash","arguments":"{}"}]},)"
          R"({"role":"tool","tool_call_id":"zz","content":"orphan"}],)"
          R"("queuePaused":true,"queuedPrompts":[{"prompt":"next"},{"prompt":" "}],)"
          R"("composerDraft":{"input":"typed"})"));
  const auto loaded = load_chat_session(ws.path(), kId);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->dropped_turns, 1u);
  EXPECT_EQ(loaded->dropped_messages, 1u);
  // Two turns survive, and the notice about the losses is appended as a third, a note at the end
  // of the transcript.
  ASSERT_EQ(loaded->chat.turns.size(), 3u);
  EXPECT_EQ(loaded->chat.turns.back().role, TurnRole::Note);
  EXPECT_EQ(loaded->chat.turns.back().text, partial_restore_notice(1, 1));
  EXPECT_EQ(loaded->chat.turns.back().text,
            "Resumed this conversation, but 1 transcript turn(s) and 1 model-history message(s) couldn't be "
            "restored (the saved session looks partial or is from an older format).");
  // The unanswered call gets a placeholder result directly after it, so the history again has one
  // result for each call.
  const std::vector<ApiMessage> expected{User{"q"},
                                         Assistant{std::nullopt, {ApiToolCall{"c1", "Bash", "{}", {}}}},
                                         Tool{"c1", std::string(kUnfinishedToolResult)}};
  EXPECT_EQ(loaded->chat.api_messages, expected);
  EXPECT_EQ(loaded->repair.dropped_results, 1u);
  EXPECT_EQ(loaded->repair.added_results, 1u);
  EXPECT_EQ(loaded->chat.queue_paused, true);
  ASSERT_EQ(loaded->chat.queued_prompts.size(), 1u);
  EXPECT_EQ(loaded->chat.composer.input, "typed");
  EXPECT_EQ(loaded->chat.session_id, kId);
}

TEST(LoadChatSession, LargeSessionRoundTrips) {
  testing::TempDir ws;
  SessionChat chat;
  // Gives 20000 turns and 40000 messages. Each call is followed by a result with the same id, so
  // the repair on loading has nothing to add or drop, as the last check confirms.
  for (int i = 0; i < 20000; ++i) {
    chat.turns.push_back(SessionTurn{TurnRole::User, "turn " + std::to_string(i)});
    ApiToolCall call{"call_" + std::to_string(i), "Read", R"({"path":"src/main.cpp"})", {}};
    chat.api_messages.push_back(Assistant{"reading " + std::to_string(i), {call}});
    chat.api_messages.push_back(Tool{call.id, std::string(200, static_cast<char>('a' + i % 26))});
  }
  ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  const auto loaded = load_chat_session(ws.path(), *chat.session_id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->chat.turns.size(), 20000u);
  EXPECT_EQ(loaded->chat.api_messages, chat.api_messages);
  EXPECT_EQ(loaded->repair.added_results + loaded->repair.dropped_results, 0u);
}

TEST(OpenOrStartChat, ContinuesASavedChatOrStartsOneUnderTheId) {
  testing::TempDir ws;
  EXPECT_FALSE(open_or_start_chat(ws.path(), "../evil").has_value());
  // No file exists for this id yet, so the chat starts empty, but it already carries the id, and
  // the save below keeps it instead of assigning a new one.
  auto fresh = open_or_start_chat(ws.path(), "abcdef01").value();
  EXPECT_TRUE(fresh.chat.turns.empty());
  fresh.chat.turns.push_back(SessionTurn{TurnRole::User, "hello"});
  fresh.chat.api_messages.push_back(User{"hello"});
  ASSERT_EQ(save_chat_session(ws.path(), fresh.chat).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(fresh.chat.session_id, "abcdef01");
  const auto again = open_or_start_chat(ws.path(), "abcdef01").value();
  EXPECT_EQ(again.chat.turns, fresh.chat.turns);
  EXPECT_EQ(again.chat.api_messages, fresh.chat.api_messages);
}

TEST(SaveChatSession, KeepsAnUnreadableFileAside) {
  testing::TempDir ws;
  // The JSON stops in the middle, as after an interrupted write. The save moves these bytes to a
  // ".bad" name before writing its own file, and that copy is not listed as a session.
  ws.write(".mossvane/sessions/abcdef01.json", "{\"id\":\"abcdef01\",\"turns\":");
  SessionChat chat = sample_chat();
  chat.session_id = "abcdef01";
  ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(ws.read(".mossvane/sessions/abcdef01.json.bad"), "{\"id\":\"abcdef01\",\"turns\":");
  EXPECT_TRUE(load_session_file(ws.path(), "abcdef01"));
  EXPECT_EQ(list_session_summaries(ws.path()).size(), 1u);

  // A second unreadable copy takes the next free name; the older one stays.
  ws.write(".mossvane/sessions/abcdef01.json", "not json");
  SessionChat again = sample_chat();
  again.session_id = "abcdef01";
  ASSERT_EQ(save_chat_session(ws.path(), again).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(ws.read(".mossvane/sessions/abcdef01.json.bad"), "{\"id\":\"abcdef01\",\"turns\":");
  EXPECT_EQ(ws.read(".mossvane/sessions/abcdef01.json.bad.1"), "not json");
}

TEST(SaveChatSession, FailsRatherThanOverwriteAFileItCannotKeepAside) {
  testing::TempDir ws;
  // Every name the unreadable file could be kept under is taken.
  ws.write(".mossvane/sessions/abcdef01.json.bad", "old");
  // Together with the plain ".bad" name this fills 1000 names, up to ".bad.999", so there is
  // nowhere left to move the old file.
  for (int i = 1; i < 1000; ++i) ws.write(".mossvane/sessions/abcdef01.json.bad." + std::to_string(i), "old");
  ws.write(".mossvane/sessions/abcdef01.json", "unreadable but precious");
  SessionChat chat = sample_chat();
  chat.session_id = "abcdef01";
  const auto saved = save_chat_session(ws.path(), chat);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().is(std::errc::file_exists)) << saved.error().text();
  EXPECT_NE(saved.error().text().find("abcdef01.json"), std::string::npos) << saved.error().text();
  EXPECT_EQ(ws.read(".mossvane/sessions/abcdef01.json"), "unreadable but precious");
  // With no fingerprint recorded, the chat still counts as unsaved. The index must not list it
  // either, since no session file was written for it.
  EXPECT_FALSE(chat.saved_fingerprint.has_value());
  EXPECT_TRUE(list_session_summaries(ws.path()).empty());
}

// A conversation kept the way the agent panel keeps one: its records with a
// revision each (a changed record takes a new one) and the memory of its
// saves, copied afresh for every save.
struct RevisedChat {
  // Revisions are matched to records by position: turn_revisions[i] belongs to turns[i], and
  // message_revisions[i] to api_messages[i]. Inserting or erasing a record therefore has to change
  // both vectors in the same way.
  SessionChat chat;
  // Shared by pointer, because each save works on a new copy of the chat and what one save
  // remembers has to reach the next.
  std::shared_ptr<SessionSaveMemory> memory = std::make_shared<SessionSaveMemory>();

  RevisedChat() {
    chat.session_id = kId;
    for (int i = 0; i < 40; ++i) {
      add_turn(SessionTurn{i % 2 == 0 ? TurnRole::User : TurnRole::Assistant, "turn " + std::to_string(i)});
      // User and Tool are different types, so both branches are converted to ApiMessage to give
      // the conditional one common type.
      add_message(i % 2 == 0 ? ApiMessage(User{"ask " + std::to_string(i)})
                             : ApiMessage(Tool{"call_" + std::to_string(i), std::string(300, 'x')}));
    }
  }
  void add_turn(SessionTurn turn) {
    chat.turns.push_back(std::move(turn));
    chat.turn_revisions.push_back(next_record_revision());
  }
  void add_message(ApiMessage message) {
    chat.api_messages.push_back(std::move(message));
    chat.message_revisions.push_back(next_record_revision());
  }
  void set_turn_text(std::size_t i, std::string text) {
    chat.turns[i].text = std::move(text);
    chat.turn_revisions[i] = next_record_revision();
  }
  // Saves a fresh copy, as the panel hands one to its file job.
  void save(const fs::path& root) {
    // The fingerprint is deliberately not among the copied fields, so the copy looks unsaved and
    // the save writes even when no record has changed.
    SessionChat copy;
    copy.session_id = chat.session_id;
    copy.turns = chat.turns;
    copy.api_messages = chat.api_messages;
    copy.turn_revisions = chat.turn_revisions;
    copy.message_revisions = chat.message_revisions;
    copy.memory = memory;
    SessionSaveOptions options;
    // Must be the same time as in full_render, or the timestamps alone would make the files
    // differ.
    options.now = "2026-03-04T05:06:07.890Z";
    ASSERT_EQ(save_chat_session(root, copy, options).value(), SessionSaveOutcome::Written);
  }
};

// The file a save of the same records writes with nothing of an earlier save.
std::string full_render(const SessionChat& chat) {
  // A separate folder keeps the existing file out of play, as a save would take createdAt and the
  // title from it. With no revisions and no memory passed on, each record has to be rendered from
  // its content.
  testing::TempDir elsewhere;
  SessionChat plain;
  plain.session_id = chat.session_id;
  plain.turns = chat.turns;
  plain.api_messages = chat.api_messages;
  SessionSaveOptions options;
  options.now = "2026-03-04T05:06:07.890Z";
  EXPECT_EQ(save_chat_session(elsewhere.path(), plain, options).value(), SessionSaveOutcome::Written);
  return elsewhere.read(".mossvane/sessions/" + std::string(kId) + ".json");
}

TEST(SaveChatSession, RevisedRecordsWriteTheSameBytesAsAFullRender) {
  // No edit touches turn 0. A later save keeps the stored title, while full_render derives it
  // afresh, so changing the first prompt would make the two files differ for a reason unrelated to
  // reuse.
  const struct {
    const char* name;
    std::function<void(RevisedChat&)> edit;
  } cases[] = {
      {"last turn", [](RevisedChat& c) { c.set_turn_text(39, "a longer last reply than before"); }},
      {"middle turn", [](RevisedChat& c) { c.set_turn_text(17, "edited in the middle"); }},
      // Same length: only the revision tells this turn changed.
      {"same length", [](RevisedChat& c) { c.set_turn_text(20, "turn XY"); }},
      {"rewind",
       [](RevisedChat& c) {
         // Leaves 12 turns and 9 messages, then adds one of each, so new records with new
         // revisions stand where old ones were.
         c.chat.turns.resize(12);
         c.chat.turn_revisions.resize(12);
         c.chat.api_messages.resize(9);
         c.chat.message_revisions.resize(9);
         c.add_turn(SessionTurn{TurnRole::User, "after the rewind"});
         c.add_message(User{"after the rewind"});
       }},
      {"oldest messages archived",
       [](RevisedChat& c) {
         // The remaining 30 messages all move forward by ten places, so a remembered record is
         // found at a different position from the one it was written at.
         c.chat.api_messages.erase(c.chat.api_messages.begin(), c.chat.api_messages.begin() + 10);
         c.chat.message_revisions.erase(c.chat.message_revisions.begin(),
                                        c.chat.message_revisions.begin() + 10);
         c.add_message(User{"next"});
       }},
      {"middle records removed",
       [](RevisedChat& c) {
         // Removes turn 15 and messages 3 and 4, as the end of an erased range is exclusive.
         // Records on both sides of the gap are unchanged.
         c.chat.turns.erase(c.chat.turns.begin() + 15);
         c.chat.turn_revisions.erase(c.chat.turn_revisions.begin() + 15);
         c.chat.api_messages.erase(c.chat.api_messages.begin() + 3, c.chat.api_messages.begin() + 5);
         c.chat.message_revisions.erase(c.chat.message_revisions.begin() + 3,
                                        c.chat.message_revisions.begin() + 5);
       }},
      {"messages emptied",
       [](RevisedChat& c) {
         // An emptied list has to be written as a full render would write it, with nothing left
         // over from the 40 messages saved before.
         c.chat.api_messages.clear();
         c.chat.message_revisions.clear();
       }},
      {"revisions unknown",
       [](RevisedChat& c) {
         c.set_turn_text(5, "turn 5!");
         c.chat.turn_revisions.clear();
         c.chat.message_revisions.pop_back();
       }},
      {"memory lost",
       [](RevisedChat& c) {
         c.set_turn_text(3, "three");
         // The file from the first save is still there, but the new memory knows nothing about it,
         // so the second save cannot rely on earlier output.
         c.memory = std::make_shared<SessionSaveMemory>();
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TempDir ws;
    RevisedChat c;
    // This first save fills the memory; the one after the edit is the first that can reuse
    // anything.
    c.save(ws.path());
    test.edit(c);
    c.save(ws.path());
    EXPECT_EQ(ws.read(".mossvane/sessions/" + std::string(kId) + ".json"), full_render(c.chat));
    // And once more with nothing changed in between.
    c.set_turn_text(c.chat.turns.size() - 1, "last again");
    c.save(ws.path());
    EXPECT_EQ(ws.read(".mossvane/sessions/" + std::string(kId) + ".json"), full_render(c.chat));
  }
}

TEST(SaveChatSession, ARecordOfAKnownRevisionIsNotReadAgain) {
  testing::TempDir ws;
  RevisedChat c;
  c.save(ws.path());
  // Changed behind its revision's back: the save trusts the revision and
  // copies what it wrote before (which is why every change must clear it).
  c.chat.turns[10].text = "turn 10, changed unseen";
  // A neighbouring turn is changed properly, so the new file must hold fresh text for turn 11
  // beside the remembered text for turn 10.
  c.set_turn_text(11, "turn 11, changed");
  c.save(ws.path());
  const std::string text = ws.read(".mossvane/sessions/" + std::string(kId) + ".json");
  // The closing quote is part of the search, so only the complete old text matches, not "turn 10,
  // changed unseen".
  EXPECT_NE(text.find("\"turn 10\""), std::string::npos);
  EXPECT_EQ(text.find("changed unseen"), std::string::npos);
  EXPECT_NE(text.find("turn 11, changed"), std::string::npos);
}

TEST(SaveChatSession, AChangedMiddleRecordIsNotSkipped) {
  testing::TempDir ws;
  RevisedChat c;
  c.save(ws.path());
  // RevisedChat::save records the fingerprint on its own short-lived copy, so c.chat has none and
  // the first save here is written. This copy is then reused, which is what lets the second save
  // be skipped.
  SessionChat copy = c.chat;
  copy.memory = c.memory;
  ASSERT_EQ(save_chat_session(ws.path(), copy).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(save_chat_session(ws.path(), copy).value(), SessionSaveOutcome::Skipped);
  // Same count, same last turn: only the revision of turn 7 moved.
  copy.turns[7].text = "seven";
  copy.turn_revisions[7] = next_record_revision();
  EXPECT_EQ(save_chat_session(ws.path(), copy).value(), SessionSaveOutcome::Written);
  // Reading the file back proves that the new text was stored, which the Written outcome alone
  // would not show.
  EXPECT_EQ(load_session_file(ws.path(), kId)->turns[7]["text"], "seven");
}

}  // namespace
}  // namespace mossvane
