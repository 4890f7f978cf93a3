// A window nobody touches draws nothing: on a small git project whose brain
// holds a few memories and whose board holds a mission, and a local model on
// the scripted server, the real window draws at most a few frames in 10 s of
// no input (the pointer outside it) in each state a new user passes through:
// the first-run set-up of a fresh profile, the project after one exchange
// with the agent column shown, the memory centre's flat map and 3D view, the
// Settings window, the terminal with an idle shell, the mission board, a
// source file open (with and without its language server; with the caret
// in it only the caret's blink draws), a markdown preview, three chats after
// an exchange each (with the project's MCP server running), and after a
// stretch of use (files, chats, the terminal, the panels) with a stalled
// campaign, as long as SOAK_SECONDS says.
// Each state has a window of its own, so the states run side by side.
// Frames are counted from the window's own frame counter, not from CPU time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/quest_store.hpp"
#include "mcp/config.hpp"
#include "mcp_peers.hpp"
#include "memory/store.hpp"
#include "program_run.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

// The most frames a window at rest may draw in the 10 s counted.
constexpr int kIdleFrameBudget = 5;
// With the caret in the editor its blink asks for a frame every 530 ms:
// 10 s hold 18 of them, and the counting's edges may catch one more each.
constexpr int kCaretBlinkMs = 530;
constexpr int kCaretFrameBudget = 10'000 / kCaretBlinkMs + 2;
// The most pixels a blink frame may repaint: the caret and, when they
// change meanwhile, the status bar's frame rate and clock.
constexpr double kBlinkFramePixels = 5000;
// The caret's request, as the wake causes name it.
constexpr const char* kCaretRequester = "editor/editor_widget";
// One state (two for the memory centre) of up to 8 s falling quiet and 10 s
// counted, after the window's start: well inside the ctest limit, so a run
// that overstays fails with its steps instead of being killed.
constexpr std::chrono::seconds kScriptDeadline{100};
// The soak's rounds of use last SOAK_SECONDS (30 by default, to fit the
// ordinary window-test limit; set it to 1800 for a half-hour run).
int soak_seconds() {
  const char* set = std::getenv("SOAK_SECONDS");
  const int seconds = set != nullptr ? std::atoi(set) : 0;
  return seconds > 0 ? seconds : 30;
}

