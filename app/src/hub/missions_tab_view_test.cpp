// The Missions tab's campaign page through the view driver over real
// stores: each card offers the buttons its state needs and a click posts
// the request for the campaign-action slot; the delete confirmation posts
// the deletion only when confirmed; the autonomy row tells the state.
#include "hub/missions_tab_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "drawn_glyphs.hpp"
#include "roster/roster.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

Quest campaign_mission(std::string id, std::string campaign, QuestStatus status) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.status = status;
  q.created_at = now_rfc3339();
  return q;
}

Campaign stored(std::string id, std::string title, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.goal = "goal";
  c.status = status;
  c.approach = CampaignApproach::Serial;
  c.created_at = now_rfc3339();
  return c;
}

// A roster agent with a colour and a sigil of its own.
Agent roster_agent(std::string id, std::string name) {
  Agent agent;
  agent.id = std::move(id);
  agent.display_name = std::move(name);
  agent.color = "#5ad1e6";
  agent.sigil = "spark";
  return agent;
}

class MissionsTabView : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw draw() {
    return [this] {
      jobs_.drain(board_);
      begin_modal_frame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width_, 780));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      MissionsTabOutput out = show_missions_tab(board_, jobs_.jobs(), dir_.path(), MissionsTabContext{});
      if (out.campaign_action) posted_ = out.campaign_action;
      ImGui::End();
    };
  }
  bool frames_until_found(const std::string& label) { return driver_.frames_until_found(label, draw()); }
  std::optional<CampaignAction> click(const std::string& label) {
    posted_.reset();
    driver_.frame(draw());
    if (!driver_.click(label, draw())) return std::nullopt;
    return std::exchange(posted_, std::nullopt);
  }

  testing::TempDir dir_;
  BoardState board_;
  testing::PanelTestJobs<BoardState> jobs_;
  testing::ViewDriver driver_{ImVec2(1200, 800)};
  std::optional<CampaignAction> posted_;
  float width_ = 360;
};

// At the sidebar's narrowest (120 points) every filter chip of both pages
// lies inside the tab, and a click on each one flips its own filter.
TEST_F(MissionsTabView, EveryFilterChipIsReachableAndWorksAtTheNarrowestWidth) {
  width_ = 120;
  Quest q;
  q.id = "m_one";
  q.name = "One";
  q.status = QuestStatus::Active;
  q.created_at = now_rfc3339();
  testing::store_quests(dir_.path(), {q});
  ASSERT_TRUE(frames_until_found("Column chip Hailing"));
  const char* columns[] = {"Hailing", "Assigned", "In progress", "Review", "Done", "Blocked", "Aborted"};
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    const std::string label = std::string("Column chip ") + columns[c];
    driver_.frame(draw());
    const auto chip = driver_.find(label);
    ASSERT_TRUE(chip) << label;
    EXPECT_GE(chip->rect.x0, 0.0f) << label;
    EXPECT_LE(chip->rect.x1, width_) << label << " runs off the tab";
    const bool before = board_.column_filters[c];
    ASSERT_TRUE(driver_.click(label, draw())) << label;
    EXPECT_NE(board_.column_filters[c], before) << label;
  }
  driver_.frame(draw());
  const auto archived = driver_.find("Column chip Archived");
  ASSERT_TRUE(archived);
  EXPECT_LE(archived->rect.x1, width_);
  ASSERT_TRUE(driver_.click("Column chip Archived", draw()));
  EXPECT_TRUE(board_.show_archived);

  ASSERT_TRUE(save_campaigns(dir_.path(), {stored("c1", "Notes", CampaignState::Running)}));
  board_.campaigns_tab = true;
  ASSERT_TRUE(frames_until_found("Status chip planning"));
  for (const char* name : {"planning", "ready", "paused", "review", "shipping", "done", "aborted"}) {
    const std::string label = std::string("Status chip ") + name;
    driver_.frame(draw());
    const auto chip = driver_.find(label);
    ASSERT_TRUE(chip) << label;
    EXPECT_LE(chip->rect.x1, width_) << label << " runs off the tab";
  }
  const std::size_t done = 5;
  const bool before = board_.campaign_status_filters[done];
  ASSERT_TRUE(driver_.click("Status chip done", draw()));
  EXPECT_NE(board_.campaign_status_filters[done], before);
}

