/*
 * Runs the window tools on JSON arguments and compares the texts the model sees and the actions
 * left in the seam. The fixture offers a headless context and one with a window, an operator and a
 * call id, and a table of rows is run against one or both. Since the seam holds one action, a test
 * takes it after a call before checking the next. The approval test follows a single call through
 * refusal, question, answer and use of the grant. A last test goes through the registry rather
 * than calling the functions directly.
 */
#include "tools/app/app_tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "present_operator.hpp"
#include "temp_dir.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

using testing::present_operator;

using ToolFn = ToolResult (*)(const Json&, const ToolContext&);

struct AppToolsTest : ::testing::Test {
  // Must stay the first member: the two contexts below read its path while they are being
  // initialized, and members are initialized in the order they are declared.
  testing::TempDir tmp;
  ToolContext headless = headless_tool_context(tmp.path(), kSandboxAdvisory);
  ToolContext windowed = [this] {
    ToolContext c = headless_tool_context(tmp.path(), kSandboxAdvisory);
    c.app_seam = std::make_shared<AppSeam>();
    c.operator_channel = present_operator();
    c.run_id = "run-1";
    // The same id the approval test passes when it asks, answers and grants, so a grant recorded
    // for `call-1` is found by a tool run in this context.
    c.current_call_id = std::make_shared<Guarded<std::optional<std::string>>>(std::string("call-1"));
    return c;
  }();
};

// One case of a table. The arguments stay JSON text, so a row can also hold wrong types or an
// array.
struct Row {
  const char* name;
  ToolFn tool;
  const char* arguments;
  bool ok;
  std::string text;  // the whole answer, or with a leading '~' a part of it
};

void expect_row(const Row& row, const ToolContext& context) {
  // Adds the tool name and arguments to any failure, since the many rows share the same
  // assertions.
  SCOPED_TRACE(std::string(row.name) + " " + row.arguments);
  ToolResult result = row.tool(Json::parse(row.arguments), context);
  EXPECT_EQ(result.ok, row.ok) << result.text;
  if (!row.text.empty() && row.text[0] == '~') {
    // `substr(1)` drops the leading '~' before searching.
    EXPECT_NE(result.text.find(row.text.substr(1)), std::string::npos) << result.text;
  } else {
    EXPECT_EQ(result.text, row.text);
  }
}

// Spelled out here instead of taken from the program, so a changed name or order in the answer
// makes the tests fail.
const std::string kPanels =
    "files, search, source-control, editor, memory, skills, agents, missions, settings, projects, "
    "account-manager, learning-center";
const std::string kTargets =
    "profile-button, profile-account-manager, account-manager-modal, settings-button, sidebar-files, "
    "sidebar-memory, sidebar-missions, sidebar-source-control, agent-composer, agent-panel, learning-center";

