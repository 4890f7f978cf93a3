// The Artifacts, Skills, Agents and Missions tabs and the campaign planner
// through the sidebar host and the pump's planner seam, drawn by the view
// driver from real temporary workspaces: the jobs they start run on the
// application's runtime and land through its message queue, as in the
// window.
#include "base/time.hpp"
#include "main/hosts/sidebar_tab_hosts.hpp"

#include <gtest/gtest.h>

#include "hub/missions_tab.hpp"
#include "main/frame/panel_actions.hpp"

#include <chrono>
#include <thread>

#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "main/hosts/hub_views.hpp"
#include "main/hosts/sidebar.hpp"
#include "memory/artifact_create.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"
#include "widgets/modal_rules.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The campaigns share one `created_at`, so an order seen in a test cannot come from their age.
Campaign campaign(std::string id, std::string title, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.goal = "goal";
  c.status = status;
  c.created_at = "2024-01-01T00:00:00Z";
  return c;
}

// Runs the sidebar against a temporary workspace and a config sandbox, with `draw()` standing in
// for the window's pump. A test sets fields of `app_` and then steps frames. Messages are run only
// inside a frame, so a job's message does not change `app_` between two driver calls.
class SidebarTabHosts : public ::testing::Test {
 protected:
  // `draw()` calls the planner hook without checking it, so the hooks have to be in place before
  // the first frame.
  void SetUp() override {
    app_.workspace_view.workspace_path = dir_.path();
    install_hub_views(app_);
  }
  // Runs before the fixture's members are destroyed, so the runtime is shut down while the
  // temporary directory its jobs work on still exists.
  void TearDown() override {
    if (app_.agent_panel.runtime) app_.agent_panel.runtime->shutdown();
  }

  // Returns the drawing of one frame as a closure, since each step of the driver needs something
  // to draw. Messages run first, so the sidebar already shows what they changed. The modal frame
  // begins before any view that may open a modal, and the planner is drawn after the sidebar's
  // window has ended, only while its flag is set.
  testing::ViewDriver::Draw draw() {
    return [this] {
      // Drains the queue until a receive brings no message; each message is a callable that is
      // handed the application.
      for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv()) {
        (*got.value)(app_);
      }
      begin_modal_frame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(340, 780));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_left_sidebar(app_);
      ImGui::End();
      if (app_.agent_panel.session.campaign_planner_open) app_.pump_hooks.campaign_planner(app_);
    };
  }
  // Frames until `label` is drawn (the tab's read landed).
  bool frames_until_found(std::string_view label) { return driver_.frames_until_found(label, draw()); }
  // The same stepping with a free condition, for results better seen in the state or on disk than
  // by a label.
  bool frames_until(const std::function<bool()>& done) { return driver_.frames_until(done, draw()); }

  // Members are destroyed in reverse order, so `app_` goes first, while the driver, the directory
  // and the sandbox still exist.
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  testing::ViewDriver driver_;
  App app_;
};

// The steps build on one state: the search text typed for the filter is still set when the card is
// opened, when its menu is used and when the tag is clicked.
TEST_F(SidebarTabHosts, ArtifactsListCardsFilterThemAndOpenABody) {
  ASSERT_TRUE(
      create_artifact_locked(dir_.path(), "Deploy guide", ArtifactKind::Guide, "Ship with care", {"ops"}));
  ASSERT_TRUE(
      create_artifact_locked(dir_.path(), "Test checklist", ArtifactKind::Checklist, "Run it", {"qa"}));
  app_.sidebar_tab = SidebarTab::Artifacts;
  ASSERT_TRUE(frames_until_found("Artifact card Deploy guide"));
  EXPECT_TRUE(driver_.find("Artifact card Test checklist"));
  EXPECT_TRUE(driver_.find("Tag ops"));
  EXPECT_EQ(app_.main_view, MainView::ChangeReview);  // the tab leaves the main area alone

  ASSERT_TRUE(driver_.click("Search title, tags, source, or body...", draw()));
  // The word stands only in the guide's body, "Ship with care", so the filter has to look into
  // bodies and not just at titles and tags.
  driver_.type("care", draw());
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Artifact card Deploy guide"));
  EXPECT_FALSE(driver_.find("Artifact card Test checklist"));

  ASSERT_TRUE(driver_.click("Artifact card Deploy guide", draw()));
  // `draw()` does not apply panel actions, so the request stays in its slot for the check and has
  // to be reset by hand before the menu is tried.
  ASSERT_TRUE(app_.hub.actions.sidebar_open_file);
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->path.filename(), "deploy-guide.md");

  // The card's menu opens the body too.
  app_.hub.actions.sidebar_open_file.reset();
  ASSERT_TRUE(driver_.right_click("Artifact card Deploy guide", draw()));
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Open / edit body", draw()));
  ASSERT_TRUE(app_.hub.actions.sidebar_open_file);
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->path.filename(), "deploy-guide.md");

  // A tag chip filters by its tag.
  ASSERT_TRUE(driver_.click("Tag qa", draw()));
  // The search still holds "care", which hides the qa checklist, so the click also relies on chips
  // being offered for artifacts the search leaves out.
  EXPECT_EQ(app_.artifacts_tab.tag_filter, "qa");
}