TEST_F(MissionsTabView, CardButtonsPostTheirRequests) {
  testing::store_quests(dir_.path(), {campaign_mission("p1", "cp", QuestStatus::Completed),
                                      campaign_mission("p2", "cp", QuestStatus::Active),
                                      campaign_mission("r1", "cr", QuestStatus::Completed)});
  Campaign paused = stored("cp", "Paused one", CampaignState::Paused);
  paused.report_artifact = "art_report";
  ASSERT_TRUE(
      save_campaigns(dir_.path(), {paused, stored("cr", "Review one", CampaignState::ReadyForReview)}));
  board_.campaigns_tab = true;
  ASSERT_TRUE(frames_until_found("Campaign row Paused one"));
  EXPECT_TRUE(driver_.find("Campaign group Needs attention"));
  EXPECT_TRUE(driver_.find("Campaign group Ready for review"));
  EXPECT_FALSE(driver_.find("Start campaign Paused one"));
  EXPECT_FALSE(driver_.find("Ship campaign Paused one"));
  EXPECT_TRUE(driver_.find("Chip paused"));
  EXPECT_TRUE(driver_.find("Chip review"));
  EXPECT_TRUE(driver_.find("Approach serial"));
  EXPECT_TRUE(driver_.find("Campaign progress Paused one"));

  const struct {
    std::string label;
    CampaignActionKind kind;
    std::string value;
  } cases[] = {
      {"Resume campaign Paused one", CampaignActionKind::Start, "cp"},
      {"Cancel campaign Paused one", CampaignActionKind::Abort, "cp"},
      {"View report campaign Paused one", CampaignActionKind::OpenArtifact, "art_report"},
      {"Ship campaign Review one", CampaignActionKind::Ship, "cr"},
      {"Launch campaign Review one", CampaignActionKind::LaunchTest, "Review one"},
  };
  for (const auto& c : cases) {
    const std::optional<CampaignAction> got = click(c.label);
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(got->kind, c.kind) << c.label;
    EXPECT_EQ(got->value, c.value) << c.label;
  }

  // Delete asks first; only the confirmation posts it.
  EXPECT_FALSE(click("Delete campaign Review one"));
  ASSERT_TRUE(board_.pending_campaign_delete);
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Delete campaign title"));
  EXPECT_FALSE(click("Cancel delete campaign"));
  EXPECT_FALSE(board_.pending_campaign_delete);
  EXPECT_FALSE(click("Delete campaign Review one"));
  driver_.frames(2, draw());
  const std::optional<CampaignAction> confirmed = click("Confirm delete campaign");
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->kind, CampaignActionKind::Delete);
  EXPECT_EQ(confirmed->value, "cr");
}

// Cards out of view are not drawn but take the room reserved for them, and
// a drawn card takes exactly that room: so as the list scrolls cards into
// view (their content built only then) no card below moves, and the
// list's length never changes.
TEST_F(MissionsTabView, CampaignCardsKeepTheirPlacesAsScrollingBuildsThemLate) {
  std::vector<Campaign> campaigns;
  std::vector<Quest> missions;
  const CampaignState states[] = {CampaignState::Running, CampaignState::ReadyForReview, CampaignState::Paused,
                                  CampaignState::Done, CampaignState::Aborted};
  for (int i = 0; i < 12; ++i) {
    const std::string id = fmt::format("c{:02}", i);
    Campaign c = stored(id, fmt::format("Campaign {:02}", i), states[i % 5]);
    if (i % 3 == 0) c.goal.clear();
    if (i % 4 == 1) c.model_route = "grok:grok-4";
    if (i % 5 == 2) c.report_artifact = "art_" + id;
    campaigns.push_back(c);
    missions.push_back(campaign_mission("m" + id, id, QuestStatus::Active));
  }
  testing::store_quests(dir_.path(), missions);
  ASSERT_TRUE(save_campaigns(dir_.path(), campaigns));
  board_.campaigns_tab = true;
  ASSERT_TRUE(frames_until_found("Campaign list header"));
  // The stores' reads and the approach settlement are in; the list's length
  // is the toolkit's measure of the frame before.
  driver_.frames(3, draw());

  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).find("##campaign_rows") != std::string_view::npos) list = w;
  ASSERT_NE(list, nullptr);
  const float content_height = list->ContentSize.y;
  ASSERT_GT(list->ScrollMax.y, 600.0f) << "the list must be long enough to scroll";
  ImGui::GetIO().MousePos = ImVec2(list->Pos.x + 40, list->Pos.y + 40);

  // Where each card sits in the list and how tall it is, the first time it
  // was drawn; every later frame must agree.
  std::map<std::string, std::pair<float, float>> seen;
  int drawn_at_once_most = 0;
  auto check_frame = [&](const char* when) {
    int drawn = 0;
    for (const ProbedItem& item : driver_.items()) {
      if (!item.label.starts_with("Campaign card ")) continue;
      ++drawn;
      const float top = item.rect.y0 - list->Pos.y + list->Scroll.y;
      const float height = item.rect.y1 - item.rect.y0;
      const auto [it, first] = seen.emplace(item.label, std::make_pair(top, height));
      if (!first) {
        EXPECT_NEAR(it->second.first, top, 0.01f) << item.label << " moved " << when;
        EXPECT_NEAR(it->second.second, height, 0.01f) << item.label << " changed its height " << when;
      }
    }
    drawn_at_once_most = std::max(drawn_at_once_most, drawn);
    EXPECT_NEAR(list->ContentSize.y, content_height, 0.01f) << "the list's length changed " << when;
  };
  check_frame("at the top");
  for (int step = 0; step < 40 && list->Scroll.y < list->ScrollMax.y; ++step) {
    ImGui::GetIO().MouseWheel = -1;
    driver_.frame(draw());
    driver_.frame(draw());
    check_frame("scrolling down");
  }
  EXPECT_EQ(list->Scroll.y, list->ScrollMax.y);
  for (int step = 0; step < 40 && list->Scroll.y > 0; ++step) {
    ImGui::GetIO().MouseWheel = 3;
    driver_.frame(draw());
    driver_.frame(draw());
    check_frame("scrolling back up");
  }
  EXPECT_EQ(seen.size(), 12u) << "every card came into view";
  EXPECT_LT(drawn_at_once_most, 12) << "cards out of view are not drawn";
}

