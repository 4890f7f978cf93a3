// The row plan and recap rows built from transcripts shaped like real
// conversations: grouping of tool calls, long conversations planned from
// their newest units, hidden hook notes, harness prompts, and the rebuild
// rules that keep a streaming reply cheap.
#include "agent_panel/transcript/row_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "agent_panel/transcript/activity_text.hpp"
#include "agent_panel/transcript/transcript_test_support.hpp"
#include "base/hash.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

using testing::transcript_item;

// Builds a tool call item. The call details are created first because the lines after write
// through them. Empty `args` leave raw_arguments at its default, so the title tests can tell a
// call without raw arguments from one that has them.
TranscriptItem tool(std::string name, std::string args, std::string summary = {}) {
  TranscriptItem i;
  i.role = TurnRole::Tool;
  i.tool = TurnTool{};
  i.tool->id = "call";
  i.tool->name = std::move(name);
  i.tool->summary = std::move(summary);
  if (!args.empty()) i.tool->raw_arguments = std::move(args);
  i.tool->ms = 5;
  return i;
}

TranscriptItem grep() { return tool("Grep", R"({"pattern":"main"})"); }

std::vector<RowKind> kinds(const TranscriptPlan& plan) {
  std::vector<RowKind> out;
  for (const RowPlanEntry& e : plan.row_plan) out.push_back(e.kind);
  return out;
}

TEST(RowPlan, GroupsRunsOfOneGroupableKind) {
  TranscriptPlan plan;
  std::vector<TranscriptItem> items = {transcript_item(TurnRole::User), grep(), grep(), grep()};
  update_row_plan(plan, items, false);
  ASSERT_EQ(plan.row_plan.size(), 2u);
  // The two numbers are an item range whose end is left out: the prompt is item 0 and the greps
  // are items 1, 2 and 3, so the group runs from 1 to 4.
  EXPECT_EQ(plan.row_plan[1], (RowPlanEntry{RowKind::ToolGroup, 1, 4}));

  // The edit breaks the run of greps, and a run of one call becomes a SingleTool row, not a group
  // with one member. The same plan object is used again, so an update must replace the earlier
  // rows.
  items = {grep(), tool("Edit", R"({"file_path":"a"})"), grep()};
  update_row_plan(plan, items, false);
  EXPECT_EQ(kinds(plan),
            (std::vector<RowKind>{RowKind::SingleTool, RowKind::SingleTool, RowKind::SingleTool}));

  items = {transcript_item(TurnRole::Note), grep(), transcript_item(TurnRole::Note)};
  update_row_plan(plan, items, false);
  EXPECT_EQ(kinds(plan), (std::vector<RowKind>{RowKind::Notice, RowKind::SingleTool, RowKind::Notice}));
}

TEST(RowPlan, EachKindOfItemBecomesItsRow) {
  TranscriptPlan plan;
  TranscriptItem bare_tool = transcript_item(TurnRole::Tool);  // no call details
  TranscriptItem no_hooks = transcript_item(TurnRole::Note, "No RunFinished hooks configured.");
  // Ten items go in and six rows come out, while eight items count as visible units. Having a row
  // and counting as a unit are two separate decisions, so a change to one need not move the other.
  const std::vector<TranscriptItem> items = {
      transcript_item(TurnRole::User, "fix it"),
      transcript_item(TurnRole::User, "Before we wrap up, summarise."),  // written by the harness
      transcript_item(TurnRole::Reasoning),
      transcript_item(TurnRole::Assistant, "  \n "),
      transcript_item(TurnRole::Assistant, "done"),
      bare_tool,
      no_hooks,
      transcript_item(TurnRole::Note, "No Stop hooks configured."),
      transcript_item(TurnRole::Summary, "completed"),
      transcript_item(TurnRole::Error, "boom"),
  };
  update_row_plan(plan, items, false);
  EXPECT_EQ(kinds(plan),
            (std::vector<RowKind>{RowKind::UserPrompt, RowKind::Reasoning, RowKind::AssistantReply,
                                  RowKind::Notice, RowKind::Notice, RowKind::Error}));
  // `start` is an index into the items, not into the rows. The harness prompt at 1 and the blank
  // answer at 3 leave no row, so the third row points at item 4, the answer "done".
  EXPECT_EQ(plan.row_plan[2].start, 4u);
  // A blank answer is no visible unit either; the harness prompt is a unit
  // (it is visible, only not planned).
  EXPECT_EQ(plan.visible_units, 8u);
}