// Validation fails the same way with or without a window.
TEST_F(AppToolsTest, ValidationFailsWithAndWithoutAWindow) {
  // Builds thirteen numbers, one more than the cap. None of them is a valid step, so the expected
  // text also shows that the length is judged before the steps.
  std::string thirteen = "[";
  for (int i = 0; i < 13; ++i) thirteen += std::string(i ? "," : "") + "7";
  thirteen += "]";
  // A named string because its row keeps only the pointer from `c_str()`, which must stay valid
  // until the loop is done.
  const std::string guide13 = R"({"steps":)" + thirteen + "}";
  // The rows follow the order of checks in each tool. Some pin the letter case in the answer: the
  // panel ` Git ` comes back as "git", while the tour `Connect-Model` is quoted as typed. Step
  // numbers start at zero, so an empty body in the second step is reported as step 1.
  const Row rows[] = {
      {"OpenPanel", open_panel_tool, R"({})", false,
       "OpenPanel needs a `panel`. Valid panels: " + kPanels + "."},
      {"OpenPanel", open_panel_tool, R"({"panel":"git"})", false,
       "Unknown panel \"git\". Valid panels: " + kPanels + "."},
      {"OpenPanel", open_panel_tool, R"([1,2])", false, "~OpenPanel needs a `panel`."},
      {"OpenProject", open_project_tool, R"({"path":"  "})", false,
       "OpenProject needs `path` — an absolute local folder that already exists."},
      {"OpenProject", open_project_tool, R"({"path":"HTTPS://example.com/x"})", false,
       "OpenProject: that looks like a URL, not a local folder. Use an absolute path."},
      {"OpenProject", open_project_tool, R"({"path":"\\\\server\\share"})", false,
       "OpenProject: network / UNC paths are not allowed. Use a local folder."},
      {"OpenProject", open_project_tool, R"({"path":"//server/share"})", false,
       "OpenProject: network / UNC paths are not allowed. Use a local folder."},
      {"OpenProject", open_project_tool, R"({"path":"relative/dir"})", false,
       "OpenProject: path must be absolute (got relative/dir). Use e.g. /path/to/repo."},
      {"OpenProject", open_project_tool, R"({"path":"/no/such/folder/here"})", false,
       "OpenProject: /no/such/folder/here does not exist. CloneRepo is for a NEW repo; this tool only opens "
       "a "
       "folder that is already on disk."},
      {"SetSetting", set_setting_tool, R"({"key":"theme"})", false,
       "SetSetting needs both `key` and `value`."},
      {"SetSetting", set_setting_tool, R"({"key":"Theme","value":"dark"})", false,
       "~Setting \"Theme\" can't be changed from here. Changeable: theme, reduced_effects (directly), and "
       "show_commit_avatars,"},
      {"ShowCoachMark", show_coach_mark_tool, R"({"title":"t","body":"  "})", false,
       "ShowCoachMark needs non-empty `title` and `body`."},
      {"ShowCoachMark", show_coach_mark_tool, R"({"title":"t","body":"b","target":"nowhere"})", false,
       "Unknown coach target \"nowhere\". Valid targets: " + kTargets + "."},
      {"ShowCoachMark", show_coach_mark_tool, R"({"title":"t","body":"b","advance":"later"})", false,
       "ShowCoachMark `advance` must be one of: next, target, either."},
      {"ShowCoachMark", show_coach_mark_tool, R"({"title":"t","body":"b","open_panel":" Git "})", false,
       "Unknown open_panel \"git\". Valid panels: " + kPanels + "."},
      {"StartGuide", start_guide_tool, R"({"steps":"one"})", false,
       "StartGuide needs a non-empty `steps` array (each step: title + body)."},
      {"StartGuide", start_guide_tool, R"({"steps":[]})", false, "StartGuide needs at least one step."},
      {"StartGuide", start_guide_tool, guide13.c_str(), false,
       "StartGuide is capped at 12 steps — keep walkthroughs short."},
      {"StartGuide", start_guide_tool, R"({"steps":[{"title":"a","body":"b"},{"title":"c","body":""}]})",
       false, "StartGuide step 1 needs non-empty `title` and `body`."},
      {"StartGuide", start_guide_tool, R"({"steps":[{"title":"a","body":"b","target":"x"}]})", false,
       "Unknown coach target \"x\" on step 0. Valid targets: " + kTargets + "."},
      {"StartGuide", start_guide_tool, R"({"steps":[{"title":"a","body":"b","advance":"no"}]})", false,
       "StartGuide step 0 `advance` must be one of: next, target, either."},
      {"StartGuide", start_guide_tool, R"({"steps":[{"title":"a","body":"b","open_panel":"x"}]})", false,
       "Unknown open_panel \"x\" on step 0. Valid panels: " + kPanels + "."},
      {"StartTour", start_tour_tool, R"({"id":" "})", false,
       "StartTour needs an `id`. Catalog tours: connect-model, find-your-way, memory-basics."},
      {"StartTour", start_tour_tool, R"({"id":"Connect-Model"})", false,
       "Unknown tour \"Connect-Model\". Catalog tours: connect-model, find-your-way, memory-basics."},
  };
  // Each row expects the same answer from both contexts, which holds only while validation comes
  // before the test for a window.
  for (const auto& row : rows) {
    expect_row(row, headless);
    expect_row(row, windowed);
  }
  EXPECT_EQ(windowed.app_seam->pending(), std::nullopt);  // nothing posted on a failure
}