TEST_F(MissionsTabView, ACampaignHeaderUnderThePointerIsTintedWithTheSelectionColour) {
  testing::store_quests(dir_.path(), {campaign_mission("p1", "cp", QuestStatus::Active)});
  ASSERT_TRUE(save_campaigns(dir_.path(), {stored("cp", "Tinted one", CampaignState::Paused)}));
  board_.campaigns_tab = true;
  ASSERT_TRUE(frames_until_found("Campaign row Tinted one"));
  const ImU32 tint = campaign_header_hover_fill();
  EXPECT_EQ((tint >> IM_COL32_A_SHIFT) & 0xFF, 31u) << "12 % of full";
  auto tinted_vertices = [&] {
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == tint ? 1 : 0;
    }
    return n;
  };
  driver_.frames(2, draw());
  EXPECT_EQ(tinted_vertices(), 0);
  const Rect row = driver_.find("Campaign row Tinted one")->rect;
  driver_.move_to(ImVec2((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2));
  driver_.frames(2, draw());
  EXPECT_GE(tinted_vertices(), 4) << "the header's highlight";
  // Only the header: the tint covers no more than its line.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != tint) continue;
      EXPECT_GE(v.pos.y, row.y0 - 1);
      EXPECT_LE(v.pos.y, row.y1 + 1);
    }
  }
}

// The assignee's name stands on one line at the right of its row, inside
// it, at every width the sidebar takes: never broken inside the word (it
// once read "Archite" / "ct" where it met the card's edge), cut with an
// ellipsis only where the row is too narrow for it.
TEST_F(MissionsTabView, TheAssigneesNameStaysOnOneLineInsideItsRow) {
  Quest owned;
  owned.id = "m_owned";
  owned.name = "First file";
  owned.status = QuestStatus::Active;
  owned.assigned_agent = "agt_architect";
  owned.created_at = now_rfc3339();
  ASSERT_TRUE(save_agent_roster(dir_.path(), {roster_agent("agt_architect", "Architect")}).has_value());
  testing::store_quests(dir_.path(), {owned});
  for (const float width : {360.0f, 300.0f, 296.0f, 240.0f, 200.0f}) {
    SCOPED_TRACE(width);
    width_ = width;
    ASSERT_TRUE(frames_until_found("Assignee Architect"));
    driver_.frames(2, draw());
    const auto row = driver_.find("Mission row First file");
    const auto name = driver_.find("Assignee Architect");
    const auto badge = driver_.find("Assignee badge agt_architect");
    ASSERT_TRUE(row && name && badge);
    EXPECT_LT(name->rect.y1 - name->rect.y0, ImGui::GetTextLineHeight() * 1.5f) << "the name wraps";
    EXPECT_LE(name->rect.x1, row->rect.x1) << "the name runs past its row";
    EXPECT_GE(name->rect.x0, badge->rect.x1) << "the name stands under its badge";
    // Where the row has room for it, the name is drawn whole.
    if (width >= 296.0f) {
      EXPECT_GE(name->rect.x1 - name->rect.x0, ImGui::CalcTextSize("Architect").x - 0.5f) << "the name is cut";
    }
  }
}

