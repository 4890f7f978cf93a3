/*
 * Checks that session data survives the trip through JSON. Run records, session turns, API
 * messages, composer drafts and queued prompts are written and compared with fixed golden text,
 * then read back and compared with the starting value. Further cases feed hand-written JSON to the
 * readers to pin what is defaulted, what is dropped and what makes the whole read fail. Draft and
 * queue reads also take a workspace directory, which decides whether a stored document path may be
 * attached again. The last test covers a separate step that edits a message list in place so that
 * tool calls and results pair up.
 */
#include "sessions/session_records.hpp"

#include <gtest/gtest.h>

#include "base/image_prep.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace api_message;

// One pixel times four channels gives the four bytes in pixels, an opaque red. The image goes
// through the program's own encoder, so readers that drop bad images have a real one to keep.
std::string tiny_png_url() {
  DecodedImage image;
  image.width = 1;
  image.height = 1;
  image.channels = 4;
  image.pixels = {255, 0, 0, 255};
  return image_data_url(image).value();
}

// For literals that are known to be valid JSON: the result is unwrapped without a check.
Json parse(const std::string& text) { return parse_json(text).value(); }

// Kept in step with kRunRecordGolden, which spells out the same values. A change here needs the
// matching change there.
RunRecord full_run_record() {
  RunRecord r;
  r.model = "grok-4";
  r.stop_reason = "EndTurn";
  r.duration_ms = 12345;
  r.tokens_in = 100;
  r.tokens_out = 20;
  r.tokens_total = 120;
  r.cache_read = 40;
  r.tool_calls = 3;
  r.cost_usd = 0.25;
  r.approvals = ApprovalTally{2, 1, 0};
  r.verify = VerifySnapshot{"m1", std::nullopt, 2, true, {"tests pass"}};
  r.restore_seq = 7;
  r.restore_label = "checkpoint #7";
  r.review_first_edit = true;
  r.compact_events = 1;
  r.compact_note = std::nullopt;
  return r;
}

// Key order counts, because the tests compare the dumped text as a whole. An empty optional is
// written as null, not left out, as mission_title and compact_note show.
constexpr const char* kRunRecordGolden =
    R"({"model":"grok-4","stop_reason":"EndTurn","duration_ms":12345,"tokens_in":100,"tokens_out":20,)"
    R"("tokens_total":120,"cache_read":40,"tool_calls":3,"cost_usd":0.25,)"
    R"("approvals":{"approved":2,"denied":1,"rejected_edits":0},)"
    R"("verify":{"mission_id":"m1","mission_title":null,"command_count":2,"ran":true,"evidence":["tests pass"]},)"
    R"("restore_seq":7,"restore_label":"checkpoint #7","review_first_edit":true,"compact_events":1,"compact_note":null})";

TEST(RunRecordJson, MatchesGoldenAndReadsBack) {
  const RunRecord r = full_run_record();
  EXPECT_EQ(dump_json(run_record_json(r)), kRunRecordGolden);
  // Reads the golden text and not the fresh dump, so writer and reader are each held to the fixed
  // format and cannot drift away from it together.
  EXPECT_EQ(read_run_record(parse(kRunRecordGolden)).value(), r);
}