TEST_F(AppToolsTest, OpenProjectRefusesAFileAndResolvesLinks) {
  std::ofstream(tmp.path() / "file.txt") << "x";
  fs::create_directories(tmp.path() / "real");
  fs::create_symlink(tmp.path() / "real", tmp.path() / "alias");
  Json file_args = {{"path", (tmp.path() / "file.txt").string()}};
  // The text quotes the path as given, because a file is refused before links are resolved.
  EXPECT_EQ(open_project_tool(file_args, windowed).text,
            "OpenProject: " + (tmp.path() / "file.txt").string() +
                " is not a folder. Pass the project directory, not a file.");
  // Blanks around the path are trimmed and the link is followed, so the action names `real` and
  // not `alias`.
  auto action = validate_open_project(Json{{"path", "  " + (tmp.path() / "alias").string() + "  "}});
  ASSERT_TRUE(action) << action.error().text();
  // Compared with the canonical form because the temporary folder may itself lie behind a link.
  EXPECT_EQ(action->path, fs::canonical(tmp.path() / "real").string());
  EXPECT_TRUE(action->focus);
  // Only a JSON boolean turns focus off.
  EXPECT_TRUE(validate_open_project(Json{{"path", tmp.path().string()}, {"focus", "false"}})->focus);
  EXPECT_FALSE(validate_open_project(Json{{"path", tmp.path().string()}, {"focus", false}})->focus);
}

TEST_F(AppToolsTest, HeadlessRunsSucceedWithTheNoDesktopTexts) {
  // The answer shows the resolved folder, so the expected text has to start from the resolved one
  // too.
  const std::string dir = fs::canonical(tmp.path()).string();
  // Carries a prompt but no approval, and still succeeds: without a window the tool answers before
  // it looks for a grant.
  const std::string open_args = R"({"path":")" + dir + R"(","prompt":"go"})";
  // Some rows also cover lenient reading: the panel is trimmed and lower-cased, and the numeric
  // guide title 5 becomes "Guide".
  const Row rows[] = {
      {"OpenPanel", open_panel_tool, R"({"panel":"  Source-Control "})", true,
       "(No desktop app here to open the source-control panel — headless/sub-agent context.)"},
      {"OpenProject", open_project_tool, open_args.c_str(), true,
       "(No desktop app here to open " + dir + " — headless/sub-agent context.)"},
      {"SetSetting", set_setting_tool, R"({"key":"theme","value":"dark"})", true,
       "(No desktop app here to change theme — headless/sub-agent context.)"},
      {"ShowCoachMark", show_coach_mark_tool, R"({"title":"t","body":"b"})", true,
       "(No desktop app here to show a coach mark — headless/sub-agent context.)"},
      {"StartGuide", start_guide_tool, R"({"title":5,"steps":[{"title":"a","body":"b"}]})", true,
       "(No desktop app here to start guide \"Guide\" — headless/sub-agent context.)"},
      {"StartTour", start_tour_tool, R"({"id":"memory-basics"})", true,
       "(No desktop app here to start tour \"memory-basics\" — headless/sub-agent context.)"},
      {"DismissGuide", dismiss_guide_tool, R"({})", true,
       "(No desktop app here to dismiss a guide — headless/sub-agent context.)"},
  };
  // Only the headless context fits here, as the other one would post an action and give a
  // different text.
  for (const auto& row : rows) expect_row(row, headless);
}

TEST_F(AppToolsTest, ApprovalSettingsNeedAnOperatorEvenWithoutAWindow) {
  // Walks the program's own list, so an approval key added later is covered as well.
  for (auto key : kApprovalSettingKeys) {
    Json args = {{"key", key}, {"value", "on"}};
    auto result = set_setting_tool(args, headless);
    EXPECT_FALSE(result.ok) << key;
    EXPECT_EQ(result.text,
              "Changing \"" + std::string(key) +
                  "\" affects safety/behavior and needs the operator to approve it, but this is a "
                  "headless/sub-agent context with no operator. Not changed.");
  }
  // This context has an operator channel, so the same kind of key passes. Key and value are both
  // trimmed before they reach the text and the action.
  auto result = set_setting_tool(Json{{"key", " sandbox_mode "}, {"value", " os "}}, windowed);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "Set sandbox_mode = \"os\" in Mossvane.");
  EXPECT_EQ(windowed.app_seam->take(), AppAction(app_action::SetSetting{"sandbox_mode", "os"}));
}

