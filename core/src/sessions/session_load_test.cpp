// The direct session reader against the ordinary one, and saves that carry
// the previous file's top level from memory.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_reader.hpp"
#include "sessions/session_file.hpp"
#include "sessions/session_index.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace api_message;

// The tests that write a session file by hand use this id both inside the text and in the file
// name under `.mossvane/sessions/`, so the two have to stay equal for a load by id to find a
// matching file.
constexpr const char* kLoadedSessionId = "5d1c9a2e-7b3f-4e60-9a12-3c4d5e6f7a80";

// The body is spliced in right after the id with nothing between them, so a non-empty body has to
// start with its own comma. An empty body gives an object that holds only the id.
std::string loaded_session_text(const std::string& body) {
  return "{\"id\":\"" + std::string(kLoadedSessionId) + "\"" + body + "}";
}

// The ordinary reader's verdict on a text: its strict parse error, or the
// restored chat.
Result<LoadedChat> read_ordinary(const std::string& text, const fs::path& root) {
  // The strict parse runs first and only for its verdict. Its value is not used further, and
  // `parse_session_file` goes over the same text again. This order lets a syntax or duplicate-key
  // error come back with its own text, which the tests compare with the direct reader's.
  record::json::ParseOptions options;
  // Depth 1 covers the keys of the outer object alone. A second `turns` is an error, while a turn
  // with two `role` keys passes this step.
  options.reject_duplicates_to_depth = 1;
  auto parsed = record::json::parse(text, options);
  if (!parsed) return std::move(parsed).error();
  auto raw = parse_session_file(text);
  // This text belongs to the helper, not to the session code. For input that is valid JSON but no
  // session, a test can therefore compare only whether both readers succeed, not what they say.
  if (!raw) return make_error(std::errc::invalid_argument, "not a session file");
  return restore_chat_session(std::move(*raw), root);
}

// Gives that many arrays inside one another: 2 gives `[[]]`. The session object around the value
// adds one more level, so `nested(127)` in a draft makes 128 levels in the whole text and
// `nested(128)` makes 129.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadChatSession, KeepsTheStrictRulesAndTheirTexts) {
  testing::TempDir ws;
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // part of the error text
  };
  const std::string turn = R"({"role":"user","text":"q"})";
  // The cut in the truncated case is exact: 44 bytes up to the end of the id, 10 for `,"turns":[`
  // and 26 for the turn make 80, so the text stops right after a complete turn with the array and
  // the object still open. In the UTF-8 case, 0xC3 announces a two-byte character but is followed
  // by `(`, which cannot continue it.
  const Case cases[] = {
      {"duplicate key", loaded_session_text(R"(,"turns":[)" + turn + R"(],"turns":[])"),
       "duplicate field `turns`"},
      {"duplicate id", R"({"id":"abcdef01","agentKind":"grok","id":"abcdef02"})", "duplicate field `id`"},
      {"too deep", loaded_session_text(R"(,"composerDraft":)" + nested(128)), "recursion limit exceeded"},
      {"bad UTF-8", loaded_session_text(",\"turns\":[{\"role\":\"user\",\"text\":\"a\xC3(b\"}]"),
       "line 1, column"},
      {"truncated", loaded_session_text(R"(,"turns":[)" + turn).substr(0, 80), "line 1, column"},
      {"trailing text", loaded_session_text("") + " {}", "line 1, column"},
  };
  for (const Case& c : cases) {
    const auto fast = read_chat_session(c.text, ws.path());
    const auto ordinary = read_ordinary(c.text, ws.path());
    ASSERT_FALSE(fast.has_value()) << c.name;
    ASSERT_FALSE(ordinary.has_value()) << c.name;
    // Equal texts alone would also pass if both readers failed for some unrelated reason. The next
    // check ties the shared text to the rule that the case is meant to break.
    EXPECT_EQ(fast.error().text(), ordinary.error().text()) << c.name;
    EXPECT_NE(fast.error().text().find(c.expected), std::string::npos)
        << c.name << ": " << fast.error().text();

    // The same text is then tried through the path that reads from disk, where it must be refused
    // too. Each case overwrites the file of the one before, since the id in the name is fixed.
    ws.write(std::string(".mossvane/sessions/") + kLoadedSessionId + ".json", c.text);
    EXPECT_FALSE(load_chat_session(ws.path(), kLoadedSessionId)) << c.name;
  }
  // The deepest nesting allowed still reads; a key repeated inside a record
  // is the record's concern, not the file's.
  for (const std::string& text :
       {loaded_session_text(R"(,"composerDraft":)" + nested(127)),
        loaded_session_text(R"(,"turns":[{"role":"user","role":"note","text":"x"}])")}) {
    // These two inputs sit just inside the limits that the cases above cross, so a reader that
    // became too strict fails here.
    EXPECT_TRUE(read_chat_session(text, ws.path()).has_value()) << text;
    EXPECT_TRUE(read_ordinary(text, ws.path()).has_value()) << text;
  }
}

