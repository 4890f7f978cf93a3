// View tests of the focus view and the conversation view's small rows
// through the shared driver: a focus group opened onto its compact rows
// (a failed call in red, an edit's counts and diff), a blocked hook row,
// the collapse notice's two forms, the recap header and a files-touched
// chip that asks for its file and its diff.
#include "agent_panel/transcript/focus_view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/waker.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

TranscriptItem text_item(TurnRole role, std::string text) {
  TranscriptItem i;
  i.role = role;
  i.text = std::move(text);
  return i;
}

// `name` fills two members of the tool record, so it is copied twice while the other strings are
// moved. A test that needs another summary sets `tool->summary` on the returned item.
TranscriptItem tool_call(std::string id, std::string name, std::string args, std::string result, bool ok) {
  TranscriptItem i;
  i.role = TurnRole::Tool;
  i.tool = TurnTool{std::move(id), name, name, std::move(result), ok, 40, std::move(args)};
  return i;
}

// Whether any vertex inside `r` is painted in `colour`.
bool painted_in(const Rect& r, Rgba colour) {
  // ImGui holds draw data only between a rendered frame and the start of the next one, so the
  // answer is about the last frame the driver drew. Without a rendered frame the pointer is null
  // and the loop ends at once.
  const ImDrawData* data = ImGui::GetDrawData();
  // The packed colour has to match exactly, alpha included, so faded or blended versions of the
  // colour do not count.
  const ImU32 want = im_colour(colour);
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      // Only vertices are tested, not filled area: a shape that covers the whole rectangle but has
      // its corners outside goes unseen.
      if (v.col == want && r.contains(v.pos.x, v.pos.y)) return true;
    }
  }
  return false;
}

// Each test fills `panel`, draws frames through `area()` or `window()`, then looks up probe labels
// or clicks them, and reads the outcome from `panel` or `requests`. The transcript style outlives
// a fixture, so it is set on the way in and replaced on the way out.
class FocusView : public ::testing::Test {
 protected:
  FocusView() : driver(ImVec2(900, 700)) {
    // The fonts come from the driver, which therefore has to exist before the style is set.
    set_transcript_style(transcript_theme(builtin_themes().front()),
                         TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                         driver.fonts().matrix});
    // Cleared here and again in the destructor, so what the view remembered in one test cannot
    // change what the next one draws.
    view_memory_clear();
    panel.command_console_dismissed = true;
  }
  ~FocusView() override {
    // The destructor body runs before the members go, so the style lets go of the driver's fonts
    // while they still exist.
    set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
    view_memory_clear();
  }

  // The returned function captures `this` and reads the members anew on each frame, so a test may
  // change the transcript, `workspace` or `git_status` between frames and keep calling `area()`.
  ViewDriver::Draw area() {
    return [this] {
      // The window starts at the origin and is as large as the driver's display, so probed
      // rectangles can be compared directly with the range 0 to 700.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("agent column", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_transcript_area(panel,
                           TranscriptAreaEnv{workspace, nullptr, std::make_shared<NullWaker>(), git_status},
                           requests, true);
      ImGui::End();
    };
  }

  // A window holding `body`.
  static ViewDriver::Draw window(std::function<void()> body) {
    // The returned function owns `body`, but bodies that capture by reference still need the
    // test's locals to live as long as frames are drawn.
    return [body = std::move(body)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    };
  }

  // Declared first, so it is built before the panel state and destroyed after it.
  ViewDriver driver;
  AgentPanel panel;
  std::optional<std::filesystem::path> workspace;
  // Null until a test assigns it, which stands for the time before the first Git status.
  std::shared_ptr<const GitStatusSnapshot> git_status;
  AgentPanelRequests requests;
};

