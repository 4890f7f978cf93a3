// Panel actions: an external file goes to the desktop opener (a real
// script here), a markdown preview is listed once, FillPrompt never
// replaces typed text, and deleting a campaign reports through a note.
#include "main/frame/panel_actions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "agent_panel/panel_updates.hpp"
#include "eventually.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/app.hpp"
#include "main/hosts/memory_host.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Applies the job results posted so far, waiting up to `limit` for one.
void apply_next_message(App& app, std::chrono::seconds limit) {
  // Takes a single message and runs it on the test's own thread, which plays the interface thread
  // here. A timeout fails the assertion and returns before the missing value is called.
  auto got = app.message_rx.recv(limit);
  ASSERT_TRUE(got.has_message());
  (*got.value)(app);
}

// The counter is atomic because jobs ask for repaints from their own threads while the test reads
// it. Delayed repaint requests are accepted but not counted.
class CountingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { ++repaints; }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
  std::atomic<int> repaints{0};
};

// Whether the job asked for a frame after its result (the request follows
// the send, so it may come a moment after the message).
bool repaint_requested(const CountingWaker& waker) {
  return testing::eventually([&] { return waker.repaints.load() > 0; }, std::chrono::seconds(30));
}

// Gives each test an App on a fresh temporary workspace, with settings whose callback does
// nothing, so no settings are written. The order of the members matters: app_ comes after ws_ and
// is therefore destroyed before the folder object it points into.
class PanelActions : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.workspace_view.workspace_path = ws_.path();
    app_.waker = waker_;
  }
  testing::TempDir ws_;
  App app_;
  std::shared_ptr<CountingWaker> waker_ = std::make_shared<CountingWaker>();
};

TEST_F(PanelActions, ExternalFilesGoToTheDesktopOpenerAndLeaveTheMainView) {
  const fs::path seen = ws_.path() / "opened-with";
  // The script writes its first argument to a file, so the file's appearance shows that the opener
  // ran and its content shows which path it was given.
  ws_.write("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + "'\n");
  ::chmod((ws_.path() / "opener.sh").c_str(), 0755);
  app_.hub.desktop_opener = (ws_.path() / "opener.sh").string();
  ws_.write("report.pdf", "%PDF-1.4\n");
  std::vector<fs::path> editor;
  app_.pump_hooks.open_file_in_editor = [&](App&, const SidebarFileOpen& o) { editor.push_back(o.path); };

  // Change Review on the Source Control tab is a pair that the other steps leave alone, so a
  // changed view could only come from opening the file.
  app_.main_view = MainView::ChangeReview;
  app_.sidebar_tab = SidebarTab::SourceControl;
  app_.hub.actions.sidebar_open_file = SidebarFileOpen{ws_.path() / "report.pdf", {}, {}, {}};
  apply_panel_actions_after_panels(app_);
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);
  EXPECT_TRUE(editor.empty());
  // The opener runs on a job, so the test has to poll for its trace instead of looking once.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(seen); }));
  EXPECT_EQ(ws_.read("opened-with"), (ws_.path() / "report.pdf").string());

  // A source file opens in the editor even while the board is shown.
  app_.main_view = MainView::MissionBoard;
  app_.sidebar_tab = SidebarTab::Missions;
  // The file main.cpp is not written to the folder; the stub hook only records the path, which is
  // enough to show where the request was routed.
  app_.hub.actions.sidebar_open_file = SidebarFileOpen{ws_.path() / "main.cpp", 12, {}, {}};
  apply_panel_actions_after_panels(app_);
  EXPECT_EQ(app_.main_view, MainView::Editor);
  EXPECT_EQ(editor, (std::vector<fs::path>{ws_.path() / "main.cpp"}));
}

TEST_F(PanelActions, AFailingOpenerLeavesTheNoticeLine) {
  // A path with nothing behind it makes the launch fail, which is the case in which
  // open_with_desktop_app sends a message.
  app_.hub.desktop_opener = (ws_.path() / "no-such-opener").string();
  app_.hub.actions.sidebar_open_file = SidebarFileOpen{ws_.path() / "doc.pdf", {}, {}, {}};
  apply_panel_actions_after_panels(app_);
  apply_next_message(app_, std::chrono::seconds(30));
  ASSERT_TRUE(app_.hub.status_message);
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  // The error that follows the prefix is left unchecked.
  EXPECT_EQ(app_.hub.status_message->rfind("Could not open " + (ws_.path() / "doc.pdf").string() + ": ", 0),
            0u);
  EXPECT_TRUE(repaint_requested(*waker_)) << "the notice must not wait for the next input";
}