TEST_F(AppToolsTest, WindowedToolsPostTheirActions) {
  // The answer and the action must agree on the cleaned name: `  Source-Control ` is
  // `source-control` in both.
  auto r = open_panel_tool(Json{{"panel", "  Source-Control "}}, windowed);
  EXPECT_EQ(r.text, "Opening the source-control panel in Mossvane for the operator.");
  EXPECT_EQ(windowed.app_seam->take(), AppAction(app_action::OpenPanel{"source-control"}));

  // Exercises each clean-up at once: 90 letters are cut to 80, the target alias becomes a full
  // key, and the advance mode and panel are lower-cased, the mode also trimmed.
  r = show_coach_mark_tool(Json{{"title", std::string(90, 'T')},
                                {"body", "b"},
                                {"target", "Source_Control"},
                                {"advance", " Target-Click "},
                                {"open_panel", "MEMORY"}},
                           windowed);
  const std::string title80(80, 'T');
  EXPECT_EQ(r.text,
            "Showing one-shot coach mark \"" + title80 +
                "\" highlighting sidebar-source-control (opened memory) (Finish ends it). For a "
                "multi-beat walkthrough prefer StartGuide so the operator can click Next without waiting "
                "for another agent turn.");
  EXPECT_EQ(
      windowed.app_seam->take(),
      AppAction(app_action::ShowCoachMark{title80, "b", "sidebar-source-control", "target-click", "memory"}));

  // A blank advance mode is no mistake but means none, so the action carries an empty optional.
  r = show_coach_mark_tool(Json{{"title", "t"}, {"body", "b"}, {"advance", "  "}}, windowed);
  EXPECT_EQ(windowed.app_seam->take(),
            AppAction(app_action::ShowCoachMark{"t", "b", std::nullopt, std::nullopt, std::nullopt}));

  // Characters, not bytes: 480 of a two-byte letter.
  const std::string long_body = [] {
    std::string s;
    // Adds one letter of two bytes, so the finished body has 500 characters in 1000 bytes.
    for (int i = 0; i < 500; ++i) s += "\xC3\xA9";
    return s;
  }();
  // The second step has only a title and a body, which shows that the other members may be left
  // out.
  r = start_guide_tool(
      Json{{"title", "  Tour  "},
           {"steps", Json::array({Json{{"title", "One"}, {"body", long_body}, {"target", "chat"}},
                                  Json{{"title", "Two"}, {"body", "x"}}})}},
      windowed);
  EXPECT_EQ(
      r.text,
      "Starting multi-step guide \"Tour\" (2 beats). The operator clicks Next between steps; Finish only on "
      "the last. No further agent turns needed until they finish or skip.");
  auto posted = windowed.app_seam->take();
  // Stops the test when nothing was posted, since the next line dereferences the optional.
  ASSERT_TRUE(posted);
  const auto* guide = posted->get_if<app_action::StartGuide>();
  ASSERT_NE(guide, nullptr);
  // 480 characters of two bytes each make 960. A cut by bytes would leave only 480.
  EXPECT_EQ(guide->steps[0].body.size(), 960u);
  // The alias `chat` means the whole panel. The input field has an alias of its own, `chat-input`.
  EXPECT_EQ(guide->steps[0].target, "agent-panel");

  r = start_tour_tool(Json{{"id", " find-your-way "}}, windowed);
  EXPECT_EQ(r.text, "Starting the \"find-your-way\" Learning Center tour for the operator.");
  EXPECT_EQ(windowed.app_seam->take(), AppAction(app_action::StartTour{"find-your-way"}));

  // A null JSON value is enough, because this tool reads no arguments.
  r = dismiss_guide_tool(Json(), windowed);
  EXPECT_EQ(r.text, "Dismissing the active tour / coach mark.");
  EXPECT_EQ(windowed.app_seam->take(), AppAction(app_action::DismissGuide{}));
}