// A small git project whose brain holds a few memories and whose board
// holds a mission, and a profile with one local account on the scripted
// server; each test starts its own window on them in one state.
class IdleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
    server_.set_models({"scripted"});

    ASSERT_TRUE(
        mossvane::save_project_memories(
            ws_.path(), {project_memory("lesson1", mossvane::MemoryKind::Lesson, "Run the linter first"),
                         project_memory("handoff1", mossvane::MemoryKind::Handoff, "Pick up the notes"),
                         project_memory("fact1", mossvane::MemoryKind::Fact, "CI has two cores")})
            .has_value());
    mossvane::Quest quest;
    quest.id = "qst_login";
    quest.name = "Fix the login form";
    quest.description = "Fix the login form validation";
    quest.created_at = mossvane::now_rfc3339();
    mossvane::QuestStoreFile store;
    store.quests = {quest};
    ASSERT_TRUE(mossvane::save_quest_store(ws_.path(), store));

    // A Python file, a C file its language server (clangd) answers for,
    // and a markdown note.
    ws_.write("calc.py", "def add(a, b):\n    return a + b\n");
    ws_.write("calc.c", "int add(int a, int b) { return a + b; }\nint twice(int a) { return add(a, a) }\n");
    ws_.write("notes.md", "# Notes\n\nThe **calculator** adds:\n\n- two numbers\n- and nothing else\n");
    ws_.commit_all("sources");

    window_.connect_model(server_);
  }

  fs::path out() const { return window_.out(); }

  // Starts the window in `state` (see the script), and checks that each of
  // `counted` drew at most the budget in its 10 s of no input, and that each
  // of `blinking` drew no more than the caret's blink asks for, each frame
  // of them asked for by the caret.
  void expect_idle(const std::string& state, std::vector<std::string> counted,
                   mossvane::testing::Profile profile, std::vector<std::string> blinking = {}) {
    // Unless the test scripted its own: the reply, then whatever wrap-up
    // the run asks for after it.
    if (!own_replies_)
      for (int i = 0; i < 3; ++i)
        server_.push(ChatStream().text("Hello ").text("there.").finish("stop").done());
    // Where the script was, when it overstays its time.
    struct StepsOnFailure {
      fs::path steps;
      ~StepsOnFailure() {
        if (::testing::Test::HasFailure())
          std::cout << "the script's steps (seconds, step):\n" << file_contents(steps);
      }
    } steps_on_failure{out() / "steps.txt"};
    if (profile == mossvane::testing::Profile::FirstStart) window_.first_start();
    window_.timeout(deadline_);
    ASSERT_NO_FATAL_FAILURE(window_.run("idle_window_script.sh", {state, "Say hello", "Hello there."}));
    const std::string& log = window_.log();

    std::cout << "frames in 10 s at rest:\n"
              << file_contents(out() / "frames.txt") << "share of a core meanwhile:\n"
              << file_contents(out() / "cpu.txt");
    if (fs::exists(out() / "memory.txt"))
      std::cout << "resident memory after each round (round, seconds, kB):\n"
                << file_contents(out() / "memory.txt");
    for (const auto* names : {&counted, &blinking})
      for (const std::string& name : *names)
        std::cout << "what asked for the frames in " << name << ":\n"
                  << file_contents(out() / ("wakes-" + name + ".txt"));
    std::map<std::string, int> frames;
    std::istringstream lines(file_contents(out() / "frames.txt"));
    std::string name;
    int count = 0;
    while (lines >> name >> count) frames[name] = count;
    for (const std::string& want : counted) {
      ASSERT_TRUE(frames.contains(want)) << want << " was not counted\n" << log;
      EXPECT_LE(frames[want], kIdleFrameBudget)
          << "frames drawn in 10 s at rest in state " << want << "; what asked for them:\n"
          << file_contents(out() / ("wakes-" + want + ".txt")) << log;
    }
    for (const std::string& want : blinking) {
      ASSERT_TRUE(frames.contains(want)) << want << " was not counted\n" << log;
      const std::string wakes = file_contents(out() / ("wakes-" + want + ".txt"));
      EXPECT_LE(frames[want], kCaretFrameBudget)
          << "frames drawn in 10 s with the caret blinking in " << want << "; what asked for them:\n"
          << wakes << log;
      // The blink draws: a caret that asked for no frames would not blink.
      EXPECT_GE(frames[want], kCaretFrameBudget - 4) << wakes;
      std::istringstream wake_lines(wakes);
      std::string line;
      while (std::getline(wake_lines, line)) {
        EXPECT_NE(line.find(kCaretRequester), std::string::npos)
            << "a frame the caret did not ask for: " << line;
        // And it repaints about the caret, not what else would have moved
        // had it been drawn again (a spinner, the header's effects).
        const std::size_t at = line.find("; painted ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string painted = line.substr(at + 10);
        if (painted.starts_with("nothing")) continue;
        const std::size_t in = painted.find(" in ");
        ASSERT_NE(in, std::string::npos) << "a blink frame painted " << painted;
        EXPECT_LE(std::stod(painted.substr(in + 4)), kBlinkFramePixels)
            << "a blink frame painted " << painted;
      }
    }
  }

  // Runs the headless program with the window's profile.
  mossvane::testing::ProgramRun run_headless_in_profile(std::vector<std::string> args) const {
    mossvane::ProcessLaunch launch;
    launch.program = mossvane::testing::headless_bin();
    launch.args = std::move(args);
    launch.set_env = {{"HOME", window_.home().string()},
                      {"XDG_CONFIG_HOME", window_.config().string()},
                      {"XDG_DATA_HOME", window_.data().string()}};
    return mossvane::testing::run_program(launch);
  }

  ScriptedModelServer server_;
  bool own_replies_ = false;
  std::chrono::seconds deadline_ = kScriptDeadline;
  WindowFixture window_;
  mossvane::testing::GitTestRepo& ws_ = window_.project();
};

TEST_F(IdleWindow, TheFirstRunSetUpOfAFreshProfileDrawsAtMostAFewFramesAtRest) {
  expect_idle("welcome", {"welcome"}, mossvane::testing::Profile::FirstStart);
}

TEST_F(IdleWindow, TheProjectAfterOneExchangeWithTheAgentColumnShownDrawsAtMostAFewFramesAtRest) {
  expect_idle("chat", {"chat"}, mossvane::testing::Profile::Returning);
}

TEST_F(IdleWindow, TheMemoryCentresMapAndIts3DViewDrawAtMostAFewFramesAtRest) {
  expect_idle("memory", {"memory_map", "memory_3d"}, mossvane::testing::Profile::Returning);
}

// The operator who walks away from a question is the usual case: the run
// waits on it for as long as it takes, and the window with it must not
// draw, neither behind the memory centre's 3D view nor behind Source
// Control.
TEST_F(IdleWindow, AQuestionWaitingBehindThe3DViewOrSourceControlDrawsAtMostAFewFramesAtRest) {
  ws_.write("build_tmp/scratch.o", "x");
  ws_.commit_all("scratch build");
  server_.push(ChatStream()
                   .tool_call(0, "call_rm", "Bash", R"({"command":"rm -rf ./build_tmp"})")
                   .finish("tool_calls")
                   .done());
  for (int i = 0; i < 3; ++i)
    server_.push(ChatStream().text("Removed the scratch folder.").finish("stop").done());
  own_replies_ = true;
  expect_idle("question", {"question_3d", "question_scm"}, mossvane::testing::Profile::Returning);
}

