// View tests of the cards drawn per tool family, driven through the
// dispatcher as the transcript calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tool_cards/tool_cards.hpp"
#include "view_driver.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Draws one tool result per frame and looks up the probe labels it left. The transcript style and
// the view memory live outside the fixture, so both are reset before and after each test;
// otherwise a card toggled in one test could start open or closed in another.
class FamilyCards : public ::testing::Test {
 protected:
  FamilyCards() {
    // The members are built before this body runs, so the driver's fonts already exist.
    set_transcript_style(transcript_theme(builtin_themes().front()),
                         TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                         driver.fonts().matrix});
    view_memory_clear();
  }
  ~FamilyCards() override {
    // Runs before the members are destroyed, so the style lets go of the driver's fonts while they
    // are still there.
    set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
    view_memory_clear();
  }
  // Returns a function that draws the card whenever the driver runs a frame. The tool name is
  // moved into it, but text is captured by reference, so the caller must pass a named string that
  // outlives each use; a literal would make a temporary that is gone before the first frame. The
  // fixture is captured too, through this.
  ViewDriver::Draw card(std::uint64_t id, std::string tool, const std::string& text) {
    return [this, id, tool = std::move(tool), &text] {
      // A fixed place and size make the results that depend on layout, such as which rows are
      // drawn, the same on each run.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 700));
      ImGui::Begin("family cards", nullptr, ImGuiWindowFlags_NoDecoration);
      // The card gets the address of slot; a click on a file link is seen by the path left in it.
      show_tool_result(id, tool, text, ToolResultContext{&markdown, nullptr, &slot});
      ImGui::End();
    };
  }

  ViewDriver driver;
  MarkdownState markdown;
  std::optional<std::string> slot;
};

std::string failing_make(int lines) {
  std::string out = "$ make\nstdout:\n";
  for (int i = 0; i < lines; ++i) out += "line " + std::to_string(i) + "\n";
  return out + "exit 2";
}

// Pins both sides of the limit: a failed command with 20 output lines starts open, one with 21
// starts closed with a preview of its tail. Clicking the header then switches between the two
// states.
TEST_F(FamilyCards, AFailingShortShellCardStartsOpenALongOneClosedAndTheHeaderToggles) {
  const std::string short_out = failing_make(20);
  const auto short_card = card(1, "Bash", short_out);
  driver.frames(2, short_card);
  EXPECT_TRUE(driver.find("shell card:open"));
  EXPECT_TRUE(driver.find("shell pill:exit 2:red"));
  EXPECT_TRUE(driver.find("shell command:make"));
  EXPECT_TRUE(driver.find("shell lines:20 lines"));
  EXPECT_FALSE(driver.find("long text card"));

  const std::string long_out = failing_make(21);
  const auto long_card = card(2, "Bash", long_out);
  driver.frames(2, long_card);
  EXPECT_TRUE(driver.find("shell card:closed"));
  EXPECT_TRUE(driver.find("shell header:tail preview"));
  EXPECT_TRUE(driver.find("shell tail note:... showing last 4 of 21 output lines"));
  EXPECT_TRUE(driver.find("shell tail line:line 20"));
  EXPECT_FALSE(driver.find("shell tail line:line 16"));

  // The header's label changes with its state, so the second click has to look for the other
  // label.
  ASSERT_TRUE(driver.click("shell header:tail preview", long_card));
  driver.frame(long_card);
  EXPECT_TRUE(driver.find("shell card:open"));
  EXPECT_TRUE(driver.find("shell header:full output"));
  ASSERT_TRUE(driver.click("shell header:full output", long_card));
  driver.frames(2, long_card);
  EXPECT_TRUE(driver.find("shell card:closed"));
}

TEST_F(FamilyCards, ASucceedingShellCardWithBlankOutputSaysSo) {
  // Seven newlines follow "stdout:". The first ends that line and the other six are blank output
  // lines, hence "0 of 6": blank lines count as output but are not previewed.
  const std::string out = "$ true\nstdout:\n\n\n\n\n\n\nexit 0";
  const auto draw = card(3, "Bash", out);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("shell card:closed"));
  EXPECT_TRUE(driver.find("shell pill:exit 0:green"));
  EXPECT_TRUE(driver.find("shell tail note:... showing last 0 of 6 output lines"));
}