TEST_F(FocusView, AGroupOpensOntoCompactRowsWithTheFailedCallInRed) {
  LiveSession& s = panel.session;
  // Only a base for joining paths: the test creates no directory or file there.
  workspace = std::filesystem::temp_directory_path() / "focus_view_group";
  s.transcript.push_back(text_item(TurnRole::User, "Fix the build"));
  // The first line claims 120 added lines while the loop below supplies only 40. The row's "+120
  // -4" must thus come from this line, and the later "diff lines:40" from the body.
  std::string diff = "Edited src/app.cpp (+120 -4, 100 -> 300 bytes)\n";
  for (int i = 0; i < 40; ++i) diff += "+ line\n";
  s.transcript.push_back(tool_call("e1", "Edit", R"({"file_path":"src/app.cpp"})", diff, true));
  s.transcript.push_back(
      tool_call("b1", "Bash", R"({"command":"make test"})", "$ make test\nboom\n[exit 2]", false));
  s.transcript.push_back(text_item(TurnRole::Assistant, "The tests fail."));
  // The test never turns the focus view on, so it relies on that being the default.
  ASSERT_TRUE(panel.transcript_view.focus_view);

  driver.frames(3, area());
  ASSERT_TRUE(driver.find("focus group:An action needs attention").has_value());
  // The edit and the command make two; the prompt and the reply around them are not counted.
  EXPECT_TRUE(driver.find("focus group count:2 actions").has_value());
  // Closed, the group shows no rows.
  EXPECT_FALSE(driver.find("compact row:Ran make test (failed)").has_value());

  ASSERT_TRUE(driver.click("focus group:An action needs attention", area()));
  driver.frames(2, area());
  EXPECT_TRUE(driver.find("compact row:Edited app.cpp +120 -4").has_value());
  const std::optional<ProbedItem> ran = driver.find("compact row:Ran make test (failed)");
  ASSERT_TRUE(ran.has_value());
  EXPECT_TRUE(painted_in(ran->rect, rgb(208, 87, 87)));
  const std::optional<ProbedItem> edit = driver.find("compact row:Edited app.cpp +120 -4");
  // Its glyph, verb and name are weak; only its removed count is red.
  Rect left = edit->rect;
  // The counts stand at the right end of the row, so its left half holds only the parts that must
  // stay free of red.
  left.x1 = left.x0 + left.width() / 2;
  EXPECT_FALSE(painted_in(left, rgb(208, 87, 87)));
  EXPECT_TRUE(painted_in(edit->rect, rgb(208, 87, 87)));
  EXPECT_TRUE(painted_in(edit->rect, rgb(57, 217, 138)));

  // The edit opens onto its diff and the header leaves the counts to it.
  ASSERT_TRUE(driver.click("compact row:Edited app.cpp +120 -4", area()));
  driver.frames(2, area());
  // Opening the row changes its probe label from "Edited app.cpp +120 -4" to "Edited file", so a
  // later lookup has to use the new one.
  EXPECT_TRUE(driver.find("compact row:Edited file").has_value());
  EXPECT_TRUE(driver.find("diff lines:40").has_value());
  ASSERT_TRUE(driver.click("Open in editor", area()));
  driver.frames(1, area());
  ASSERT_TRUE(requests.open_file.has_value());
  // Compared as paths rather than strings, so the kind of separator does not matter.
  EXPECT_EQ(std::filesystem::path(*requests.open_file), *workspace / "src/app.cpp");
}

TEST_F(FocusView, AGroupThatGainsActionsCountsThemUp) {
  LiveSession& s = panel.session;
  s.transcript.push_back(text_item(TurnRole::User, "Look around"));
  for (int i = 0; i < 3; ++i)
    s.transcript.push_back(tool_call("r" + std::to_string(i), "Read", "", "text", true));
  // The group has to be drawn with three calls before more arrive, or there would be no earlier
  // count for the new one to differ from.
  driver.frames(2, area());
  ASSERT_TRUE(driver.find("focus group:Read files").has_value());
  EXPECT_TRUE(driver.find("focus group count:3 actions").has_value());
  EXPECT_TRUE(driver.find("focus group label area:90").has_value());
  // Still (static counts): the new count shows at once with its delta.
  for (int i = 3; i < 5; ++i)
    s.transcript.push_back(tool_call("r" + std::to_string(i), "Read", "", "text", true));
  driver.frames(2, area());
  EXPECT_TRUE(driver.find("focus group count:5 actions").has_value());
  // The label area goes from 90 to 122, which is 32 wider, once there is a delta of 5 - 3 = 2 to
  // show.
  EXPECT_TRUE(driver.find("focus group label area:122").has_value());
}

