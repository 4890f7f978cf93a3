// The code-navigation column in headless frames over real files: its width
// at 800, 300 and 100 points, the buttons that stay inert while no server
// is ready, the problems list opening its file, and the workspace-tools
// question. No language server runs: the worker is a silent peer.
#include "editor/code_navigation.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "config_sandbox.hpp"
#include "editor/editor_tabs_view.hpp"
#include "editor/selection.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

// Jobs run at once on the test's thread, but their results wait in a queue until drain(). Changes
// from jobs therefore arrive at known points: after a file is opened and at the end of each drawn
// frame.
class NavigationView : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "ws";
    fs::create_directories(root_ / ".git");
    tabs_.workspace_root = root_;
    tabs_.jobs.spawn = [](EditorTabJobs::Job job) {
      job();
      return true;
    };
    // Queued rather than applied here, so a result never changes the tabs while the code that
    // spawned its job is still running.
    tabs_.jobs.post = [this](EditorTabJobs::Result r) { results_.push_back(std::move(r)); };
    // Time stands still, and installed() stamps the probe with this same instant, so the server
    // rows never grow old during a test.
    tabs_.now = [] { return std::chrono::steady_clock::time_point{}; };
    tabs_.lsp.start_worker = [](std::shared_ptr<Waker>) {
      auto commands = make_channel<lsp::LspCommand>();
      auto events = make_channel<lsp::LspEvent>();
      lsp::LspWorkerHandle h{commands.sender, std::move(events.receiver), {}};
      // The peer reads commands and answers none of them, until Shutdown arrives or receiving
      // yields no message. It owns the event sender, so the event channel keeps a sender for as
      // long as the thread runs.
      h.thread = std::thread([rx = std::move(commands.receiver), tx = std::move(events.sender)]() mutable {
        for (;;) {
          auto got = rx.recv();
          if (!got.has_message() || std::holds_alternative<lsp::LspCommand::Shutdown>(got.value->value)) return;
        }
      });
      return h;
    };
    installed(true);
  }
  // Replaces the server table with a single clangd row. Calling it again in the middle of a test
  // makes the server appear or vanish between frames.
  void installed(bool on) {
    tabs_.lsp_rows = std::make_shared<const std::vector<lsp::LspServerRow>>(
        std::vector<lsp::LspServerRow>{{"clangd", "C/C++", "cpp", "apt install clangd", on}});
    tabs_.lsp_probe_at = std::chrono::steady_clock::time_point{};
  }
  void drain() {
    while (!results_.empty()) {
      // The result is taken off the queue before it runs, so it may post another one, which the
      // same loop then handles.
      auto r = std::move(results_.front());
      results_.pop_front();
      r(tabs_);
    }
  }
  ViewDriver::Draw draw(float width) {
    return [this, width] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 600));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      EditorTabsContext ctx;
      ctx.view.input = &driver_.input();
      ctx.view.font = driver_.fonts().mono;
      ctx.view.clock = &interface_clock();
      ctx.text_font = driver_.fonts().text;
      ctx.mono_font = driver_.fonts().mono;
      show_editor_tabs(tabs_, ctx);
      ImGui::End();
      // Runs after the window has ended, so results change the tabs between frames and not halfway
      // through drawing.
      drain();
    };
  }
  // The drain applies the results of the opening before this returns, so a test can use the tab
  // without drawing a frame first.
  fs::path open(const std::string& name, const std::string& text) {
    const fs::path p = root_ / name;
    testing::write_file_contents(p, text);
    open_file_in_editor(tabs_, p);
    drain();
    return p;
  }
  bool shown(const std::string& label) const { return driver_.find(label).has_value(); }

  testing::TempDir dir_;
  fs::path root_;
  EditorTabs tabs_;
  std::deque<EditorTabJobs::Result> results_;
  ViewDriver driver_;
};

TEST_F(NavigationView, TheColumnIsOpenAt800CollapsedAt300AndAbsentAt100) {
  open("a.cpp", "int a;\n");
  driver_.frames(2, draw(800));
  ASSERT_TRUE(shown("Show outline and Problems"));
  ASSERT_TRUE(driver_.click("Show outline and Problems", draw(800)));
  driver_.frames(2, draw(800));
  EXPECT_TRUE(shown("Code Navigation"));
  EXPECT_TRUE(shown("Hide outline and Problems"));
  const auto side = driver_.find("Hide outline and Problems");
  // The toggle must start right of x 510, which places the column in the last 290 points of the
  // window.
  EXPECT_GT(side->rect.x0, 800.0f - 290.0f);
  EXPECT_TRUE(shown("Problems"));
  EXPECT_TRUE(shown("Diagnostics appear when a language server publishes them."));

  driver_.frames(2, draw(300));
  EXPECT_FALSE(shown("Code Navigation"));
  EXPECT_TRUE(shown("Show outline and Problems"));
  // Widening the window again does not bring the panel back: the narrow frames closed it, they did
  // not just hide it.
  driver_.frames(2, draw(800));
  EXPECT_FALSE(shown("Code Navigation"));
  driver_.frames(2, draw(100));
  EXPECT_FALSE(shown("Show outline and Problems"));
}

