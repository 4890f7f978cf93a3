// Tables of the tool card decisions: routing of every named tool, the
// caution frame and the mission note, the short-result rule, JSON states
// and depth, compact statuses, memory lines, file links in a real folder,
// and the activity row's texts and budgets.
#include "tool_cards/card_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool_cards/row_rules.hpp"

namespace mossvane {
namespace {

// One row of the routing table: the tool name and result text go in, the card kind and salt are
// expected back. An empty salt means the route adds nothing to the card id.
struct RouteCase {
  std::string tool;
  std::string text;
  CardKind kind;
  std::string salt;
};

TEST(RouteToolCard, EveryNamedToolGoesToItsCard) {
  // The first line starts with "Edited " and a later one with "+ ", so this text counts as a diff
  // and MultiEdit leaves the patch card for the diff card.
  const std::string edited = "Edited src/a.rs\n+ new line\n- old line";
  // Three lines, one more than a short result may have, which moves tools such as MissionClaim and
  // OpenPanel off the compact card.
  const std::string long_text = "line one\nline two\nline three";
  // Rows for one tool differ in text where the text decides. Diagnostics accepts a bare JSON
  // scalar such as null, while an unlisted name needs an object or array, so the quoted string
  // from the mcp__ tool ends up compact. The last row proves that names are compared with case:
  // "edit" is not "Edit" and takes the default path.
  const std::vector<RouteCase> cases = {
      {"Edit", "Edited a", CardKind::EditDiff, "diff"},
      {"Write", "Wrote a", CardKind::EditDiff, "diff"},
      {"MultiEdit", edited, CardKind::EditDiff, "diff"},
      {"MultiEdit", "Edited src/a.rs\nno diff lines", CardKind::Patch, "edit"},
      {"MultiEdit", "Changed src/a.rs\n+ x", CardKind::Patch, "edit"},
      {"MultiEdit", "", CardKind::Patch, "edit"},
      {"MultiEdit", "MultiEdit: applied 2 edits\r\n- gone", CardKind::EditDiff, "diff"},
      {"ApplyPatch", "ok", CardKind::Patch, "edit"},
      {"Bash", "$ ls\nexit 0", CardKind::Shell, "bash"},
      {"Read", "x", CardKind::Read, "read"},
      {"ReadSymbol", "x", CardKind::Read, "read"},
      {"ReadExternal", "x", CardKind::Read, "read"},
      {"Grep", "x", CardKind::Grep, ""},
      {"Glob", "x", CardKind::FileList, ""},
      {"Symbols", "x", CardKind::SearchHits, ""},
      {"Definition", "x", CardKind::SearchHits, ""},
      {"References", "x", CardKind::SearchHits, ""},
      {"CodeSearch", "x", CardKind::SearchHits, ""},
      {"RepoMap", "x", CardKind::RepoMap, ""},
      {"ChangeImpact", "x", CardKind::RepoMap, ""},
      {"Verify", "x", CardKind::Verify, "verify"},
      {"Delegate", "x", CardKind::Delegate, ""},
      {"WebFetch", "x", CardKind::WebFetch, ""},
      {"WebSearch", "x", CardKind::WebSearch, ""},
      {"LoadTools", "x", CardKind::ToolUnlock, ""},
      {"MossvanePrepare", "x", CardKind::PrepareBrief, ""},
      {"GitHubPrView", "x", CardKind::PullRequest, ""},
      {"Diagnostics", "null", CardKind::JsonResult, ""},
      {"Diagnostics", "no diagnostics", CardKind::LongText, ""},
      {"DocumentSymbols", "\"abc\"", CardKind::JsonResult, ""},
      {"WorkspaceSymbols", "[]", CardKind::JsonResult, ""},
      {"MissionClaim", "Claimed. m1", CardKind::Compact, ""},
      {"MissionClaim", long_text, CardKind::MissionClaim, "claim"},
      {"MissionResume", "Resumed.", CardKind::Compact, ""},
      {"MissionResume", long_text, CardKind::MissionClaim, "resume"},
      {"SkillRead", "# T", CardKind::Markdown, "md"},
      {"DescribeApp", "x", CardKind::Markdown, "md"},
      {"MissionScan", "x", CardKind::Markdown, "md"},
      {"CampaignPlan", "x", CardKind::Markdown, "md"},
      {"CampaignDraft", "x", CardKind::Markdown, "md"},
      {"MemoryReviewCandidates", "x", CardKind::Markdown, "md"},
      {"mcp__github__list", "[1, 2]", CardKind::JsonResult, ""},
      {"mcp__github__list", "\"short string\"", CardKind::Compact, ""},
      {"OpenPanel", "", CardKind::Compact, ""},
      {"OpenPanel", long_text, CardKind::LongText, ""},
      {"edit", "x", CardKind::Compact, ""},
  };
  // The loop uses EXPECT, so one wrong row does not hide the others, and the streamed tool and
  // text tell which row failed.
  for (const RouteCase& c : cases) {
    const CardRoute r = route_tool_card(c.tool, c.text);
    EXPECT_EQ(r.kind, c.kind) << c.tool << " / " << c.text;
    EXPECT_EQ(r.salt, c.salt) << c.tool;
  }
  // Both tools share the patch card and its salt, so the route's tool field is what still tells
  // them apart.
  EXPECT_EQ(route_tool_card("MultiEdit", "x").tool, "MultiEdit");
  EXPECT_EQ(route_tool_card("ApplyPatch", "x").tool, "ApplyPatch");
  // A parsed null must arrive as a present optional holding JSON null, which differs from an empty
  // optional meaning that no JSON was found.
  EXPECT_TRUE(route_tool_card("Diagnostics", "null").json->is_null());
}

// Both leading "Claimed." words and the white space after them go. The remaining four lines keep
// their breaks and are still too many for a short result.
TEST(RouteToolCard, ClaimLosesEveryLeadingClaimedWord) {
  const CardRoute r = route_tool_card("MissionClaim", "Claimed. Claimed.  mission one\nline\nline\nline");
  EXPECT_EQ(r.text, "mission one\nline\nline\nline");
}

TEST(RouteToolCard, MarkdownHeadingsAndIcons) {
  // The title search skips blank lines and ignores indentation before the "#".
  EXPECT_EQ(route_tool_card("SkillRead", "\n\n  # Code review\nbody").heading, "Code review");
  // A second-level heading is no title, and neither is a "#" with nothing after it on the next
  // row; both fall back to the tool name.
  EXPECT_EQ(route_tool_card("SkillRead", "## Code review\nbody").heading, "SkillRead");
  EXPECT_EQ(route_tool_card("SkillRead", "#\nbody").heading, "SkillRead");
  EXPECT_EQ(route_tool_card("SkillRead", "x").icon, U'\uE0E6');
  // This heading is fixed per tool, so a text without any title still gets one.
  EXPECT_EQ(route_tool_card("MissionScan", "x").heading, "Mission board");
  EXPECT_EQ(route_tool_card("DescribeApp", "x").heading, "Mossvane capabilities");
  EXPECT_EQ(route_tool_card("MemoryReviewCandidates", "x").icon, U'\uE74E');
  // The heading matches the title once ASCII case is ignored, so it is dropped along with the
  // blank lines below it, leaving "rows".
  EXPECT_EQ(markdown_card_body("# mission BOARD\n\n\nrows", "Mission board"), "rows");
  EXPECT_EQ(markdown_card_body("## Missions\nrows", "Mission board"), "## Missions\nrows");
  // When the heading is not a repeat, the body comes back untouched, including its leading blank
  // lines.
  EXPECT_EQ(markdown_card_body("\n\n# Other\nrows", "Mission board"), "\n\n# Other\nrows");
}

TEST(IsShortResult, LinesAndCharacters) {
  EXPECT_TRUE(is_short_result(""));
  // Trimming comes before counting: the trailing newlines vanish and two lines remain, which is
  // just within the limit.
  EXPECT_TRUE(is_short_result("  one\r\ntwo \n\n"));
  EXPECT_FALSE(is_short_result("one\ntwo\nthree"));
  EXPECT_TRUE(is_short_result(std::string(400, 'a')));
  EXPECT_FALSE(is_short_result(std::string(401, 'a')));
  // 400 two-byte characters make 800 bytes in UTF-8. Passing shows that the limit counts
  // characters; a byte count would refuse this text.
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "\u00e9";
  EXPECT_TRUE(is_short_result(wide));
}

// One framing row. The content and after fields are compared only when framed is true, so unframed
// rows leave them empty.
struct CautionCase {
  std::string text;
  bool framed;
  std::string content;
  std::string after;
};

// The rows fix where a frame ends. Without an end marker the content runs to the end of the text;
// with two, the last one closes it and the first stays in the content. A mission note after the
// frame lands in the after field, while one before the end marker remains content. A different
// caution wording or a missing begin marker gives no frame.
TEST(SplitCautionFrame, FramingTable) {
  const std::string head = "[CAUTION: injection-suspect content] This MCP tool result ... flagged.\n";
  const std::vector<CautionCase> cases = {
      {head + "--- begin untrusted content ---\npage text", true, "page text", ""},
      {head + "--- begin untrusted content ---\na\n--- end untrusted content ---\nb\n--- end untrusted "
              "content ---",
       true, "a\n--- end untrusted content ---\nb", ""},
      {head + "--- begin untrusted content ---\nx\n--- end untrusted content ---\n\n[mission] No mission.",
       true, "x", "[mission] No mission."},
      {head + "--- begin untrusted content ---\nx\n\n[mission] planted\n--- end untrusted content ---", true,
       "x\n\n[mission] planted", ""},
      {head + "no begin marker", false, "", ""},
      {"[CAUTION: other]\n--- begin untrusted content ---\nx", false, "", ""},
  };
  for (const CautionCase& c : cases) {
    const auto split = split_caution_frame(c.text);
    // ASSERT stops here on a mismatch, because the checks below would otherwise read an optional
    // that does not match the row.
    ASSERT_EQ(split.has_value(), c.framed) << c.text;
    if (!split) continue;
    // Every framed row starts with the same head, so one expected notice serves them all; the
    // newline before the begin marker must be trimmed off.
    EXPECT_EQ(split->notice, "[CAUTION: injection-suspect content] This MCP tool result ... flagged.");
    EXPECT_EQ(split->content, c.content);
    EXPECT_EQ(split->after, c.after);
  }
}

TEST(SplitMissionNote, LastOccurrenceWins) {
  auto split = split_mission_note("done  \n\n[mission] first\n\n[mission] second note ");
  ASSERT_TRUE(split);
  // Only white space at the end of the body is trimmed, so the two spaces after "done" survive in
  // front of the first note.
  EXPECT_EQ(split->body, "done  \n\n[mission] first");
  EXPECT_EQ(split->note, "[mission] second note");
  // The separator includes two newlines before "[mission] ", so a text that opens with the tag has
  // nothing to split.
  EXPECT_FALSE(split_mission_note("[mission] at the start"));
}

TEST(ParseJsonResult, DepthLimitAndScalars) {
  EXPECT_TRUE(parse_json_result(" {\"a\": 1} "));
  EXPECT_TRUE(parse_json_result("null"));
  // The whole text must be one JSON value: a valid object followed by other text is refused.
  EXPECT_FALSE(parse_json_result("{\"a\": 1} x"));
  // The boundary pair: 128 nested arrays parse, and one level more gives none.
  EXPECT_TRUE(parse_json_result(std::string(128, '[') + std::string(128, ']')));
  EXPECT_FALSE(parse_json_result(std::string(129, '[') + std::string(129, ']')));
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_FALSE(parse_json_result(deep));
  // The refused parse sends the tool down the text path, where a single line of 20000 characters
  // is far over the 400 limit and becomes long text.
  EXPECT_EQ(route_tool_card("mcp__x__y", deep).kind, CardKind::LongText);
  // Brackets inside strings are not nesting.
  EXPECT_TRUE(parse_json_result("\"" + std::string(500, '[') + "\""));
}

TEST(JsonCard, NotesAndLines) {
  // The parse result is dereferenced unchecked, so each text given to this helper must be valid
  // JSON.
  const auto note = [](std::string_view text) {
    return json_card_note("Diagnostics", *parse_json_result(text));
  };
  EXPECT_EQ(note("{\"status\":\"unavailable\"}")->text,
            "Diagnostics unavailable \u2014 editor intelligence is unavailable in this context");
  EXPECT_EQ(note("{\"status\":\"unavailable\",\"reason\":\"no server\"}")->text,
            "Diagnostics unavailable \u2014 no server");
  // The status value is matched with case, so "Unavailable" does not trigger the note.
  EXPECT_FALSE(note("{\"status\":\"Unavailable\"}"));
  EXPECT_FALSE(note("{\"status\":\"ok\"}"));
  // A list with entries is passed over and the empty one names the note. Only an empty array
  // counts: the rows below show that an empty object and a top-level array give none.
  const auto empty = note("{\"diagnostics\":[1],\"references\":[]}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "No references reported.");
  EXPECT_TRUE(empty->green);
  EXPECT_FALSE(note("{\"symbols\":{}}"));
  EXPECT_FALSE(note("[]"));

  const JsonLines scalar = json_card_lines(Json("abc"));
  ASSERT_EQ(scalar.total, 1u);
  EXPECT_EQ(scalar.shown[0].tone, JsonValueTone::String);

  // Printed one item per line this makes seven: the braces, count, ok, the opening of n, its
  // element and its closing bracket. Members keep their source order, which the fixed indexes rely
  // on, and a value keeps its trailing comma, hence "-3,".
  const JsonLines lines = json_card_lines(*parse_json_result("{\"count\": -3, \"ok\": true, \"n\": [1]}"));
  ASSERT_EQ(lines.total, 7u);
  EXPECT_EQ(lines.shown[1].key, "count");
  EXPECT_EQ(lines.shown[1].value, "-3,");
  EXPECT_EQ(lines.shown[1].tone, JsonValueTone::Plain);
  EXPECT_EQ(lines.shown[2].tone, JsonValueTone::Literal);
  EXPECT_EQ(lines.shown[4].indent, 4u);

  // 73 elements plus two bracket lines give a total of 75. The total must count past the cap so
  // that the card can tell how many lines are not among the 60 shown.
  Json big = Json::array();
  for (int i = 0; i < 73; ++i) big.push_back(i);
  const JsonLines many = json_card_lines(big);
  EXPECT_EQ(many.total, 75u);
  EXPECT_EQ(many.shown.size(), 60u);
}

// The start of the text is judged before the tool: "Refused:" turns SetSetting red although its
// usual status is green. Markers are matched with case, so "[Error]" falls through to the default.
// For CampaignStatus, "blocked" beats "ready for operator review" when both occur.
TEST(CompactStatus, OutcomeWinsThenTable) {
  struct Case {
    std::string tool, text;
    char32_t glyph;
    std::optional<Rgba> colour;
  };
  const std::vector<Case> cases = {
      {"SetSetting", "Refused: no", 0xE3DE, kStatusRed},
      {"SetSetting", "done", 0xE432, kCardGreen},
      {"OpenPanel", "[error] x", 0xE3DE, kStatusRed},
      {"OpenPanel", "[Error] x", 0xE5DE, std::nullopt},
      {"Handoff", "[cancelled] x", 0xE4F8, kCautionAmber},
      {"CampaignStatus", "Wave STUCK", 0xE4E0, kCautionAmber},
      {"CampaignStatus", "blocked; ready for operator review", 0xE4E0, kCautionAmber},
      {"CampaignStatus", "ready for operator review", 0xE184, kCardGreen},
      {"CampaignStatus", "running", 0xE622, std::nullopt},
      {"MissionBlock", "x", 0xE4E0, kCautionAmber},
      {"missionblock", "x", 0xE2CE, std::nullopt},
  };
  for (const Case& c : cases) {
    // The text passes through the display step first, since the status is read from the trimmed,
    // folded form.
    const CompactStatus s = compact_result_status(c.tool, compact_display_text(c.text));
    EXPECT_EQ(s.glyph, c.glyph) << c.tool << " " << c.text;
    EXPECT_EQ(s.colour, c.colour) << c.tool << " " << c.text;
  }
  EXPECT_EQ(compact_display_text("   [error] x "), "[error] x");
}

TEST(MemoryLine, ParseTable) {
  // Kind and id are returned without their brackets. The slices stay valid across the
  // reassignments of m because they point into string literals.
  MemoryLine m = parse_memory_line("[lesson] Run migrations before tests (mem_42)");
  EXPECT_EQ(m.kind, "lesson");
  EXPECT_EQ(m.text, "Run migrations before tests");
  EXPECT_EQ(m.id, "mem_42");
  EXPECT_EQ(memory_kind_tone(m.kind), MemoryKindTone::Amber);
  m = parse_memory_line("plain line");
  EXPECT_FALSE(m.kind);
  EXPECT_FALSE(m.id);
  // Closing parentheses are not always an id: "(see style guide)" stays in the text, and so does
  // "(mem_7)" when words follow it.
  m = parse_memory_line("[fact] Uses tabs (see style guide)");
  EXPECT_EQ(m.text, "Uses tabs (see style guide)");
  EXPECT_EQ(memory_kind_tone(m.kind), MemoryKindTone::Accent);
  m = parse_memory_line("[warning] Check the logs (mem_7) trailing");
  EXPECT_EQ(m.text, "Check the logs (mem_7) trailing");
  m = parse_memory_line("[no close bracket");
  EXPECT_FALSE(m.kind);
  EXPECT_EQ(m.text, "[no close bracket");
  // Kinds are matched with case, so "Fact" gets the weak tone where "fact" gets the accent.
  EXPECT_EQ(memory_kind_tone(std::string_view("Fact")), MemoryKindTone::Weak);
}

TEST(FileLink, SplitAndClickAgainstARealFolder) {
  EXPECT_EQ(split_link_path("src/main.c").directory, "src/");
  EXPECT_EQ(split_link_path("src/main.c").name, "main.c");
  EXPECT_EQ(split_link_path("README.md").directory, "");
  EXPECT_EQ(split_link_path("C:\\a\\b.txt").name, "b.txt");
  EXPECT_EQ(split_link_path("dir/").name, "");

  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "file_link_rules";
  // Clears what an interrupted run may have left; an existing later.txt would break the not-found
  // check below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "later.txt").string();
  EXPECT_EQ(file_link_click(file, path_status_readable), FileLinkClick::NotFound);
  // A relative path opens although no such file exists, because only absolute paths can fail.
  EXPECT_EQ(file_link_click("missing/relative.txt", path_status_readable), FileLinkClick::Open);
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the next check.
  std::ofstream(file) << "now it exists";
  EXPECT_EQ(file_link_click(file, path_status_readable), FileLinkClick::Open);
  std::filesystem::remove_all(dir);
}

TEST(ToolRow, McpTitlesOfOldRecords) {
  // Builds a record from just a name and a title. A non-empty name decides alone, so "mcp_" with
  // one underscore fails despite the arrow in its title; the title is examined only when the name
  // is empty.
  const auto mcp = [](std::string_view name, std::string_view title) {
    ToolCallRecord call;
    call.name = name;
    call.title = title;
    return is_mcp_tool_title(call);
  };
  EXPECT_TRUE(mcp("mcp__github__list", "whatever"));
  EXPECT_FALSE(mcp("mcp_", "github \u2192 list"));
  EXPECT_FALSE(mcp("", "Read src/main.rs"));
  EXPECT_TRUE(mcp("", "github \u2192 list_issues"));
  EXPECT_TRUE(mcp("", "github -> list_issues"));
  EXPECT_FALSE(mcp("", "git hub \u2192 list"));
  EXPECT_FALSE(mcp("", "Delegate \u2192 reviewer"));
  EXPECT_FALSE(mcp("", "Mission\u2192x"));
  EXPECT_TRUE(mcp("", "MissionClaim \u2192 x"));
  EXPECT_FALSE(mcp("", "Bash:x \u2192 y"));
  EXPECT_FALSE(mcp("", "server \u2192 "));
}

TEST(ToolRow, GlyphsVerbsAndBudgets) {
  ToolCallRecord call;
  call.name = "MultiEdit";
  EXPECT_EQ(tool_glyph_kind(call, "MultiEdit"), 3);
  EXPECT_EQ(tool_verb_phrase("MultiEdit"), "Updated files");
  call.name = "ProjectEvents";
  EXPECT_EQ(tool_glyph_kind(call, "ProjectEvents"), 5);
  EXPECT_EQ(tool_verb_phrase("ProjectEvents"), "Recorded project activity");
  call.name = "mcp__a__b";
  // The record's mcp__ name outranks the tool name passed as the second argument.
  EXPECT_EQ(tool_glyph_kind(call, "Read"), 7);
  EXPECT_EQ(tool_verb_phrase("Unheard"), "Completed action");
  // Budgets do not scale with width: from 400 to 3000 the label grows only from 18 to 30, and at
  // 100 it still keeps 8.
  EXPECT_EQ(row_label_budget(400), 18u);
  EXPECT_EQ(row_detail_budget(400), 55u);
  EXPECT_EQ(row_label_budget(100), 8u);
  EXPECT_EQ(row_detail_budget(100), 18u);
  EXPECT_EQ(row_label_budget(3000), 30u);
  EXPECT_EQ(row_detail_budget(3000), 140u);
  // The tool name in front and the edit count in parentheses are both cut. A title with no path,
  // or one from Bash, yields none.
  EXPECT_EQ(edit_tool_title_path("MultiEdit src/a.rs (3 edits)"), "src/a.rs");
  EXPECT_EQ(edit_tool_title_path("Read  docs/x.md "), "docs/x.md");
  EXPECT_FALSE(edit_tool_title_path("Read"));
  EXPECT_FALSE(edit_tool_title_path("Bash ls"));
}

TEST(ToolRow, ElapsedCountsOnlyWhileRunning) {
  ToolCallRecord call;
  call.started_at = 10.0;
  call.status = ToolCallStatus::Running;
  // 12.5 - 10.0 is 2.5 seconds, thus 2500 ms. A clock reading before the start gives 0 instead of
  // a negative time.
  RowElapsed e = row_elapsed(call, 12.5);
  EXPECT_EQ(e.ms, 2500u);
  EXPECT_TRUE(e.live);
  EXPECT_EQ(row_elapsed(call, 9.0).ms, 0u);
  call.status = ToolCallStatus::Done;
  e = row_elapsed(call, 12.5);
  // A finished call without a recorded duration has no time at all, which is not the same as 0 ms;
  // once recorded, 40 is used whatever the clock says.
  EXPECT_FALSE(e.ms);
  EXPECT_FALSE(e.live);
  call.elapsed_ms = 40;
  EXPECT_EQ(row_elapsed(call, 12.5).ms, 40u);
}

}  // namespace
}  // namespace mossvane