TEST_F(FocusView, ABlockedHookRowReadsBlockedInRed) {
  TranscriptItem hook = text_item(TurnRole::Note, "hook said no");
  hook.hook_event = "PreToolUse";
  hook.hook_detail = "rm -rf is not allowed";
  hook.hook_status = HookStatus::Blocked;
  driver.frames(2, window([&] { show_hook_row(hook); }));
  // The probe label carries the event, the outcome and the row's colour as red, green and blue, so
  // this one lookup checks all three.
  const std::optional<ProbedItem> row = driver.find("hook row:PreToolUse hook:blocked:208,87,87");
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(painted_in(Rect{0, 0, 900, 200}, rgb(208, 87, 87)));
  // Drawn inside the focus view too.
  panel.session.transcript.push_back(text_item(TurnRole::User, "go"));
  // The transcript takes its own copy of the note, so the same item serves both the bare row and
  // the full view.
  panel.session.transcript.push_back(hook);
  driver.frames(2, area());
  EXPECT_TRUE(driver.find("hook row:PreToolUse hook:blocked:208,87,87").has_value());
}

TEST_F(FocusView, TheCollapseNoticeSwitchesBetweenItsForms) {
  bool show_all = false;
  std::optional<bool> action;
  // `show_all` and `action` are captured by reference, so this one draw function shows the other
  // form as soon as the test changes the flag.
  const auto draw = window([&] { show_timeline_collapse_row(12, 40, show_all, action); });
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("collapse notice:older history collapsed: 12 of 40 timeline steps").has_value());
  ASSERT_TRUE(driver.click("Expand", draw));
  // Comparing the optional itself also fails when the click left it empty.
  ASSERT_EQ(action, true);
  // The row only asks for the change. The test plays the caller here and applies it, without which
  // the notice would keep its first form.
  show_all = *action;
  // Emptied so that the value checked after the next click can only come from that click.
  action.reset();
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("collapse notice:showing all 40 timeline steps").has_value());
  ASSERT_TRUE(driver.click("Collapse", draw));
  EXPECT_EQ(action, false);
  // Nothing to hide: no notice, even with show-all set.
  driver.frames(2, window([&] { show_timeline_collapse_row(0, 40, true, action); }));
  // With 0 hidden steps the button is gone as well, so `show_all` alone does not keep the notice
  // on screen.
  EXPECT_FALSE(driver.find("Collapse").has_value());
}

TEST_F(FocusView, TheRecapHeaderCountsPrompts) {
  panel.session.transcript.push_back(text_item(TurnRole::User, "only prompt"));
  panel.session.transcript.push_back(text_item(TurnRole::Assistant, "answer"));
  panel.transcript_view.recap = true;
  driver.frames(3, area());
  // One of the two items is a prompt, and the answer is not counted. The label keeps its plural
  // for a count of one.
  EXPECT_TRUE(driver.find("recap header:1 prompts").has_value());
  ASSERT_TRUE(driver.click("recap row:only prompt", area()));
  driver.frames(1, area());
  // The click stores the row's index in the plan, counted from 0, and the button checked next
  // belongs to the selected row.
  EXPECT_EQ(panel.transcript_view.plan.selected_recap_row, 0u);
  EXPECT_TRUE(driver.find("Open in timeline").has_value());
}

TEST_F(FocusView, AFilesTouchedChipAsksForItsFile) {
  const auto root = std::filesystem::temp_directory_path() / "focus_view_files_touched";
  workspace = root;
  LiveSession& s = panel.session;
  s.transcript.push_back(text_item(TurnRole::User, "edit"));
  s.transcript.push_back(tool_call("e1", "Edit", R"({"file_path":"src/deep/parser.cpp"})",
                                   "Edited src/deep/parser.cpp (+3 -5, 1 -> 2 bytes)", true));
  // The summary item ends the run, and the card is drawn for that run end.
  s.transcript.push_back(text_item(TurnRole::Summary, "completed"));
  driver.frames(3, area());
  EXPECT_TRUE(driver.find("files touched totals:+3 -5").has_value());
  ASSERT_TRUE(driver.click("files touched chip:parser.cpp", area()));
  driver.frames(1, area());
  ASSERT_TRUE(requests.open_file.has_value());
  EXPECT_EQ(std::filesystem::path(*requests.open_file), root / "src/deep/parser.cpp");
  // Before the first Git status the whole review opens; once the status
  // lists the file, its own diff.
  ASSERT_TRUE(driver.click("files touched diff:parser.cpp", area()));
  EXPECT_TRUE(panel.review_changes_requested);
  EXPECT_FALSE(panel.diff_preview_request);
  // Reset by hand so that the last check shows the second click did not ask for the whole review
  // again.
  panel.review_changes_requested = false;
  auto status = std::make_shared<GitStatusSnapshot>();
  status->is_repo = true;
  status->repo_root = root;
  // The entry's path is relative to `repo_root`, which equals the workspace here, so it matches
  // the path the edit call named.
  status->unstaged.push_back(GitStatusEntry{"src/deep/parser.cpp"});
  git_status = status;
  ASSERT_TRUE(driver.click("files touched diff:parser.cpp", area()));
  EXPECT_EQ(panel.diff_preview_request, (AgentPanel::DiffPreviewRequest{"src/deep/parser.cpp", false}));
  EXPECT_FALSE(panel.review_changes_requested);
}