// The minimal record leaves out the cost, restore, review and compact keys, and it gives approvals
// as an array. Array items are taken by position, so [1,2,3] means 1 approved, 2 denied and 3
// rejected edits.
TEST(RunRecordJson, OptionalKeysDefaultAndArrayFormReads) {
  const auto minimal = read_run_record(parse(
      R"({"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":2,"tokens_out":3,"tokens_total":5,)"
      R"("cache_read":0,"tool_calls":0,"approvals":[1,2,3],"verify":{"command_count":0,"ran":false,"evidence":[]}})"));
  ASSERT_TRUE(minimal.has_value());
  EXPECT_FALSE(minimal->cost_usd);
  EXPECT_FALSE(minimal->review_first_edit);
  EXPECT_EQ(minimal->compact_events, 0u);
  EXPECT_EQ(minimal->approvals, (ApprovalTally{1, 2, 3}));

  // The last two rows have the required keys and fail on range alone: a duration of -1, and a
  // tokens_in of 4294967296, which is 2^32 and so one more than an unsigned 32-bit number can
  // hold.
  const struct {
    const char* json;
  } bad[] = {
      {R"({"model":"m"})"},              // required keys missing
      {R"({"approved":1,"denied":2})"},  // not a run record at all
      {R"({"model":"m","stop_reason":"s","duration_ms":-1,"tokens_in":2,"tokens_out":3,"tokens_total":5,)"
       R"("cache_read":0,"tool_calls":0,"approvals":[1,2,3],"verify":{"command_count":0,"ran":false,"evidence":[]}})"},
      {R"({"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":4294967296,"tokens_out":3,"tokens_total":5,)"
       R"("cache_read":0,"tool_calls":0,"approvals":[1,2,3],"verify":{"command_count":0,"ran":false,"evidence":[]}})"},
  };
  for (const auto& row : bad) EXPECT_FALSE(read_run_record(parse(row.json)).has_value()) << row.json;
}

// Key spelling is mixed within one turn: the document keys contextPath, charCount and lineCount
// are camelCase, while the turn's own keys use underscores. Both spellings are part of the stored
// format.
TEST(SessionTurnJson, FullTurnMatchesGoldenAndRestores) {
  const std::string png = tiny_png_url();
  SessionTurn turn;
  turn.role = TurnRole::Summary;
  turn.text = "done";
  turn.ms = 5;
  turn.history_watermark = 2;
  turn.images = {png};
  turn.documents = {DocumentRecord{"a.txt", "docs/a.txt", DocumentSource::Workspace, 3, 1, "abc"}};
  turn.tool = TurnTool{"call_1", "Read", "Read a.txt", "abc", false, std::nullopt};
  turn.context_breakdown = ContextBreakdown{{{"System", 10, "prompt"}}, 10};
  turn.auth_recovery = AuthRecovery::Copilot;
  turn.run_record = full_run_record();
  // Put together at run time because the image URL comes from the encoder. The nested run record
  // reuses kRunRecordGolden, so its layout is stated once.
  const std::string golden =
      R"({"role":"summary","text":"done","ms":5,"history_watermark":2,"images":[")" + png +
      R"("],"documents":[{"name":"a.txt","contextPath":"docs/a.txt","source":"workspace","charCount":3,)"
      R"("lineCount":1,"text":"abc"}],"tool":{"id":"call_1","name":"Read","summary":"Read a.txt","result":"abc",)"
      R"("ok":false,"ms":null},"context_breakdown":{"sections":[{"label":"System","tokens":10,"detail":"prompt"}],)"
      R"("total_tokens":10},"auth_recovery":"copilot","run_record":)" +
      std::string(kRunRecordGolden) + "}";
  EXPECT_EQ(dump_json(session_turn_json(turn)), golden);
  EXPECT_EQ(read_session_turn(parse(golden)).value(), turn);
}

TEST(SessionTurnJson, RawArgumentsAreAnOptionalExtraKey) {
  SessionTurn turn;
  turn.role = TurnRole::Tool;
  turn.text = "Read";
  turn.tool = TurnTool{"call_1", "Read", "Read a.txt", "abc", true, 4};
  turn.tool->raw_arguments = R"({"file_path":"a.txt"})";
  const Json written = session_turn_json(turn);
  // The arguments are kept as a string that happens to hold JSON, not as a nested object, so their
  // exact text comes back.
  EXPECT_EQ(written["tool"]["raw_arguments"], R"({"file_path":"a.txt"})");
  EXPECT_EQ(read_session_turn(written).value(), turn);

  // A file from before the key: the turn loads, without the copy; and a
  // turn without the copy writes no key.
  const auto old =
      read_session_turn(parse(R"({"role":"tool","text":"Read","tool":{"id":"call_1","name":"Read",)"
                              R"("summary":"Read a.txt","result":"abc","ok":true,"ms":4}})"));
  ASSERT_TRUE(old && old->tool);
  EXPECT_FALSE(old->tool->raw_arguments.has_value());
  EXPECT_FALSE(session_turn_json(*old)["tool"].contains("raw_arguments"));
}

