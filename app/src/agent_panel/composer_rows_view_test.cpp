// The rows above the prompt box in headless frames: an empty chat offers
// the open mission and the project set-up (whose pulse rests soon after it
// appears), the buttons do what they say,
// the live activity and the waiting hint show, and the isolated switch
// moves a new chat into its own worktree.
#include "agent_panel/composer_rows_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent_panel/agent_panel_view.hpp"
#include "agent_panel/composer_view.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "base/time.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "tools/shell/background_jobs.hpp"
#include "view_driver.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

// Whether `inner` lies inside the card `outer` within its margins (8
// points left and right, 5 top and bottom).
bool lies_inside(const std::optional<ProbedItem>& inner, const std::optional<ProbedItem>& outer) {
  // Half a point of slack on each side absorbs rounding in the layout.
  return inner && outer && inner->rect.x0 >= outer->rect.x0 + 8 - 0.5f &&
         inner->rect.y0 >= outer->rect.y0 + 5 - 0.5f && inner->rect.x1 <= outer->rect.x1 - 8 + 0.5f &&
         inner->rect.y1 <= outer->rect.y1 - 5 + 0.5f;
}

// Draws the whole agent panel in a fixed window over a temporary git repository. Launches are
// caught in a list instead of starting an agent, so a test can read what would have been run. Jobs
// answer between frames, which is why tests wait with frames_until for anything a job brings and
// use a fixed number of frames just to let the layout settle.
class ComposerRowsView : public ::testing::Test {
 protected:
  ComposerRowsView() {
    panel_.session = new_live_session(1);
    panel_.gh_checked = true;
    // Stands in for the real launch: the session counts as running, as after a true start, and the
    // arguments are kept for the test.
    panel_.run_services.launch_override = [this](LiveSession& s, const RouteChoice&, LaunchArgs args,
                                                 const LaunchServices&) {
      s.running = true;
      launches_.push_back(std::move(args));
    };
    env_.root = repo_.path();
    // The environment holds pointers to the model and mode members, so they are declared before it
    // and outlive it.
    env_.grok_model = &grok_model_;
    env_.model_text = grok_model_;
    env_.permission_mode = &mode_;
    draw_ = [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // A fixed size keeps the layout the same on every machine.
      ImGui::SetNextWindowSize(ImVec2(560, 700));
      ImGui::Begin("##composer_rows_test", nullptr, ImGuiWindowFlags_NoTitleBar);
      AgentUiInputs inputs;
      inputs.root = env_.root;
      inputs.model_text = grok_model_;
      inputs.permission_mode = &mode_;
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      (void)agent_ui(panel_, gui_.gui(), inputs, agent_panel_passes(gui_.gui(), env_, avail.x, avail.y, {}));
      ImGui::End();
    };
  }
  ~ComposerRowsView() override {
    // Runs before any member is destroyed, so the repository and the gui still exist while the
    // runtime stops.
    if (panel_.runtime) panel_.runtime->shutdown();
  }
  // Frames until `done` holds (jobs answer between them).
  bool frames_until(const std::function<bool()>& done) { return driver_.frames_until(done, draw_); }

  testing::GitTestRepo repo_;
  ViewDriver driver_;
  testing::TestGui gui_;
  AgentPanel panel_;
  std::string grok_model_ = "grok-4.6";
  PermissionMode mode_ = PermissionMode::AcceptEdits;
  ComposerEnv env_;
  std::vector<LaunchArgs> launches_;
  ViewDriver::Draw draw_;
};

// The board button is tried first because it leaves the chat as it was, while Resume queues or
// starts a run.
TEST_F(ComposerRowsView, AnEmptyChatOffersTheOpenMissionAndTheBoardHighlightsIt) {
  Quest q;
  q.id = "qst_22222222-0000-4000-8000-000000000001";
  q.name = "Fix the login form";
  q.created_at = now_rfc3339();
  q.next_action = "check the validation";
  ASSERT_TRUE(upsert_mission(repo_.path(), q));
  // The offer is found by a job, so the button appears some frames after the mission is stored.
  ASSERT_TRUE(frames_until([&] { return driver_.find("Resume mission").has_value(); }));
  driver_.frames(3, draw_);  // the composer settles at its new height
  EXPECT_TRUE(driver_.find("resume title:Fix the login form"));
  for (const char* button : {"Resume mission", "Show on board", "resume title:Fix the login form"})
    EXPECT_TRUE(lies_inside(driver_.find(button), driver_.find("mission resume card"))) << button;
  ASSERT_TRUE(driver_.click("Show on board", draw_));
  ASSERT_TRUE(panel_.board_request);
  EXPECT_TRUE(launches_.empty() && !panel_.session.pending_kickoff) << "showing it resumes nothing";
  // The request is a variant; get_if gives null for any other kind, which the next line catches.
  const auto* focus = std::get_if<board_request::FocusMission>(&*panel_.board_request);
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->id, q.id);

  ASSERT_TRUE(driver_.click("Resume mission", draw_));
  // Resuming may launch at once or leave a kickoff pending, so either one ends the wait and the
  // text is read from whichever is there.
  ASSERT_TRUE(frames_until([&] { return !launches_.empty() || panel_.session.pending_kickoff.has_value(); }));
  const std::string shown = panel_.session.pending_kickoff ? panel_.session.pending_kickoff->display
                                                           : launches_.front().display_text;
  EXPECT_EQ(shown, "Resume: Fix the login form");
}