// The tree's own request (an archive with an execute bit): the refusal lands on the tree's error line, not the
// sidebar's notice.
TEST_F(PanelActions, ATreeOpenOfAProgramIsRefusedOnTheTreesErrorLine) {
  ws_.write("bundle.zip", "");
  ::chmod((ws_.path() / "bundle.zip").c_str(), 0755);
  // The missing opener tells the two failures apart: had the program been handed on, the text
  // would report a failed launch and not the refusal expected below.
  app_.hub.desktop_opener = (ws_.path() / "no-such-opener").string();
  // The request is the same as one from elsewhere until from_file_tree is set; that flag alone
  // selects the branch that lends the tree's state.
  SidebarFileOpen open{ws_.path() / "bundle.zip", {}, {}, {}};
  open.from_file_tree = true;
  app_.hub.actions.sidebar_open_file = open;
  apply_panel_actions_after_panels(app_);
  apply_next_message(app_, std::chrono::seconds(30));
  EXPECT_FALSE(app_.hub.status_message);
  EXPECT_EQ(app_.workspace_view.file_tree.error,
            "Could not open " + (ws_.path() / "bundle.zip").string() +
                ": Programs and libraries are not opened with the desktop's application.");
}

// The second round finds the path already in preview_windows, so it only sets the focus again and
// brings the editor forward.
TEST_F(PanelActions, PreviewingAMarkdownFileTwiceKeepsOneEntry) {
  for (int i = 0; i < 2; ++i) {
    app_.hub.actions.sidebar_open_markdown = ws_.path() / "README.md";
    apply_panel_actions_after_panels(app_);
  }
  EXPECT_EQ(app_.workspace_view.editor.preview_windows, (std::vector<fs::path>{ws_.path() / "README.md"}));
  EXPECT_EQ(app_.workspace_view.editor.focused_preview, ws_.path() / "README.md");
  EXPECT_EQ(app_.main_view, MainView::Editor);
}

TEST_F(PanelActions, FillPromptNeverReplacesTypedText) {
  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::FillPrompt, "Ship it"};
  // Blank characters alone count as an empty composer, so the suggestion may take their place.
  app_.agent_panel.session.composer_text = "  \n";
  apply_panel_actions_after_main(app_);
  EXPECT_EQ(app_.agent_panel.session.composer_text, "Ship it");

  app_.agent_panel.session.composer_text = "my own words";
  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::FillPrompt, "Other"};
  apply_panel_actions_after_main(app_);
  EXPECT_EQ(app_.agent_panel.session.composer_text, "my own words");
  // The slot is emptied even though its text was discarded; otherwise the suggestion would land in
  // the box once the user cleared it.
  EXPECT_FALSE(app_.hub.actions.campaign_action);
}

TEST_F(PanelActions, DeletingAnUnknownCampaignPostsTheStoresError) {
  std::vector<std::string> forgotten;
  app_.pump_hooks.forget_board_campaign = [&](App&, const std::string& id) { forgotten.push_back(id); };
  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Delete, "cmp_missing"};
  apply_panel_actions_after_main(app_);
  apply_next_message(app_, std::chrono::seconds(30));
  // A single entry is expected: with no mission in flight the early call runs at once, and the
  // failed job returns before it reaches the second.
  EXPECT_EQ(forgotten, (std::vector<std::string>{"cmp_missing"}));
  ASSERT_FALSE(app_.agent_panel.session.transcript.empty());
  const TranscriptItem& note = app_.agent_panel.session.transcript.back();
  EXPECT_EQ(note.role, TurnRole::Error);
  EXPECT_EQ(note.text.rfind("Couldn't delete the campaign: ", 0), 0u) << note.text;
  EXPECT_TRUE(repaint_requested(*waker_)) << "the note must not wait for the next input";

  // Without a workspace the request is dropped.
  app_.workspace_view.workspace_path.reset();
  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Delete, "cmp_x"};
  apply_panel_actions_after_main(app_);
  // The count is still 1, so the request without a workspace stopped before the early call to the
  // hook.
  EXPECT_EQ(forgotten.size(), 1u);
}