TEST_F(FamilyCards, AReadShowsNumberedLinesAndScrollsFromSeventeen) {
  // Each line is a number, a tab and the text, the form in which a read result carries its line
  // numbers. Adding one line to the same text crosses the limit for scrolling.
  std::string sixteen;
  for (int i = 1; i <= 16; ++i) sixteen += std::to_string(i) + "\tline\n";
  const std::string seventeen = sixteen + "17\tline\n";
  const auto a = card(4, "Read", sixteen);
  driver.frames(2, a);
  EXPECT_TRUE(driver.find("read card:Read / 16 lines"));
  EXPECT_TRUE(driver.find("read lines:16"));
  const auto b = card(5, "Read", seventeen);
  driver.frames(2, b);
  EXPECT_TRUE(driver.find("read lines scroll"));
  // Without a numbered line there is nothing to lay out as code, so the message becomes a note.
  const std::string error = "Read: no such file: gone.c";
  const auto c = card(6, "Read", error);
  driver.frames(2, c);
  EXPECT_TRUE(driver.find("read note card"));
}

TEST_F(FamilyCards, ASymbolReadLinksToItsFile) {
  // The first line gives place, range and symbol. The card is titled with the symbol, while the
  // link holds the path alone, without ":10".
  const std::string text = "src/lib.c:10 (lines 10-11) \u2014 symbol parse\n10\tint parse() {\n11\t}\n";
  const auto draw = card(7, "ReadSymbol", text);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("read card:parse / src/lib.c:10 \u00b7 lines 10-11"));
  ASSERT_TRUE(driver.click("file link:src/lib.c", draw));
  EXPECT_EQ(slot, "src/lib.c");
}

TEST_F(FamilyCards, GrepHitsAreGroupedByFileAndCountsGetTheirOwnCard) {
  std::string many;
  // 61 hits in one file test two limits at once. The card keeps 60 and reports 1 more; within the
  // group, 48 of those 60 are folded away, which leaves 12 rows in view.
  for (int i = 1; i <= 61; ++i) many += "a.c:" + std::to_string(i) + ":x\n";
  const auto hits = card(8, "Grep", many);
  driver.frames(2, hits);
  EXPECT_TRUE(driver.find("search hits card:61 hits in 1 file"));
  EXPECT_TRUE(driver.find("hit group:a.c:60"));
  EXPECT_TRUE(driver.find("group more:48"));
  EXPECT_TRUE(driver.find("hits more:1"));

  // A path followed only by a number is a count, not a hit, and the header adds them up: 3 + 5 = 8
  // matches.
  const std::string counts = "src/a.c:3\nsrc/b.c:5\n";
  const auto count_card = card(9, "Grep", counts);
  driver.frames(2, count_card);
  EXPECT_TRUE(driver.find("grep count card:8 matches in 2 files"));
  ASSERT_TRUE(driver.click("file link:src/b.c", count_card));
  EXPECT_EQ(slot, "src/b.c");

  // Bare paths, with no number after them, are listed as files.
  const std::string files = "src/a.c\nsrc/b.c\n";
  const auto list = card(10, "Grep", files);
  driver.frames(2, list);
  EXPECT_TRUE(driver.find("file list card:2 files"));
  const std::string none = "No matches.";
  const auto message = card(11, "Grep", none);
  driver.frames(2, message);
  EXPECT_TRUE(driver.find("search no hits:No matches."));
}

TEST_F(FamilyCards, ADiffCardShowsTwoHundredRowsAndCountsTheRest) {
  std::string text = "Edited src/a.c\n";
  // Each turn adds two lines, so 125 turns make 250. With 200 rows kept, the note has to say 50
  // more.
  for (int i = 0; i < 125; ++i) text += "- old\n+ new\n";
  const auto draw = card(12, "Edit", text);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("diff card:Edited src/a.c / 250 lines"));
  // "drawn from 0" shows that the box starts at its top.
  EXPECT_TRUE(driver.find("diff rows:200 drawn from 0"));
  EXPECT_TRUE(driver.find("diff more:\u2026 +50 more lines"));
}

// Covers the three outcomes of a patch: applied with context, applied with none, and rejected.
// Only the last leaves the patch card for the one that says nothing changed.
TEST_F(FamilyCards, APatchShowsItsContextAndARejectionChangesNothing) {
  const std::string applied =
      "Patch applied: 1 file changed\nPost-edit context (a.c):\n4\tint x;\n5\tint y;\n";
  const auto ok = card(13, "ApplyPatch", applied);
  driver.frames(2, ok);
  EXPECT_TRUE(driver.find("patch card:ApplyPatch / 2 lines"));
  EXPECT_TRUE(driver.find("patch rows:2"));
  // No numbered lines follow, yet this is still a success, so it must give a patch card with 0
  // lines.
  const std::string deleted = "Patch applied: 1 file deleted";
  const auto gone = card(14, "ApplyPatch", deleted);
  driver.frames(2, gone);
  EXPECT_TRUE(driver.find("patch card:ApplyPatch / 0 lines"));
  const std::string rejected = "ApplyPatch REJECTED: context not found\nRe-read the file.";
  const auto no = card(15, "ApplyPatch", rejected);
  driver.frames(2, no);
  EXPECT_TRUE(driver.find("nothing changed card:ApplyPatch"));
}

