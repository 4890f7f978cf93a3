// The console's header, TASKS cards and tab strip drawn headless with the
// shared driver, over real background jobs and a sessions file on disk.
#include "terminal_panel/console_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "drawn_glyphs.hpp"
#include "eventually.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/toggle_row.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ViewDriver;

// Gives each test a panel loaded from its own temporary directory and a driver that draws frames
// and finds items by their probe names. header(), tasks() and tabs() return draw functions; a test
// passes one to the driver for each frame or click, then checks the panel, the jobs or the
// sessions file.
class ConsoleView : public ::testing::Test {
 protected:
  ConsoleView() {
    // Short waits, set before any job is spawned, so that killing a job does not hold up the
    // tests.
    ShellWaits w;
    w.kill_grace = 200ms;
    w.final_drain = 500ms;
    set_background_job_waits(w);
    // The directory has no sessions file yet. The tests below rely on the panel then having one
    // session, called "Terminal", with id 1.
    load_terminal_sessions(panel_, dir_.path());
    panel_.console_open = true;
    colours_ = terminal_view_colours(builtin_themes().front());
  }
  ~ConsoleView() override {
    // Runs before the members are destroyed, so the directory still exists while its jobs are
    // listed. Without it a "sleep 100" could outlive its test.
    for (const auto& s : list_background_jobs(dir_.path())) kill_background_job(s.id);
  }

  template <typename Body>
  ViewDriver::Draw in_window(Body body) {
    // The body is copied into the returned function, but what it captured by reference is not, so
    // those variables must live as long as the draw function is used.
    return [body] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // The same 900 by 600 area is used below to collect the drawn text, so the two must change
      // together.
      ImGui::SetNextWindowSize(ImVec2(900, 600));
      ImGui::Begin("console test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      body();
      ImGui::End();
    };
  }
  ViewDriver::Draw header() {
    // Draws `jobs_` as it stands, so a test can fill in the list by hand.
    return in_window([this] { show_console_header(colours_.accent, panel_, jobs_, colours_); });
  }
  ViewDriver::Draw tasks() {
    return in_window([this] {
      // Listed anew in each frame, so a card follows the real job without any step in the test.
      jobs_ = list_background_jobs(dir_.path());
      show_background_tasks(panel_, jobs_, dir_.path(), colours_);
    });
  }
  ViewDriver::Draw tabs() {
    return in_window([this] { show_terminal_tabs(panel_, colours_); });
  }

  testing::TempDir dir_;
  TerminalPanel panel_;
  TerminalViewColours colours_;
  std::vector<BackgroundJobSummary> jobs_;
  ViewDriver driver_;
};

TEST_F(ConsoleView, HeaderButtonsAndTheirTooltips) {
  driver_.frame(header());
  EXPECT_TRUE(driver_.find("Collapse Console"));
  EXPECT_TRUE(driver_.find("Lock open — keep Console expanded when clicking away"));
  EXPECT_TRUE(driver_.find("Detach Console (floating overlay)"));
  EXPECT_TRUE(driver_.find("Restart active terminal"));
  EXPECT_FALSE(driver_.find("running_badge"));

  ASSERT_TRUE(driver_.click("Lock open — keep Console expanded when clicking away", header()));
  EXPECT_TRUE(panel_.lock_open);
  // Labels follow the panel's state, so the new one can be found only after another frame.
  driver_.frame(header());
  EXPECT_TRUE(driver_.find("Unlock — click outside Console to collapse"));

  ASSERT_TRUE(driver_.click("TASKS", header()));
  EXPECT_TRUE(panel_.tasks_tab_selected);
  // Detaching must not lose the chosen tab: TASKS is selected before it and still selected after.
  ASSERT_TRUE(driver_.click("Detach Console (floating overlay)", header()));
  EXPECT_FALSE(panel_.attached);
  EXPECT_TRUE(panel_.tasks_tab_selected);
  ASSERT_TRUE(panel_.pending_dock_geometry);
  driver_.frame(header());
  EXPECT_TRUE(driver_.find("Attach Console to the AI agent panel"));
  // The collapse button has a different label now that the console is detached.
  ASSERT_TRUE(driver_.click("Collapse to floating Console button", header()));
  EXPECT_FALSE(panel_.console_open);
  EXPECT_TRUE(panel_.tasks_closed_by_operator);
  driver_.frame(header());
  // Collapsed: only restart and attach stay.
  EXPECT_FALSE(driver_.find("Collapse to floating Console button"));
  EXPECT_TRUE(driver_.find("Restart active terminal"));
}