TEST(RowPlan, LongConversationsPlanTheirNewestSixtyUnits) {
  struct Case {
    std::size_t units;
    bool show_all;
    std::uint64_t hidden;
    std::size_t rows;
  };
  // At 76 units everything is planned; one more brings the plan down to the newest 60. So 77 units
  // hide 17 and 200 hide 140, while show_all keeps all 77.
  for (const Case& c :
       std::vector<Case>{{76, false, 0, 76}, {77, false, 17, 60}, {77, true, 0, 77}, {200, false, 140, 60}}) {
    SCOPED_TRACE(c.units);
    std::vector<TranscriptItem> items;
    for (std::size_t i = 0; i < c.units; ++i) {
      // Each unit is followed by a blank answer, which is no unit.
      items.push_back(
          transcript_item(i % 2 ? TurnRole::Assistant : TurnRole::User, "text " + std::to_string(i)));
      items.push_back(transcript_item(TurnRole::Assistant, " "));
    }
    TranscriptPlan plan;
    update_row_plan(plan, items, c.show_all);
    EXPECT_EQ(plan.visible_units, c.units);
    EXPECT_EQ(plan.hidden_units, c.hidden);
    EXPECT_EQ(plan.row_plan.size(), c.rows);
    if (c.hidden) {
      // Each unit takes two items, itself and the blank answer after it, so unit k sits at item
      // 2k. With 17 hidden the first row must start at item 34, which proves that the oldest units
      // are the ones dropped.
      EXPECT_EQ(plan.row_plan.front().start, 2 * c.hidden);
    }
  }
}

TEST(RowPlan, StreamingIntoTheLastAnswerKeepsThePlanButRebuildsTheRecap) {
  std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "hello"),
                                       transcript_item(TurnRole::Assistant, "Hi")};
  TranscriptPlan plan;
  update_recap_rows(plan, "c1", {}, items);
  update_row_plan(plan, items, false);
  const std::uint64_t plan_gen = plan.plan_generation;
  const std::uint64_t recap_gen = plan.recap_generation;
  // The answer already had text, so more of it changes neither the rows nor their item ranges and
  // the plan stays. The recap quotes the reply, so it has to be built again.
  items.back().text += " there";
  update_recap_rows(plan, "c1", {}, items);
  update_row_plan(plan, items, false);
  EXPECT_EQ(plan.plan_generation, plan_gen);
  EXPECT_EQ(plan.recap_generation, recap_gen + 1);
  // Nothing changed at all: neither list is rebuilt.
  update_recap_rows(plan, "c1", {}, items);
  EXPECT_EQ(plan.recap_generation, recap_gen + 1);
  // The show-all switch rebuilds the plan.
  update_row_plan(plan, items, true);
  // Two units are far below the limit, so the switch changes no row here. The plan is rebuilt all
  // the same, because the flag itself takes part in deciding a rebuild.
  EXPECT_EQ(plan.plan_generation, plan_gen + 1);
  // A blank answer that starts streaming text becomes visible: rebuilt.
  items.push_back(transcript_item(TurnRole::Assistant, ""));
  update_row_plan(plan, items, true);
  const std::uint64_t before = plan.plan_generation;
  items.back().text = "now";
  update_row_plan(plan, items, true);
  EXPECT_EQ(plan.plan_generation, before + 1);
  EXPECT_EQ(plan.row_plan.size(), 3u);
}

// A run opens its answer before its start notes (hooks, routing) arrive;
// its first words fill that answer behind them, and it is drawn then.
TEST(RowPlan, AnAnswerFilledBehindTheRunsStartNotesIsPlanned) {
  std::vector<TranscriptItem> items = {transcript_item(TurnRole::User, "explain"),
                                       transcript_item(TurnRole::Assistant, ""),
                                       transcript_item(TurnRole::Note, "No SessionStart hooks configured."),
                                       transcript_item(TurnRole::Note, "No UserPromptSubmitted hooks configured.")};
  TranscriptPlan plan;
  update_row_plan(plan, items, false);
  const auto answers = [&] {
    return std::count_if(plan.row_plan.begin(), plan.row_plan.end(),
                         [](const RowPlanEntry& e) { return e.kind == RowKind::AssistantReply; });
  };
  EXPECT_EQ(answers(), 0);
  // The text lands in item 1 while two notes follow it. A rebuild check that looked at the last
  // item alone would see no change and leave the answer without a row.
  items[1].text = "The slow answer begins here";
  update_row_plan(plan, items, false);
  EXPECT_EQ(answers(), 1);
  // More words change nothing the plan shows: not rebuilt.
  const std::uint64_t gen = plan.plan_generation;
  items[1].text += ", and goes on";
  update_row_plan(plan, items, false);
  EXPECT_EQ(plan.plan_generation, gen);
}