TEST_F(NavigationView, NavigateButtonsStayInertWhileNoServerIsReady) {
  installed(false);
  open("a.cpp", "int abc;\n");
  tabs_.side_open = true;
  driver_.frames(2, draw(900));
  EXPECT_FALSE(shown("Language server is starting for this file. Try again in a moment."));
  ASSERT_TRUE(shown("Go to Definition (F12)"));
  // The click lands on a disabled button, so neither a notice nor a worker may come of it.
  driver_.click("Go to Definition (F12)", draw(900));
  driver_.frames(1, draw(900));
  EXPECT_FALSE(tabs_.notice.has_value());
  EXPECT_FALSE(tabs_.lsp.running());
  // With the server there, the same click sends the request.
  installed(true);
  // Drawing frames is what starts the worker, now that the row says the server is installed.
  driver_.frames(3, draw(900));
  ASSERT_TRUE(tabs_.lsp.running());
  // Offset 5 lies inside `abc`, which starts at 4 in "int abc;", so the request has a name under
  // the cursor.
  editor::set_single_cursor(tabs_.active_tab()->view, 5, 5, false);
  EXPECT_EQ(lsp_readiness_text(tabs_, {}), std::nullopt);
  driver_.click("Go to Definition (F12)", draw(900));
  ASSERT_TRUE(tabs_.notice.has_value());
  // The peer never replies, so the progress notice stays and can be checked both here and on
  // screen.
  EXPECT_EQ(tabs_.notice->text, "Finding Definition...");
  driver_.frame(draw(900));
  EXPECT_TRUE(shown("Finding Definition..."));
}

// The diagnostic is written straight into the client's state, as no server runs. b.cpp exists only
// on disk until its row is clicked, so the test covers opening the file as well as selecting the
// range.
TEST_F(NavigationView, AProblemRowOpensItsFileWithTheRangeSelected) {
  open("a.cpp", "int a;\n");
  const fs::path b = root_ / "b.cpp";
  testing::write_file_contents(b, "int x = \"s\";\n");
  const std::string uri = lsp::path_to_uri(b);
  lsp::LspDiagnostic d;
  d.uri = uri;
  d.severity = 0;
  d.message = "cannot initialize";
  d.range = {0, 8, 0, 11};
  tabs_.lsp.diagnostics_by_uri[uri].diagnostics.push_back(d);
  ++tabs_.lsp.diagnostics_revision;
  tabs_.side_open = true;
  driver_.frames(2, draw(900));
  EXPECT_TRUE(shown("1 errors, 0 warnings"));
  ASSERT_TRUE(driver_.click("error  b.cpp:1:9  cannot initialize", draw(900)));
  driver_.frames(2, draw(900));
  ASSERT_EQ(tabs_.active_tab()->path, b);
  const auto sel = tabs_.active_tab()->view.cursors.front().selection;
  EXPECT_EQ(sel.start(), 8u);
  EXPECT_EQ(sel.end(), 11u);
}

TEST_F(NavigationView, TheTrustRowAsksForAWorkspaceServerAndNotNowHidesIt) {
  testing::ConfigSandbox sandbox;
  // The file holds a shebang line and no commands. It is in place before the tab opens, so the
  // first frames already find a server inside the workspace.
  testing::write_file_contents(root_ / "node_modules" / ".bin" / "typescript-language-server", "#!/bin/sh\n");
  open("a.ts", "let a = 1;\n");
  driver_.frames(3, draw(900));
  const std::string question = "This workspace has its own language tools. Let Mossvane run them?";
  ASSERT_TRUE(shown(question));
  EXPECT_TRUE(shown("Allow for this workspace"));
  ASSERT_TRUE(driver_.click("Not now", draw(900)));
  // The question is drawn before its buttons, so it is still on screen in the frame that reports
  // the click. Only later frames can show that it has gone.
  driver_.frames(2, draw(900));
  EXPECT_FALSE(shown(question));
}

}  // namespace
}  // namespace mossvane