TEST_F(ConsoleView, TheBadgeCountsRunningJobs) {
  BackgroundJobSummary running;
  BackgroundJobSummary done;
  done.state = JobState::Exited;
  done.exit_code = 0;
  // Two jobs keep the default state and one has exited. No process is needed, because the header
  // draws from these summaries alone.
  jobs_ = {running, done, running};
  driver_.frame(header());
  ASSERT_TRUE(driver_.find("running_badge"));
  // The pill is at least 15 wide and 14 high.
  const auto badge = driver_.find("running_badge");
  EXPECT_GE(badge->rect.x1 - badge->rect.x0, 15.0f);
  EXPECT_EQ(badge->rect.y1 - badge->rect.y0, 14.0f);
}

TEST_F(ConsoleView, ACardsKillAsksFirstThenKeepsTheKilledCardAndOpenInChat) {
  // printf puts its argument in place of %s, so the job prints "serving-on-8080", a word that does
  // not occur in the command shown on the card. The sleep keeps the job running until the test
  // stops it.
  auto id = spawn_background_job(dir_.path(), dir_.path(), "run", "printf 'ser%s\\n' ving-on-8080; sleep 100",
                                 std::string("call-12"));
  ASSERT_TRUE(id);
  driver_.frame(tasks());
  EXPECT_TRUE(driver_.find("$ printf 'ser%s\\n' ving-on-8080; sleep 100"));
  // A second may pass between the spawn and the frame, so both times are accepted.
  EXPECT_TRUE(driver_.find("running · 0s") || driver_.find("running · 1s"));
  ASSERT_TRUE(driver_.click("Open in chat — focus the tool card that started this job", tasks()));
  ASSERT_TRUE(panel_.open_in_chat);
  // The request carries the tool call id given at the spawn, and the command without the "$ " that
  // the card puts in front.
  EXPECT_EQ(panel_.open_in_chat->tool_call_id, std::optional<std::string>("call-12"));
  EXPECT_EQ(panel_.open_in_chat->command, "printf 'ser%s\\n' ving-on-8080; sleep 100");
  EXPECT_FALSE(driver_.find("Clear this finished job from Tasks"));
  // The card shows what the task printed while it runs. The kill waits for
  // it: on a busy machine the shell may not have printed anything yet, and
  // then there would be no output to keep.
  const auto drawn_text = [] {
    // Reads the draw data of the latest frame, so it has to be called after one has been drawn.
    return testing::drawn_text_inside(testing::drawn_characters(*ImGui::GetDrawData()), Rect{0, 0, 900, 600});
  };
  ASSERT_TRUE(driver_.frames_until([&] { return drawn_text().find("serving-on-8080") != std::string::npos; },
                                   tasks()))
      << drawn_text();
  // The kill asks; keeping the task running leaves it as it was.
  ASSERT_TRUE(driver_.click("Kill this task (whole process tree)", tasks()));
  driver_.frame(tasks());
  EXPECT_TRUE(driver_.find("Stop this task? Its output stays here."));
  // Checks the job itself and not the card: the first click must have asked only, with the process
  // still running.
  EXPECT_EQ(list_background_jobs(dir_.path()).at(0).state, JobState::Running);
  ASSERT_TRUE(driver_.click("Keep running", tasks()));
  driver_.frame(tasks());
  EXPECT_FALSE(driver_.find("Stop task"));
  EXPECT_EQ(list_background_jobs(dir_.path()).at(0).state, JobState::Running);
  // Asked again and confirmed: the card stays, killed, its output readable.
  ASSERT_TRUE(driver_.click("Kill this task (whole process tree)", tasks()));
  ASSERT_TRUE(driver_.click("Stop task", tasks()));
  // Polls, because the process ends some time after the click. at(0) throws on an empty list, so
  // this also fails if the kill removed the job.
  EXPECT_TRUE(testing::eventually(
      [&] { return list_background_jobs(dir_.path()).at(0).state != JobState::Running; }));
  // The polling above draws nothing, so a new frame is needed to show the killed state.
  driver_.frame(tasks());
  EXPECT_TRUE(driver_.find("finished · killed"));
  EXPECT_TRUE(driver_.find("$ printf 'ser%s\\n' ving-on-8080; sleep 100"));
  const std::string drawn = drawn_text();
  // The output, which the command line does not spell out.
  EXPECT_NE(drawn.find("serving-on-8080"), std::string::npos) << drawn;
  EXPECT_TRUE(driver_.find("Clear this finished job from Tasks"));
}

