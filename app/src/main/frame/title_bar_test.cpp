// The title bar's Review Queue and Agent Command Center buttons in a
// headless frame of the whole window, driven like an operator would: the
// labels and tooltips drawn from the agent panel's state, a click opening
// the window from the next frame, and the window's close clearing its flag;
// and the floating tools' pass that follows the palette.
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/frame/frame_view.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::ViewDriver;

class TitleBarButtons : public ::testing::Test {
 protected:
  TitleBarButtons() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.agent_panel.session = new_live_session(1);
    app_.agent_panel.background_sessions.push_back(new_live_session(2));
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }

  bool has_item(const std::string& label) const { return driver_.find(label).has_value(); }

  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  ViewDriver::Draw draw_;
};

TEST_F(TitleBarButtons, AWaitingQuestionShowsInBothButtonsAndTheirTooltips) {
  app_.agent_panel.session.pending_ask = PendingAsk{};
  app_.agent_panel.background_sessions[0].running = true;
  AttentionItem ask;
  ask.kind = AttentionKind::Ask;
  ask.title = "Which branch should I use?";
  ask.target = attention_target::Current{};
  app_.oversight_hooks.collect_session_cards = [ask](AgentPanel& panel, const auto&, double) {
    return panel.session.pending_ask ? std::vector<AttentionItem>{ask} : std::vector<AttentionItem>{};
  };
  driver_.frames(2, draw_);
  const auto queue = driver_.find("Review Queue: 1 Review");
  const auto center = driver_.find("Command Center: 1 Needs input \xC2\xB7 1 Working");
  ASSERT_TRUE(queue && center);
  const auto dock = driver_.find("Dock toggle");
  ASSERT_TRUE(dock);
  EXPECT_LT(queue->rect.x1, dock->rect.x0) << "left of the dock toggle";
  EXPECT_LT(center->rect.x1, queue->rect.x0) << "the Command Center left of the queue";
  EXPECT_FLOAT_EQ(queue->rect.height(), 20.0f);

  driver_.move_to(ImVec2((queue->rect.x0 + queue->rect.x1) / 2, (queue->rect.y0 + queue->rect.y1) / 2));
  driver_.frames(2, draw_);
  EXPECT_TRUE(
      has_item("Tooltip: Open Review Queue (1 item) | Asks, campaign stuck/review, merges, AI findings, "
               "paused automations"));
  driver_.move_to(ImVec2((center->rect.x0 + center->rect.x1) / 2, (center->rect.y0 + center->rect.y1) / 2));
  driver_.frames(2, draw_);
  EXPECT_TRUE(
      has_item("Tooltip: Open Agent Command Center | Mode: main-tree serial | Main-tree writers: 1/1 | "
               "Worktree runs: 0/" +
               std::to_string(snapshot_agent_traffic(app_.agent_panel).worktree_limit) +
               " | Needs input: 1 | Actionable waiting: 0"));
}

// With a question waiting and a chat working, the Command Center's wider
// "Needs input · Working" label stands clear of the project search pill, at
// the window's first size and at its least.
TEST_F(TitleBarButtons, TheNeedsInputLabelStandsClearOfTheSearchPillAtEverySize) {
  app_.agent_panel.session.pending_ask = PendingAsk{};
  app_.agent_panel.background_sessions[0].running = true;
  for (const ImVec2 size : {ImVec2(1200, 800), ImVec2(720, 540)}) {
    ImGui::GetIO().DisplaySize = size;
    driver_.frames(3, draw_);
    const auto center = driver_.find("Command Center: 1 Needs input \xC2\xB7 1 Working");
    ASSERT_TRUE(center) << size.x;
    std::optional<ProbedItem> search;
    for (const ProbedItem& item : driver_.items()) {
      if (item.label.rfind("Command pill: ", 0) == 0) search = item;
    }
    ASSERT_TRUE(search) << size.x;
    EXPECT_LT(search->rect.x1, center->rect.x0) << "the search pill reaches the Command Center at " << size.x;
    EXPECT_GT(search->rect.width(), 0.0f) << size.x;
  }
}