// Damage stays as local as possible. A missing or unknown role loses the turn, while a bad
// optional part loses only itself and the rest still loads.
TEST(SessionTurnJson, RestoreRules) {
  const auto note = read_session_turn(parse(R"({"role":"note"})"));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->role, TurnRole::Note);
  EXPECT_EQ(note->text, "");
  EXPECT_FALSE(read_session_turn(parse(R"({"text":"x"})")));
  EXPECT_FALSE(read_session_turn(parse(R"({"role":"system"})")));

  // An ok of the wrong type counts as true and a negative ms reads as absent; neither fails the
  // turn.
  const auto tool = read_session_turn(parse(R"({"role":"tool","tool":{"name":"Bash","ok":"no","ms":-3}})"));
  ASSERT_TRUE(tool && tool->tool);
  EXPECT_TRUE(tool->tool->ok);  // only false fails a call
  EXPECT_FALSE(tool->tool->ms);
  // No id was stored, so the reader makes one. The prefix takes 6 of the 22 characters and leaves
  // 16 for the rest.
  EXPECT_TRUE(tool->tool->id.starts_with("synth_"));
  EXPECT_EQ(tool->tool->id.size(), 22u);

  // A run record lacking verify costs only the record.
  const auto partial = read_session_turn(parse(
      R"({"role":"summary","text":"t","run_record":{"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":2,)"
      R"("tokens_out":3,"tokens_total":5,"cache_read":0,"tool_calls":0,"approvals":[1,2,3]}})"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->text, "t");
  EXPECT_FALSE(partial->run_record);

  // Several stored spellings can mean one value: chatgpt and codex both give Codex, and github
  // gives Copilot although the writer emits copilot. Matching is case-sensitive, so Grok with a
  // capital letter reads as no recovery.
  const struct {
    const char* stored;
    std::optional<AuthRecovery> restored;
  } recoveries[] = {{"grok", AuthRecovery::Grok},   {"chatgpt", AuthRecovery::Codex},
                    {"codex", AuthRecovery::Codex}, {"github", AuthRecovery::Copilot},
                    {"Grok", std::nullopt},         {"openai", std::nullopt}};
  for (const auto& row : recoveries) {
    Json turn = parse(R"({"role":"error"})");
    turn["auth_recovery"] = row.stored;
    // The result is dereferenced without a check, because the turn has to load in every row; an
    // unknown spelling clears just this field.
    EXPECT_EQ(read_session_turn(turn)->auth_recovery, row.restored) << row.stored;
  }

  const auto images =
      read_session_turn(parse(R"({"role":"user","images":["data:image/png;base64,AAAA", 3]})"));
  // Neither entry is kept. One is a number, and the other has a payload of four characters, too
  // short to hold even a PNG signature.
  EXPECT_TRUE(images->images.empty());

  const auto doc =
      read_session_turn(parse(R"({"role":"user","documents":[{"text":"x"},{"name":"n","text":"a\nb"}]})"));
  // The entry without a name is dropped. For the other one the reader fills the gaps: the path
  // comes from the name, the source becomes Paste, and the counts come from the text, where a, a
  // line break and b make 3 characters on 2 lines.
  ASSERT_EQ(doc->documents.size(), 1u);
  EXPECT_EQ(doc->documents[0].context_path, "n");
  EXPECT_EQ(doc->documents[0].source, DocumentSource::Paste);
  EXPECT_EQ(doc->documents[0].char_count, 3u);
  EXPECT_EQ(doc->documents[0].line_count, 2u);
}