// Compares the drop and repair counters as well as the chat. Two readers could end with the same
// records after discarding or mending different ones, and only the counters would show it. All
// checks are non-fatal, so one run lists every field that differs, each with the text that caused
// it.
void expect_same_chat(const LoadedChat& a, const LoadedChat& b, const std::string& what) {
  EXPECT_EQ(a.chat.turns, b.chat.turns) << what;
  EXPECT_EQ(a.chat.api_messages, b.chat.api_messages) << what;
  EXPECT_EQ(a.chat.composer, b.chat.composer) << what;
  EXPECT_EQ(a.chat.queued_prompts, b.chat.queued_prompts) << what;
  EXPECT_EQ(a.chat.queue_paused, b.chat.queue_paused) << what;
  EXPECT_EQ(a.chat.agent_id, b.chat.agent_id) << what;
  EXPECT_EQ(a.chat.mission_session_id, b.chat.mission_session_id) << what;
  EXPECT_EQ(a.dropped_turns, b.dropped_turns) << what;
  EXPECT_EQ(a.dropped_messages, b.dropped_messages) << what;
  EXPECT_EQ(a.repair.added_results, b.repair.added_results) << what;
  EXPECT_EQ(a.repair.dropped_results, b.repair.dropped_results) << what;
  EXPECT_EQ(a.raw.id, b.raw.id) << what;
  EXPECT_EQ(a.raw.first_user_prompt, b.raw.first_user_prompt) << what;
  EXPECT_EQ(a.raw.cli_session_id, b.raw.cli_session_id) << what;
}

TEST(ReadChatSession, RestoresWhatTheOrdinaryReaderRestores) {
  testing::TempDir ws;
  // Puts a real file behind the workspace document `docs/notes.md` that the draft in the first
  // body names. The count of draft documents further down depends on it.
  ws.write("docs/notes.md", "notes");
  // Shapes the direct reader handles itself and shapes it hands on.
  const std::string bodies[] = {
      R"(,"turns":[{"role":"user","text":"q","ms":5,"history_watermark":0},{"role":"assistant"},)"
      R"({"role":"tool","text":"","tool":{"name":"Read","summary":"Read a","result":"r","ok":false,"ms":-3}},)"
      R"({"role":"tool","tool":{"id":"","name":"Bash","summary":"s","result":"x","ok":"no","ms":7}},)"
      R"({"role":"tool","tool":{"id":"c1","name":"Bash","raw_arguments":"{}"}},{"role":"tool","tool":5},)"
      R"({"role":"nobody"},{"text":"no role"},7,{"role":5},{"role":"note","text":3,"ms":1.5},)"
      R"({"role":"note","ms":-0,"checkpoint_watermark":18446744073709551615},)"
      R"({"role":"user","text":"first","text":"second"},)"
      R"({"role":"error","auth_recovery":"github","images":["data:image/png;base64,AAAA",3]},)"
      R"({"role":"user","documents":[{"name":"a.txt","text":"x\ny"},{"contextPath":"b"}]},)"
      R"({"role":"summary","context_breakdown":{"sections":[],"total_tokens":3}}],)"
      R"("apiMessages":[{"role":"system","content":"s"},{"role":"user"},{"role":"user","content":"u"},)"
      R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","name":"Bash","arguments":"{}"},)"
      R"({"id":"c2"},5,{"id":"c3","name":"Read","caller":"me","extra":1}]},)"
      R"({"role":"tool","tool_call_id":"c1","content":"ok"},{"role":"tool","tool_call_id":"zz"},)"
      R"({"role":"assistant","tool_calls":{}},{"role":"opaque","item":{"type":"function_call","call_id":"c9",)"
      R"("n":[1,-2,2.5,true,null,{"a":1,"a":2}]}},{"role":"robot"},{"role":"user","content":"x","note":1}],)"
      R"("composerDraft":{"input":"typed","documents":[{"source":"workspace","contextPath":"docs/notes.md"},)"
      R"({"source":"workspace","contextPath":"../../etc/passwd"}]},)"
      R"("queuedPrompts":[{"prompt":"next","fileContexts":[{"path":"a","contents":"b","truncated":true}]},)"
      R"({"prompt":"  "}],"queuePaused":false,"agentId":"","cliSessionId":"cli","firstUserPrompt":"title")",
      R"(,"turns":[],"apiMessages":[],"queuedPrompts":null,"composerDraft":"odd","missionSessionId":"m1")",
      "",
  };
  for (const std::string& body : bodies) {
    const std::string text = loaded_session_text(body);
    const auto fast = read_chat_session(text, ws.path());
    const auto ordinary = read_ordinary(text, ws.path());
    // The streamed operands are evaluated only when the assertion fails, so `fast.error()` is not
    // touched on a result that holds a value.
    ASSERT_TRUE(fast.has_value()) << fast.error().text() << "\n" << text;
    ASSERT_TRUE(ordinary.has_value()) << text;
    expect_same_chat(*fast, *ordinary, text);
  }
  // The first file really exercises the hand-over paths.
  const auto first = read_chat_session(loaded_session_text(bodies[0]), ws.path()).value();
  // Four turns in the first body have no usable role: an unknown name, a missing key, a bare 7 and
  // a numeric role. The bound is a minimum, so this check does not settle how many of the other
  // odd records are dropped. Without it, two readers that both kept everything would still agree.
  EXPECT_GE(first.dropped_turns, 4u);
  // The draft lists two workspace documents, and the one whose path climbs out of the root with
  // `../../` does not come through the restore.
  EXPECT_EQ(first.chat.composer.documents.size(), 1u);

  // Files that are JSON but not sessions are refused by both.
  for (const std::string& text :
       {std::string("[1]"), std::string(R"({"id":"xyz"})"), loaded_session_text(R"(,"turns":{})"),
        loaded_session_text(R"(,"queuePaused":"yes")"),
        std::string(R"({"id":"abcdef01","big":123456789012345678901234567890})")}) {
    const auto fast = read_chat_session(text, ws.path());
    const auto ordinary = read_ordinary(text, ws.path());
    // Only the outcome is compared, because the ordinary side answers with the helper's fixed text
    // when the JSON is valid but is not a session.
    EXPECT_EQ(fast.has_value(), ordinary.has_value()) << text;
  }
}