// The card is drawn from what each call was kept as having changed: calls
// whose arguments now name other files (or hold nothing readable) still
// show the kept files and counts, so drawing read no arguments.
TEST_F(FocusView, TheFilesTouchedCardDrawsTheKeptEditsWithoutReadingArguments) {
  LiveSession& s = panel.session;
  s.transcript.push_back(text_item(TurnRole::User, "edit"));
  s.transcript.push_back(tool_call("e1", "Edit", R"({"file_path":"src/kept.cpp"})",
                                   "Edited src/kept.cpp (+3 -5, 1 -> 2 bytes)", true));
  s.transcript.push_back(
      tool_call("w1", "Write", R"({"path":"notes.md","content":"a\nb\n"})", "Wrote it.", true));
  s.transcript.push_back(text_item(TurnRole::Summary, "completed"));
  // This has to run before the arguments are overwritten below, since it records the files and
  // counts the card is expected to show.
  for (TranscriptItem& item : s.transcript.edit_all()) keep_tool_edit(item);
  // Index 0 is the prompt, so 1 is the edit and 2 the write.
  s.transcript.edit(1).tool->raw_arguments = R"({"file_path":"src/other.cpp"})";
  s.transcript.edit(2).tool->raw_arguments = std::string(4000, '[');
  driver.frames(3, area());
  EXPECT_TRUE(driver.find("files touched chip:kept.cpp").has_value());
  EXPECT_TRUE(driver.find("files touched chip:notes.md").has_value());
  EXPECT_FALSE(driver.find("files touched chip:other.cpp").has_value());
  // The edit gives +3 -5 from its result line and the write +2 from the two lines of its content,
  // which makes +5 -5.
  EXPECT_TRUE(driver.find("files touched totals:+5 -5").has_value());
}

TEST_F(FocusView, AJumpedToPromptIsDrawnAndScrolledIntoView) {
  LiveSession& s = panel.session;
  // Sixty pairs make 120 items, far more than a window 700 high can show at once.
  for (int i = 0; i < 60; ++i) {
    s.transcript.push_back(text_item(TurnRole::User, "question " + std::to_string(i)));
    s.transcript.push_back(text_item(TurnRole::Assistant, "answer " + std::to_string(i)));
  }
  driver.frames(3, area());
  // Stuck to the end: the first prompt is far above the window.
  EXPECT_FALSE(driver.find("focus prompt 0").has_value());
  // The index counts transcript items, so 0 is the first prompt, the one probed as "focus prompt
  // 0".
  s.scroll_to_index = 0;
  s.highlight_index = 0;
  driver.frames(3, area());
  const std::optional<ProbedItem> first = driver.find("focus prompt 0");
  ASSERT_TRUE(first.has_value());
  // Together the two bounds ask only that the prompt overlaps the window, not that it fits in it
  // whole.
  EXPECT_LT(first->rect.y0, 700.0f);
  EXPECT_GE(first->rect.y1, 0.0f);
  // The view empties the request once it has scrolled, so later frames are not pulled back to the
  // prompt.
  EXPECT_FALSE(s.scroll_to_index.has_value());
}