TEST(SynthToolId, IsStableAndDependsOnEveryPart) {
  const std::string id = synth_tool_id("Read", "Read a", "result");
  EXPECT_EQ(id, synth_tool_id("Read", "Read a", "result"));
  EXPECT_NE(id, synth_tool_id("Read", "Read a", "result2"));
  // Both argument lists join to the same letters, "ReadRead a" and then the result, so this fails
  // if the parts are hashed with no boundary between them.
  EXPECT_NE(id, synth_tool_id("Rea", "dRead a", "result"));
  // Only the first 256 characters are hashed, but the length counts.
  const std::string long_a = std::string(300, 'a');
  std::string long_b = long_a;
  long_b[290] = 'b';
  // Index 290 lies past the hashed 256 characters and both strings are 300 long, so the ids agree.
  // Appending one letter changes only the length, to 301, and that alone gives a new id.
  EXPECT_EQ(synth_tool_id("n", "s", long_a), synth_tool_id("n", "s", long_b));
  EXPECT_NE(synth_tool_id("n", "s", long_a), synth_tool_id("n", "s", long_a + "a"));
}

// Missing assistant content is written as null, but an empty call list and an absent caller write
// no key. The call arguments stay a string, so their quotes appear escaped in the golden text.
TEST(ApiMessageRecord, EveryKindMatchesGoldenAndRestores) {
  const struct {
    ApiMessage message;
    const char* golden;
  } rows[] = {
      {System{"sys"}, R"({"role":"system","content":"sys"})"},
      {User{"line1\nline2"}, R"({"role":"user","content":"line1\nline2"})"},
      {Assistant{std::nullopt, {}}, R"({"role":"assistant","content":null})"},
      {Assistant{"hi", {ApiToolCall{"c1", "Read", R"({"path":"a"})", std::nullopt}}},
       R"({"role":"assistant","content":"hi","tool_calls":[{"id":"c1","name":"Read","arguments":"{\"path\":\"a\"}"}]})"},
      {Tool{"c1", "out"}, R"({"role":"tool","tool_call_id":"c1","content":"out"})"},
      {Opaque{Json::parse(R"({"type":"reasoning","id":"r1"})")},
       R"({"role":"opaque","item":{"type":"reasoning","id":"r1"}})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(dump_json(api_message_record_json(row.message)), row.golden);
    EXPECT_EQ(read_api_message_record(parse(row.golden)).value(), row.message) << row.golden;
  }
}

// How strict the reader is depends on the role. A user message without content is refused, while a
// tool message without id or content reads as empty strings and an opaque one without an item
// holds null.
TEST(ApiMessageRecord, RestoreRules) {
  EXPECT_FALSE(read_api_message_record(parse(R"({"role":"user"})")));
  EXPECT_FALSE(read_api_message_record(parse(R"({"role":"developer","content":"x"})")));
  EXPECT_FALSE(read_api_message_record(parse(R"({"content":"x"})")));
  EXPECT_EQ(read_api_message_record(parse(R"({"role":"tool"})")).value(), ApiMessage(Tool{"", ""}));
  EXPECT_EQ(read_api_message_record(parse(R"({"role":"opaque"})")).value(), ApiMessage(Opaque{nullptr}));
  const auto a = read_api_message_record(parse(
      R"({"role":"assistant","content":5,"tool_calls":[{"id":"a"},{"id":"b","name":"N","caller":"x"}]})"));
  // Content of the wrong type reads as none. Call a has no name and is dropped; call b is kept
  // with empty arguments and its caller.
  EXPECT_EQ(a.value(), ApiMessage(Assistant{std::nullopt, {ApiToolCall{"b", "N", "", "x"}}}));
}