// Tests edit this chat by index, so its order matters. Turns 0 to 2 are user, tool and assistant.
// Messages 0 to 4 are the user's, an assistant message with one call, that call's result, the
// closing reply and an opaque item. `session_id` stays unset, and callers that need it read it
// after the first save has filled it in.
SessionChat rich_sample_chat() {
  SessionChat chat;
  // The quotes, the tab and the control byte must be escaped in JSON, and the two-byte character
  // must survive the round trip, so a record copied or rendered wrongly shows up in the text.
  chat.turns.push_back(SessionTurn{TurnRole::User, "Fix the \"build\"\twith \xC3\xA9 and \x01"});
  SessionTurn tool;
  tool.role = TurnRole::Tool;
  // The id `c1` links this turn, the assistant's call and the tool message. A result without its
  // call would be mended on load, and the history read back would then differ from the one saved.
  tool.tool = TurnTool{"c1", "Read", "Read a.cpp", "line1\nline2", true, 12, std::nullopt};
  chat.turns.push_back(tool);
  SessionTurn done;
  done.role = TurnRole::Assistant;
  done.text = "Done.";
  done.run_record = RunRecord{};
  done.run_record->model = "m";
  // 0.125 is a power of two and has an exact binary value, so comparing it after a trip through
  // decimal text cannot fail from rounding.
  done.run_record->cost_usd = 0.125;
  done.run_record->verify.evidence = {"ran tests"};
  done.context_breakdown = ContextBreakdown{{ContextSection{"system", 10, "d"}}, 10};
  chat.turns.push_back(done);
  chat.api_messages = {
      User{"Fix the build"},
      Assistant{std::nullopt, {ApiToolCall{"c1", "Read", R"({"path":"a.cpp"})", std::nullopt}}},
      Tool{"c1", "line1\nline2"}, Assistant{"Done.", {}}};
  // An opaque message carries arbitrary JSON. The nested array and object make the save lay out a
  // structure inside the record, not just flat fields.
  Json item = Json::object();
  item["type"] = "reasoning";
  item["summary"] = Json::array({Json::object({{"text", "thought"}})});
  chat.api_messages.push_back(Opaque{item});
  chat.queued_prompts.push_back(QueuedPrompt{"later", "later", {}, {}, {}, 0, std::nullopt});
  return chat;
}