TEST_F(FocusView, ASpecialistReportOpensFromItsAvatar) {
  LiveSession& s = panel.session;
  s.transcript.push_back(text_item(TurnRole::User, "review it"));
  TranscriptItem d = tool_call("d1", "Delegate", "", "All good, two nits.", true);
  // The role is read from the summary: the text between the arrow and the colon, here "reviewer",
  // names the row and comes back as the first half of the report.
  d.tool->summary = "Delegate \u2192 reviewer: check the parser";
  s.transcript.push_back(d);
  driver.frames(2, area());
  ASSERT_TRUE(driver.click("reviewer report", area()));
  ASSERT_TRUE(panel.consult_report.has_value());
  EXPECT_EQ(panel.consult_report->first, "reviewer");
  EXPECT_EQ(panel.consult_report->second, "All good, two nits.");
}

TEST_F(FocusView, ASpecialistWithAPortraitShowsItOnItsReportRow) {
  LiveSession& s = panel.session;
  s.transcript.push_back(text_item(TurnRole::User, "review it"));
  TranscriptItem d = tool_call("d1", "Delegate", "", "All good.", true);
  d.tool->summary = "Delegate \u2192 Ada: check the parser";
  s.transcript.push_back(d);
  Agent ada;
  // The summary names the specialist by display name while portraits are keyed by id, so the
  // roster entry is what links "Ada" to "agt_ada".
  ada.id = "agt_ada";
  ada.display_name = "Ada";
  ada.color = "#336699";
  panel.roster_cache = {ada};
  driver.frames(2, area());
  EXPECT_TRUE(driver.find("Ada report"));
  EXPECT_FALSE(driver.find("specialist portrait:Ada")) << "no portrait yet: the coloured square";

  // The id 77 is an arbitrary marker with no image loaded behind it; the test only looks for it
  // among the draw commands.
  panel.avatar_textures["agt_ada"] = TextureRef{77, 64, 64};
  driver.frames(2, area());
  const auto portrait = driver.find("specialist portrait:Ada");
  ASSERT_TRUE(portrait);
  // The portrait is drawn 22 wide whatever the size of its texture, which is given as 64 by 64.
  EXPECT_FLOAT_EQ(portrait->rect.width(), 22.0f);
  bool drawn = false;
  for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l) {
    // ImGui keeps the texture on the draw command, not on the vertices, so the commands of each
    // list are searched.
    for (const ImDrawCmd& cmd : ImGui::GetDrawData()->CmdLists[l]->CmdBuffer)
      drawn = drawn || cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(77));
  }
  EXPECT_TRUE(drawn) << "the portrait's texture is drawn";
}

TEST_F(FocusView, AToolCallPointedAtComesIntoViewAndGlowsInItsGroup) {
  LiveSession& s = panel.session;
  s.transcript.push_back(text_item(TurnRole::User, "look around"));
  // Enough earlier conversation that the call's group starts below the fold.
  for (int i = 0; i < 30; ++i) {
    s.transcript.push_back(text_item(TurnRole::Assistant, "A paragraph of findings " + std::to_string(i)));
    s.transcript.push_back(text_item(TurnRole::User, "more " + std::to_string(i)));
  }
  // Both reads stand next to each other between a prompt and a reply, so they fall into one group.
  s.transcript.push_back(tool_call("r1", "Read", R"({"path":"a.txt"})", "one", true));
  s.transcript.push_back(tool_call("r2", "Read", R"({"path":"b.txt"})", "two", true));
  s.transcript.push_back(text_item(TurnRole::Assistant, "Both read."));
  driver.frames(2, area());
  EXPECT_FALSE(driver.find("focus tool highlight"));

  // The key is the tool call's id, so the jump names a call inside a group and not a transcript
  // index.
  s.scroll_to_key = "r2";
  s.highlight_key = "r2";
  // The deadline is set on the interface clock, far enough ahead that the glow is still due during
  // the three frames drawn next.
  s.highlight_deadline = interface_clock().now_seconds() + 10;
  driver.frames(3, area());
  const auto glow = driver.find("focus tool highlight");
  ASSERT_TRUE(glow) << "the group holding the call glows";
  EXPECT_FALSE(s.scroll_to_key.has_value()) << "the call was brought into view";
  EXPECT_LT(glow->rect.y0, 700.0f);
  EXPECT_GT(glow->rect.y1, 0.0f);
}

}  // namespace
}  // namespace mossvane
