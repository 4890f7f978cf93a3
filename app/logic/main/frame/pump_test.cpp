// The event pump runs its 22 steps in order with each seam at its place,
// mirrors settings into the panel and writes back only what changed, and
// applies phone commands, view requests, dock changes and chimes.
#include "main/frame/pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/panel_updates.hpp"
#include "eventually.hpp"
#include "git_repo.hpp"
#include "main/app.hpp"
#include "remote/client_frame.hpp"
#include "source_control/source_control.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Drives the event pump one frame at a time on a real application object and checks what the frame
// leaves behind. The fixture's tests fill request slots, panel fields or settings, call the pump,
// then read the settings snapshot, the view state or what replaced hooks recorded. One application
// serves all the frames of a test, so a hook or value set for one frame still holds in the next
// unless the pump clears it. Results of background work are waited for: saves by flushing the
// store, jobs by draining panel updates or receiving from a message channel.
class RecordingTones final : public TonePlayer {
 public:
  explicit RecordingTones(std::vector<Tone>& out) : out_(out) {}
  void append(const Tone& tone) override { out_.push_back(tone); }

 private:
  // Borrowed from the test, not owned: the player itself is moved into the application, and the
  // test still reads the tones here. The vector must outlive the last append.
  std::vector<Tone>& out_;
};

class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    // Both automatic upkeep settings are off, so a frame that reaches the upkeep step does not
    // start that work by itself.
    settings.auto_memory_tidy = false;
    settings.auto_prune_build_cache = false;
    // The store's write callback only counts, so a test can tell a frame that saved from one that
    // did not.
    app_.settings = std::make_shared<SettingsStore>(settings, [this](const Settings&) { ++writes_; });
    // The phone tests dereference this hub to record their requests, so it has to exist before the
    // first frame.
    app_.agent_panel.remote_hub = std::make_shared<RemoteHub>();
    // Stands in for the real switch, so a request to change project leaves the workspace path as
    // the test set it.
    app_.pump_hooks.switch_workspace = [this](App&, const fs::path& p) { switched_.push_back(p); };
  }

  // The clock stands still by default: repeated frames in a test all see 100 seconds unless told
  // otherwise. No step callback is set, so the pump must also cope with an empty one.
  void pump(double now = 100) {
    PumpFrame frame;
    frame.now = now;
    pump_job_results(app_, frame);
  }
  // Saves written so far (the store writes on its own thread).
  int flushed_writes() {
    // Without the flush the count could be read before the store's thread has made a save that is
    // already due.
    app_.settings->flush();
    return writes_.load();
  }
  // The snapshot is kept in a member so that the returned reference stays valid after the call.
  // The next call replaces it, so read the field at once and do not hold the reference across
  // calls.
  const Settings& settings() {
    snapshot_ = app_.settings->snapshot();
    return *snapshot_;
  }

  App app_;
  // Atomic because the store's thread increments it while the test thread reads and resets it.
  std::atomic<int> writes_{0};
  std::vector<fs::path> switched_;
  std::shared_ptr<const Settings> snapshot_;
};