TEST_F(ConsoleView, AFinishedCardClearsAndTheHeaderCountsIt) {
  // Ends by itself with code 2 and has no tool call id.
  auto id = spawn_background_job(dir_.path(), dir_.path(), "run", "exit 2", std::nullopt);
  ASSERT_TRUE(id);
  EXPECT_TRUE(testing::eventually(
      [&] { return list_background_jobs(dir_.path()).at(0).state != JobState::Running; }));
  driver_.frame(tasks());
  EXPECT_TRUE(driver_.find("finished · exit 2 · awaiting agent"));
  EXPECT_FALSE(driver_.find("Kill this task (whole process tree)"));
  auto header_draw = in_window([this] {
    const auto jobs = list_background_jobs(dir_.path());
    // Both counts come from a fresh list in each frame: one job in all, one of them finished,
    // which is what makes the clear button appear.
    show_tasks_header(panel_, jobs.size(), finished_job_count(jobs), dir_.path());
  });
  driver_.frame(header_draw);
  EXPECT_TRUE(driver_.find("1 task"));
  ASSERT_TRUE(driver_.click("Clear finished", header_draw));
  // Checked without polling: the job has to be gone by the time the click returns.
  EXPECT_TRUE(list_background_jobs(dir_.path()).empty());
}

TEST_F(ConsoleView, RenameByDoubleClickTypingAndEnter) {
  driver_.frame(tabs());
  ASSERT_TRUE(driver_.find("term_tab:Terminal"));
  ASSERT_TRUE(driver_.click("term_tab:Terminal", tabs()));
  // The second click at the same place makes a double-click, which starts the rename of session 1.
  ASSERT_TRUE(driver_.click("term_tab:Terminal", tabs()));
  EXPECT_EQ(panel_.renaming_session_id, 1u);
  // The first frame draws the field and asks for the focus; ImGui grants it in the next one, and
  // typing before that would be lost.
  driver_.frames(2, tabs());
  ASSERT_TRUE(driver_.find("term_rename"));
  driver_.press(ImGuiKey_Backspace, tabs());  // the name is selected whole
  driver_.type("build", tabs());
  driver_.press(ImGuiKey_Enter, tabs());
  driver_.frame(tabs());
  EXPECT_FALSE(panel_.renaming_session_id);
  EXPECT_EQ(panel_.sessions.at(0).name, "build");
  // Enter must save as well as rename, so the file is read back. custom_name marks the name as
  // chosen by the user.
  const auto saved = read_terminal_sessions_file(dir_.path()).doc;
  ASSERT_EQ(saved.sessions.size(), 1u);
  EXPECT_EQ(saved.sessions[0].name, "build");
  EXPECT_TRUE(saved.sessions[0].custom_name);
}

TEST_F(ConsoleView, EscapeCancelsARenameAndTheMenuOffersItAgain) {
  driver_.frame(tabs());
  ASSERT_TRUE(driver_.right_click("term_tab:Terminal", tabs()));
  // The right click opened the popup; this frame draws its rows so that they can be found.
  driver_.frame(tabs());
  ASSERT_TRUE(driver_.click("Rename…", tabs()));
  EXPECT_EQ(panel_.renaming_session_id, 1u);
  driver_.frames(2, tabs());
  // Replaces the selected name in the field, so there is a changed text for Escape to throw away.
  driver_.type("zzz", tabs());
  driver_.press(ImGuiKey_Escape, tabs());
  driver_.frame(tabs());
  EXPECT_FALSE(panel_.renaming_session_id);
  EXPECT_EQ(panel_.sessions.at(0).name, "Terminal");
  // A cancelled rename writes nothing, and loading the sessions did not create the file either.
  EXPECT_FALSE(fs::exists(terminal_sessions_path(dir_.path())));
}

TEST_F(ConsoleView, NewTerminalAndTheCloseBox) {
  driver_.frame(tabs());
  ASSERT_TRUE(driver_.click("New terminal", tabs()));
  ASSERT_EQ(panel_.sessions.size(), 2u);
  EXPECT_EQ(panel_.sessions[1].name, "Terminal 2");
  driver_.frame(tabs());
  // The active tab shows its close box.
  const auto close = driver_.find("term_tab_close:Terminal 2");
  ASSERT_TRUE(close);
  // The box is only a rectangle inside the tab, so the click is aimed at its centre; a click on
  // the middle of the tab would select it.
  ASSERT_TRUE(driver_.click_at(
      ImVec2((close->rect.x0 + close->rect.x1) / 2, (close->rect.y0 + close->rect.y1) / 2), tabs()));
  ASSERT_EQ(panel_.sessions.size(), 1u);
  // Closing the active tab makes the remaining session active.
  EXPECT_EQ(panel_.active_session_id, 1u);
  const auto saved = read_terminal_sessions_file(dir_.path()).doc;
  ASSERT_EQ(saved.sessions.size(), 1u);
  EXPECT_EQ(saved.sessions[0].name, "Terminal");
}