// Follows one press from the card to its results: the card goes within two frames, then the marker
// is on disk by the time the kickoff arrives.
TEST_F(ComposerRowsView, TheProjectStartCardSetsTheProjectUpAndGoes) {
  repo_.write("main.py", "print('hello')\n");
  ASSERT_TRUE(frames_until([&] { return driver_.find("Initialize").has_value(); }));
  driver_.frames(3, draw_);
  EXPECT_TRUE(driver_.find("Initialize this project"));
  EXPECT_TRUE(driver_.find("so agents know how to build and launch"));
  for (const char* item : {"Initialize", "Initialize this project", "so agents know how to build and launch"})
    EXPECT_TRUE(lies_inside(driver_.find(item), driver_.find("project start card"))) << item;
  ASSERT_TRUE(driver_.click("Initialize", draw_));
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Initialize"));
  // The folder is read and the marker written on a job; its update brings
  // the kickoff.
  ASSERT_TRUE(frames_until([&] { return panel_.session.pending_kickoff.has_value() || !launches_.empty(); }));
  EXPECT_TRUE(fs::exists(initialized_marker_path(repo_.path())));
}

TEST_F(ComposerRowsView, WhileARunIsActiveTheStartButtonIgnoresItsClickAndWritesNothing) {
  repo_.write("main.py", "print('hello')\n");
  ASSERT_TRUE(frames_until([&] { return driver_.find("Initialize").has_value(); }));
  // Set by hand, with no run behind it; the row reads this flag each frame and disables its
  // button.
  panel_.session.running = true;
  driver_.frames(3, draw_);
  // The click must find its target, so the checks below show that the button ignored it and not
  // that the mouse missed.
  ASSERT_TRUE(driver_.click("Initialize", draw_));
  driver_.frames(3, draw_);
  EXPECT_TRUE(driver_.find("Initialize")) << "the card stays";
  EXPECT_FALSE(fs::exists(initialized_marker_path(repo_.path())));
  EXPECT_FALSE(panel_.session.pending_kickoff.has_value());
  panel_.session.running = false;
  driver_.frames(3, draw_);  // the rows settle without the activity line
  // The same click works once the flag is down, which proves that the running state alone held it
  // back.
  ASSERT_TRUE(driver_.click("Initialize", draw_));
  ASSERT_TRUE(frames_until([&] { return fs::exists(initialized_marker_path(repo_.path())); }));
}

TEST_F(ComposerRowsView, TheProjectStartCardPulsesWhenItAppearsThenRestsAskingForNoFrames) {
  repo_.write("main.py", "print('hello')\n");
  ASSERT_TRUE(frames_until([&] { return driver_.find("Initialize").has_value(); }));
  // Taken once the card is there, so repaints asked for while waiting do not count as the pulse.
  const int asked_at_first = gui_.waker->delayed.load();
  driver_.frames(3, draw_);
  EXPECT_GT(gui_.waker->delayed.load(), asked_at_first) << "the new card pulses";
  // Three seconds of frames (the driver's clock): the pulse has rested.
  driver_.frames(180, draw_);
  const int repaints = gui_.waker->repaints.load();
  const int delayed = gui_.waker->delayed.load();
  driver_.frames(30, draw_);
  EXPECT_TRUE(driver_.find("Initialize")) << "the card is still offered";
  // Both counters must stand still, since either kind of request would keep the window drawing.
  EXPECT_EQ(gui_.waker->delayed.load(), delayed) << "a resting card asks for no frame";
  EXPECT_EQ(gui_.waker->repaints.load(), repaints);
}