// Shows that the page is brought up by the selected tab alone, with or without a workspace, while
// the button for adding a capability needs the path to be set.
TEST_F(SidebarTabHosts, SkillsWithoutAWorkspaceStillBringTheSkillsPage) {
  app_.workspace_view.workspace_path.reset();
  app_.sidebar_tab = SidebarTab::Skills;
  driver_.frame(draw());
  EXPECT_EQ(app_.main_view, MainView::Skills);
  EXPECT_FALSE(driver_.find("+ Add capability"));
  app_.workspace_view.workspace_path = dir_.path();
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("+ Add capability", draw()));
  EXPECT_TRUE(app_.skills_tab.add_capability_requested);
}

// The default roster is written first so that there is an agent to edit. An unchanged editor
// closes at once; a changed one asks first, and Escape answers only that question, leaving both
// the editor and the edited name in place.
TEST_F(SidebarTabHosts, AgentsCloseACleanEditorAndEscapeKeepsEditing) {
  ASSERT_TRUE(ensure_default_roster(dir_.path()));
  app_.sidebar_tab = SidebarTab::Agents;
  ASSERT_TRUE(frames_until([&] { return !app_.agents_tab.roster.empty(); }));
  EXPECT_EQ(app_.main_view, MainView::Agents);
  // Copied before any edit, because the button labels are built from it and the last check expects
  // it with the typed suffix.
  const std::string name = app_.agents_tab.roster[0].display_name;
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Edit " + name, draw()));
  ASSERT_TRUE(app_.agents_tab.editor.open);
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Close agent editor", draw()));
  EXPECT_FALSE(app_.agents_tab.editor.open);

  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Edit " + name, draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Agent name", draw()));
  // The text lands after the name, so the editor now differs from the stored agent and closing it
  // has to ask.
  driver_.type(" II", draw());
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Close agent editor", draw()));
  ASSERT_TRUE(app_.agents_tab.editor.confirm_discard);
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Keep editing"));
  driver_.press(ImGuiKey_Escape, draw());
  driver_.frame(draw());
  EXPECT_FALSE(app_.agents_tab.editor.confirm_discard);
  EXPECT_TRUE(app_.agents_tab.editor.open);
  EXPECT_EQ(app_.agents_tab.editor.name, name + " II");
}