TEST_F(Pump, TheCampaignConductorTakesItsTurnAfterThePanel) {
  testing::TempDir dir;
  app_.workspace_view.workspace_path = dir.path();
  AgentPanel& panel = app_.agent_panel;
  // The workspace is a fresh temporary folder that holds no such campaign, which is why the
  // conductor lets this id go at the end.
  panel.active_campaign = "qst_00000000-0000-4000-8000-000000000000";
  // While the conversation in front runs the conductor keeps still.
  panel.session.running = true;
  pump();
  EXPECT_FALSE(panel.conductor_job_running);
  // Waiting for the conversation in front leaves no note, unlike the wait for a background writer
  // below.
  EXPECT_TRUE(panel.traffic_notes.empty());
  // A background run editing the main tree: the conductor waits and says
  // why.
  panel.session.running = false;
  LiveSession writer = new_live_session(2);
  writer.running = true;
  panel.background_sessions.push_back(std::move(writer));
  pump();
  EXPECT_FALSE(panel.conductor_job_running);
  // Stops the test here if there is no note, since back() on an empty vector is undefined.
  ASSERT_FALSE(panel.traffic_notes.empty());
  EXPECT_EQ(panel.traffic_notes.back(), "campaign conductor deferred: main-tree writer busy");

  // Once it ended the conductor decides, on a job; a campaign that is gone
  // is let go.
  panel.background_sessions.clear();
  pump();
  // The job's result reaches the panel when its updates are drained, which is what the second
  // callback of the wait below does.
  EXPECT_TRUE(panel.conductor_job_running);
  const PanelGui gui;
  (void)testing::eventually([&] { return !panel.conductor_job_running; },
                            [&] { (void)drain_panel_updates(panel, gui); });
  // The wait's own result is dropped, so this check is the one that fails if the job does not
  // finish in time.
  EXPECT_FALSE(panel.conductor_job_running);
  EXPECT_FALSE(panel.active_campaign);
  // Shut down while the temporary folder still exists: it is a local and is removed when the test
  // body ends.
  panel.runtime->shutdown();
}

TEST_F(Pump, RunsItsStepsInOrderWithEachSeamAtItsPlace) {
  std::vector<std::string> calls;
  PumpFrame frame;
  frame.now = 5;
  // Step numbers and hook calls go into one list, so an entry's place shows which step made the
  // call: whatever stands between "5" and "6" happened in step 5.
  frame.on_step = [&](PumpStep s) { calls.push_back(std::to_string(static_cast<int>(s))); };
  PumpHooks& h = app_.pump_hooks;
  h.agent_ui = [&](App&) {
    calls.emplace_back("agent_ui");
    return false;
  };
  h.apply_app_control = [&](App&, const AppActionRequest&) { calls.emplace_back("app_control"); };
  h.refresh_git_status = [&](App&) { calls.emplace_back("git_status"); };
  h.reload_change_review = [&](App&) { calls.emplace_back("change_review"); };
  // Nothing is queued for this hook or the next one, yet both are expected under step 19: the pump
  // calls them even in a frame without such a request.
  h.extension_mcp = [&](App&) { calls.emplace_back("extension_mcp"); };
  h.start_next_extension_mcp_call = [&](App&) { calls.emplace_back("next_mcp_call"); };
  h.start_guided_tour = [&](App&, const std::string&) { calls.emplace_back("tour"); };
  // An empty optional means the line was accepted; a text would be the reason it was refused.
  h.run_in_terminal = [&](App&, const std::string&) {
    calls.emplace_back("terminal");
    return std::optional<std::string>();
  };
  h.switch_workspace = [&](App&, const fs::path& p) { calls.push_back("switch " + p.string()); };
  // A different path from the phone's, so the two switches can be told apart: the phone's falls in
  // step 5, this one in step 14.
  app_.agent_panel.open_workspace_request = fs::path("/from-run");
  // Two default requests are enough, because the hook records only that it was called; they give
  // two entries under step 15.
  app_.agent_panel.app_requests.resize(2);
  // This one flag accounts for two entries under step 16, the git status and then the change
  // review.
  app_.agent_panel.git_refresh_request = true;
  app_.hub.terminal_command_requests[1] = "make";
  app_.hub.dock_requests.guided_tour = "welcome";
  record_phone_request(*app_.agent_panel.remote_hub, ClientFrame(client_frame::SetProject{"/from-phone"}));

  pump_job_results(app_, frame);

  const std::vector<std::string> expected = {"1",
                                             "2",
                                             "3",
                                             "4",
                                             "5",
                                             "switch /from-phone",
                                             "6",
                                             "7",
                                             "8",
                                             "9",
                                             "10",
                                             "11",
                                             "12",
                                             "agent_ui",
                                             "13",
                                             "14",
                                             "switch /from-run",
                                             "15",
                                             "app_control",
                                             "app_control",
                                             "16",
                                             "git_status",
                                             "change_review",
                                             "17",
                                             "18",
                                             "terminal",
                                             "19",
                                             "extension_mcp",
                                             "next_mcp_call",
                                             "20",
                                             "tour",
                                             "21",
                                             "22"};
  // Comparing the whole list also catches a hook called twice, or called in a step where it does
  // not belong.
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(app_.agent_panel.app_requests.empty());
  EXPECT_FALSE(app_.agent_panel.open_workspace_request);
}