TEST(DraftAndQueue, MatchGoldenAndRestoreInsideTheWorkspace) {
  testing::TempDir ws;
  ws.write("notes/a.md", "hello");
  const std::string png = tiny_png_url();
  ComposerDraft draft;
  draft.input = "fix it";
  draft.attachments = {DraftImage{"shot.png", png}};
  // The counts are not part of a draft's stored documents. The workspace file is stored by path
  // alone and the pasted one with its text, while gone.txt, external and without text, is not
  // written at all.
  draft.documents = {DocumentRecord{"a.md", "notes/a.md", DocumentSource::Workspace, 0, 0, std::nullopt},
                     DocumentRecord{"p.txt", "p.txt", DocumentSource::Paste, 2, 1, "hi"},
                     DocumentRecord{"gone.txt", "gone.txt", DocumentSource::External, 0, 0, std::nullopt}};
  const std::string golden =
      R"({"input":"fix it","attachments":[{"name":"shot.png","dataUrl":")" + png +
      R"("}],"documents":[{"name":"a.md","contextPath":"notes/a.md","source":"workspace"},)"
      R"({"name":"p.txt","contextPath":"p.txt","source":"paste","text":"hi"}]})";
  EXPECT_EQ(dump_json(composer_draft_json(draft)), golden);
  const auto restored = read_composer_draft(parse(golden), ws.path()).value();
  EXPECT_EQ(restored.input, "fix it");
  EXPECT_EQ(restored.attachments, draft.attachments);
  ASSERT_EQ(restored.documents.size(), 2u);
  EXPECT_EQ(restored.documents[0].context_path, "notes/a.md");
  EXPECT_FALSE(restored.documents[0].text);
  // Equality holds only if the reader works the counts out again from "hi": 2 characters, 1 line.
  EXPECT_EQ(restored.documents[1], draft.documents[1]);

  // Stored paths that lead out of the workspace are not re-attached.
  const auto outside = read_composer_draft(
      parse(
          R"({"documents":[{"name":"p","contextPath":"../../etc/passwd","source":"workspace"},)"
          R"({"name":"q","contextPath":"/etc/passwd","source":"workspace"},{"source":"paste","text":"t"}]})"),
      ws.path());
  // The first path climbs out with .. and the second is absolute, so only the pasted text is left.
  // It has no name and takes the default one.
  ASSERT_EQ(outside->documents.size(), 1u);
  EXPECT_EQ(outside->documents[0].name, "document.txt");
  EXPECT_EQ(read_composer_draft(parse(R"({"attachments":[{"dataUrl":")" + png + R"("}]})"), ws.path())
                ->attachments[0]
                .name,
            "Draft image");
}

TEST(DraftAndQueue, QueuedPromptRules) {
  testing::TempDir ws;
  const std::string png = tiny_png_url();
  QueuedPrompt q;
  q.display = "shown";
  q.prompt = "  run tests  ";
  q.file_contexts = {FileContext{"a.cpp", "int x;", true}};
  // Only the URL of a queued image is stored. The name given here has to be the one the reader
  // makes up for the first image, or the comparison with q would fail.
  q.images = {DraftImage{"Queued image 1", png}};
  q.documents = {DocumentRecord{"d", "d", DocumentSource::Paste, 1, 1, "x"}};
  const std::string golden =
      R"({"display":"shown","prompt":"  run tests  ","fileContexts":[{"path":"a.cpp",)"
      R"("contents":"int x;","truncated":true}],"images":[")" +
      png + R"("],"documents":[{"name":"d","contextPath":"d","source":"paste","text":"x"}]})";
  EXPECT_EQ(dump_json(queued_prompt_json(q)), golden);
  EXPECT_EQ(read_queued_prompt(parse(golden), ws.path()).value(), q);
  // A plan request is written and read back; a stray value reads as none.
  q.plan_request = true;
  // Cutting the closing brace off the golden text lets the extra key be appended. The key is
  // written only when the flag is set, which is why the first golden text lacks it.
  EXPECT_EQ(dump_json(queued_prompt_json(q)),
            golden.substr(0, golden.size() - 1) + R"(,"planRequest":true})");
  EXPECT_EQ(read_queued_prompt(parse(dump_json(queued_prompt_json(q))), ws.path()).value(), q);
  EXPECT_FALSE(read_queued_prompt(parse(R"({"prompt":"x","planRequest":"yes"})"), ws.path())->plan_request);

  // A queued entry needs a prompt with something other than spaces in it; otherwise the whole
  // entry is refused.
  EXPECT_FALSE(read_queued_prompt(parse(R"({"prompt":"   "})"), ws.path()));
  EXPECT_FALSE(read_queued_prompt(parse(R"({"display":"x"})"), ws.path()));
  const auto restored = read_queued_prompt(
      parse(
          R"({"display":"","prompt":" go ","fileContexts":[{"path":"x"}],"images":[1,")" + png +
          R"("],"documents":[{"name":"d","source":"external","text":"a\r\nb"},{"name":"e","text":" \r\n "}]})"),
      ws.path());
  ASSERT_TRUE(restored);
  // An empty display falls back to the trimmed prompt, while the prompt itself keeps its spaces.
  // The file context has no contents and is dropped.
  EXPECT_EQ(restored->display, "go");
  EXPECT_EQ(restored->prompt, " go ");
  EXPECT_TRUE(restored->file_contexts.empty());
  ASSERT_EQ(restored->images.size(), 1u);
  // The number follows the stored position and not the count of images kept: the first item is no
  // string and is dropped, so the second stays number 2.
  EXPECT_EQ(restored->images[0].name, "Queued image 2");
  // The document with only blank text is dropped. In the other, CR LF becomes LF before counting,
  // so four stored characters turn into 3 on 2 lines.
  ASSERT_EQ(restored->documents.size(), 1u);
  EXPECT_EQ(restored->documents[0].text, "a\nb");
  EXPECT_EQ(restored->documents[0].char_count, 3u);
  EXPECT_EQ(restored->documents[0].line_count, 2u);
}