// Both labels change as the operator reaches for them (a question
// answered, missions finishing): the buttons keep the widest width they
// have had, so a label that narrows moves nothing.
TEST_F(TitleBarButtons, TheButtonsStayInPlaceWhileTheirLabelsNarrow) {
  app_.agent_panel.session.pending_ask = PendingAsk{};
  app_.agent_panel.background_sessions[0].running = true;
  AttentionItem ask;
  ask.kind = AttentionKind::Ask;
  ask.title = "Which branch should I use?";
  ask.target = attention_target::Current{};
  bool asking = true;
  app_.oversight_hooks.collect_session_cards = [ask, &asking](AgentPanel&, const auto&, double) {
    return asking ? std::vector<AttentionItem>{ask, ask, ask, ask, ask, ask, ask, ask, ask, ask, ask, ask}
                  : std::vector<AttentionItem>{};
  };
  driver_.frames(2, draw_);
  const auto busy_queue = driver_.find("Review Queue: 12 Review");
  const auto busy_center = driver_.find("Command Center: 1 Needs input \xC2\xB7 1 Working");
  ASSERT_TRUE(busy_queue && busy_center);

  asking = false;
  app_.agent_panel.session.pending_ask.reset();
  app_.agent_panel.background_sessions[0].running = false;
  driver_.frames(2, draw_);
  const auto idle_queue = driver_.find("Review Queue: Review");
  const auto idle_center = driver_.find("Command Center: Idle");
  ASSERT_TRUE(idle_queue && idle_center);
  for (const auto& [before, after] :
       {std::pair{busy_queue, idle_queue}, std::pair{busy_center, idle_center}}) {
    EXPECT_FLOAT_EQ(after->rect.x0, before->rect.x0) << after->label;
    EXPECT_FLOAT_EQ(after->rect.x1, before->rect.x1) << after->label;
  }
}

TEST_F(TitleBarButtons, AClickOpensTheWindowFromTheNextFrameAndItsCloseClearsTheFlag) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(has_item("Review Queue: Review"));
  ASSERT_TRUE(has_item("Command Center: Idle"));
  EXPECT_FALSE(has_item("unified_review_queue"));

  ASSERT_TRUE(driver_.click("Review Queue: Review", draw_));
  EXPECT_TRUE(app_.agent_panel.review_queue_open);
  driver_.frame(draw_);
  const auto window = driver_.find("unified_review_queue");
  ASSERT_TRUE(window);
  EXPECT_FLOAT_EQ(window->rect.width(), 560.0f);
  EXPECT_FLOAT_EQ(window->rect.height(), 560.0f);
  EXPECT_FLOAT_EQ(window->rect.x0, (1200.0f - 560.0f) / 2);
  ASSERT_TRUE(app_.agent_panel.review_queue_pos);

  ASSERT_TRUE(driver_.click("Close Review Queue", draw_));
  EXPECT_FALSE(app_.agent_panel.review_queue_open);
  driver_.frame(draw_);
  EXPECT_FALSE(has_item("unified_review_queue"));

  ASSERT_TRUE(driver_.click("Command Center: Idle", draw_));
  EXPECT_TRUE(app_.agent_panel.command_center_open);
  driver_.frame(draw_);
  const auto center = driver_.find("agent_traffic_cockpit");
  ASSERT_TRUE(center);
  EXPECT_FLOAT_EQ(center->rect.width(), 760.0f);
  EXPECT_FLOAT_EQ(center->rect.height(), 640.0f);
  ASSERT_TRUE(driver_.click("Close Agent Command Center", draw_));
  EXPECT_FALSE(app_.agent_panel.command_center_open);
}

// Escape closes the window in front, one a press: each dialog and floating
// window that has a close, opened as the operator opens it, is gone after
// one Escape, and the windows behind it stay until their own.
TEST_F(TitleBarButtons, EscapeClosesEachWindowThatHasAClose) {
  struct Row {
    const char* what;
    std::function<void(App&)> open;
    std::function<bool(const App&)> shown;
  };
  const std::vector<Row> rows = {
      {"Review Queue", [](App& a) { a.agent_panel.review_queue_open = true; },
       [](const App& a) { return a.agent_panel.review_queue_open; }},
      {"Agent Command Center", [](App& a) { a.agent_panel.command_center_open = true; },
       [](const App& a) { return a.agent_panel.command_center_open; }},
      {"Settings", [](App& a) { open_settings(a.settings_window); },
       [](const App& a) { return a.settings_window.open; }},
  };
  for (const Row& row : rows) {
    row.open(app_);
    driver_.frames(3, draw_);
    ASSERT_TRUE(row.shown(app_)) << row.what;
    driver_.press(ImGuiKey_Escape, draw_);
    driver_.frame(draw_);
    EXPECT_FALSE(row.shown(app_)) << row.what << " stayed open after Escape";
  }

  // Two at once: the Command Center stands over the Review Queue and goes
  // first; a dialog over both goes before either.
  app_.agent_panel.review_queue_open = true;
  app_.agent_panel.command_center_open = true;
  open_settings(app_.settings_window);
  driver_.frames(3, draw_);
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(app_.settings_window.open);
  EXPECT_TRUE(app_.agent_panel.command_center_open);
  EXPECT_TRUE(app_.agent_panel.review_queue_open);
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(app_.agent_panel.command_center_open);
  EXPECT_TRUE(app_.agent_panel.review_queue_open);
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(app_.agent_panel.review_queue_open);
}