TEST_F(Pump, MirrorsSettingsAndWritesBackOnlyWhatChanged) {
  app_.settings->update([](Settings& s) {
    s.mission_auto_continue = false;
    s.review_first_edit = false;
    s.mission_concurrency = 4;
    s.vexil_size = VexilSize::Compact;
  });
  (void)flushed_writes();
  // The update above causes a save of its own, so it is flushed out first and the count starts
  // again from zero.
  writes_ = 0;
  pump();
  EXPECT_FALSE(app_.agent_panel.mission_auto_continue);
  EXPECT_FALSE(app_.agent_panel.first_edit_review);
  EXPECT_EQ(app_.agent_panel.mission_concurrency, 4u);
  EXPECT_EQ(app_.agent_panel.vexil_size, VexilSize::Compact);
  // Mirroring goes one way: with no dirty flag set, copying the settings into the panel must not
  // cause a save.
  EXPECT_EQ(flushed_writes(), 0);

  // A concurrency of 0 is saved as 1.
  app_.agent_panel.mission_concurrency = 0;
  app_.agent_panel.worktree_isolation = true;
  app_.agent_panel.mission_settings_dirty = true;
  // The hook sets the values during step 12, after the mirroring steps and just before the
  // write-back in step 13. The stored 4 may have been mirrored over the panel's 0 by then, so
  // setting it here makes sure the write-back meets 0 and has to raise it to 1.
  app_.pump_hooks.agent_ui = [](App& app) {
    app.agent_panel.mission_concurrency = 0;
    app.agent_panel.worktree_isolation = true;
    app.agent_panel.mission_settings_dirty = true;
    return false;
  };
  pump();
  EXPECT_EQ(settings().mission_concurrency, 1u);
  EXPECT_TRUE(settings().worktree_isolation);
  EXPECT_FALSE(app_.agent_panel.mission_settings_dirty);

  // The panel's own size survives the mirror while it is dirty, then is
  // written into the settings.
  app_.pump_hooks.agent_ui = nullptr;
  // The settings still hold Compact from the start of the test. A mirror that ignored the dirty
  // flag would put Compact back before the write-back, and Full would be lost.
  app_.agent_panel.vexil_size = VexilSize::Full;
  app_.agent_panel.vexil_dirty = true;
  pump();
  EXPECT_EQ(settings().vexil_size, VexilSize::Full);
  EXPECT_FALSE(app_.agent_panel.vexil_dirty);

  // A permission mode changed and changed back within the frame saves
  // nothing; one left changed is saved.
  (void)flushed_writes();
  writes_ = 0;
  // The mode ends where the frame began, so a comparison of before and after finds no change
  // although Plan was set in between.
  app_.pump_hooks.agent_ui = [](App& app) {
    app.hub.panel_permission_mode = PermissionMode::Plan;
    app.hub.panel_permission_mode = PermissionMode::AcceptEdits;
    return false;
  };
  pump();
  EXPECT_EQ(flushed_writes(), 0);
  app_.pump_hooks.agent_ui = [](App& app) {
    app.hub.panel_permission_mode = PermissionMode::Plan;
    return false;
  };
  pump();
  EXPECT_EQ(settings().permission_mode, PermissionMode::Plan);
  // Exactly one save for the one changed field, counted from the reset above.
  EXPECT_EQ(flushed_writes(), 1);
}