TEST_F(IdleWindow, TheSettingsWindowDrawsAtMostAFewFramesAtRest) {
  expect_idle("settings", {"settings"}, mossvane::testing::Profile::Returning);
}

TEST_F(IdleWindow, TheTerminalWithAnIdleShellDrawsAtMostAFewFramesAtRest) {
  expect_idle("terminal", {"terminal"}, mossvane::testing::Profile::Returning);
}

TEST_F(IdleWindow, TheMissionBoardDrawsAtMostAFewFramesAtRest) {
  expect_idle("board", {"board"}, mossvane::testing::Profile::Returning);
}

TEST_F(IdleWindow, ASourceFileOpenWithTheKeysInTheComposerDrawsAtMostAFewFramesAtRest) {
  // Then with the caret in the file, only its blink asks for frames.
  expect_idle("source", {"source"}, mossvane::testing::Profile::Returning, {"source_caret"});
}

TEST_F(IdleWindow, ASourceFileItsLanguageServerAnswersForDrawsAtMostAFewFramesAtRest) {
  MOSSVANE_WINDOW_TOOLS("clangd");
  expect_idle("source_lsp", {"source_lsp"}, mossvane::testing::Profile::Returning);
}

TEST_F(IdleWindow, ThreeChatsAfterAnExchangeEachOneThatWaitedOnAnApprovalDrawAtMostAFewFramesAtRest) {
  own_replies_ = true;
  // The project's MCP server, trusted in this profile, is started by the
  // first chat's call to it and runs on while the window rests.
  const std::string marker = "mossvane-idle-everything-" + std::to_string(::getpid());
  ASSERT_TRUE(mossvane::save_mcp_config(ws_.path(),
                                        {mossvane::testing::everything_stdio_config("everything", marker)}));
  const auto trusted =
      run_headless_in_profile({"mcp-trust", "--workspace", ws_.path().string(), "everything"});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  const auto listed = run_headless_in_profile({"mcp-list", "--workspace", ws_.path().string(), "everything"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  window_.env("IDLE_MCP_MARKER", marker);
  // The first chat's command waits on its approval, beside its call to
  // the server; every other request (the replies, the wrap-ups) is
  // answered with one line.
  server_.push(ChatStream()
                   .tool_call(0, "call_rm", "Bash", R"({"command":"rm -rf ./build_tmp"})")
                   .tool_call(1, "call_echo", "mcp__everything__echo", R"({"message":"idle check"})")
                   .finish("tool_calls")
                   .done());
  for (int i = 0; i < 12; ++i) server_.push(ChatStream().text("Done here.").finish("stop").done());
  ws_.write("build_tmp/scratch.o", "x");
  expect_idle("chats", {"chats"}, mossvane::testing::Profile::Returning);
  EXPECT_FALSE(fs::exists(ws_.path() / "build_tmp")) << "the allowed command ran";
  bool echoed = false;
  for (const auto& entry : fs::directory_iterator(ws_.path() / ".mossvane" / "sessions"))
    echoed = echoed || file_contents(entry.path()).find("Echo: idle check") != std::string::npos;
  EXPECT_TRUE(echoed) << "the server answered the first chat's call";
  EXPECT_EQ(mossvane::testing::wait_for_process_count(marker, 0), 0u) << "the server ended with the window";
}

TEST_F(IdleWindow, AfterAStretchOfUseWithAStalledCampaignTheWindowDrawsAtMostAFewFramesAtRest) {
  own_replies_ = true;
  // The campaign is started and stalls: nothing in the window runs it. The
  // chats' exchanges (a round every ten seconds or more) and whatever
  // wrap-ups they ask for get a line each.
  const int seconds = soak_seconds();
  for (int i = 0; i < 40 + seconds; ++i) server_.push(ChatStream().text("Done here.").finish("stop").done());
  deadline_ = kScriptDeadline + std::chrono::seconds(seconds);
  ws_.write("plan.json", R"({"title":"Greeting","goal":"Say hello","missions":[
      {"name":"Write hello","description":"Create hello.txt","verify_command":"test -f hello.txt"},
      {"name":"Write docs","description":"Describe hello.txt","depends_on":[0]}]})");
  ws_.commit_all("plan");
  const auto created =
      mossvane::testing::run_headless({"campaign", "create", "--draft", (ws_.path() / "plan.json").string(),
                                       "--start", "--workspace", ws_.path().string()});
  ASSERT_EQ(created.status, 0) << created.err;
  window_.env("SOAK_SECONDS", std::to_string(seconds));
  expect_idle("soak", {"soak"}, mossvane::testing::Profile::Returning);
  // Each round's command reached the shell.
  EXPECT_NE(file_contents(ws_.path() / "soak-terminal.txt").find("round 1\n"), std::string::npos);
}

TEST_F(IdleWindow, AMarkdownPreviewDrawsAtMostAFewFramesAtRest) {
  expect_idle("markdown", {"markdown"}, mossvane::testing::Profile::Returning);
}

}  // namespace