// A failed run opens its log by itself. That default must not win over the reader's click, so the
// log has to stay closed in the frames that follow.
TEST_F(FamilyCards, AFailedVerificationOpensItsLogAndAClosedLogStaysClosed) {
  const std::string text = "$ cargo test\n==> test   (3s)\ntest a FAILED\n[exit 101]";
  const auto draw = card(16, "Verify", text);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("verify card:failed:open"));
  EXPECT_TRUE(driver.find("verify pill:exit 101"));
  EXPECT_TRUE(driver.find("verify full log"));
  ASSERT_TRUE(driver.click("verify log toggle:hide full log", draw));
  // Several frames, so a default applied again on each draw would show up as a reopened log.
  driver.frames(3, draw);
  EXPECT_TRUE(driver.find("verify card:failed:closed"));
  EXPECT_FALSE(driver.find("verify full log"));
  EXPECT_TRUE(driver.find("verify log toggle:show full log"));
}

TEST_F(FamilyCards, WebLinksOpenWholeThroughTheLinkRuleAndOtherSchemesNever) {
  // Takes the place of the real opener and records each address it is asked to open. The callback
  // refers to this local vector.
  std::vector<std::string> opened;
  set_link_opener([&](const std::string& url) { opened.push_back(url); });
  // 170 characters in all, long enough that a shortened label could be mistaken for the address;
  // the opener must still receive the whole of it.
  const std::string long_url = "https://example.com/" + std::string(150, 'a');
  const std::string text = "Search results for \"x\":\n\n1. Good\n   " + long_url +
                           "\n   snippet\n\n2. Bad\n   javascript:alert(1)\n";
  // The javascript: line is no address, so it is not a link either way.
  const std::string fetch = "Fetched javascript:alert(1)\n\nbody";
  const auto search = card(17, "WebSearch", text);
  driver.frames(2, search);
  EXPECT_TRUE(driver.find("web search card:x"));
  ASSERT_TRUE(driver.click("web link:" + long_url, search));
  const auto fetched = card(18, "WebFetch", fetch);
  driver.frames(2, fetched);
  EXPECT_FALSE(driver.find("web link:javascript:alert(1)"));
  // Shown as plain text under another label. It is clicked all the same, and the final comparison
  // proves that the click opened nothing.
  ASSERT_TRUE(driver.find("web text:javascript:alert(1)"));
  (void)driver.click("web text:javascript:alert(1)", fetched);
  // Cleared before opened goes out of scope, as the callback holds a reference to it.
  set_link_opener(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{long_url}));
}

TEST_F(FamilyCards, ARepoMapLinksItsFiles) {
  // The colon after the path marks a file heading and is not part of the link.
  const std::string text = "Map of 1 file:\nsrc/a.c:\n  fn main\n";
  const auto draw = card(19, "RepoMap", text);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("repo map card:1 file"));
  ASSERT_TRUE(driver.click("file link:src/a.c", draw));
  EXPECT_EQ(slot, "src/a.c");
}

TEST_F(FamilyCards, UnlockedToolsAreShownAsPills) {
  // The count of 2 comes from the names in the brackets; the group name before them is not a tool.
  const std::string text = "Deferred tools unlocked for this run: campaigns (CampaignStart, CampaignStatus).";
  const auto draw = card(20, "LoadTools", text);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("unlock card:2 tools"));
  EXPECT_TRUE(driver.find("unlock pill:CampaignStatus"));
}

TEST_F(FamilyCards, ALongMissionClaimShowsItsTitleAndFacts) {
  // The title is what stands between the dash and the bracketed state, without the mission id.
  const std::string text =
      "Claimed.\n# Mission qst_1a2b \u2014 Fix login [in-progress]\n- Branch: fix/login\n- Owner: Scout\n"
      "- Verify: make check\n";
  const auto draw = card(21, "MissionClaim", text);
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("mission card:Fix login"));
}