TEST(RecentProjects, KeepsTheFirstEightWithoutRepeatingAWarmProject) {
  // Six recents leave room for two warm projects: r2 is already listed, w1 and w2 fill places
  // seven and eight, and w3 is dropped.
  std::vector<fs::path> recents;
  for (int i = 0; i < 6; ++i) recents.push_back("/p/r" + std::to_string(i));
  // The trailing slash makes "/p/r2/" differ from the recent as text but not as a folder, so it
  // must not be added again.
  const std::vector<fs::path> warm = {"/p/r2/", "/p/w1", "/p/w2", "/p/w3"};
  const std::vector<std::string> got = rebuild_recent_projects(recents, warm);
  EXPECT_EQ(got, (std::vector<std::string>{"/p/r0", "/p/r1", "/p/r2", "/p/r3", "/p/r4", "/p/r5", "/p/w1",
                                           "/p/w2"}));
}

TEST_F(Pump, NormalisesDockRequestsBeforeSavingThem) {
  // The first two fields are what is requested, the last two what must end up in the settings.
  struct Row {
    float font;
    float height;
    float stored_font;
    float stored_height;
  };
  // NaN fails every ordered comparison, so a plain clamp would let it through; it needs a default
  // of its own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Font sizes: 40 is cut to 28, NaN becomes 13 and 12 passes. Heights: 50 is raised to 140 and
  // 5000 cut to 1200, but -5 becomes 0 and not the 140 that a simple lower bound would give.
  for (const Row& row : {Row{40, -5, 28, 0}, Row{nan, 50, 13, 140}, Row{12, 5000, 12, 1200}}) {
    app_.hub.dock_requests.terminal_font_size = row.font;
    // The width is NaN and the anchor 2.0 in every row, so each row expects the default width of
    // 420 and the anchor's upper limit of 0.95.
    app_.hub.dock_requests.terminal_dock = TerminalDockRequest{false, nan, row.height, 2.0f};
    pump();
    EXPECT_EQ(settings().terminal_font_size, row.stored_font);
    EXPECT_EQ(settings().terminal_dock_height, row.stored_height);
    EXPECT_EQ(settings().terminal_dock_width, 420.0f);
    EXPECT_EQ(settings().terminal_dock_anchor_y, 0.95f);
    EXPECT_FALSE(settings().terminal_attached);
    // The request was taken, so the next row starts from an empty slot.
    EXPECT_FALSE(app_.hub.dock_requests.terminal_dock);
  }
}

TEST_F(Pump, TheTerminalsPendingRecordsAreSavedAndCleared) {
  app_.terminal.pending_font_size_save = 17.0f;
  app_.terminal.pending_default_shell = std::string("bash");
  // The terminal's own records pass through the same limits as dock requests: the width of 1000 is
  // stored as 900, while 300 and 0.3 are within range and stay as they are.
  app_.terminal.pending_dock_geometry = PendingDockGeometry{1000.0f, 300.0f, false, 0.3f};
  pump();
  EXPECT_EQ(settings().terminal_font_size, 17.0f);
  EXPECT_EQ(settings().terminal_default_shell, "bash");
  EXPECT_EQ(settings().terminal_dock_width, 900.0f);
  EXPECT_EQ(settings().terminal_dock_height, 300.0f);
  EXPECT_EQ(settings().terminal_dock_anchor_y, 0.3f);
  EXPECT_FALSE(settings().terminal_attached);
  // A record left in place would be saved again on the next frame, over any newer value.
  EXPECT_FALSE(app_.terminal.pending_font_size_save);
  EXPECT_FALSE(app_.terminal.pending_default_shell);
  EXPECT_FALSE(app_.terminal.pending_dock_geometry);
}

