/*
 * Pins down the phone command format from both sides. A table with one value and text per command
 * drives the round-trip test and also supplies the raw material for the random damage test.
 * Accepted variations go through expect_reads, while refused texts are parameter rows compared
 * with the whole error description, position included. The hostile cases then push depth, size,
 * value count and encoding past what the reader allows. The last test covers the keep-alive text,
 * which is matched apart from the commands.
 */
#include "remote/client_frame.hpp"

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/server_frame.hpp"

namespace mossvane {
namespace {

using namespace client_frame;

// The 37 commands in declaration order, as quoted in the unknown-variant text.
const std::vector<std::string> kDeclaredNames = {"Prompt",
                                                 "Answer",
                                                 "Steer",
                                                 "Cancel",
                                                 "SetMode",
                                                 "SetModel",
                                                 "SetProject",
                                                 "SetReasoningEffort",
                                                 "Reauthenticate",
                                                 "FocusMission",
                                                 "ResumeMission",
                                                 "CampaignMerge",
                                                 "StartCampaign",
                                                 "FocusCampaign",
                                                 "CampaignLaunchTest",
                                                 "CampaignDraftPr",
                                                 "AbortCampaign",
                                                 "Resync",
                                                 "SwitchSession",
                                                 "QueuePrompt",
                                                 "Dequeue",
                                                 "SetQueuePaused",
                                                 "DraftAdd",
                                                 "DraftEdit",
                                                 "DraftRemove",
                                                 "DraftMove",
                                                 "DraftRun",
                                                 "SyncSourceControl",
                                                 "StageAllSourceControl",
                                                 "CommitSourceControl",
                                                 "GetFileDiff",
                                                 "KillBgJob",
                                                 "GetProgress",
                                                 "GetDraft",
                                                 "GetMcpHub",
                                                 "SetMcpSecret",
                                                 "AddMcpServer"};

// The text must be exactly what the writer emits, since it is compared as a string and not as
// parsed JSON: key order, spacing and empty lists all count.
struct GoldenCommand {
  ClientFrame value;
  std::string text;
};

// One row per command: the value and the text a phone sends for it.
std::vector<GoldenCommand> golden_commands() {
  // Some rows carry edge values. SwitchSession uses 18446744073709551615, the largest 64-bit
  // unsigned number, which a detour through a double would round up. AddMcpServer lists TOKEN
  // before A, but its text has A first because env is a std::map sorted by key; its absent url is
  // written as null.
  return {
      {Prompt{"fix it", {"data:image/jpeg;base64,/9j/"}},
       R"({"type":"Prompt","data":{"text":"fix it","images":["data:image/jpeg;base64,/9j/"]}})"},
      {Answer{"q-1", "yes"}, R"({"type":"Answer","data":{"id":"q-1","text":"yes"}})"},
      {Steer{"focus on the tests"}, R"({"type":"Steer","data":{"text":"focus on the tests"}})"},
      {Cancel{}, R"({"type":"Cancel"})"},
      {SetMode{"Accept edits"}, R"({"type":"SetMode","data":{"mode":"Accept edits"}})"},
      {SetModel{"codex", "gpt-5"}, R"({"type":"SetModel","data":{"key":"codex","model":"gpt-5"}})"},
      {SetProject{"/w/beta"}, R"({"type":"SetProject","data":{"root":"/w/beta"}})"},
      {SetReasoningEffort{"high"}, R"({"type":"SetReasoningEffort","data":{"effort":"high"}})"},
      {Reauthenticate{"grok"}, R"({"type":"Reauthenticate","data":{"provider":"grok"}})"},
      {FocusMission{"m-1"}, R"({"type":"FocusMission","data":{"id":"m-1"}})"},
      {ResumeMission{"m-2"}, R"({"type":"ResumeMission","data":{"id":"m-2"}})"},
      {CampaignMerge{"c-1"}, R"({"type":"CampaignMerge","data":{"id":"c-1"}})"},
      {StartCampaign{"c-2"}, R"({"type":"StartCampaign","data":{"id":"c-2"}})"},
      {FocusCampaign{"c-3"}, R"({"type":"FocusCampaign","data":{"id":"c-3"}})"},
      {CampaignLaunchTest{"c-4"}, R"({"type":"CampaignLaunchTest","data":{"id":"c-4"}})"},
      {CampaignDraftPr{"c-5"}, R"({"type":"CampaignDraftPr","data":{"id":"c-5"}})"},
      {AbortCampaign{"c-6"}, R"({"type":"AbortCampaign","data":{"id":"c-6"}})"},
      {Resync{}, R"({"type":"Resync"})"},
      {SwitchSession{18446744073709551615ull},
       R"({"type":"SwitchSession","data":{"seq":18446744073709551615}})"},
      {QueuePrompt{"later", {}}, R"({"type":"QueuePrompt","data":{"text":"later","images":[]}})"},
      {Dequeue{3}, R"({"type":"Dequeue","data":{"id":3}})"},
      {SetQueuePaused{true}, R"({"type":"SetQueuePaused","data":{"paused":true}})"},
      {DraftAdd{"draft", {"a", "b"}}, R"({"type":"DraftAdd","data":{"text":"draft","images":["a","b"]}})"},
      {DraftEdit{2, "edited", {}}, R"({"type":"DraftEdit","data":{"id":2,"text":"edited","images":[]}})"},
      {DraftRemove{2}, R"({"type":"DraftRemove","data":{"id":2}})"},
      {DraftMove{2, false}, R"({"type":"DraftMove","data":{"id":2,"up":false}})"},
      {DraftRun{0}, R"({"type":"DraftRun","data":{"id":0}})"},
      {SyncSourceControl{}, R"({"type":"SyncSourceControl"})"},
      {StageAllSourceControl{}, R"({"type":"StageAllSourceControl"})"},
      {CommitSourceControl{"Fix the build"},
       R"({"type":"CommitSourceControl","data":{"message":"Fix the build"}})"},
      {GetFileDiff{"src/a.rs"}, R"({"type":"GetFileDiff","data":{"path":"src/a.rs"}})"},
      {KillBgJob{9}, R"({"type":"KillBgJob","data":{"id":9}})"},
      {GetProgress{}, R"({"type":"GetProgress"})"},
      {GetDraft{4}, R"({"type":"GetDraft","data":{"id":4}})"},
      {GetMcpHub{}, R"({"type":"GetMcpHub"})"},
      {SetMcpSecret{"GH_TOKEN", "s3cr3t"},
       R"({"type":"SetMcpSecret","data":{"name":"GH_TOKEN","value":"s3cr3t"}})"},
      {AddMcpServer{"gh", "npx", {"-y", "gh-mcp"}, std::nullopt, {{"TOKEN", "${secret:gh}"}, {"A", "1"}}},
       R"({"type":"AddMcpServer","data":{"name":"gh","command":"npx","args":["-y","gh-mcp"],"url":null,)"
       R"("env":{"A":"1","TOKEN":"${secret:gh}"}}})"},
  };
}

// Compares with a list typed out by hand, so reordering the variant or renaming a command fails
// here even though the tables in the code would follow the change.
TEST(ClientFrameNames, DeclarationOrder) {
  auto names = client_frame_variant_names();
  // Must stop the test on a mismatch, because the loop uses the same index on both lists.
  ASSERT_EQ(names.size(), kDeclaredNames.size());
  for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(names[k], kDeclaredNames[k]);
}

// Checks each direction against the table separately. A parse followed by a write alone would miss
// an error that the reader and the writer share, such as a misspelt key.
TEST(ClientFrameGolden, EveryCommandRoundTrips) {
  auto rows = golden_commands();
  std::set<std::string> covered;
  for (const auto& row : rows) {
    auto parsed = parse_client_frame(row.text);
    ASSERT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, row.value) << row.text;
    EXPECT_EQ(write_client_frame(row.value), row.text);
    // A set, so two rows for the same command count once and the total below also fails when a row
    // repeats one command in place of another.
    covered.insert(std::string(row.value.variant_name()));
  }
  EXPECT_EQ(covered.size(), 37u);
}

// Returns the parsed frame, or records a failure and returns an empty Prompt so that the caller
// can go on. The failure is already noted by then, so a caller that happens to expect an empty
// Prompt still fails.
ClientFrame read_ok(std::string_view text) {
  auto frame = parse_client_frame(text);
  EXPECT_TRUE(frame.has_value()) << text << ": " << (frame.has_value() ? "" : frame.error().text());
  return frame.has_value() ? std::move(frame).value() : ClientFrame{};
}

void expect_reads(std::string_view text, const ClientFrame& expected) {
  EXPECT_EQ(read_ok(text), expected) << text;
}

// The envelope is looser than what the writer emits. Keys may come in either order, unknown keys
// are skipped whatever they hold, and whitespace around tokens is ignored.
TEST(ClientFrameEnvelope, AcceptedForms) {
  expect_reads(R"({"type":"Cancel"})", ClientFrame{Cancel{}});
  expect_reads(R"({"type":"Cancel","data":null})", ClientFrame{Cancel{}});
  // The name may also be the single key of an object whose value is null; any other value there is
  // refused, as the {"Cancel":1} row below shows.
  expect_reads(R"({"type":{"Cancel":null}})", ClientFrame{Cancel{}});
  // Here data arrives before the type that says how to read it, so the reader cannot rely on
  // knowing the command when it meets the payload.
  expect_reads(R"({"data":{"id":"q","text":"t"},"type":"Answer"})", ClientFrame{Answer{"q", "t"}});
  expect_reads(R"({"type":"Resync","id":1})", ClientFrame{Resync{}});
  expect_reads(R"({"x":[1,{"y":2}],"type":"Steer","z":null,"data":{"text":"s"},"w":0})",
               ClientFrame{Steer{"s"}});
  // The array form is positional: name first, payload second. Both places must be filled, so even
  // a unit command needs its null.
  expect_reads(R"(["Resync",null])", ClientFrame{Resync{}});
  expect_reads(R"(["Prompt",{"text":"a"}])", ClientFrame{Prompt{"a", {}}});
  expect_reads(" \n\t{ \"type\" : \"GetMcpHub\" }\r\n ", ClientFrame{GetMcpHub{}});
}

TEST(ClientFrameFields, DefaultsNullsAndUnknownKeys) {
  expect_reads(R"({"type":"Prompt","data":{"text":"only"}})", ClientFrame{Prompt{"only", {}}});
  // Covers both ways to leave a member empty: command is null, while args, url and env are
  // missing. All four end up as their empty values.
  expect_reads(R"({"type":"AddMcpServer","data":{"name":"x","command":null}})",
               ClientFrame{AddMcpServer{"x", std::nullopt, {}, std::nullopt, {}}});
  // Unknown keys inside data are skipped as well, before and after the known one, even when they
  // hold nested values.
  expect_reads(R"({"type":"SwitchSession","data":{"other":{"a":[1,2]},"seq":5,"more":[{}]}})",
               ClientFrame{SwitchSession{5}});
  // Strings are kept as sent. The spaces around the id survive, so any trimming is up to the code
  // that uses it.
  expect_reads(R"({"type":"FocusMission","data":{"id":"  m-1  "}})", ClientFrame{FocusMission{"  m-1  "}});
}

struct Rejection {
  std::string text;
  // Compared for equality, not searched for a fragment, so a changed word or a shifted column
  // fails the row.
  std::string error;  // the whole description
};

class ClientFrameRejects : public ::testing::TestWithParam<Rejection> {};

// The body shared by both suites below, which differ only in their rows. The assertion has to stop
// the test first, since a frame that was accepted has no error to read.
TEST_P(ClientFrameRejects, WithDescription) {
  auto frame = parse_client_frame(GetParam().text);
  ASSERT_FALSE(frame.has_value()) << GetParam().text;
  EXPECT_EQ(frame.error().text(), GetParam().error);
}

// Builds the list quoted in unknown-variant errors, each name in backquotes with a comma and a
// space between: `Prompt`, `Answer` and so on. It uses the typed-out names, so the expected text
// does not depend on the table under test.
std::string all_names() {
  std::string out;
  for (const auto& name : kDeclaredNames) out += (out.empty() ? "`" : ", `") + name + "`";
  return out;
}

// Columns count from 1, and the place depends on the kind of error. A missing field points at the
// closing brace: {"type":"Answer"} has 17 characters and reports column 17. A duplicate points at
// the opening quote of the second key, column 18 in the first such row. A wrong type or unknown
// name points at the start of the value, and trailing characters at the first one that is not a
// space.
INSTANTIATE_TEST_SUITE_P(
    Envelope, ClientFrameRejects,
    ::testing::Values(
        Rejection{"", "EOF while parsing a value at line 1 column 1"},
        Rejection{"{}", "missing field `type` at line 1 column 2"},
        Rejection{R"({"id":1})", "missing field `type` at line 1 column 8"},
        Rejection{R"({"data":{}})", "missing field `type` at line 1 column 11"},
        Rejection{R"({"type":"Answer"})", "missing field `data` at line 1 column 17"},
        Rejection{R"({"type":"Resync","type":"Resync"})", "duplicate field `type` at line 1 column 18"},
        Rejection{R"({"type":"Resync","data":null,"type":"Resync"})",
                  "duplicate field `type` at line 1 column 30"},
        Rejection{R"({"type":"Resync","data":null,"data":null})",
                  "duplicate field `data` at line 1 column 30"},
        Rejection{R"({"data":null,"data":null,"type":"Resync"})",
                  "duplicate field `data` at line 1 column 14"},
        Rejection{R"({"type":"cancel"})",
                  "unknown variant `cancel`, expected one of " + all_names() + " at line 1 column 9"},
        Rejection{R"({ "type" : "Ping" })",
                  "unknown variant `Ping`, expected one of " + all_names() + " at line 1 column 12"},
        Rejection{R"("Cancel")",
                  "invalid type: string \"Cancel\", expected adjacently tagged enum ClientFrame at line 1 "
                  "column 1"},
        Rejection{
            "42",
            "invalid type: integer `42`, expected adjacently tagged enum ClientFrame at line 1 column 1"},
        Rejection{"null",
                  "invalid type: null, expected adjacently tagged enum ClientFrame at line 1 column 1"},
        Rejection{"[]", "invalid length 0, expected adjacently tagged enum ClientFrame at line 1 column 2"},
        Rejection{R"(["Resync"])",
                  "invalid length 1, expected adjacently tagged enum ClientFrame at line 1 column 10"},
        Rejection{R"(["Resync",null,1])", "trailing characters at line 1 column 16"},
        Rejection{R"([{"Resync":null},null])",
                  "invalid type: map, expected variant identifier at line 1 column 2"},
        Rejection{R"({"type":5})",
                  "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        Rejection{R"({"type":{"Cancel":1}})", "invalid type: integer `1`, expected unit at line 1 column 19"},
        Rejection{R"({"type":{}})", "invalid type: map, expected variant identifier at line 1 column 9"},
        Rejection{R"({"type":"Cancel","data":{}})",
                  "invalid type: map, expected unit variant ClientFrame::Cancel at line 1 column 25"},
        Rejection{R"(["GetProgress",false])",
                  "invalid type: boolean `false`, expected unit variant ClientFrame::GetProgress at line 1 "
                  "column 16"},
        Rejection{R"({"type":"Prompt","data":["fix it",[]]})",
                  "invalid type: sequence, expected struct variant ClientFrame::Prompt at line 1 column 25"},
        Rejection{
            R"({"type":"Steer","data":"go"})",
            "invalid type: string \"go\", expected struct variant ClientFrame::Steer at line 1 column 24"},
        Rejection{R"({"type":"Answer","data":null})",
                  "invalid type: null, expected struct variant ClientFrame::Answer at line 1 column 25"},
        Rejection{R"({"type":"Resync"} x)", "trailing characters at line 1 column 19"},
        Rejection{R"({"type":"Resync"}{})", "trailing characters at line 1 column 18"}));

// Nothing is converted between JSON types: "1" is no number, 1 is no boolean, and 1e2 counts as
// floating point although it is whole. The limits of u64 fail in two ways: -1 is an integer with
// an invalid value, while 18446744073709551616, one past the maximum, has already become a
// floating point number and so has an invalid type. A missing member is reported at the brace that
// closes data, not at the end of the frame.
INSTANTIATE_TEST_SUITE_P(
    Fields, ClientFrameRejects,
    ::testing::Values(
        Rejection{R"({"type":"Prompt","data":{"images":[]}})", "missing field `text` at line 1 column 37"},
        Rejection{R"({"type":"Prompt","data":{"text":"a","images":null}})",
                  "invalid type: null, expected a sequence at line 1 column 46"},
        Rejection{R"({"type":"Prompt","data":{"text":"a","images":["x",1]}})",
                  "invalid type: integer `1`, expected a string at line 1 column 51"},
        Rejection{R"({"type":"Steer","data":{"text":"a","text":"b"}})",
                  "duplicate field `text` at line 1 column 36"},
        Rejection{R"({"type":"Steer","data":{"text":5}})",
                  "invalid type: integer `5`, expected a string at line 1 column 32"},
        Rejection{R"({"type":"SwitchSession","data":{"seq":"1"}})",
                  "invalid type: string \"1\", expected u64 at line 1 column 39"},
        Rejection{R"({"type":"SwitchSession","data":{"seq":1.5}})",
                  "invalid type: floating point `1.5`, expected u64 at line 1 column 39"},
        Rejection{R"({"type":"SwitchSession","data":{"seq":1e2}})",
                  "invalid type: floating point `100.0`, expected u64 at line 1 column 39"},
        Rejection{R"({"type":"Dequeue","data":{"id":-1}})",
                  "invalid value: integer `-1`, expected u64 at line 1 column 32"},
        Rejection{R"({"type":"Dequeue","data":{"id":18446744073709551616}})",
                  "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 32"},
        Rejection{R"({"type":"SetQueuePaused","data":{"paused":1}})",
                  "invalid type: integer `1`, expected a boolean at line 1 column 43"},
        Rejection{R"({"type":"DraftMove","data":{"id":1,"up":"true"}})",
                  "invalid type: string \"true\", expected a boolean at line 1 column 41"},
        Rejection{R"({"type":"AddMcpServer","data":{"name":"x","env":{"A":1}}})",
                  "invalid type: integer `1`, expected a string at line 1 column 54"},
        Rejection{R"({"type":"AddMcpServer","data":{"name":"x","args":"a b"}})",
                  "invalid type: string \"a b\", expected a sequence at line 1 column 50"},
        Rejection{R"({"type":"AddMcpServer","data":{"name":"x","command":5}})",
                  "invalid type: integer `5`, expected a string at line 1 column 53"},
        Rejection{R"({"data":{"text":1},"type":"Steer"})",
                  "invalid type: integer `1`, expected a string at line 1 column 17"},
        Rejection{R"({"type":"Answer","data":{"id":"q"}})", "missing field `text` at line 1 column 34"}));

// The depth limit is 32 and these texts open 10,000 levels, enough to threaten the stack of a
// reader that recursed without a bound.
TEST(ClientFrameHostile, DeepNestingAnywhereIsRejected) {
  std::string deep;
  for (int k = 0; k < 10'000; ++k) deep += "[";
  // Three places for the brackets: the whole text, an unknown key inside data, and an unknown key
  // of the envelope. The last two would be skipped, so they show that depth is counted in ignored
  // values too. No bracket is ever closed, so the limit has to act before the end of the text is
  // reached.
  for (const std::string& text : {deep, R"({"type":"Prompt","data":{"text":"a","skipped":)" + deep,
                                  R"({"x":)" + deep + R"(,"type":"Resync"})"}) {
    auto frame = parse_client_frame(text);
    ASSERT_FALSE(frame.has_value());
    EXPECT_NE(frame.error().text().find("recursion limit exceeded"), std::string::npos)
        << frame.error().text();
  }
  std::string nested_objects;
  for (int k = 0; k < 10'000; ++k) nested_objects += R"({"a":)";
  // Objects get the same treatment as arrays, but here only the refusal is checked, not its
  // wording.
  EXPECT_FALSE(parse_client_frame(nested_objects).has_value());
}

TEST(ClientFrameHostile, HugeTextsAreBounded) {
  // A prompt carrying a few megabytes of image data is a real command.
  std::string image = "data:image/jpeg;base64," + std::string(std::size_t{6} << 20, 'A');
  // The image is a little over 6 MiB, well below the 32 MiB allowed for the text and for a single
  // string.
  auto big = parse_client_frame(R"({"type":"Prompt","data":{"text":"see","images":[")" + image + R"("]}})");
  ASSERT_TRUE(big.has_value()) << big.error().text();
  // Equal lengths show that the long string came through uncut.
  EXPECT_EQ(big->get_if<Prompt>()->images.front().size(), image.size());

  // 40 MiB in one string breaks both the limit on the text and the limit on a string; the check
  // accepts either, as it looks only for the shared wording.
  std::string huge =
      R"({"type":"Steer","data":{"text":")" + std::string(std::size_t{40} << 20, 'x') + R"("}})";
  auto rejected = parse_client_frame(huge);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_NE(rejected.error().text().find("exceeds the limit"), std::string::npos);

  // Isolates the limit on the number of values. The 200,000 zeros take about 400 KB and sit in one
  // flat array, so size and depth are fine and only the maximum of 100,000 values is exceeded.
  // They hang on an unknown key, so skipped values count as well.
  std::string many = R"({"type":"Resync","x":[)";
  for (int k = 0; k < 200'000; ++k) many += k ? ",0" : "0";
  many += "]}";
  auto too_many = parse_client_frame(many);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_NE(too_many.error().text().find("too many values"), std::string::npos);
}

TEST(ClientFrameHostile, InvalidUtf8IsRejected) {
  // The byte 0xFF cannot occur in UTF-8. It is the 33rd byte of the text, right after the quote
  // that opens the string, and the error names that column.
  auto frame = parse_client_frame("{\"type\":\"Steer\",\"data\":{\"text\":\"\xFF\"}}");
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error().text(), "invalid unicode code point at line 1 column 33");
}

// Random damage to real frames must only ever give a value or a description.
TEST(ClientFrameHostile, MutatedFramesNeverCrash) {
  auto rows = golden_commands();
  // A fixed seed gives the same sequence of damaged texts on every run, so a failure can be
  // repeated.
  std::mt19937 rng(12345);
  // Chosen to hit the parser's decisions: brackets, quotes, separators and escapes, the characters
  // of numbers and of true, false and null, then a control byte, a UTF-8 lead byte without its
  // continuation, and a byte that is invalid in UTF-8.
  const std::string alphabet = "{}[]\":,\\ 0123456789-.eEtruefalsn\x01\xC3\xFF";
  int accepted = 0;
  for (int round = 0; round < 20'000; ++round) {
    std::string text = rows[rng() % rows.size()].text;
    int edits = 1 + static_cast<int>(rng() % 4);
    // Makes one to four edits, but stops once the text is empty, since the modulo below would then
    // divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          // Removes one to three bytes; near the end, erase takes only what is left.
          text.erase(at, 1 + rng() % 3);
          break;
        default:
          // Inserts before an existing byte, so this edit never adds to the very end of the text.
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
      }
    }
    auto frame = parse_client_frame(text);
    if (frame.has_value()) {
      ++accepted;
      // Whatever was accepted writes back to a text that reads the same.
      auto again = parse_client_frame(write_client_frame(*frame));
      // The second text may differ from the damaged one, because unknown keys are dropped and
      // defaults written out, so the values are compared and not the texts.
      ASSERT_TRUE(again.has_value()) << text;
      EXPECT_EQ(*again, *frame);
    } else {
      // Even for damaged input, each refusal must say where it happened.
      EXPECT_NE(frame.error().text().find(" at line "), std::string::npos) << frame.error().text();
    }
  }
  // Guards the test itself: if no damaged text were accepted, the round-trip checks above would
  // never have run.
  EXPECT_GT(accepted, 0);
}

// The match is on characters, not on JSON meaning: whitespace around the text is allowed, but
// spaces inside it or an extra null data make it something else. Ping is not a command either, and
// parse_client_frame refuses it as an unknown variant, so the keep-alive has to be recognised
// before a text is parsed.
TEST(PhoneSocketTexts, KeepAliveIsExactText) {
  EXPECT_TRUE(is_ping_frame(R"({"type":"Ping"})"));
  EXPECT_TRUE(is_ping_frame(" \n{\"type\":\"Ping\"}\t "));
  EXPECT_FALSE(is_ping_frame(R"({ "type" : "Ping" })"));
  EXPECT_FALSE(is_ping_frame(R"({"type":"Ping","data":null})"));
  EXPECT_FALSE(is_ping_frame(R"({"type":"Pong"})"));
  EXPECT_EQ(kPongFrame, R"({"type":"Pong"})");
}

}  // namespace
}  // namespace mossvane