// Follows the goal text through both ways out of the planner: cancelling keeps it for the next
// opening, while submitting turns it into the composer's prompt and empties the field.
TEST_F(SidebarTabHosts, MissionsWithoutCampaignsOfferOnlyThePlanButtonWhichOpensThePlanner) {
  app_.sidebar_tab = SidebarTab::Missions;
  app_.board.campaigns_tab = true;
  // Waits for the loaded state and not for a label, because the checks below are about things that
  // are absent, and before the read lands they would be absent anyway.
  ASSERT_TRUE(frames_until([&] { return app_.board.loaded_workspace.has_value(); }));
  driver_.frame(draw());
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);
  EXPECT_FALSE(driver_.find("Sidebar title"));
  EXPECT_TRUE(driver_.find("No campaigns yet"));
  EXPECT_FALSE(driver_.find("Search campaigns..."));
  EXPECT_FALSE(driver_.find("Status chip planning"));

  ASSERT_TRUE(driver_.click("Plan a campaign", draw()));
  ASSERT_TRUE(app_.board.planner_open);
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Plan it"));
  app_.board.planner_goal = "Make the parser total";
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Cancel planner", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(app_.board.planner_open);
  EXPECT_FALSE(driver_.find("Plan it"));
  EXPECT_EQ(app_.board.planner_goal, "Make the parser total") << "cancel keeps the texts";

  // "Plan it" puts the prompt into an empty composer.
  ASSERT_TRUE(driver_.click("Plan a campaign", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Plan it", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(app_.board.planner_open);
  EXPECT_EQ(app_.agent_panel.session.composer_text, campaign_planner_prompt("", "Make the parser total"));
  EXPECT_TRUE(app_.board.planner_goal.empty());
}

// c1 and c2 share status and creation time, and c1 is stored first. Only c2 has a mission, so once
// that mission is live it is what should lift "Live one" above "Ready one".
TEST_F(SidebarTabHosts, CampaignsListInRankOrderAndLiveWorkRepaintsByFocus) {
  ASSERT_TRUE(save_campaigns(dir_.path(), {campaign("c1", "Ready one", CampaignState::Running),
                                           campaign("c2", "Live one", CampaignState::Running),
                                           campaign("c3", "Review one", CampaignState::ReadyForReview)}));
  Quest q;
  q.id = "m1";
  q.name = "Live mission";
  q.campaign_id = "c2";
  ASSERT_TRUE(upsert_mission(dir_.path(), q));
  app_.sidebar_tab = SidebarTab::Missions;
  // Of the three campaigns only c3 is ready for review, which gives the 1 in the label.
  ASSERT_TRUE(frames_until_found("Campaigns 1"));  // the review count
  ASSERT_TRUE(driver_.click("Campaigns mode", draw()));
  ASSERT_TRUE(frames_until_found("Campaign row Ready one"));
  EXPECT_TRUE(driver_.find("Campaign row Review one"));
  (void)take_requested_repaint();
  // The take above discards what earlier frames asked for, so the next check sees the request of
  // this frame alone.
  driver_.frame(draw());
  EXPECT_FALSE(take_requested_repaint()) << "nothing live: no timer";
  EXPECT_FALSE(driver_.find("Live swarm"));

  // An entry under the mission's id is enough to make the tab treat it as live; no agent has to
  // run.
  app_.agent_panel.inflight_missions["m1"] = 7;
  app_.frame.window_focused = false;
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Live mission Live mission"));
  // The delay asked for depends on focus: 125 without it and 50 with it, so live rows refresh less
  // often in a window that is not in front.
  EXPECT_EQ(take_requested_repaint(), 125u);
  app_.frame.window_focused = true;
  driver_.frame(draw());
  EXPECT_EQ(take_requested_repaint(), 50u);
  const auto live = driver_.find("Campaign row Live one");
  const auto ready = driver_.find("Campaign row Ready one");
  ASSERT_TRUE(live && ready);
  // Screen coordinates grow downwards, so the smaller `y0` is the row nearer the top.
  EXPECT_LT(live->rect.y0, ready->rect.y0);

  // A live row points the blueprint at its mission, leaving the Kanban.
  EXPECT_TRUE(driver_.find("Live swarm"));
  // Switched on first, so that the click has something to switch off.
  app_.board.kanban_mode = true;
  ASSERT_TRUE(driver_.click("Live mission Live mission", draw()));
  EXPECT_FALSE(app_.board.kanban_mode);
  EXPECT_EQ(app_.board.selected_mission, "m1");
  EXPECT_EQ(app_.board.pending_mission_focus, "m1");
}

// The window is opened twice: the first round cancels and must leave neither a pending delete nor
// a remembered position, the second confirms and is followed until the campaign is gone from disk.
TEST_F(SidebarTabHosts, TheDeleteWindowOpensCentredStopsShortOfTheEdgeAndForgetsItsPlace) {
  ASSERT_TRUE(save_campaigns(dir_.path(), {campaign("c1", "Doomed", CampaignState::Done)}));
  app_.sidebar_tab = SidebarTab::Missions;
  app_.board.campaigns_tab = true;
  ASSERT_TRUE(frames_until_found("Delete campaign Doomed"));
  ASSERT_TRUE(driver_.click("Delete campaign Doomed", draw()));
  driver_.frames(2, draw());
  const Rect screen{0, 0, 1200, 800};
  const Point centred = modal_initial_position(screen);
  // Half of the 1200 wide screen is 600, and taking off 210, half the window's width, puts its
  // left edge at 390.
  EXPECT_EQ(centred.x, 600 - 210);
  ASSERT_TRUE(modal_position("delete_campaign_modal"));
  EXPECT_EQ(modal_position("delete_campaign_modal")->x, centred.x);
  // A drag far to the right is held at 1200 - 120 = 1080, so 120 pixels of the window stay within
  // reach.
  EXPECT_EQ(modal_dragged_position(centred, Point{5000, 0}, screen).x, 1200 - 120);
  ASSERT_TRUE(driver_.click("Cancel delete campaign", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(app_.board.pending_campaign_delete);
  EXPECT_FALSE(modal_position("delete_campaign_modal"));
  EXPECT_FALSE(app_.board.pending_action);

  ASSERT_TRUE(driver_.click("Delete campaign Doomed", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.click("Confirm delete campaign", draw()));
  ASSERT_TRUE(app_.hub.actions.campaign_action);
  EXPECT_EQ(app_.hub.actions.campaign_action->kind, CampaignActionKind::Delete);
  EXPECT_EQ(app_.hub.actions.campaign_action->value, "c1");
  // `draw()` leaves filed actions alone, so the delete has to be applied by hand; frames then run
  // until the store reads back empty.
  apply_panel_actions_after_main(app_);
  ASSERT_TRUE(frames_until([&] { return load_campaigns_newest_first(dir_.path()).empty(); }));
}

// m1 stays active throughout as the counterpart: it has to survive the pass that archives m2 and
// m3, and its row has to be there at the end.
TEST_F(SidebarTabHosts, FinishedMissionsAreArchivedByTheReloadsHygieneAndLeaveNoCleanUp) {
  auto add = [&](std::string id, QuestStatus status, bool archived) {
    Quest q;
    q.id = std::move(id);
    q.name = "Mission " + q.id;
    q.status = status;
    q.archived = archived;
    // Fresh work: the hygiene pass does not take it for an idle shell.
    q.created_at = now_rfc3339();
    q.completed_at = q.created_at;
    ASSERT_TRUE(upsert_mission(dir_.path(), q));
  };
  // Added alone, so that the board has loaded once before the finished missions appear on disk.
  add("m1", QuestStatus::Active, false);
  app_.sidebar_tab = SidebarTab::Missions;
  ASSERT_TRUE(frames_until_found("Mission row Mission m1"));
  EXPECT_TRUE(driver_.find("Search missions\xE2\x80\xA6"));

  // An agent finishes two missions in another process: the next reload's
  // hygiene archives them before the board shows them.
  add("m2", QuestStatus::Completed, false);
  add("m3", QuestStatus::Failed, false);
  // The store is checked first and the notice afterwards, because the file can change before the
  // message that updates the board has run.
  ASSERT_TRUE(frames_until([&] {
    for (const Quest& q : list_quests(dir_.path())) {
      if (!q.archived && q.status != QuestStatus::Active) return false;
    }
    return true;
  }));
  // The 2 in the text counts m2, which completed, and m3, which failed: both outcomes are taken as
  // finished.
  ASSERT_TRUE(frames_until([&] {
    return app_.board.notice &&
           *app_.board.notice == "Board hygiene: archived 2 finished missions \xE2\x80\x94 restore anytime from "
                                 "the Archived filter.";
  }));
  driver_.frame(draw());
  for (const ProbedItem& item : driver_.items())
    EXPECT_FALSE(item.label.starts_with("Clean up")) << item.label;
  EXPECT_TRUE(driver_.find("Mission row Mission m1"));
}

// The draft is filled in by hand in its ready phase, so no planning job is needed. Missions refer
// to each other by index: "Second" depends on 0, and once "First" is removed "Second" itself sits
// at index 0. The entry has to be dropped with the row, or the mission would depend on itself.
TEST_F(SidebarTabHosts, ThePlannerReviewsADraftDeletesARowAndLocksWhileApproving) {
  // A reference into `app_`, so the checks after a frame see what the planner changed.
  CampaignDraftState& draft = app_.agent_panel.session.campaign_draft;
  draft.state = CampaignDraftPhase::Ready;
  draft.request = "Speed";
  draft.title = "Speed";
  CampaignDraftMission a;
  a.name = "First";
  CampaignDraftMission b;
  b.name = "Second";
  b.depends_on = {0};
  draft.missions = {a, b};
  app_.agent_panel.session.campaign_planner_open = true;
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Approve & Run"));
  EXPECT_TRUE(driver_.find("Re-draft"));
  ASSERT_TRUE(driver_.click("Remove mission 1", draw()));
  ASSERT_EQ(draft.missions.size(), 1u);
  EXPECT_EQ(draft.missions[0].name, "Second");
  EXPECT_TRUE(draft.missions[0].depends_on.empty());

  draft.approving = true;  // as while the approval's job runs
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Cancel (disabled)"));
  EXPECT_TRUE(driver_.find("Re-draft (disabled)"));
  // Escape must not close the planner while the approval is running, just as its Cancel and
  // Re-draft buttons are disabled.
  driver_.press(ImGuiKey_Escape, draw());
  driver_.frame(draw());
  EXPECT_TRUE(app_.agent_panel.session.campaign_planner_open);
  // Cleared by hand, since no approval job runs here that could do it.
  draft.approving = false;
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Re-draft", draw()));
  // Going back to this phase drops the review, and the next frame offers "Draft plan" again.
  EXPECT_EQ(draft.state, CampaignDraftPhase::None);
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Draft plan"));
}

}  // namespace
}  // namespace mossvane