// Reads the raw bytes in binary mode, since the callers compare them exactly with the renderer's
// output. A file that cannot be opened gives an empty string, which then fails at the parse.
std::string file_text(const fs::path& root, const std::string& id) {
  std::ifstream in(session_file_path(root, id).value(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SaveChatSession, WritesChangedAddedAndFewerRecordsAsTheWholeDocumentWriterWould) {
  testing::TempDir ws;
  SessionChat chat = rich_sample_chat();
  ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  // The id exists only after the first save, because the sample chat starts without one. Saving
  // the same object again then goes to the same file.
  const std::string id = *chat.session_id;
  // An earlier turn and an earlier message change, and a turn is added.
  chat.turns[1].tool->result = "changed";
  // The tool turn and the tool message get the same new result, but they are separate records and
  // each has to be rewritten on its own. The call id stays `c1`, so the load finds nothing to
  // mend.
  chat.api_messages[2] = Tool{"c1", "changed"};
  chat.turns.push_back(SessionTurn{TurnRole::User, "one more"});
  chat.last_turn_version = 2;
  ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);

  // Parsing the file and rendering it again must give the same bytes, which proves the layout:
  // separators, indentation and order. It does not prove the contents, since a stale but
  // well-formed record would render back unchanged. The comparison with the chat in memory after
  // the load covers that.
  const std::string text = file_text(ws.path(), id);
  const auto raw = parse_session_file(text);
  ASSERT_TRUE(raw);
  // The file is exactly what the whole-document writer makes of it.
  EXPECT_EQ(text, render_session_file(*raw));
  const auto loaded = load_chat_session(ws.path(), id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->chat.turns, chat.turns);
  EXPECT_EQ(loaded->chat.api_messages, chat.api_messages);
  EXPECT_EQ(loaded->chat.queued_prompts.size(), 1u);

  // Fewer records than last time: the cache shrinks with them.
  chat.turns.resize(1);
  // Keeping just the first message leaves a plain user message, with no call waiting for a result
  // and no result without a call, so the load returns the history as it was saved.
  chat.api_messages.resize(1);
  ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  const auto shrunk = load_chat_session(ws.path(), id);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->chat.turns, chat.turns);
  EXPECT_EQ(shrunk->chat.api_messages, chat.api_messages);
}

// The first save after a load copies unchanged records from the text the
// load read, both for a chat revised as the panel revises it and for one
// without revisions (compared by key); whatever changed still reaches the
// file, which stays exactly the whole-document writer's.
TEST(SaveChatSession, TheFirstSaveAfterALoadWritesWhatTheWholeDocumentWriterWould) {
  struct Case {
    const char* name;
    // Tells whether the loaded records get revisions before the edit. When true, the edit must
    // also keep `turn_revisions` and `message_revisions` in step with the records, entry for
    // entry.
    bool revised;
    std::function<void(SessionChat&)> edit;
  };
  // Changes the text in place, so neither the number of turns nor the position of any other one
  // moves. With revisions in use, the changed turn needs a fresh number, as its old one still
  // stands for the text that was loaded.
  const auto changed_turn = [](SessionChat& c, std::size_t i, bool revised) {
    c.turns[i].text += " (edited)";
    if (revised) c.turn_revisions[i] = next_record_revision();
  };
  const Case cases[] = {
      {"revised, middle turn", true, [&](SessionChat& c) { changed_turn(c, 3, true); }},
      {"by key, middle turn", false, [&](SessionChat& c) { changed_turn(c, 3, false); }},
      {"by key, tool result and a message", false,
       [](SessionChat& c) {
         c.turns[1].tool->result = "other";
         c.api_messages[2] = Tool{"c1", "other"};
       }},
      {"revised, turn added and message dropped", true,
       [](SessionChat& c) {
         c.turns.push_back(SessionTurn{TurnRole::User, "added"});
         // Every added record gets an entry in the revision list beside it, and every removed one
         // loses its entry. If the lengths drifted apart, revisions would stand for the wrong
         // records.
         c.turn_revisions.push_back(next_record_revision());
         c.api_messages.pop_back();
         c.message_revisions.pop_back();
       }},
      // Changed without a revision cleared: a caller that keeps none must
      // not get the stale text.
      {"by key, records replaced wholesale", false,
       [](SessionChat& c) {
         // Five messages become two, and both the new messages and the new first turn sit at
         // indexes that the loaded text also has. Matching by position alone would bring back the
         // old records, so the contents have to be compared.
         c.api_messages = {User{"a new history"}, Assistant{"and reply", {}}};
         c.turns[0].text = "a new first turn";
       }},
  };
  for (const Case& c : cases) {
    testing::TempDir ws;
    SessionChat chat = rich_sample_chat();
    // Six more turns after the sample's three give indexes 0 to 8. Index 3, which the middle-turn
    // cases edit, is the one reading "turn 0", with unchanged turns on both sides of it.
    for (int i = 0; i < 6; ++i) chat.turns.push_back(SessionTurn{TurnRole::User, "turn " + std::to_string(i)});
    ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
    const std::string id = *chat.session_id;
    auto loaded = load_chat_session(ws.path(), id);
    ASSERT_TRUE(loaded);
    // The load must leave the text it read in the cache. If that were empty, the save would have
    // nothing to copy from and the checks below would pass without exercising the copy.
    EXPECT_FALSE(loaded->chat.render_cache.file_text.empty()) << c.name;
    // This has to come before the edit, which indexes into the revision lists and appends to them,
    // and before the chat is moved out of `loaded`.
    if (c.revised) revise_loaded_records(*loaded);
    SessionChat reopened = std::move(loaded->chat);
    c.edit(reopened);
    reopened.last_turn_version = 99;
    ASSERT_EQ(save_chat_session(ws.path(), reopened).value(), SessionSaveOutcome::Written) << c.name;
    const std::string text = file_text(ws.path(), id);
    const auto raw = parse_session_file(text);
    ASSERT_TRUE(raw) << c.name;
    EXPECT_EQ(text, render_session_file(*raw)) << c.name;
    const auto again = load_chat_session(ws.path(), id);
    ASSERT_TRUE(again) << c.name;
    // This is where a stale copy shows: an old record put back in place passes the layout check
    // above but differs from the edited chat in memory.
    EXPECT_EQ(again->chat.turns, reopened.turns) << c.name;
    EXPECT_EQ(again->chat.api_messages, reopened.api_messages) << c.name;
  }
}