TEST_F(ConsoleView, ShellControls) {
  // Set by hand, so the choices do not depend on the shells installed on the machine.
  panel_.detected_profiles = {ShellProfile::Bash, ShellProfile::Sh};
  panel_.default_profile = ShellProfile::Bash;
  panel_.sessions.at(0).profile = ShellProfile::Bash;
  auto toolbar = in_window([this] { show_terminal_toolbar(panel_); });
  driver_.frame(toolbar);
  // No running shell: clear, copy and paste are disabled; the font works.
  ASSERT_TRUE(driver_.click("Clear screen and scrollback", toolbar));
  EXPECT_FALSE(panel_.focus_request);
  ASSERT_TRUE(driver_.click("Increase font size", toolbar));
  EXPECT_EQ(panel_.font_size, 14.0f);

  ASSERT_TRUE(driver_.click("Default shell for new terminal tabs", toolbar));
  driver_.frame(toolbar);
  ASSERT_TRUE(driver_.find("default_shell:Bash"));
  ASSERT_TRUE(driver_.find("default_shell:Sh"));
  EXPECT_FALSE(driver_.find("default_shell:Zsh"));
  ASSERT_TRUE(driver_.click("default_shell:Sh", toolbar));
  EXPECT_EQ(panel_.default_profile, ShellProfile::Sh);
  // Besides changing the panel, the choice leaves the shell's short name as a pending value.
  EXPECT_EQ(panel_.pending_default_shell, std::optional<std::string>("sh"));

  const auto combo = driver_.find("terminal_active_shell");
  ASSERT_TRUE(combo);
  // The fixed width of the combo, kActiveShellWidth in the toolbar.
  EXPECT_EQ(combo->rect.x1 - combo->rect.x0, 108.0f);
  ASSERT_TRUE(driver_.click("terminal_active_shell", toolbar));
  driver_.frame(toolbar);
  ASSERT_TRUE(driver_.click("active_shell:Sh", toolbar));
  // Sh differs from the Bash shown before, so the choice goes through to the session, asks for the
  // focus and is saved.
  EXPECT_EQ(panel_.sessions.at(0).profile, ShellProfile::Sh);
  EXPECT_TRUE(panel_.focus_request);
  EXPECT_EQ(read_terminal_sessions_file(dir_.path()).doc.sessions.at(0).profile, "sh");
}

TEST_F(ConsoleView, DockablesPopoverRowsAndToggle) {
  DockablesPopover popover;
  // Entry 3 is the Learning row and starts as true, so the click below must ask for index 3 with
  // the value false.
  popover.states = {true, false, false, true, true};
  popover.width = 300;
  auto draw = in_window([&] { show_dockables_popover(popover); });
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find("Console"));
  EXPECT_TRUE(driver_.find("Performance"));
  EXPECT_FALSE(driver_.find("Debug"));
  EXPECT_TRUE(driver_.find("Learning"));
  EXPECT_TRUE(driver_.find("Compact tabs"));
  ASSERT_TRUE(driver_.click("Learning", draw));
  ASSERT_TRUE(popover.pending);
  EXPECT_EQ(popover.pending->index, 3u);
  EXPECT_FALSE(popover.pending->value);
  // The draw function holds the popover by reference, so the same one shows the Debug row in the
  // next frame.
  popover.debug_build = true;
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find("Debug"));
}

TEST_F(ConsoleView, TheFloatingBodyShowsTheIconUntilPastTheThreshold) {
  TerminalViewContext ctx;
  ctx.colours = colours_;
  // An empty job list, so the body can ask for jobs without any being spawned.
  panel_.list_jobs = [](const fs::path&) { return std::vector<BackgroundJobSummary>{}; };
  // Either side of the 0.55 threshold: 0.5 must still show the icon and 0.6 the terminal host. The
  // draw function reads this variable by reference, so assigning to it is enough.
  float reveal = 0.5f;
  auto draw = in_window([&] { show_console_body_floating(reveal, panel_, ctx, jobs_); });
  driver_.frame(draw);
  EXPECT_TRUE(driver_.find("console_collapsed_icon"));
  EXPECT_FALSE(driver_.find("TERMINAL"));
  reveal = 0.6f;
  driver_.frame(draw);
  EXPECT_FALSE(driver_.find("console_collapsed_icon"));
  EXPECT_TRUE(driver_.find("TERMINAL"));
}

}  // namespace
}  // namespace mossvane