TEST_F(MissionsTabView, MissionRowsFocusOpenAndOfferTheirMenu) {
  Quest planned;
  planned.id = "m_plan";
  planned.name = "Plan the parser";
  planned.status = QuestStatus::Active;
  planned.created_at = now_rfc3339();
  planned.todos = {{"sketch", TodoStatus::Done}, {"build", TodoStatus::Pending}};
  planned.next_action = "sketch the grammar";
  Quest assigned = planned;
  assigned.id = "m_owned";
  assigned.name = "Owned work";
  assigned.assigned_agent = "agt_wren";
  ASSERT_TRUE(save_agent_roster(dir_.path(), {roster_agent("agt_wren", "Wren")}).has_value());
  testing::store_quests(dir_.path(), {planned, assigned});
  ASSERT_TRUE(frames_until_found("Mission row Plan the parser"));
  // The assignee's badge and name stand at the right of its row, inside it.
  const auto owned = driver_.find("Mission row Owned work");
  const auto badge = driver_.find("Assignee badge agt_wren");
  ASSERT_TRUE(owned && badge);
  EXPECT_TRUE(driver_.find("Assignee Wren"));
  EXPECT_FLOAT_EQ(badge->rect.x1 - badge->rect.x0, 40.0f);
  EXPECT_GT(badge->rect.x0, (owned->rect.x0 + owned->rect.x1) * 0.5f);
  EXPECT_LE(badge->rect.y1, owned->rect.y1);
  EXPECT_TRUE(driver_.find("Mission group Hailing \xC2\xB7 1"));
  EXPECT_TRUE(driver_.find("Mission group Assigned \xC2\xB7 1"));
  EXPECT_TRUE(driver_.find("Checklist \xEE\x86\x82 1/2"));
  EXPECT_TRUE(driver_.find("next: sketch the grammar"));

  ASSERT_TRUE(driver_.click("Mission row Plan the parser", draw()));
  EXPECT_EQ(board_.pending_mission_focus, "m_plan");
  EXPECT_FALSE(board_.detail_open);
  // A second click at once is a double-click: the detail opens.
  ASSERT_TRUE(driver_.click("Mission row Plan the parser", draw()));
  EXPECT_TRUE(board_.detail_open);
  EXPECT_EQ(board_.selected_mission, "m_plan");
  board_.detail_open = false;

  ASSERT_TRUE(driver_.right_click("Mission row Plan the parser", draw()));
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("Menu \xEE\x8B\x8E  Details"));
  ASSERT_TRUE(driver_.click("Menu Abort", draw()));
  ASSERT_TRUE(board_.pending_action);
  EXPECT_EQ(*board_.pending_action, BoardAction(board_action::Abort{"m_plan"}));
}

TEST_F(MissionsTabView, ThePlannerStopsShortOfTheRightEdgeAndReopensWhereItWasLeft) {
  board_.planner_open = true;
  board_.planner_title = "Harden the substrate";
  ASSERT_TRUE(frames_until_found("Planner title"));
  // The hint wraps above the buttons, which never cover it.
  const auto hint = driver_.find("Planner hint");
  const auto cancel = driver_.find("Cancel planner");
  const auto plan_it = driver_.find("Plan it");
  ASSERT_TRUE(hint && cancel && plan_it);
  EXPECT_LE(hint->rect.y1, cancel->rect.y0);
  EXPECT_LE(hint->rect.y1, plan_it->rect.y0);
  EXPECT_LT(cancel->rect.x1, plan_it->rect.x0);
  const std::optional<Point> opened = modal_position("new_campaign_modal");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->x, 600 - 210);
  EXPECT_EQ(opened->y, 400 - 180);
  // The title strip sits at the top of the window's content.
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  const ImVec2 grip(opened->x + pad.x + 40, opened->y + pad.y + 16);
  driver_.drag(grip, ImVec2(grip.x + 3000, grip.y + 40), draw());
  const std::optional<Point> dragged = modal_position("new_campaign_modal");
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->x, 1200 - 120) << "the window stays reachable";
  EXPECT_EQ(dragged->y, opened->y + 40);

  ASSERT_TRUE(driver_.click("Cancel planner", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(board_.planner_open);
  EXPECT_FALSE(driver_.find("Planner title"));
  EXPECT_EQ(board_.planner_title, "Harden the substrate") << "cancel keeps the texts";

  board_.planner_open = true;
  driver_.frames(2, draw());
  const auto title = driver_.find("Planner title");
  ASSERT_TRUE(title);
  EXPECT_GE(title->rect.x0, 1200 - 120) << "it reopens where it was left";
  const std::optional<Point> reopened = modal_position("new_campaign_modal");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->x, dragged->x);
  EXPECT_EQ(reopened->y, dragged->y);
}