// A file not laid out as a save lays it out (written by hand, on one line),
// one with a record that does not restore, and one whose history the load
// mends: the first save after each writes the chat as it is in memory.
TEST(SaveChatSession, TheFirstSaveAfterLoadingAnOddFileWritesTheChatAsLoaded) {
  const std::string user = R"({"role":"user","text":"q"})";
  // In each file, a record's place in memory or in the text differs from what a save would
  // produce. In the second, the file's turns 0 and 2 become turns 0 and 1 in memory once the
  // unknown role is dropped, so copying by file index would pick the wrong record.
  const struct {
    const char* name;
    std::string body;
  } files[] = {
      {"one line", R"(,"turns":[)" + user + "," + user +
                       R"(],"apiMessages":[{"role":"user","content":"q"},{"role":"assistant","content":"a"}])"},
      {"a turn that does not restore",
       ",\n  \"turns\": [\n    " + user + ",\n    {\"role\": \"nobody\"},\n    " + user +
           "\n  ],\n  \"apiMessages\": []"},
      {"an orphan tool result",
       ",\n  \"turns\": [\n    " + user +
           "\n  ],\n  \"apiMessages\": [\n    {\"role\": \"tool\", \"tool_call_id\": \"x\", \"content\": \"r\"},"
           "\n    {\"role\": \"user\", \"content\": \"q\"}\n  ]"},
  };
  for (const auto& f : files) {
    // Runs each file both ways, because unchanged records are recognised by revision in one and by
    // key in the other, and a wrong match could arise in just one of them.
    for (const bool revised : {false, true}) {
      testing::TempDir ws;
      ws.write(".mossvane/sessions/" + std::string(kLoadedSessionId) + ".json", loaded_session_text(f.body));
      auto loaded = load_chat_session(ws.path(), kLoadedSessionId);
      ASSERT_TRUE(loaded) << f.name;
      if (revised) revise_loaded_records(*loaded);
      SessionChat chat = std::move(loaded->chat);
      // Editing the last turn works for each file, although the loads leave different numbers of
      // turns: two, two and one.
      chat.turns.back().text = "edited";
      if (revised) chat.turn_revisions.back() = next_record_revision();
      chat.last_turn_version = 5;
      ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written) << f.name;
      const auto again = load_chat_session(ws.path(), kLoadedSessionId);
      ASSERT_TRUE(again) << f.name;
      // The expected value is the chat in memory, not the file as first written, because dropped
      // and mended records must stay that way after the save.
      EXPECT_EQ(again->chat.turns, chat.turns) << f.name << " " << revised;
      EXPECT_EQ(again->chat.api_messages, chat.api_messages) << f.name << " " << revised;
    }
  }
}