// The order of the calls is the test: refused without an operator, refused without a grant, asked,
// denied, allowed, run once, then refused again.
TEST_F(AppToolsTest, OpenProjectWithAPromptStartsWorkOnlyWithTheOperatorsApproval) {
  const std::string dir = fs::canonical(tmp.path()).string();
  const std::string p80(80, 'p');
  // The prompt has 81 characters, one more than the preview shows, so the answer must end it with
  // an ellipsis. The blanks around the agent's name must be gone from text and action.
  Json args = {{"path", dir}, {"prompt", p80 + "q"}, {"agent", " Ada "}, {"focus", false}};

  // No operator to ask.
  ToolContext no_operator = windowed;
  // Resets the channel of this copy only, so `windowed` keeps its operator for the steps below.
  no_operator.operator_channel.reset();
  auto r = open_project_tool(args, no_operator);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("needs the operator to approve it"), std::string::npos) << r.text;

  // An operator, but the call was never approved.
  r = open_project_tool(args, windowed);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("none was given"), std::string::npos) << r.text;
  // Neither refusal may leave an action behind, not even one that opens the folder without the
  // prompt.
  EXPECT_EQ(windowed.app_seam->pending(), std::nullopt);

  // The gate's question and the operator's answer.
  auto question = app_tool_approval_question("OpenProject", args, windowed, "call-1");
  // A question exists only because this call has a window, valid arguments and a prompt; the tests
  // of its members below need it.
  ASSERT_TRUE(question);
  EXPECT_EQ(question->id, "approve-app-call-1");
  // The refusing choice comes first in the list.
  EXPECT_EQ(question->options.front(), "Deny");
  // A denial is not accepted and must leave no grant. Only the answer after it lets the next run
  // of the tool succeed.
  EXPECT_FALSE(
      accept_app_tool_answer("OpenProject", args, windowed, "call-1", "The operator answered: Deny"));
  EXPECT_TRUE(
      accept_app_tool_answer("OpenProject", args, windowed, "call-1", "The operator answered: Allow"));

  // The same arguments that were refused above now pass, so the grant is the only thing that
  // changed.
  r = open_project_tool(args, windowed);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Opening " + dir + " in Mossvane. Queuing work there for Ada: " + p80 +
                        "\u2026. Leaving this project focused.");
  // The action keeps the full 81-character prompt. Only the text for the model is shortened.
  EXPECT_EQ(windowed.app_seam->take(), AppAction(app_action::OpenProject{dir, p80 + "q", "Ada", false}));

  // The grant was used up.
  r = open_project_tool(args, windowed);
  EXPECT_FALSE(r.ok);

  // Without a prompt nothing needs approval; exactly 80 characters get no mark.
  EXPECT_FALSE(app_tool_approval_question("OpenProject", Json{{"path", dir}}, windowed, "call-1"));
  // Succeeds although the earlier grant is gone, since a call without a prompt never looks for
  // one.
  r = open_project_tool(Json{{"path", dir}}, windowed);
  EXPECT_EQ(r.text, "Opening " + dir + " in Mossvane.");
  // Records the grant directly, without question and answer, because only the text of the next
  // call matters here.
  grant_app_tool_approval(windowed, "call-1", "OpenProject");
  r = open_project_tool(Json{{"path", dir}, {"prompt", p80}}, windowed);
  EXPECT_EQ(r.text, "Opening " + dir + " in Mossvane. Queuing work there: " + p80 + ".");
}

TEST(WindowTools, TheGateRunsTheRegisteredBodies) {
  testing::TempDir tmp;
  ToolContext context = headless_tool_context(tmp.path(), kSandboxAdvisory);
  // A tool whose body is not registered would fail here by name, even if its function works when
  // called directly.
  for (const char* name :
       {"OpenPanel", "OpenProject", "SetSetting", "ShowCoachMark", "StartGuide", "StartTour", "DismissGuide",
        "DescribeApp", "RestartMossvane", "ComputerControl", "Screenshot"}) {
    EXPECT_TRUE(default_tool_registry().body(name).has_value()) << name;
  }
  // Goes by name through `execute_tool` and must give the same text as the direct call to
  // `dismiss_guide_tool` in a headless context.
  ToolResult r = execute_tool("DismissGuide", Json::object(), context);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "(No desktop app here to dismiss a guide — headless/sub-agent context.)");
  // Restarting answers a run without a window in the same form as the other tools, beginning with
  // "(No desktop app here to".
  r = execute_tool("RestartMossvane", Json::object(), context);
  EXPECT_EQ(r.text, "(No desktop app here to restart — headless/sub-agent context.)");
}

}  // namespace
}  // namespace mossvane