// A theme with bevelled panels paints them over the panels and under the
// Settings window, also when it was chosen with Settings open.
TEST_F(TitleBarButtons, PanelBevelsStandOverThePanelsAndUnderTheSettingsWindow) {
  const auto bevelled = std::find_if(app_.theme_registry.themes.begin(), app_.theme_registry.themes.end(),
                                     [](const ThemeSpec& t) { return t.bevels; });
  ASSERT_NE(bevelled, app_.theme_registry.themes.end());
  const auto index = [](const char* name) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Windows.Size; ++i)
      if (std::string_view(g.Windows[i]->Name) == name) return i;
    return -1;
  };
  open_settings(app_.settings_window);
  driver_.frames(3, draw_);
  ASSERT_GE(index("##settings_window"), 0);
  app_.active_theme = *bevelled;
  driver_.frames(3, draw_);
  EXPECT_LT(index("##main_area"), index("##panel_bevels"));
  EXPECT_LT(index("##panel_bevels"), index("##settings_window")) << "the bevels are drawn through Settings";
}

TEST_F(TitleBarButtons, PickingAQueueRowCarriesOutItsJump) {
  AttentionItem merge;
  merge.kind = AttentionKind::Merge;
  merge.title = "Merge the parser mission";
  merge.target = attention_target::Mission{"m-12"};
  app_.oversight_hooks.collect_session_cards = [merge](AgentPanel&, const auto&, double) {
    return std::vector<AttentionItem>{merge};
  };
  app_.agent_panel.review_queue_open = true;
  driver_.frames(2, draw_);
  ASSERT_TRUE(has_item("Review Queue: 1 Review"));
  ASSERT_TRUE(driver_.click("Review row: Merge the parser mission", draw_));
  EXPECT_FALSE(app_.agent_panel.review_queue_open);
  EXPECT_EQ(app_.main_view, MainView::MissionBoard) << "the board focus slot was applied in the frame";
}

// The floating tools' pass after the palette: it keeps the build time so
// far and hands the tools the agent column's rectangle (none while the
// column is hidden).
TEST_F(TitleBarButtons, TheFloatingToolsHangFromTheAgentColumnOfTheFrame) {
  struct Pass {
    Rect dock;
    ExtDockPlacement placement;
    bool second;
  };
  std::vector<Pass> passes;
  app_.dock_hooks.show_extension_dockable = [&](App&, const Rect& dock, ExtDockPlacement placement,
                                                bool second, bool) {
    passes.push_back(Pass{dock, placement, second});
  };
  driver_.frames(2, draw_);
  ASSERT_EQ(passes.size(), 4u);
  for (const Pass& p : passes) EXPECT_EQ(p.placement, ExtDockPlacement::Detached) << "the floating ones";
  EXPECT_FALSE(passes[2].second);
  EXPECT_TRUE(passes[3].second);
  const auto edge = driver_.find("Agent column edge");
  ASSERT_TRUE(edge);
  EXPECT_FLOAT_EQ(passes[3].dock.x0, edge->rect.x0);
  EXPECT_FLOAT_EQ(passes[3].dock.x1, 1200.0f);
  EXPECT_GT(app_.ui_build_ms, 0.0f);

  app_.settings->update([](Settings& s) { s.agent_panel_visible = false; });
  passes.clear();
  driver_.frame(draw_);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_TRUE(passes[0].dock.empty());
}

}  // namespace
}  // namespace mossvane