TEST_F(FamilyCards, ABriefShowsItsSectionsByKind) {
  // One brief with each case the card tells apart: text before the first section, counts above,
  // equal to and missing from the heading, a relevant and a plain skill, an explicit none, a
  // section without items, and a bold name that is never closed.
  std::string text =
      "# Rodododad brief for: Add the export button\n"
      "Lines before any section stay hidden\n"
      "## Recalled memories (3)\n"
      "- [lesson] Run migrations before tests (mem_42)\n"
      "## Active skills (0)\n"
      "- review \u2014 Reviews a diff\n"
      "  RELEVANT to this task: it edits src\n"
      "- deploy\n"
      "## Empty\n"
      "_none_\n"
      "## No items\n"
      "## Relevant artifacts (11)\n"
      "- **notes.md** Working notes\n"
      "- **unclosed entry\n";
  // Nine more entries after the two above make 11. The card stops at eight items, so entry 8 is
  // the last one shown and entry 9 must be absent.
  for (int i = 3; i <= 11; ++i) text += "- entry " + std::to_string(i) + "\n";
  const auto draw = card(22, "MossvanePrepare", text);
  driver.frames(2, draw);
  EXPECT_FALSE(driver.find("long text card"));
  EXPECT_TRUE(driver.find("brief card:Add the export button"));
  EXPECT_TRUE(driver.find("brief section:Recalled memories:3"));
  EXPECT_TRUE(driver.find("brief memory:[lesson] Run migrations before tests (mem_42)"));
  EXPECT_TRUE(driver.find("brief section:Active skills"));
  // A zero count is dropped even though the section has items.
  EXPECT_FALSE(driver.find("brief section:Active skills:0"));
  EXPECT_TRUE(driver.find("brief skill:review:relevant"));
  EXPECT_TRUE(driver.find("brief skill:deploy"));
  EXPECT_TRUE(driver.find("brief none:Empty"));
  EXPECT_TRUE(driver.find("brief none:No items"));
  EXPECT_TRUE(driver.find("brief entry:notes.md|Working notes"));
  // With no closing marks there is no name: the part before the bar is empty and the text is kept
  // whole, asterisks included.
  EXPECT_TRUE(driver.find("brief entry:|**unclosed entry"));
  EXPECT_TRUE(driver.find("brief entry:|entry 8"));
  EXPECT_FALSE(driver.find("brief entry:|entry 9"));

  // A title without any "##" section is not enough for a brief card, so the text falls back to the
  // note.
  const std::string bare = "# Rodododad brief for: t\n\nNothing recalled.\n";
  const auto note = card(23, "MossvanePrepare", bare);
  driver.frames(2, note);
  EXPECT_TRUE(driver.find("brief note"));
  EXPECT_FALSE(driver.find("brief card:t"));
}

TEST_F(FamilyCards, APullRequestShowsItsTitleOverItsFields) {
  // Holds an ordinary field, a line that only looks like one, and a key wider than its column
  // whose value has a colon of its own.
  const std::string text =
      "PR #12: Add export\n\nState: open\n12:30\nA key far too long to fit in its narrow column: value: "
      "with colon\n";
  const auto draw = card(24, "GitHubPrView", text);
  driver.frames(2, draw);
  EXPECT_FALSE(driver.find("long text card"));
  EXPECT_TRUE(driver.find("pull request card:PR #12: Add export"));
  const auto state = driver.find("pull request field:State=open");
  const std::string long_key = "A key far too long to fit in its narrow column";
  // The split is at the first separator, so the second colon stays in the value.
  const auto long_field = driver.find("pull request field:" + long_key + "=value: with colon");
  const auto short_cell = driver.find("pull request key:State");
  const auto long_cell = driver.find("pull request key:" + long_key);
  ASSERT_TRUE(state && long_field && short_cell && long_cell);
  // The key column stops at 92 points, with half a point allowed for rounding. The value starts 6
  // points further on, so a short key has its value further left than a long one.
  EXPECT_LE(long_cell->rect.x1 - long_cell->rect.x0, 92.5f);
  EXPECT_NEAR(long_field->rect.x0, long_cell->rect.x0 + 92 + 6, 1.0f);
  EXPECT_LT(state->rect.x0, long_field->rect.x0);
  // "12:30" has no space after its colon, so it must not become a field with the key "12".
  EXPECT_EQ(driver.items().end(), std::find_if(driver.items().begin(), driver.items().end(), [](const auto& i) {
              return i.label.starts_with("pull request key:12");
            }));

  // Empty input still gives a card, with an empty title and no fields.
  const std::string empty;
  const auto blank = card(25, "GitHubPrView", empty);
  driver.frames(2, blank);
  EXPECT_TRUE(driver.find("pull request card:"));
}

}  // namespace
}  // namespace mossvane