TEST_F(PanelActions, APostedPromptQueuesBehindARunOrWaitsAsTheNextPrompt) {
  // The pair holds the prompt first and the display text second, so "do it" is what the agent gets
  // and "Do" is what is shown.
  app_.hub.actions.prompt_request = std::make_pair(std::string("do it"), std::string("Do"));
  apply_panel_actions_after_panels(app_);
  ASSERT_TRUE(app_.agent_panel.session.pending_kickoff);
  EXPECT_EQ(app_.agent_panel.session.pending_kickoff->prompt, "do it");

  // Setting the flag by hand stands for a run in progress. The kickoff from the first request
  // stays in place, which is why its plan flag can still be read further down.
  app_.agent_panel.session.running = true;
  app_.hub.actions.prompt_request = std::make_pair(std::string("next"), std::string("Next"));
  apply_panel_actions_after_panels(app_);
  ASSERT_EQ(app_.agent_panel.session.queue.size(), 1u);
  EXPECT_EQ(app_.agent_panel.session.queue.front().display, "Next");
  EXPECT_NE(app_.agent_panel.session.queue.front().id, 0u);
  EXPECT_FALSE(app_.agent_panel.session.queue.front().plan_request);
  EXPECT_FALSE(app_.agent_panel.session.pending_kickoff->plan);

  // A plan request keeps its flag on either road, and the flag is spent.
  app_.hub.actions.prompt_request = std::make_pair(std::string("review"), std::string("Review with AI"));
  app_.hub.actions.prompt_request_plan = true;
  apply_panel_actions_after_panels(app_);
  // Two entries, because the earlier prompt is never taken off the queue in this test; the plan
  // request is the one at the back.
  ASSERT_EQ(app_.agent_panel.session.queue.size(), 2u);
  EXPECT_TRUE(app_.agent_panel.session.queue.back().plan_request);
  EXPECT_FALSE(app_.hub.actions.prompt_request_plan);
  // Idle again, so the same request now takes the other road and overwrites the first kickoff,
  // whose plan flag was false.
  app_.agent_panel.session.running = false;
  app_.hub.actions.prompt_request = std::make_pair(std::string("review"), std::string("Review with AI"));
  app_.hub.actions.prompt_request_plan = true;
  apply_panel_actions_after_panels(app_);
  EXPECT_TRUE(app_.agent_panel.session.pending_kickoff->plan);
}

// The Memory tab's Review and project-start buttons reach the agent panel:
// the pump's two seams call the panel's own bodies.
TEST_F(PanelActions, TheMemoryTabsReviewAndProjectStartReachTheAgentPanel) {
  // Installs the real hooks in place of stubs, so the request is followed over both hops: from the
  // tab's flag to the hub's slot, then from the slot to the agent panel.
  install_memory_tab(app_);
  app_.memory_tab.review_requested = true;
  forward_memory_tab_requests(app_.memory_tab, app_.hub.actions);
  EXPECT_FALSE(app_.memory_tab.review_requested);
  apply_panel_actions_after_panels(app_);
  EXPECT_TRUE(app_.agent_panel.session.memory_review);
  ASSERT_TRUE(app_.agent_panel.session.pending_kickoff);
  EXPECT_EQ(app_.agent_panel.session.pending_kickoff->display, "Review my memory");

  // Cleared so that a kickoff seen by the loop below can come only from the project start.
  app_.agent_panel.session.pending_kickoff.reset();
  app_.memory_tab.project_start_requested = true;
  forward_memory_tab_requests(app_.memory_tab, app_.hub.actions);
  apply_panel_actions_after_panels(app_);
  // The folder is read on a job; its update brings the kickoff.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The job's update takes effect only when drained on this thread, so the loop drains and sleeps
  // in turn, for at most ten seconds. The steady clock keeps the deadline unaffected by changes to
  // the system time.
  while (!app_.agent_panel.session.pending_kickoff && std::chrono::steady_clock::now() < deadline) {
    (void)drain_panel_updates(app_.agent_panel, app_panel_gui(app_));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Turns a timeout into a failure before the kickoff is dereferenced.
  ASSERT_TRUE(app_.agent_panel.session.pending_kickoff);
  EXPECT_EQ(app_.agent_panel.session.pending_kickoff->display, "Start this project");
}

}  // namespace
}  // namespace mossvane