TEST_F(Pump, OpenFileRequestsFollowTheTreeAndOpenInsideTheWorkspace) {
  testing::TempDir root;
  testing::TempDir outside;
  root.write("src/deep/main.cpp", "int main() {}\n");
  root.write("notes.txt", "n\n");
  outside.write("other.txt", "o\n");
  app_.workspace_view.workspace_path = root.path();
  std::vector<fs::path> opened;
  // Records the path in place of opening an editor, so the list also shows the order of the
  // requests.
  app_.pump_hooks.open_file_in_editor = [&](App&, const SidebarFileOpen& o) { opened.push_back(o.path); };

  // Absolute inside the root: selected, every folder up to the root unfolded.
  app_.main_view = MainView::MissionBoard;
  app_.hub.open_file_request = (root.path() / "src/deep/main.cpp").string();
  pump();
  // A reference into the application, so the checks after each later frame see the current tree.
  const FileTreeState& tree = app_.workspace_view.file_tree;
  EXPECT_EQ(tree.selected, root.path() / "src/deep/main.cpp");
  // The root itself counts as an unfolded folder, while the file does not.
  EXPECT_EQ(tree.expanded, (std::set<fs::path>{root.path(), root.path() / "src", root.path() / "src/deep"}));
  EXPECT_EQ(app_.main_view, MainView::Editor);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);
  EXPECT_FALSE(app_.hub.open_file_request);

  // Outside the root: selected, nothing more unfolded.
  app_.hub.open_file_request = (outside.path() / "other.txt").string();
  pump();
  EXPECT_EQ(tree.selected, outside.path() / "other.txt");
  // Still the three folders from the first request.
  EXPECT_EQ(tree.expanded.size(), 3u);

  // Relative: taken inside the workspace, whatever the working folder.
  app_.hub.open_file_request = "notes.txt";
  pump();
  EXPECT_EQ(tree.selected, root.path() / "notes.txt");
  EXPECT_EQ(opened, (std::vector<fs::path>{root.path() / "src/deep/main.cpp", outside.path() / "other.txt",
                                           root.path() / "notes.txt"}));

  // Missing: a status line, nothing opened.
  app_.hub.open_file_request = "gone.txt";
  pump();
  // The message names the path as it was requested, not the full path inside the workspace.
  EXPECT_EQ(app_.hub.status_message, "Could not open file: gone.txt does not exist");
  EXPECT_EQ(opened.size(), 3u);
}

TEST_F(Pump, ThePanelsChangeReviewRequestRefreshesAndOpensTheReviewOnce) {
  int refreshes = 0;
  int cleared = 0;
  app_.pump_hooks.refresh_git_status = [&](App&) { ++refreshes; };
  app_.pump_hooks.clear_change_review_selection = [&](App&) { ++cleared; };
  // Starts away from the review in both the main view and the sidebar, so the checks below prove
  // that each was switched.
  app_.main_view = MainView::Editor;
  app_.sidebar_tab = SidebarTab::Files;
  app_.agent_panel.review_changes_requested = true;
  pump();
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::SourceControl);
  EXPECT_FALSE(app_.agent_panel.review_changes_requested);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(cleared, 1);

  // The request was reset in the first frame, so a second frame must not refresh or clear the
  // selection again.
  pump();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(cleared, 1);
}