// The new text is laid out over the last one: records that kept their text
// move towards the start when an earlier one shrank and towards the end
// when one grew, in the same save, and the file is still exactly the
// whole-document writer's.
TEST(SaveChatSession, MovesKeptRecordsBothWaysInOneSave) {
  testing::TempDir ws;
  SessionChat chat = rich_sample_chat();
  for (int i = 0; i < 6; ++i) chat.turns.push_back(SessionTurn{TurnRole::User, "turn " + std::to_string(i)});
  ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
  const std::string id = *chat.session_id;
  // Each pair names the turn that gains 300 bytes and the turn cut to "s". In the second round,
  // turn 4 shrinks from 6 bytes to 1, so turns 5 and 6 move 5 bytes towards the start, while turn
  // 8, after the grown turn 7, ends 295 towards the end. A single copying direction would
  // overwrite text not yet moved.
  const struct { std::size_t grows, shrinks; } edits[] = {{3, 6}, {7, 4}, {0, 8}, {8, 0}};
  std::uint64_t version = 1;
  for (const auto& edit : edits) {
    chat.turns[edit.grows].text += std::string(300, 'g');
    chat.turns[edit.shrinks].text = "s";
    // The first message changes length too: 121, 281, 1 and 321 bytes over the four rounds. The
    // messages therefore grow and shrink independently of the turns. The same chat goes through
    // all rounds, so each save works over the text the previous one left.
    chat.api_messages[0] = User{std::string(40 * edit.grows + 1, 'u')};
    chat.last_turn_version = ++version;
    ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
    const std::string text = file_text(ws.path(), id);
    const auto raw = parse_session_file(text);
    ASSERT_TRUE(raw);
    EXPECT_EQ(text, render_session_file(*raw)) << edit.grows << " grew, " << edit.shrinks << " shrank";
    const auto loaded = load_chat_session(ws.path(), id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->chat.turns, chat.turns);
    EXPECT_EQ(loaded->chat.api_messages, chat.api_messages);
  }
}

// A save copies a record from the last save's text only when none of its
// members changed: every member of the plain turns and messages, changed
// alone, reaches the file.
TEST(SaveChatSession, WritesAChangeToAnyOneMemberOfARecord) {
  // Each edit touches one record, by its index in the sample chat. A member added to a plain turn
  // or message needs an entry here, or a save that overlooks it when comparing records would go
  // unnoticed.
  const std::vector<std::pair<std::string, std::function<void(SessionChat&)>>> edits = {
      {"turn role", [](SessionChat& c) { c.turns[0].role = TurnRole::Note; }},
      {"turn text", [](SessionChat& c) { c.turns[0].text = "Fix the tests"; }},
      {"turn ms", [](SessionChat& c) { c.turns[0].ms = 7; }},
      {"checkpoint watermark", [](SessionChat& c) { c.turns[0].checkpoint_watermark = 3; }},
      {"history watermark", [](SessionChat& c) { c.turns[0].history_watermark = 4; }},
      {"image", [](SessionChat& c) { c.turns[0].images.push_back("data:image/png;base64,AAAA"); }},
      {"tool id", [](SessionChat& c) { c.turns[1].tool->id = "c2"; }},
      {"tool name", [](SessionChat& c) { c.turns[1].tool->name = "Write"; }},
      {"tool summary", [](SessionChat& c) { c.turns[1].tool->summary = "Read b.cpp"; }},
      {"tool result", [](SessionChat& c) { c.turns[1].tool->result = "line3"; }},
      {"tool ok", [](SessionChat& c) { c.turns[1].tool->ok = false; }},
      {"tool ms", [](SessionChat& c) { c.turns[1].tool->ms = 13; }},
      {"tool raw arguments", [](SessionChat& c) { c.turns[1].tool->raw_arguments = R"({"path":"a.cpp"})"; }},
      {"user message", [](SessionChat& c) { c.api_messages[0] = User{"Fix the tests"}; }},
      {"reply content",
       [](SessionChat& c) {
         // This replaces the whole message, so its tool call goes as well and the result for `c1`
         // is left without one. Such a history is mended on load, which is why the test reads the
         // raw records instead.
         c.api_messages[1] = Assistant{"Reading.", {}};
       }},
      {"call id",
       [](SessionChat& c) { std::get<Assistant>(c.api_messages[1].value).tool_calls[0].id = "c9"; }},
      {"call name",
       [](SessionChat& c) { std::get<Assistant>(c.api_messages[1].value).tool_calls[0].name = "Grep"; }},
      {"call arguments",
       [](SessionChat& c) { std::get<Assistant>(c.api_messages[1].value).tool_calls[0].arguments = "{}"; }},
      {"call caller",
       [](SessionChat& c) { std::get<Assistant>(c.api_messages[1].value).tool_calls[0].caller = "code"; }},
      {"tool message id",
       [](SessionChat& c) {
         c.api_messages[2] = Tool{"c9", "line1\nline2"};
       }},
      {"tool message content",
       [](SessionChat& c) {
         c.api_messages[2] = Tool{"c1", "line3"};
       }},
  };
  for (const auto& [label, edit] : edits) {
    SCOPED_TRACE(label);
    testing::TempDir ws;
    SessionChat chat = rich_sample_chat();
    // A new directory, chat and first save for every edit keep one change from hiding another:
    // just one member differs between the two saves.
    ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
    edit(chat);
    chat.last_turn_version = 2;
    ASSERT_EQ(save_chat_session(ws.path(), chat).value(), SessionSaveOutcome::Written);
    // Compared as written, before a load mends anything.
    const auto raw = parse_session_file(file_text(ws.path(), *chat.session_id));
    ASSERT_TRUE(raw);
    // The sizes are asserted before the loop because it indexes both lists with the same counter.
    ASSERT_EQ(raw->turns.size(), chat.turns.size());
    for (std::size_t i = 0; i < chat.turns.size(); ++i)
      EXPECT_EQ(raw->turns[i], session_turn_json(chat.turns[i]));
    ASSERT_EQ(raw->api_messages.size(), chat.api_messages.size());
    for (std::size_t i = 0; i < chat.api_messages.size(); ++i) {
      EXPECT_EQ(raw->api_messages[i], api_message_record_json(chat.api_messages[i]));
    }
  }
}