// An open call is closed just before the next user or assistant message, or at the end of the
// list. Results already there keep their place: with calls a and b and a result for b only, the
// made-up result for a goes after b's.
TEST(RepairToolResults, DropsOrphansAndCancelsOpenCalls) {
  const std::string cancelled(kUnfinishedToolResult);
  const struct {
    const char* name;
    std::vector<ApiMessage> in;
    std::vector<ApiMessage> out;
  } rows[] = {
      {"valid history is untouched",
       {User{"q"}, Assistant{"", {ApiToolCall{"a", "Read", "{}", {}}}}, Tool{"a", "r"}, Assistant{"ok", {}}},
       {User{"q"}, Assistant{"", {ApiToolCall{"a", "Read", "{}", {}}}}, Tool{"a", "r"}, Assistant{"ok", {}}}},
      {"result without its call is dropped",
       {User{"q"}, Tool{"x", "r"}, Assistant{"ok", {}}},
       {User{"q"}, Assistant{"ok", {}}}},
      {"call without result gets a cancelled result before the next message",
       {Assistant{"", {ApiToolCall{"a", "A", "", {}}, ApiToolCall{"b", "B", "", {}}}}, Tool{"b", "rb"},
        User{"next"}},
       {Assistant{"", {ApiToolCall{"a", "A", "", {}}, ApiToolCall{"b", "B", "", {}}}}, Tool{"b", "rb"},
        Tool{"a", cancelled}, User{"next"}}},
      {"calls open at the end are closed",
       {User{"q"}, Assistant{"", {ApiToolCall{"a", "A", "", {}}}}},
       {User{"q"}, Assistant{"", {ApiToolCall{"a", "A", "", {}}}}, Tool{"a", cancelled}}},
      {"a duplicated result is dropped",
       {Assistant{"", {ApiToolCall{"a", "A", "", {}}}}, Tool{"a", "1"}, Tool{"a", "2"}},
       {Assistant{"", {ApiToolCall{"a", "A", "", {}}}}, Tool{"a", "1"}}},
      {"provider items keep calls open",
       {Assistant{"", {ApiToolCall{"a", "A", "", {}}}}, Opaque{Json::parse(R"({"type":"reasoning"})")},
        Tool{"a", "1"}},
       {Assistant{"", {ApiToolCall{"a", "A", "", {}}}}, Opaque{Json::parse(R"({"type":"reasoning"})")},
        Tool{"a", "1"}}},
  };
  for (const auto& row : rows) {
    // The repair changes the list in place and the rows are const, so each run works on a copy.
    auto messages = row.in;
    repair_tool_results(messages);
    EXPECT_EQ(messages, row.out) << row.name;
  }
}

}  // namespace
}  // namespace mossvane