TEST_F(MissionsTabView, TheAutonomyRowFlipsTheFile) {
  ASSERT_TRUE(frames_until_found("Autonomy paused"));
  ASSERT_TRUE(driver_.click("Resume autonomy", draw()));
  ASSERT_TRUE(frames_until_found("Autonomy active"));
  EXPECT_TRUE(driver_.find("Pause autonomy"));
}

// At any sidebar width the autonomy row's button and the counts row's
// Reload stand inside the tab and off their labels: beside them when both
// fit, else on a line of their own.
TEST_F(MissionsTabView, TheRowButtonsNeverCoverTheirLabels) {
  Quest q;
  q.id = "m_one";
  q.name = "One";
  q.status = QuestStatus::Active;
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"step", TodoStatus::Pending}};
  testing::store_quests(dir_.path(), {q});
  ASSERT_TRUE(frames_until_found("Autonomy paused"));
  const auto counts = [&]() -> std::optional<ProbedItem> {
    for (const ProbedItem& item : driver_.items())
      if (item.label.starts_with("Mission counts ")) return item;
    return std::nullopt;
  };
  const auto apart = [](const Rect& a, const Rect& b) {
    return a.x0 >= b.x1 || a.x1 <= b.x0 || a.y0 >= b.y1 || a.y1 <= b.y0;
  };
  for (const float width : {120.0f, 180.0f, 360.0f}) {
    width_ = width;
    driver_.frames(2, draw());
    const auto label = driver_.find("Autonomy paused");
    const auto resume = driver_.find("Resume autonomy");
    const auto shown = counts();
    const auto reload = driver_.find("Reload missions");
    ASSERT_TRUE(label && resume && shown && reload) << width;
    EXPECT_TRUE(apart(label->rect, resume->rect)) << "Resume covers its label at " << width;
    EXPECT_TRUE(apart(shown->rect, reload->rect)) << "Reload covers the counts at " << width;
    for (const ProbedItem* button : {&*resume, &*reload}) {
      EXPECT_LE(button->rect.x1, width + 0.5f) << button->label << " runs off the tab at " << width;
      EXPECT_GE(button->rect.x0, 0.0f) << button->label << " at " << width;
    }
  }
  // Where both fit, the button keeps its place at the right end of its
  // label's line.
  width_ = 360;
  driver_.frames(2, draw());
  const auto label = driver_.find("Autonomy paused");
  const auto resume = driver_.find("Resume autonomy");
  ASSERT_TRUE(label && resume);
  EXPECT_LT(resume->rect.y0, label->rect.y1);
  EXPECT_GT(resume->rect.y1, label->rect.y0);
  EXPECT_GT(resume->rect.x0, 360.0f - 100.0f);
}

// As narrow as the sidebar at the window's smallest size: a row's text is
// cut before the button at its right end (or the button goes under a
// heading), never drawn under it.
TEST_F(MissionsTabView, RowTextGivesWayToTheButtonAtItsRightEnd) {
  width_ = 134;
  struct Row {
    bool campaigns;
    std::string text, control, control_label;
  };
  const std::vector<Row> rows = {
      {false, "Autonomy paused", "Resume autonomy", "Resume"},
      {false, "Mission counts 0 missions shown \xC2\xB7 0 total", "Reload missions", "Reload"},
      {true, "Campaigns heading", "Plan a campaign", "+  Plan a campaign"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    board_.campaigns_tab = row.campaigns;
    ASSERT_TRUE(frames_until_found(row.control));
    EXPECT_EQ(testing::text_clear_of_control(driver_, row.text, row.control, row.control_label), "");
    EXPECT_LE(driver_.find(row.control)->rect.x1, width_);
  }
}

}  // namespace
}  // namespace mossvane