TEST_F(Pump, TheChangesDrawersRequestsOpenTheFileItsDiffOrTheReview) {
  testing::TempDir root;
  root.write("src/kept.cpp", "int x;\n");
  app_.workspace_view.workspace_path = root.path();
  std::vector<fs::path> opened;
  std::vector<std::pair<fs::path, bool>> diffs;
  int refreshes = 0;
  app_.pump_hooks.open_file_in_editor = [&](App&, const SidebarFileOpen& o) { opened.push_back(o.path); };
  app_.pump_hooks.open_change_review_file = [&](App&, const fs::path& p, bool staged) {
    diffs.emplace_back(p, staged);
  };
  app_.pump_hooks.refresh_git_status = [&](App&) { ++refreshes; };

  app_.agent_panel.open_file_request = root.path() / "src/kept.cpp";
  pump();
  EXPECT_EQ(opened, std::vector<fs::path>{root.path() / "src/kept.cpp"});
  EXPECT_EQ(app_.main_view, MainView::Editor);
  EXPECT_FALSE(app_.agent_panel.open_file_request);

  // No such file exists in the workspace, yet the diff is still opened: unlike opening a file,
  // this request is passed on with its path and staged flag and no status line in its place.
  app_.agent_panel.diff_preview_request = AgentPanel::DiffPreviewRequest{"gone.txt", true};
  pump();
  EXPECT_EQ(diffs, (std::vector<std::pair<fs::path, bool>>{{"gone.txt", true}}));
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::SourceControl);
  EXPECT_FALSE(app_.agent_panel.diff_preview_request);

  app_.main_view = MainView::Editor;
  // Earlier frames may have refreshed already, so only the difference is checked.
  const int before = refreshes;
  app_.agent_panel.source_control_review_request = true;
  pump();
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);
  EXPECT_EQ(refreshes, before + 1);
  EXPECT_FALSE(app_.agent_panel.source_control_review_request);
  pump();
  EXPECT_EQ(refreshes, before + 1) << "carried out once";
  // The review request opens neither a file nor a diff, so both lists keep the single entry from
  // their own requests.
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(diffs.size(), 1u);
}

TEST_F(Pump, PhoneStageAllRunsGitAsAJobAndIsConsumedWithoutAWorkspace) {
  // Recorded while no workspace is open: the request must be used up, not kept until a project
  // appears and then staged there.
  record_phone_request(*app_.agent_panel.remote_hub, ClientFrame(client_frame::StageAllSourceControl{}));
  record_phone_request(*app_.agent_panel.remote_hub, ClientFrame(client_frame::SetQueuePaused{true}));
  pump();
  const PhoneRequests left = app_.agent_panel.remote_hub->pending();
  EXPECT_FALSE(left.stage_all_source_control);
  EXPECT_EQ(left.queue_paused, std::optional<bool>(true));  // not the pump's to take

  testing::GitTestRepo repo;
  repo.write("new.txt", "fresh\n");
  app_.workspace_view.workspace_path = repo.path();
  // Source control keeps a root of its own beside the workspace path, so both are pointed at the
  // same folder.
  app_.workspace_view.scm.workspace_root = repo.path();
  app_.workspace_view.scm.notice = "Pushed 1 commit to origin.";
  record_phone_request(*app_.agent_panel.remote_hub, ClientFrame(client_frame::StageAllSourceControl{}));
  pump();
  EXPECT_FALSE(app_.workspace_view.scm.notice) << "starting it clears the last banners";
  // Staging runs as a job, so the test waits for its refresh message before looking at the index;
  // checking git straight after the frame would race with it.
  auto refresh = app_.workspace_view.scm.messages.receiver.recv(std::chrono::seconds(30));
  ASSERT_TRUE(refresh.has_message());
  EXPECT_EQ(refresh.value->kind, ScmMessageKind::RefreshRequest);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "new.txt\n");

  // A failure is the panel's red banner, ahead of the refresh.
  testing::TempDir not_a_repo;
  // The folder exists but holds no repository, so it is git that fails and not the path.
  app_.workspace_view.workspace_path = not_a_repo.path();
  app_.workspace_view.scm.workspace_root = not_a_repo.path();
  record_phone_request(*app_.agent_panel.remote_hub, ClientFrame(client_frame::StageAllSourceControl{}));
  pump();
  auto error = app_.workspace_view.scm.messages.receiver.recv(std::chrono::seconds(30));
  ASSERT_TRUE(error.has_message());
  EXPECT_EQ(error.value->kind, ScmMessageKind::Other);
  ScmServices services;
  // The failure arrives as work for the panel to carry out, so the banner is set only once the
  // message has been run. The message is moved from and must not be read afterwards.
  run_scm_worker_ops(app_.workspace_view.scm, services, std::move(*error.value));
  ASSERT_TRUE(app_.workspace_view.scm.error);
  EXPECT_NE(app_.workspace_view.scm.error->find("not a git repository"), std::string::npos);
  // The failure belongs to the source control panel alone and is not repeated in the sidebar's
  // status line.
  EXPECT_FALSE(app_.hub.status_message);
}