TEST(RecapRows, LatestPromptFirstWithFirstReplyLine) {
  TranscriptItem image_prompt = transcript_item(TurnRole::User, "  ");
  image_prompt.images.push_back("data:image/png;base64,AAAA");
  std::deque<TranscriptItem> archived = {transcript_item(TurnRole::User, "old   question\nwith lines"),
                                         transcript_item(TurnRole::Assistant, "old answer")};
  // The prompt at item 2 comes from the harness, so it opens no recap row, and the answer after it
  // is not added to the replies of "first", whose count stays at 1.
  const std::vector<TranscriptItem> live = {
      transcript_item(TurnRole::User, "first"),
      transcript_item(TurnRole::Assistant, "reply one"),
      transcript_item(TurnRole::User, "Before we wrap up, list what changed."),
      transcript_item(TurnRole::Assistant, "not counted"),
      image_prompt,
      transcript_item(TurnRole::Assistant, "  "),
      transcript_item(TurnRole::Assistant, "looks like a cat"),
      transcript_item(TurnRole::Assistant, "second reply"),
  };
  TranscriptPlan plan;
  plan.selected_recap_row = 7;
  update_recap_rows(plan, "c1", archived, live);
  ASSERT_EQ(plan.recap_rows.size(), 3u);
  // The fields are 0 for live or 1 for archived items, the prompt's index there, the prompt line,
  // the first reply line and the reply count. Three answers follow the prompt at 4, but the blank
  // one is skipped as first line and in the count, which leaves 2.
  EXPECT_EQ(plan.recap_rows[0], (RecapRow{0, 4, "Attached material", "looks like a cat", 2}));
  EXPECT_EQ(plan.recap_rows[1], (RecapRow{0, 0, "first", "reply one", 1}));
  EXPECT_EQ(plan.recap_rows[2], (RecapRow{1, 0, "old question with lines", "old answer", 1}));
  EXPECT_FALSE(plan.selected_recap_row.has_value());
}

// Every change the recap can show moves the shape key; an equal copy keeps it.
TEST(RecapRows, TheShapeKeyFollowsEveryChangeTheRecapCanShow) {
  const std::vector<TranscriptItem> base = {transcript_item(TurnRole::User, "hello"),
                                            transcript_item(TurnRole::Assistant, "Hi")};
  const std::uint64_t key = transcript_shape(base);
  // A copy sits at other addresses, and a deque is laid out differently from a vector. The key
  // must come from the items alone, since the recap takes its archived part as a deque and its
  // live part as a vector.
  EXPECT_EQ(transcript_shape(std::vector<TranscriptItem>(base)), key);
  EXPECT_EQ(transcript_shape(std::deque<TranscriptItem>(base.begin(), base.end())), key);
  struct Case {
    const char* what;
    std::function<void(std::vector<TranscriptItem>&)> change;
  };
  const std::vector<Case> cases = {
      {"a reply streams", [](auto& items) { items.back().text += " there"; }},
      {"an item is added", [](auto& items) { items.push_back(transcript_item(TurnRole::User, "next")); }},
      {"an item is removed", [](auto& items) { items.pop_back(); }},
      {"an image is attached",
       [](auto& items) { items.front().images.push_back("data:image/png;base64,AA"); }},
      {"a document is attached", [](auto& items) { items.front().documents.emplace_back(); }},
      {"a kind changes", [](auto& items) { items.back().role = TurnRole::Note; }},
      {"two items swap", [](auto& items) { std::swap(items.front(), items.back()); }},
  };
  for (const Case& c : cases) {
    std::vector<TranscriptItem> changed = base;
    c.change(changed);
    EXPECT_NE(transcript_shape(changed), key) << c.what;
  }
}

// Two conversations of the same shape: the one in front decides the rows.
TEST(RecapRows, AnotherConversationInFrontIsAnotherRecap) {
  const std::vector<TranscriptItem> mine = {transcript_item(TurnRole::User, "hi"),
                                            transcript_item(TurnRole::Assistant, "yes")};
  const std::vector<TranscriptItem> theirs = {transcript_item(TurnRole::User, "yo"),
                                              transcript_item(TurnRole::Assistant, "no!")};
  // The texts differ, but their roles and lengths agree. This must hold before the rest means
  // anything: with unequal shapes the second update could rebuild for that reason, and the
  // conversation id would go untested.
  ASSERT_EQ(transcript_shape(mine), transcript_shape(theirs));
  TranscriptPlan plan;
  update_recap_rows(plan, "c1", {}, mine);
  update_recap_rows(plan, "c2", {}, theirs);
  ASSERT_EQ(plan.recap_rows.size(), 1u);
  EXPECT_EQ(plan.recap_rows[0], (RecapRow{0, 0, "yo", "no!", 1}));
  EXPECT_EQ(plan.recap_generation, 2u);
}