TEST_F(ComposerRowsView, TheActivityLineAndTheWaitingHint) {
  repo_.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  // Another running session in the background is what makes a prompt sent from this idle chat
  // wait.
  LiveSession writer = new_live_session(2);
  writer.running = true;
  panel_.background_sessions.push_back(std::move(writer));
  driver_.frames(3, draw_);
  const auto hint = driver_.find("admission hint");
  ASSERT_TRUE(hint);
  EXPECT_TRUE(driver_.find("prompt box"));
  // Screen y grows downwards, so the hint's top must be greater than the box's bottom.
  EXPECT_GT(hint->rect.y0, driver_.find("prompt box")->rect.y1) << "under the prompt box";

  panel_.session.running = true;
  // The line shows now minus this start: with the clock at 100 the start is 95 and the text reads
  // 5.0s. A start of 0 or less would make it fall back to launched_at.
  panel_.session.run_started_at = gui_.clock.now_seconds() - 5;
  TranscriptItem bash;
  bash.role = TurnRole::Tool;
  // The tool must hold a value before its name can be set through it.
  bash.tool = TurnTool{};
  bash.tool->name = "Bash";
  panel_.session.transcript.push_back(bash);
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("activity line"));
  EXPECT_TRUE(driver_.find("running... 5.0s \xC2\xB7 Steer, Queue, or Stop anytime"));
  EXPECT_FALSE(driver_.find("admission hint")) << "no hint while the chat runs";
  // No run stands behind the flag, so the test takes it down itself before the fixture is torn
  // down.
  panel_.session.running = false;
}

// Uses a real background job whose gh is a sleeping script, then takes the strip through opening
// its list, switching auto-fix on, closing the list and losing the job.
TEST_F(ComposerRowsView, AWatchedCiRunShowsItsStripAndThePopupTurnsAutoFixOn) {
  repo_.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  // A gh that keeps watching, found first on the jobs' PATH.
  testing::TempDir bin;
  // Sleeps far longer than the test needs, so the watch is still running until it is killed below.
  bin.write("gh", "#!/bin/sh\nsleep 60\n");
  fs::permissions(bin.path() / "gh", fs::perms::owner_all);
  // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  // Started while the changed PATH is in force; the old one is put back before the assert, so a
  // failed start does not leak it into other tests.
  const Result<std::uint64_t> job =
      spawn_background_job(repo_.path(), repo_.path(), "run-1", "gh run watch 77", std::nullopt);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(job.has_value()) << job.error().text();
  // The strip picks its runs by the session's root, so the session must point at the repository
  // the job was started in.
  panel_.session.session_root = repo_.path();

  // The text after the dot is not fixed, so the label is matched by its start.
  ASSERT_TRUE(frames_until([&] {
    for (const auto& item : driver_.items())
      if (item.label.starts_with("watching run 77 \xC2\xB7 ")) return true;
    return false;
  }));
  EXPECT_TRUE(driver_.find("CI"));
  EXPECT_FALSE(driver_.find("auto-fix on")) << "only the monitor button at the right while off";
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("CI monitoring button", draw_));
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("In progress: 1"));
  bool listed = false;
  // The entry must end with the id that the spawn returned, which ties the listed run to this very
  // job.
  for (const auto& item : driver_.items())
    listed = listed || (item.label.starts_with("run 77 \xC2\xB7 ") &&
                        item.label.ends_with("\xC2\xB7 job " + std::to_string(*job)));
  EXPECT_TRUE(listed);
  ASSERT_TRUE(driver_.click("Auto-fix CI & address comments", draw_));
  EXPECT_TRUE(panel_.ci_auto_fix);
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("auto-fix on"));
  ASSERT_TRUE(driver_.find("In progress: 1")) << "a click inside the popup keeps it open";
  // The press finds the popup open and remembers that, so the release does not open it again.
  ASSERT_TRUE(driver_.click("CI monitoring button", draw_));
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("In progress: 1")) << "the button closes it again";

  (void)kill_background_job(*job);
  // The row reads the job table anew each frame, so a few frames are enough for it to go.
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("CI monitoring button")) << "gone with its job";
}

// Checks both sides of the switch: the session's own record of its worktree and the folder on
// disk.
TEST_F(ComposerRowsView, TheIsolatedSwitchMovesANewChatIntoItsWorktree) {
  repo_.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  driver_.frames(3, draw_);
  ASSERT_TRUE(driver_.click("run isolated", draw_));
  // The click does not isolate the session at once, so frames run until the flag turns true.
  ASSERT_TRUE(frames_until([&] { return panel_.session.isolated; }));
  // Stops here when there is no worktree, as the lines below read through it.
  ASSERT_TRUE(panel_.session.worktree);
  EXPECT_EQ(panel_.session.worktree->branch, "mossvane/chat-" + panel_.session.mission_session_id);
  EXPECT_TRUE(fs::exists(panel_.session.worktree->path));
}

}  // namespace
}  // namespace mossvane