TEST_F(Pump, TerminalCommandsRunInOrderAndFailuresBecomeTheStatusLine) {
  // Without a terminal the view's line is refused with the terminal's text.
  app_.hub.terminal_command_requests[0] = "make";
  pump();
  EXPECT_EQ(app_.hub.status_message, "Couldn't open terminal: Embedded terminal is not available.");
  EXPECT_FALSE(app_.hub.terminal_command_requests[0]);

  // The agent panel's sign-in command goes where views leave theirs, before
  // the extension action's line.
  std::vector<std::string> lines;
  // Only the line "false" is refused, so the sign-in command succeeds and the status line can come
  // only from the second command.
  app_.pump_hooks.run_in_terminal = [&](App&, const std::string& line) {
    lines.push_back(line);
    return line == "false" ? std::optional<std::string>("No workspace open for the embedded terminal.")
                           : std::nullopt;
  };
  app_.agent_panel.terminal_command = "gh auth login";
  // The second slot is used, leaving the first one free for the sign-in command, which has to run
  // before it.
  app_.hub.terminal_command_requests[1] = "false";
  pump();
  EXPECT_EQ(lines, (std::vector<std::string>{"gh auth login", "false"}));
  EXPECT_FALSE(app_.agent_panel.terminal_command);
  EXPECT_EQ(app_.hub.status_message, "Couldn't open terminal: No workspace open for the embedded terminal.");
}

TEST_F(Pump, ChimesPlayInOrderWithTheMuteCopiedBeforeEach) {
  std::vector<Tone> played;
  // Takes the place of the audio output, so tones are collected in playing order.
  app_.audio.output = std::make_unique<RecordingTones>(played);
  app_.pump_hooks.agent_ui = [](App&) { return true; };
  app_.agent_panel.session.output_seen = true;
  app_.agent_panel.session.run_ended = true;
  pump();
  // Stops the test if the count is wrong, since the checks below index all five tones.
  ASSERT_EQ(played.size(), 5u);
  EXPECT_EQ(played[0].frequency, 726.0f);
  EXPECT_EQ(played[1].frequency, 1056.0f);
  EXPECT_EQ(played[2].frequency, 1320.0f);
  // Written as the same float product the tone is expected to carry, so exact equality can hold;
  // the values are about 1481 and, for the last tone, 858.
  EXPECT_EQ(played[3].frequency, 1320.0f * 1.122f);
  EXPECT_EQ(played[4].frequency, 660.0f * 1.3f);
  EXPECT_EQ(played[4].duration_ms, 220u);
  // Both marks are cleared once the chimes have played, otherwise the next frame would play them
  // again.
  EXPECT_FALSE(app_.agent_panel.session.output_seen);
  EXPECT_FALSE(app_.agent_panel.session.run_ended);

  played.clear();
  app_.settings->update([](Settings& s) { s.vexil_muted = true; });
  app_.agent_panel.session.run_ended = true;
  // The mute is set only in the settings, so this one frame must copy it to the audio before the
  // chimes. The run-ended mark is set again, which means the silence comes from the mute and not
  // from a lack of chimes.
  pump();
  EXPECT_TRUE(app_.audio.muted);
  EXPECT_TRUE(played.empty());
}

}  // namespace
}  // namespace mossvane