TEST(RecapRows, PreviewLinesAreCutInCharacters) {
  const std::string long_text(200, 'a');
  EXPECT_EQ(prompt_preview_line(transcript_item(TurnRole::User, long_text), 112),
            ellipsize_end(long_text, 112));
  EXPECT_EQ(prompt_preview_line(transcript_item(TurnRole::User, " \t\n"), 10), "");
  EXPECT_EQ(prompt_preview_line(transcript_item(TurnRole::User, "\u00e9t\u00e9\n  caf\u00e9 "), 20),
            "\u00e9t\u00e9 caf\u00e9");
}

TEST(TranscriptFingerprint, IsSipHashOverTheDocumentedBytes) {
  TranscriptItem a = transcript_item(TurnRole::Note, "hi");
  a.images.push_back("img");
  std::string bytes;
  // Appends a number as eight bytes, lowest first, whatever the machine's byte order: put(5) gives
  // the byte 05 and then seven zero bytes. The hash input is spelled out by hand, so a change to
  // the layout fails here.
  const auto put = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(1);
  put(5);
  bytes += "hi";
  // The byte FF closes the text. It cannot occur in valid UTF-8, so no well-formed text can
  // imitate the separator.
  bytes.push_back(static_cast<char>(0xFF));
  put(1);
  put(0);
  EXPECT_EQ(transcript_fingerprint(std::vector<TranscriptItem>{a}), siphash13(bytes));
  EXPECT_EQ(transcript_fingerprint(std::deque<TranscriptItem>{a}), siphash13(bytes));
  // The separator keeps "a"+"b" apart from "ab"+"".
  EXPECT_NE(transcript_fingerprint(std::vector<TranscriptItem>{transcript_item(TurnRole::User, "a"),
                                                               transcript_item(TurnRole::User, "b")}),
            transcript_fingerprint(std::vector<TranscriptItem>{transcript_item(TurnRole::User, "ab"),
                                                               transcript_item(TurnRole::User, "")}));
}

// The four cases fix the order of choice: raw arguments beat the summary for Read, the summary
// stands in when there are none, Delegate shows its summary although it has raw arguments, and a
// call with neither is titled by its bare name.
TEST(ToolTitle, RawArgumentsWinExceptForReadableLabels) {
  EXPECT_EQ(tool_title(tool("Read", R"({"file_path":"src/a.cpp"})", "Read src/a.cpp")),
            R"(Read {"file_path":"src/a.cpp"})");
  EXPECT_EQ(tool_title(tool("Read", "", "Read src/a.cpp")), "Read src/a.cpp");
  EXPECT_EQ(tool_title(tool("Delegate", R"({"agent":"qa"})", "Delegate \u2192 QA: check it")),
            "Delegate \u2192 QA: check it");
  EXPECT_EQ(tool_title(tool("Glob", "")), "Glob");
}

// Each call goes through tool_title first, so the kind is judged from title text with the JSON in
// it. A pipe of two reading commands is a search even with a timeout field beside it; arguments
// without a command give Command, as does a sed that edits in place.
TEST(ToolTitle, BashTitlesWithRawArgumentsAreJudgedByTheirCommand) {
  struct Case {
    std::string args;
    ActivityKind kind;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"command":"git status"})", ActivityKind::Search},
           {R"({"command":"ls | wc -l","timeout":5})", ActivityKind::Search},
           {R"({"command":"make build"})", ActivityKind::Command},
           {R"({"timeout":5})", ActivityKind::Command},
           {R"({"command":"sed -i s/a/b/ f"})", ActivityKind::Command},
       }) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(tool_activity_kind(tool_title(tool("Bash", c.args))), c.kind);
  }
  // Two read-only shell calls in a row group like searches.
  TranscriptPlan plan;
  update_row_plan(plan, {tool("Bash", R"({"command":"ls"})"), tool("Bash", R"({"command":"git log"})")},
                  false);
  ASSERT_EQ(plan.row_plan.size(), 1u);
  EXPECT_EQ(plan.row_plan[0].kind, RowKind::ToolGroup);
}

// The table fixes the edges of the rule. A leading assignment is skipped when its name is in
// capitals, with or without a leading underscore, but foo=1 is refused. Git needs a reading
// subcommand, sed passes until -i makes it write, and an empty command or an empty last pipe stage
// is not read-only.
TEST(ReadOnlyCommands, Table) {
  struct Case {
    std::string_view command;
    bool read_only;
  };
  for (const Case& c : std::vector<Case>{{"git status", true},
                                         {"ls | wc -l", true},
                                         {"FOO=1 ls", true},
                                         {"_X=2 cat f", true},
                                         {"sed -i s/a/b/ f", false},
                                         {"sed s/a/b/ f", true},
                                         {"make build", false},
                                         {"git", false},
                                         {"git push", false},
                                         {"foo=1 ls", false},
                                         {"ls |", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(is_read_only_command(c.command), c.read_only);
  }
}

}  // namespace
}  // namespace mossvane