// Rewrites the file in place (same inode and size) and puts its times back,
// so that nothing but its bytes tells it changed.
void rewrite_in_place(const fs::path& file, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  // The times are taken before the file is opened for writing, as they are what gets restored at
  // the end.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Only the first match is replaced, so `from` has to be long enough to pick out one place in the
  // file.
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), to);
  {
    // Opening for both input and output does not truncate or recreate the file, which keeps its
    // inode. The block closes the stream before the times are set, because a later flush would
    // move the modification time again.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // `utimensat` takes the access time first and the modification time second.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(SaveChatSession, CarriesThePreviousFileFromMemoryUnlessItWasReplaced) {
  testing::TempDir ws;
  SessionChat chat = rich_sample_chat();
  SessionSaveOptions options;
  // A fixed time makes the stamps in the file predictable, so the rewrite below can search for an
  // exact string.
  options.now = "2026-03-01T00:00:00.000Z";
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  const std::string id = *chat.session_id;
  const fs::path file = session_file_path(ws.path(), id).value();

  // Changed bytes under an unchanged stamp are not read: the save does not
  // look at the previous file at all.
  rewrite_in_place(file, "2026-03-01T00:00:00.000Z\",\n  \"updatedAt",
                   "1999-03-01T00:00:00.000Z\",\n  \"updatedAt");
  chat.turns.push_back(SessionTurn{TurnRole::User, "next"});
  options.now = "2026-03-02T00:00:00.000Z";
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  // Three dates tell the sources apart: 1999 would mean the file was read, March 2 that the field
  // was made anew, and March 1 can come only from memory.
  EXPECT_EQ(load_session_file(ws.path(), id)->created_at, "2026-03-01T00:00:00.000Z");

  // Another writer replaced the file: its top level is read and kept.
  SessionChat other = load_chat_session(ws.path(), id)->chat;
  // `chat` never gets this value. Finding it in the file after `chat` is saved again shows that
  // the save took it from the file on disk and not from its own older memory.
  other.agent_id = "agent-7";
  other.turns.push_back(SessionTurn{TurnRole::User, "from elsewhere"});
  ASSERT_EQ(save_chat_session(ws.path(), other, options).value(), SessionSaveOutcome::Written);
  chat.turns.push_back(SessionTurn{TurnRole::User, "mine"});
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(load_session_file(ws.path(), id)->agent_id, "agent-7");

  // A file replaced by one that does not read is kept aside, as always.
  ws.write(fs::relative(file, ws.path()).string(), "{\"id\":");
  chat.turns.push_back(SessionTurn{TurnRole::User, "again"});
  // An unreadable previous file does not stop the save. It still reports Written, and the broken
  // bytes end up beside it under the `.bad` name.
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  EXPECT_EQ(ws.read(fs::relative(file, ws.path()).string() + ".bad"), "{\"id\":");
  const auto index = load_session_index(ws.path());
  ASSERT_EQ(index.count(id), 1u);
  // Three sample turns plus "next", "mine" and "again" make six. The turn saved by the other
  // writer is not in this chat and does not count.
  EXPECT_EQ(index.at(id).turn_count, chat.turns.size());
}

