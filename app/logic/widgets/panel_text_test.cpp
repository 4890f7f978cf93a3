/*
 * Pins the exact texts, colours, tallies and digests that the panel helpers produce, by comparing
 * literal inputs with literal outputs. The pure helpers are called directly, with small message,
 * session and tool-item fixtures built in place; the folder probes run against files written into
 * a temporary directory. Some tests chain helpers: the edit test folds several tool items into one
 * tally, and the notice test feeds the same text to the parser and the summary. A last test covers
 * the stored-record readers and the draft document writer that the panel relies on. The tests
 * share no mutable state, so their order does not matter.
 */
#include "widgets/panel_text.hpp"

#include <gtest/gtest.h>

#include "sessions/session_records.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace am = api_message;
// The UTF-8 bytes of U+2026: three bytes but one character, which is how the limits below count
// it.
const std::string kEll = "\xE2\x80\xA6";

TEST(PanelText, Ellipsize) {
  // Four characters are allowed, so three are kept and the ellipsis takes the fourth place. Text
  // that already fits, such as "abcd", is returned as it is.
  EXPECT_EQ(ellipsize_end("abcdef", 4), "abc" + kEll);
  EXPECT_EQ(ellipsize_end("ab  cdef", 4), "ab" + kEll);  // trailing spaces go before the ellipsis
  EXPECT_EQ(ellipsize_end("abcd", 4), "abcd");
  // A limit of 0 must not wrap around when one is subtracted from the unsigned n; the ellipsis
  // alone comes back.
  EXPECT_EQ(ellipsize_end("x", 0), kEll);
  EXPECT_EQ(ellipsize_end("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9" + kEll);  // characters, not bytes

  const std::string twenty = "abcdefghijklmnopqrst";
  // With n = 11, k is 10: the head gets 2 * 10 / 5 = 4 characters and the tail the other 6. With n
  // = 1, k is 0 and both sides are empty.
  EXPECT_EQ(ellipsize_middle(twenty, 11), "abcd" + kEll + "opqrst");
  EXPECT_EQ(ellipsize_middle(twenty, 1), kEll);
  EXPECT_EQ(ellipsize_middle(twenty, 20), twenty);
}

TEST(PanelText, CapacityGaugeColourAndFill) {
  struct Row {
    std::uint64_t used, limit;
    Rgba colour;
    float fraction;
  };
  // The last row shows that colour and fill are decided separately: one below the limit is still
  // green by integer comparison, while the quotient is so near 1 that it equals 1.0f as a float.
  const Row rows[] = {
      {0, 1, kGaugeFreeGreen, 0.0f},   // a free writer
      {1, 1, kGaugeFullOrange, 1.0f},  // the writer taken
      {5, 4, kGaugeFullOrange, 1.0f},  // over the limit: full, never past it
      {1, 4, kGaugeFreeGreen, 0.25f},
      {0, 0, kGaugeFreeGreen, 0.0f},  // no limit: nothing to exhaust
      {3, 0, kGaugeFreeGreen, 0.0f},
      {UINT64_MAX - 1, UINT64_MAX, kGaugeFreeGreen, 1.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.used << "/" << r.limit);
    EXPECT_EQ(capacity_gauge_colour(r.used, r.limit), r.colour);
    EXPECT_FLOAT_EQ(capacity_gauge_fraction(r.used, r.limit), r.fraction);
  }
}

TEST(PanelText, WrapPoints) {
  const std::string zwsp = "\xE2\x80\x8B";
  // A run of exactly n characters gets no break point, because one is inserted only when another
  // character follows; the eleventh character is what triggers it in the next case.
  EXPECT_EQ(insert_wrap_points("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(insert_wrap_points("abcdefghijk", 10), "abcdefghij" + zwsp + "k");
  EXPECT_EQ(insert_wrap_points("abcde fghijk", 5), "abcde fghij" + zwsp + "k");  // a space restarts the count
}

TEST(PanelText, DurationsCountsAndCosts) {
  struct Row {
    std::uint64_t ms;
    const char* text;
  };
  // The unit is picked from the unrounded value, so 59999 stays in seconds and shows "60s", while
  // 60000 starts the minute form. In that form rounding comes before the split into minutes and
  // seconds: 119500 becomes 120 s, hence "2m00s" and not "1m60s". 950 gives "0.9s" because the
  // double nearest 0.95 lies just below the tie.
  for (const Row& r : std::vector<Row>{{0, "0ms"},
                                       {949, "949ms"},
                                       {950, "0.9s"},
                                       {1500, "1.5s"},
                                       {9949, "9.9s"},
                                       {9950, "10s"},
                                       {12000, "12s"},
                                       {59999, "60s"},
                                       {60000, "1m00s"},
                                       {119500, "2m00s"},
                                       {125000, "2m05s"}}) {
    EXPECT_EQ(format_elapsed_ms(r.ms), r.text) << r.ms;
  }
  struct Count {
    std::uint64_t n;
    const char* text;
  };
  // Here too the unit is chosen before rounding, so 999999 shows "1000k" and not "1M". A zero
  // decimal is dropped (1000 is "1k"), and 1050 rounds up because the double nearest 1.05 lies
  // just above the tie.
  for (const Count& c : std::vector<Count>{{999, "999"},
                                           {1000, "1k"},
                                           {1050, "1.1k"},
                                           {1500, "1.5k"},
                                           {12000, "12k"},
                                           {999999, "1000k"},
                                           {1500000, "1.5M"},
                                           {2000000, "2M"}}) {
    EXPECT_EQ(format_compact_count(c.n), c.text) << c.n;
  }
  // Smaller amounts get more decimals, two, three and then four, so that a cost of a fraction of a
  // cent does not show as zero.
  EXPECT_EQ(format_cost_usd(1.5), "$1.50");
  EXPECT_EQ(format_cost_usd(0.25), "$0.250");
  EXPECT_EQ(format_cost_usd(0.004), "$0.0040");
}

TEST(PanelText, ItemKeysAreStableAndLookAtTheHeadAndTheLength) {
  // Fills the 256 characters of text that enter the hash, so whatever is appended can change the
  // key through the length alone.
  const std::string head(256, 'x');
  const std::string a = item_key_hash("Read", "{}", head + "aaaa");
  EXPECT_EQ(a, item_key_hash("Read", "{}", head + "aaaa"));
  EXPECT_EQ(a.rfind("synth_", 0), 0u);
  EXPECT_EQ(a.size(), 6u + 16u);
  // Two texts that agree in their head and length share a key by design; callers cannot rely on
  // the key to tell such items apart.
  EXPECT_EQ(a, item_key_hash("Read", "{}", head + "bbbb"));   // same length, differs after 256
  EXPECT_NE(a, item_key_hash("Read", "{}", head + "aaaaa"));  // other length
  EXPECT_NE(a, item_key_hash("Grep", "{}", head + "aaaa"));
}

TEST(PanelText, NameColoursAndInitials) {
  EXPECT_EQ(name_hash_color("Scout"), name_hash_color("Scout"));
  EXPECT_NE(name_hash_color("Scout"), name_hash_color("Scribe"));
  // Hue 77/360 at saturation 0.58, value 0.85, through the sRGB curve.
  const Rgba empty = name_hash_color("");
  // The empty name hashes to the 64-bit FNV-1a starting value, which leaves 77 modulo 360. That
  // hue lies between yellow and green, so green must be the strongest channel, then red, then
  // blue.
  EXPECT_EQ(empty.a, 255);
  EXPECT_GT(empty.g, empty.r);
  EXPECT_GT(empty.r, empty.b);

  EXPECT_EQ(name_initials("alpha-beta"), "AB");
  EXPECT_EQ(name_initials("x"), "X");
  EXPECT_EQ(name_initials("---"), "?");
  // The literal is split because "c" is a hex digit and would otherwise be read as part of the
  // \xA9 escape. A name of one piece gives its first two characters; the accented letter keeps its
  // case while "c" is raised.
  EXPECT_EQ(name_initials("\xC3\xA9"
                          "cole"),
            "\xC3\xA9"
            "C");
  // Alpha is scaled along with the colour channels, and the result is rounded: 255 * 0.5 = 127.5
  // gives 128.
  EXPECT_EQ(scale_color({200, 100, 10, 255}, 0.5f), (Rgba{100, 50, 5, 128}));
}

TEST(PanelText, AgentNames) {
  Agent a;
  a.id = "agt_lead";
  a.display_name = "Ada";
  a.agent_class = AgentClass::Auditor;
  // Display names and class slugs are compared without regard to case, and white space around the
  // given name is ignored.
  EXPECT_TRUE(agent_matches_name(a, " ada "));
  EXPECT_TRUE(agent_matches_name(a, "AUDITOR"));
  // "reviewer" stands in none of the fixture's fields and "lead" only inside its id, so these two
  // lines pin role words, not plain comparisons of a field.
  EXPECT_TRUE(agent_matches_name(a, "reviewer"));
  EXPECT_TRUE(agent_matches_name(a, "lead"));
  EXPECT_TRUE(agent_matches_name(a, "agt_lead"));
  // A name that is blank after trimming must match no agent, even though it was given.
  EXPECT_FALSE(agent_matches_name(a, "  "));
  EXPECT_FALSE(agent_matches_name(a, "scout"));
}

// Builds a tool item whose answer and raw arguments are the parts under test. The initializer is
// positional, so a change to the field order of TurnTool must be followed here. No edit is kept on
// the item, so the tally has to work it out from these texts.
TranscriptItem tool_item(std::string name, std::string args, std::string result) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  item.tool = TurnTool{"id", std::move(name), "", std::move(result), true, 1, std::move(args)};
  return item;
}

TEST(PanelText, EditTalliesReadTheRawArguments) {
  std::vector<EditTallyEntry> tally;
  // Counts two added and one removed: a bare "+" lacks the space after the sign and is not a
  // changed line.
  tally_item_edits(tally, tool_item("Edit", R"({"file_path":"src/a.cpp"})", "+ one\n+ two\n- old\n+\nctx"));
  tally_item_edits(tally,
                   tool_item("Write", R"({"path":"b.txt","content":"x\n"})", "Wrote 2 bytes to b.txt."));
  // Names the same file as the first call, so its one removed line joins that entry, giving 2 and
  // 2, and no third entry appears. The Read call and the unparsable arguments after it add
  // nothing.
  tally_item_edits(tally, tool_item("MultiEdit", R"({"file_path":"src/a.cpp"})", "- gone"));
  tally_item_edits(tally, tool_item("Read", R"({"file_path":"src/a.cpp"})", "+ not an edit"));
  tally_item_edits(tally, tool_item("Edit", "not json", "+ lost"));
  ASSERT_EQ(tally.size(), 2u);
  EXPECT_EQ(tally[0], (EditTallyEntry{"src/a.cpp", 2, 2}));
  EXPECT_EQ(tally[1], (EditTallyEntry{"b.txt", 1, 0}));
  EXPECT_EQ(tool_item_title(tool_item("Edit", R"({"a":1})", "")), R"(Edit {"a":1})");
}

TEST(PanelText, EditTalliesReadLongAndHostileArgumentsWithinBounds) {
  // Inside the raw string, \n is a JSON escape, so the content decodes to three lines, the last
  // without a line end. The 20000 further keys check that a long but flat object is still read in
  // full.
  std::string many_keys = R"({"path":"many.txt","content":"a\nb\nc")";
  for (int i = 0; i < 20000; ++i) many_keys += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  many_keys += "}";
  const std::string deep =
      R"({"path":"deep.txt","content":"a\n","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // The JSON is not closed, so the content cannot be counted; the file still gets an entry, with
  // zero counts.
  const std::string cut = R"({"file_path":"cut.txt","content":"a\nb\n)";  // a capped copy ends mid-way
  struct Case {
    std::string args;
    EditTallyEntry entry;
  } cases[] = {
      {many_keys, {"many.txt", 3, 0}},
      {deep, {"deep.txt", 0, 0}},  // nested past the reader's limit: the path alone is read
      {cut, {"cut.txt", 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<EditTallyEntry> tally;
    tally_item_edits(tally, tool_item("Write", c.args, "Wrote it."));
    ASSERT_EQ(tally.size(), 1u) << c.entry.path;
    EXPECT_EQ(tally[0], c.entry);
  }
}

TEST(PanelText, DiffLineCountsTakeTheHeaderBeforeTheListedLines) {
  struct Case {
    std::string result;
    DiffLineCounts counts;
  };
  // The first row's path has parentheses of its own, which must not be taken for the counts. Its
  // header wins over the listed lines, which would give 1 and 1. In the "(+ -1)" row the added
  // count has no digits, so the header is rejected whole and the lines are counted instead.
  const std::vector<Case> cases = {
      {"Edited a (x).txt (+120 -7, 10 -> 20 bytes)\n- a\n+ b", {120, 7}},
      {"MultiEdit: applied 2 edit(s) to m.txt (+3 -2, 11 -> 21 bytes)\n- a", {3, 2}},
      {"+ one\r\n+ two\n- old\n+\n-x\nctx", {2, 1}},
      // A header of another tool is only text.
      {"Wrote (+9 -9)\n+ a", {1, 0}},
      {"Edited a.txt (+ -1)\n+ a\n- b\n- c", {1, 2}},
      {"", {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(count_diff_lines(c.result), c.counts) << c.result;
}

TEST(PanelText, PhoneMarkerHistoryTexts) {
  EXPECT_EQ(strip_phone_marker("  Phone:  fix the build"), "fix the build");
  // Without the marker even the outer spaces survive; trimming happens only when a marker was
  // removed.
  EXPECT_EQ(strip_phone_marker("  no marker  "), "  no marker  ");
  EXPECT_EQ(strip_phone_marker("Phone:"), "");
  const std::vector<ApiMessage> messages = {am::System{"sys"}, am::User{"Phone: hi"}, am::Assistant{"  ", {}},
                                            am::Tool{"c", "out"}, am::Assistant{"answer", {}}};
  // System and tool messages are left out, and so is the blank assistant text, such as one left by
  // a turn that only called tools.
  EXPECT_EQ(phone_history_texts(messages), (std::vector<std::string>{"hi", "answer"}));
}

TEST(PanelText, BackgroundJobNotices) {
  const std::string collect = " \xE2\x80\x94 collect its output with BashOutput {\"job_id\": 3}.";
  // The three candidates differ in their id: 3 is plain, "12x" is not a number and drops its whole
  // line, and "+4" is read as 4. The first also has an indent and a collect hint, neither of which
  // may end up in the command.
  const std::string text = "  [background job 3 finished, exit 0, after 2s] $ make check" + collect +
                           "\nsomething else\n[background job 12x finished, exit 0, after 1s] $ no\n"
                           "[background job +4 finished, exit ?, after 10s] $ sleep 1; echo done";
  const auto notices = parse_background_job_notices(text);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (BackgroundJobNotice{3, "0", "2", "make check"}));
  // The exit stays text because it can be "?", and a semicolon in the command does not end it.
  EXPECT_EQ(notices[1], (BackgroundJobNotice{4, "?", "10", "sleep 1; echo done"}));
  // The summary is rebuilt from the parsed fields, not copied: "+4" comes out as 4, and the
  // unrelated line between the notices is gone.
  EXPECT_EQ(background_job_summary(text),
            "[background job 3 finished, exit 0, after 2s] $ make check\n"
            "[background job 4 finished, exit ?, after 10s] $ sleep 1; echo done");
  EXPECT_EQ(background_job_summary("  Started job 7 \xE2\x80\x94 collect later  "), "Started job 7");
  EXPECT_EQ(notice_display_text("plain notice"), "plain notice");
}

TEST(PanelText, AnswerDigest) {
  // An answer that is nothing but a remark about remembering comes back whole, so the digest is
  // not left empty.
  EXPECT_EQ(answer_digest("Nothing here was worth remembering."), "Nothing here was worth remembering.");
  EXPECT_EQ(answer_digest("Fixed it.\n\nRan the tests.\n\nI stored a lesson in memory about this."),
            "Fixed it.\n\nRan the tests.");
  EXPECT_TRUE(is_memory_filing_remark("Nothing To File today"));
  EXPECT_FALSE(is_memory_filing_remark("Filed the report"));

  // 600 characters in all, over the limit of 480. The only sentence end within the limit is the
  // 300th character, so the cut falls there although no space follows the full stop. The next case
  // has no sentence end and is cut at exactly 480.
  std::string long_answer = std::string(299, 'a') + "." + std::string(300, 'b');
  EXPECT_EQ(answer_digest(long_answer), std::string(299, 'a') + "." + kEll);
  std::string plain(600, 'c');
  EXPECT_EQ(answer_digest(plain), std::string(480, 'c') + kEll);
}

TEST(PanelText, FinishedAutomationDigests) {
  std::vector<LiveSession> sessions;
  sessions.push_back(new_live_session(1));  // no automation
  sessions.push_back(new_live_session(2));
  sessions.back().automation_key = "auto-1";
  TranscriptItem answer;
  answer.role = TurnRole::Assistant;
  answer.text = "All green.";
  sessions.back().transcript.push_back(answer);
  sessions.push_back(new_live_session(3));
  sessions.back().automation_key = "auto-2";
  sessions.back().running = true;
  // Ends with an error and an empty transcript, so its digest has an error but no answer text.
  sessions.push_back(new_live_session(4));
  sessions.back().automation_key = "auto-3";
  sessions.back().last_error = "boom";
  const auto digests = finished_automation_digests(sessions);
  // The session without an automation key and the running one are passed over. The index is the
  // position in the given list, hence 1 and 3, not 0 and 1.
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests[0], (AutomationDigest{1, "auto-1", std::nullopt, std::string("All green.")}));
  EXPECT_EQ(digests[1], (AutomationDigest{3, "auto-3", std::string("boom"), std::nullopt}));
}

TEST(PanelText, ProjectProbes) {
  testing::TempDir tmp;
  tmp.write("fresh/README.md", "hi");
  tmp.write("fresh/.gitignore", "x");
  // A readme and an ignore file alone do not make a project.
  EXPECT_TRUE(folder_lacks_project(tmp / "fresh", true));
  tmp.write("deep/a/b/main.rs", "fn main() {}");
  EXPECT_TRUE(folder_lacks_project(tmp / "deep", true));  // only one level down is looked at
  tmp.write("shallow/src/main.rs", "fn main() {}");
  EXPECT_TRUE(folder_lacks_project(tmp / "shallow", false));
  EXPECT_FALSE(folder_lacks_project(tmp / "shallow", true));
  // The file is empty, so the manifest is recognised by its name and not by its content.
  tmp.write("manifest/CMakeLists.txt", "");
  EXPECT_FALSE(folder_lacks_project(tmp / "manifest", false));
  tmp.write("skipped/node_modules/x.js", "");
  EXPECT_TRUE(folder_lacks_project(tmp / "skipped", true));
  // A folder that does not exist counts as having no project; the probe does not fail.
  EXPECT_TRUE(folder_lacks_project(tmp / "missing", true));

  // Must come before the marker is written, since both checks look at the same root.
  EXPECT_FALSE(is_project_initialized(tmp.path()));
  tmp.write(".mossvane/initialized.json", "{}");
  EXPECT_TRUE(is_project_initialized(tmp.path()));
  EXPECT_TRUE(file_modified_time(initialized_marker_path(tmp.path())).has_value());
  EXPECT_FALSE(file_modified_time(tmp / "nope").has_value());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The stored-record readers the conversation load applies, as the panel
// relies on them.
TEST(ConversationRecords, ReadersSkipWhatDoesNotFit) {
  // A user record needs its content, whereas a tool record with both fields missing is kept with
  // empty strings.
  EXPECT_FALSE(read_api_message_record(Json::parse(R"({"role":"user"})")).has_value());
  const auto tool = read_api_message_record(Json::parse(R"({"role":"tool"})"));
  ASSERT_TRUE(tool.has_value());
  ASSERT_NE(tool->get_if<api_message::Tool>(), nullptr);
  EXPECT_EQ(*tool, ApiMessage(api_message::Tool{"", ""}));
  const auto assistant = read_api_message_record(Json::parse(
      R"({"role":"assistant","content":"hi","tool_calls":[{"name":"Read","arguments":"{}"},{"id":"c1","name":"Read","arguments":"{}"}]})"));
  ASSERT_TRUE(assistant.has_value());
  const auto* a = assistant->get_if<api_message::Assistant>();
  ASSERT_NE(a, nullptr);
  // The call without an id is dropped on its own; the message and its other call survive.
  ASSERT_EQ(a->tool_calls.size(), 1u);
  EXPECT_EQ(a->tool_calls[0].id, "c1");
  EXPECT_FALSE(read_api_message_record(Json::parse(R"({"role":"robot","content":"x"})")).has_value());
  EXPECT_FALSE(read_api_message_record(Json::parse(R"([1])")).has_value());

  // Documents: a paste without text is not written; a workspace document is
  // written without its text.
  EXPECT_FALSE(
      draft_document_value(DocumentRecord{"p", "paste-1", DocumentSource::Paste, 0, 0, std::nullopt}));
  const auto workspace = draft_document_value(
      DocumentRecord{"a.txt", "a.txt", DocumentSource::Workspace, 3, 1, std::string("abc")});
  ASSERT_TRUE(workspace.has_value());
  // The text is left out although the record holds "abc"; the source is still written, as a word.
  EXPECT_FALSE(workspace->contains("text"));
  EXPECT_EQ(workspace->at("source"), "workspace");
}

}  // namespace
}  // namespace mossvane