// A chat built afresh for each save, as the panel builds it, reads no
// previous file either: what the file carries comes from the
// conversation's save memory, handed with each copy (the stamp still
// guards against another writer).
TEST(SaveChatSession, AChatBuiltAfreshForEachSaveReadsNoPreviousFile) {
  testing::TempDir ws;
  // The memory is the only state the two chats share besides the id. Each is built from the
  // sample, so the second one has no render cache from the first save.
  const auto memory = std::make_shared<SessionSaveMemory>();
  SessionChat first = rich_sample_chat();
  first.memory = memory;
  SessionSaveOptions options;
  options.now = "2026-03-01T00:00:00.000Z";
  ASSERT_EQ(save_chat_session(ws.path(), first, options).value(), SessionSaveOutcome::Written);
  const std::string id = *first.session_id;
  rewrite_in_place(session_file_path(ws.path(), id).value(), "2026-03-01T00:00:00.000Z\",\n  \"updatedAt",
                   "1999-03-01T00:00:00.000Z\",\n  \"updatedAt");

  SessionChat again = rich_sample_chat();
  // Without the id, the save would not know that this chat belongs to the file written above.
  again.session_id = id;
  again.memory = memory;
  again.turns.push_back(SessionTurn{TurnRole::User, "next"});
  options.now = "2026-03-02T00:00:00.000Z";
  ASSERT_EQ(save_chat_session(ws.path(), again, options).value(), SessionSaveOutcome::Written);
  const std::string text = file_text(ws.path(), id);
  const auto raw = parse_session_file(text);
  ASSERT_TRUE(raw);
  // The file held 1999 and the second save ran with March 2, so this date can only have come
  // through the shared memory.
  EXPECT_EQ(raw->created_at, "2026-03-01T00:00:00.000Z");
  EXPECT_EQ(text, render_session_file(*raw));
}

// Real system calls, except that right after the save's rename another
// writer replaces the file with its own.
class RacedRenameOps : public FileOps {
 public:
  // Takes the complete text of the other writer's file, which is written out as it stands.
  explicit RacedRenameOps(std::string other) : other_(std::move(other)) {}
  Result<int> open_exclusive(const fs::path& path, mode_t mode) override {
    return real_file_ops().open_exclusive(path, mode);
  }
  Status write_all(int fd, std::string_view bytes) override { return real_file_ops().write_all(fd, bytes); }
  Status set_mode(int fd, mode_t mode) override { return real_file_ops().set_mode(fd, mode); }
  Status sync(int fd) override { return real_file_ops().sync(fd); }
  Status close(int fd) override { return real_file_ops().close(fd); }
  // The other file is put in place only after the real rename succeeded, and a failure in either
  // step is returned. This happens on every rename made through the object, so a test that wants
  // an undisturbed save has to stop using it.
  Status rename(const fs::path& from, const fs::path& to) override {
    Status st = real_file_ops().rename(from, to);
    if (st) {
      const fs::path theirs = to.string() + ".theirs";
      // The temporary stream is closed at the end of this statement, so the text is complete
      // before the rename. Renaming a separate file over the target gives it a different inode, as
      // a real second writer would.
      std::ofstream(theirs, std::ios::binary) << other_;
      st = real_file_ops().rename(theirs, to);
    }
    return st;
  }
  // The remaining operations go straight to the real ones, so the race is the only difference from
  // an ordinary save.
  Status unlink(const fs::path& path) override { return real_file_ops().unlink(path); }
  Status sync_dir(const fs::path& dir) override { return real_file_ops().sync_dir(dir); }
  Status create_directories(const fs::path& dir) override { return real_file_ops().create_directories(dir); }
  Result<mode_t> file_mode(const fs::path& path) override { return real_file_ops().file_mode(path); }
  Result<std::string> read_file(const fs::path& path) override { return real_file_ops().read_file(path); }

 private:
  std::string other_;
};

TEST(SaveChatSession, DoesNotTakeAFileReplacedJustAfterItsRenameForItsOwn) {
  testing::TempDir ws;
  SessionChat chat = rich_sample_chat();
  // The id is set beforehand because the other writer's text is built around the same one.
  chat.session_id = kLoadedSessionId;
  RacedRenameOps raced(
      loaded_session_text(",\"createdAt\":\"1999-01-01T00:00:00.000Z\",\"agentId\":\"agent-9\""));
  SessionSaveOptions options;
  options.now = "2026-03-01T00:00:00.000Z";
  options.ops = &raced;
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  // Confirms that the race took place: the save reported Written, yet the file on disk is already
  // the other writer's.
  ASSERT_EQ(load_session_file(ws.path(), kLoadedSessionId)->agent_id, "agent-9");

  // The next save must see the other writer's file, not its own memory.
  chat.turns.push_back(SessionTurn{TurnRole::User, "next"});
  // With no operations object set, the second save goes without the raced rename and its result
  // stays in place.
  options.ops = nullptr;
  ASSERT_EQ(save_chat_session(ws.path(), chat, options).value(), SessionSaveOutcome::Written);
  const auto saved = load_session_file(ws.path(), kLoadedSessionId);
  ASSERT_TRUE(saved);
  // Both values exist only in the other writer's file. A save that had taken that file's stamp for
  // its own would have carried its remembered creation time of March 1 and lost the agent id.
  EXPECT_EQ(saved->created_at, "1999-01-01T00:00:00.000Z");
  EXPECT_EQ(saved->agent_id, "agent-9");
}

}  // namespace
}  // namespace mossvane
