// The bubbles, the tab rail and the panel's notices in headless frames:
// how long a bubble takes to open, the prompt navigator's ends and jumps,
// the rail's switching and closing (a working chat only after the
// confirmation), and the Command Console card's dismissal.
#include "agent_panel/panel_bubbles_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "agent_panel/channel_rail.hpp"
#include "agent_panel/panel_notices.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/vexil_strip.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/time.hpp"
#include "brain/missions.hpp"
#include "temp_dir.hpp"
#include "theme/theme.hpp"
#include "view_driver.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Only the role and the text are set. A test that needs more, such as documents or a tool call,
// fills in the item itself.
TranscriptItem turn(TurnRole role, std::string text) {
  TranscriptItem item;
  item.role = role;
  item.text = std::move(text);
  return item;
}

// Holds one panel and a headless driver. The Draw members capture this, so a test changes panel_
// or suppressed_ between frames and the next frame shows it. The window stands at the origin and
// is as large as the panel rectangle in bubbles_, so anchors, probe rectangles and click positions
// share one set of coordinates.
class PanelViews : public ::testing::Test {
 protected:
  PanelViews() {
    // The foreground flag belongs to the session, so a test that replaces panel_.session gets
    // another flag and has to set it again if it relies on it.
    panel_.session = new_live_session(1);
    panel_.session.foreground->store(true);
  }
  void begin() {
    // Set on every frame, before anything is drawn. A test that wants another theme has to set it
    // after begin(), or this call puts the first theme back.
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, 760));
    ImGui::Begin("##agent_column_test", nullptr, ImGuiWindowFlags_NoTitleBar);
  }
  void end() { ImGui::End(); }
  // Each prompt is followed by a reply, so n prompts add 2n turns. Numbering starts at 1:
  // prompts(2) gives "prompt number 1" and "prompt number 2", the latter being the latest.
  void prompts(int n) {
    for (int i = 0; i < n; ++i) {
      panel_.session.transcript.push_back(turn(TurnRole::User, "prompt number " + std::to_string(i + 1)));
      panel_.session.transcript.push_back(turn(TurnRole::Assistant, "done"));
    }
  }
  // A background or replacement session pinned to an agent, whose display name is what the rail's
  // tile is looked up by.
  LiveSession chat(std::uint64_t seq, std::string agent) {
    LiveSession s = new_live_session(seq);
    s.pinned_agent = Agent{};
    // The id is built before the name is moved away on the next line; the other way round it would
    // read a moved-from string.
    s.pinned_agent->id = "agt_" + agent;
    s.pinned_agent->display_name = std::move(agent);
    return s;
  }

  AgentPanel panel_;
  ViewDriver driver_;
  bool suppressed_ = false;
  // screen_height, now and rail keep their defaults, so no strip is kept clear at the right edge.
  // suppressed_ is read on every frame, which lets one test run with effects on and then off.
  ViewDriver::Draw bubbles_ = [this] {
    begin();
    BubblesEnv env;
    env.panel = Rect{0, 0, 520, 760};
    env.available = 520;
    env.suppressed = suppressed_;
    draw_panel_bubbles(panel_, env);
    end();
  };
  // The rail takes the right 48 points, 472 to 520. The confirmation is drawn in the same frame as
  // the rail because the rail's close badge is what raises it.
  ViewDriver::Draw rail_ = [this] {
    begin();
    draw_channel_rail(panel_, Rect{472, 0, 520, 600});
    draw_close_chat_confirm(panel_);
    end();
  };
};

// With two projects or more the rail shows a strip of their tiles above
// its "+": every tile the strip shows stands whole inside it, and none
// reaches under the "+".
TEST_F(PanelViews, TheProjectTilesStandWholeAboveThePlus) {
  // Two is the fewest projects that bring up the strip. With three the strip has more tiles to
  // fit, which is where a cut or an overlap would show.
  for (const std::size_t count : {2u, 3u}) {
    panel_.open_projects.clear();
    for (std::size_t i = 0; i < count; ++i) {
      // Gives "a-project", "b-project" and so on; only the first entry is marked as the open one.
      const std::string name = std::string(1, static_cast<char>('a' + i)) + "-project";
      panel_.open_projects.push_back(OpenProjectEntry{name, "/projects/" + name, i == 0, ProjectListState::NotOpen});
    }
    driver_.frames(2, rail_);
    const std::optional<ProbedItem> plus = driver_.find("New agent chat in this project");
    ASSERT_TRUE(plus) << count;
    for (const OpenProjectEntry& p : panel_.open_projects) {
      const std::optional<ProbedItem> tile = driver_.find("project:" + p.name);
      ASSERT_TRUE(tile) << p.name;
      // The tile's own rectangle is compared with the clip rectangle it was drawn under: a tile
      // that sticks out above or below would be found by name and still be partly invisible.
      EXPECT_GE(tile->rect.y0, tile->clip.y0) << p.name;
      EXPECT_LE(tile->rect.y1, tile->clip.y1) << p.name << " is cut by the strip's edge";
      EXPECT_LE(tile->rect.y1, plus->rect.y0) << p.name << " reaches under the +";
    }
  }
}

// Runs the opening twice, with effects on and off, and looks at the last frame before the bubble
// is done and at the one after it. The probe name carries "animating" until the bubble has
// settled, which is how the two are told apart.
TEST_F(PanelViews, ABubbleIsFullyOpenAfterAQuarterSecondOrAnEighthWithEffectsOff) {
  prompts(2);
  panel_.last_prompt_anchor = Rect{20, 10, 60, 40};
  for (const bool suppressed : {false, true}) {
    suppressed_ = suppressed;
    // Thirty closed frames are half a second, enough for the bubble of the previous pass to shrink
    // away, so the second pass also opens from nothing.
    panel_.last_prompt_bubble_open = false;
    driver_.frames(30, bubbles_);
    EXPECT_FALSE(driver_.find("last_prompt_bubble_overlay")) << "still shown after closing";
    panel_.last_prompt_bubble_open = true;
    // 60 frames a second: 14 frames are 0.233 s, 7 are 0.117 s.
    driver_.frames(suppressed ? 7 : 14, bubbles_);
    EXPECT_TRUE(driver_.find("last_prompt_bubble_overlay animating")) << suppressed;
    // One more frame brings the time to 15/60 = 0.25 s, or with effects off to 8/60 = 0.133 s,
    // just past an eighth of a second.
    driver_.frame(bubbles_);
    const std::optional<ProbedItem> open = driver_.find("last_prompt_bubble_overlay");
    ASSERT_TRUE(open) << suppressed;
    // The anchor ends at y 40 and the bubble starts 14 points below it. Across, the right edge
    // decides: 520 - 504 - 8 = 8, which is left of the anchor's own x of 20.
    EXPECT_NEAR(open->rect.y0, 40 + 14, 0.5) << "not in place once open";
    EXPECT_NEAR(open->rect.x0, 520 - 504 - 8, 0.5) << "a 504-point bubble kept inside the panel";
  }
}

// Once open, the approval bubble stands opaque over the conversation in
// every theme: the strongest colour drawn along its left edge (its fill,
// under the stroke) is wholly opaque, so nothing of the transcript shows.
TEST_F(PanelViews, TheApprovalBubbleIsOpaqueOverTheConversationInEveryTheme) {
  PendingAsk ask;
  ask.id = "ask-1";
  ask.question = "Apply this edit to calc.py?";
  ask.options = {"Reject", "Apply edit", "Always allow edits this run"};
  for (const ThemeSpec& theme : builtin_themes()) {
    // Set again for each theme, while the driver and its clock run on, so from the second theme
    // the bubble may already be open; the thirty frames below cover both cases.
    panel_.session.pending_ask = ask;
    const ViewDriver::Draw draw = [&] {
      begin();
      // Comes after begin(), which sets the first theme. The lambda holds theme by reference and
      // is used only within this pass of the loop.
      set_widget_theme(chrome_colours(theme), WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      BubblesEnv env;
      env.panel = Rect{0, 0, 520, 760};
      env.available = 520;
      draw_panel_bubbles(panel_, env);
      end();
    };
    driver_.frames(30, draw);
    const std::optional<ProbedItem> bubble = driver_.find("ask_user_bubble_overlay");
    ASSERT_TRUE(bubble) << theme.slug;
    // The bubble is an ImGui window of its own, named like its probe, so its draw list can be read
    // apart from the panel's.
    const ImGuiWindow* window = ImGui::FindWindowByName("ask_user_bubble_overlay");
    ASSERT_NE(window, nullptr) << theme.slug;
    unsigned strongest = 0;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
      // Keeps the vertices within 1.5 points of the left edge and leaves out 8 points at the top
      // and bottom, where the corners are.
      if (std::fabs(v.pos.x - bubble->rect.x0) > 1.5f || v.pos.y < bubble->rect.y0 + 8 ||
          v.pos.y > bubble->rect.y1 - 8)
        continue;
      // The largest alpha is taken because anti-aliased edges also carry vertices that fade to
      // nothing. If no vertex lies near the edge, strongest stays 0 and the check below fails
      // instead of passing by accident.
      strongest = std::max(strongest, (v.col >> IM_COL32_A_SHIFT) & 0xFF);
    }
    EXPECT_EQ(strongest, 255u) << theme.slug << ": the conversation shows through the bubble";
  }
}

// One folded prompt and two in the transcript make three. Index 0 is the latest and 2 the oldest,
// the folded one, so "older" counts up.
TEST_F(PanelViews, TheNavigatorsEndsAreDisabledAndAJumpReachesAFoldedPrompt) {
  panel_.session.folded_transcript.push_back(turn(TurnRole::User, "the folded first prompt"));
  panel_.session.folded_transcript.push_back(turn(TurnRole::Assistant, "ok"));
  prompts(2);
  panel_.last_prompt_anchor = Rect{20, 10, 60, 40};
  panel_.last_prompt_bubble_open = true;
  driver_.frames(20, bubbles_);
  ASSERT_TRUE(driver_.find("nav:Older prompt"));
  // A disabled button is probed under a name of its own. The press has to find it and still leave
  // the index at 0.
  ASSERT_TRUE(driver_.click("nav:Newer prompt (disabled)", bubbles_)) << "newer than the latest is offered";
  EXPECT_EQ(panel_.prompt_bubble_index, 0u);
  ASSERT_TRUE(driver_.click("nav:Older prompt", bubbles_));
  ASSERT_TRUE(driver_.click("nav:Older prompt", bubbles_));
  EXPECT_EQ(panel_.prompt_bubble_index, 2u);
  driver_.frame(bubbles_);
  EXPECT_TRUE(driver_.find("nav:Newer prompt"));
  ASSERT_TRUE(driver_.click("nav:Older prompt (disabled)", bubbles_)) << "older than the oldest is offered";
  EXPECT_EQ(panel_.prompt_bubble_index, 2u);
  // The chosen prompt lies in the folded part, so the jump first has to put those turns back in
  // front of the transcript. The prompt then stands at index 0, which is where the scroll is asked
  // to go.
  ASSERT_TRUE(driver_.click("Show in chat log", bubbles_));
  EXPECT_FALSE(panel_.last_prompt_bubble_open);
  EXPECT_TRUE(panel_.session.folded_transcript.empty()) << "the folded turns were not brought back";
  ASSERT_EQ(panel_.session.scroll_to_index, std::optional<std::size_t>(0));
  EXPECT_EQ(panel_.session.transcript[0].text, "the folded first prompt");
  // A row click selects; the bubble closes on Escape.
  panel_.last_prompt_bubble_open = true;
  driver_.frames(20, bubbles_);
  ASSERT_TRUE(driver_.click("prompt row:1", bubbles_));
  EXPECT_EQ(panel_.prompt_bubble_index, 1u);
  // The press is followed by one more frame, so the flag is read after the bubble pass has run
  // again with Escape handled.
  driver_.press(ImGuiKey_Escape, bubbles_);
  driver_.frame(bubbles_);
  EXPECT_FALSE(panel_.last_prompt_bubble_open);
}

TEST_F(PanelViews, ADocumentOfTheChosenPromptOpensInThePreview) {
  TranscriptItem item = turn(TurnRole::User, "read this");
  ContextAttachment doc;
  doc.name = "notes.txt";
  doc.text = "the notes' words";
  // The counts agree with the text: "the notes' words" is 16 characters on one line.
  doc.char_count = 16;
  doc.line_count = 1;
  item.documents.push_back(doc);
  panel_.session.transcript.push_back(item);
  panel_.last_prompt_anchor = Rect{20, 10, 60, 40};
  panel_.last_prompt_bubble_open = true;
  driver_.frames(20, bubbles_);
  ASSERT_TRUE(driver_.click("document:notes.txt", bubbles_));
  ASSERT_TRUE(panel_.session.document_preview);
  EXPECT_EQ(panel_.session.document_preview->first, "notes.txt");
  // Looks for the words inside the preview and not for an equal text, so the preview may put
  // something around them.
  EXPECT_NE(panel_.session.document_preview->second.find("the notes' words"), std::string::npos);
}

// Has its own driver, since the fixture's screen is not 200 points wide. There the smallest and
// the largest width both come to 200, so the first size of 520 is cut to the screen.
TEST(ConsultReportWindow, FitsANarrowWindowCollapsesAndShowsTheSpecialistsPortrait) {
  ViewDriver driver(ImVec2(200, 600));
  AgentPanel panel;
  Agent scout;
  scout.id = "agt_scout";
  scout.display_name = "Sam";
  scout.agent_class = AgentClass::Scout;
  panel.roster_cache = {scout};
  panel.avatar_textures["agt_scout"] = TextureRef{7, 32, 32};
  // The title matches neither the name "Sam" nor the id, only the class, and that in capitals. The
  // portrait's probe carries the display name, so finding it proves both the match and the texture
  // lookup.
  panel.consult_report = std::make_pair(std::string("SCOUT"), std::string("All good."));
  const ViewDriver::Draw draw = [&] { draw_consult_report(panel); };
  driver.frames(3, draw);
  std::optional<ProbedItem> w = driver.find("consult_report_window");
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->rect.width(), 200, 0.5);
  EXPECT_TRUE(driver.find("consult portrait:Sam")) << "the class label in another case named no specialist";
  ASSERT_TRUE(driver.click("Collapse report", draw));
  ASSERT_TRUE(panel.consult_report_collapsed) << "the collapse control did nothing";
  // The flag changes while the window is being drawn, after its size was chosen. The collapsed
  // size of 200 by 52 can only show from the following frame.
  driver.frames(2, draw);
  w = driver.find("consult_report_window");
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->rect.width(), 200, 0.5);
  EXPECT_NEAR(w->rect.height(), 52, 0.5);
  driver.press(ImGuiKey_Escape, draw);
  EXPECT_FALSE(panel.consult_report);
}

// Follows one press from the header to the bubble, then a second one to the popup. The card lies
// over the avatar, so the test also settles which of the two a press belongs to.
TEST_F(PanelViews, TheHeadersDelegateCardOpensTheWorkBubbleAndItsAvatarTheInMindPopup) {
  Agent scout;
  scout.id = "agt_scout";
  scout.display_name = "Scout";
  scout.agent_class = AgentClass::Scout;
  scout.color = "#44aa66";
  panel_.roster_cache = {scout};
  panel_.session.pinned_agent = Agent{};
  panel_.session.pinned_agent->id = "agt_lead";
  panel_.session.pinned_agent->display_name = "Lead";
  panel_.session.running = true;
  TranscriptItem call;
  call.role = TurnRole::Tool;
  call.tool = TurnTool{};
  call.tool->name = "Delegate";
  call.tool->summary = "Delegate \u2192 Scout: map the tests";
  // Dated at the start of the current run, so the call counts as this run's work and not as
  // something left from an earlier one.
  call.started_at = panel_.session.run_started_at;
  panel_.session.transcript.push_back(call);
  remote_event::RecalledItem memory;
  memory.kind = "lesson";
  memory.text = "Keep the tests fast";
  panel_.session.recalled = {memory};
  VexilHeaderEnv header;
  // Header and bubbles are drawn in one frame because the card that opens the bubble is in the
  // first and the bubble itself in the second.
  const ViewDriver::Draw draw = [&] {
    begin();
    (void)show_vexil_header(panel_, header);
    BubblesEnv env;
    env.panel = Rect{0, 0, 520, 760};
    env.available = 520;
    draw_panel_bubbles(panel_, env);
    end();
  };
  driver_.frames(3, draw);
  ASSERT_TRUE(driver_.find("vexil-delegateScout")) << "the header shows no card for the working specialist";
  ASSERT_TRUE(driver_.click("vexil-delegateScout", draw));
  EXPECT_TRUE(panel_.delegate_bubble_open);
  EXPECT_FALSE(panel_.in_mind_open) << "the avatar under the card took the press";
  // Twenty frames are a third of a second, longer than the quarter second a bubble takes to open.
  driver_.frames(20, draw);
  ASSERT_TRUE(driver_.find("delegate_work_bubble_overlay"));
  EXPECT_TRUE(driver_.find("delegate:Scout"));
  // The avatar away from the card opens the In mind popup.
  const std::optional<ProbedItem> avatar = driver_.find("vexil-agent-avatar");
  ASSERT_TRUE(avatar);
  // Six points in from the avatar's lower left corner, a spot the card does not cover.
  ASSERT_TRUE(driver_.click_at(ImVec2(avatar->rect.x0 + 6, avatar->rect.y1 - 6), draw));
  EXPECT_TRUE(panel_.in_mind_open);
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("in mind:Keep the tests fast"));
}

// Hovering and pressing are separate ways to the same list: the pointer alone shows the memories
// for as long as it rests there and must not set in_mind_open.
TEST_F(PanelViews, RestingOnTheBrainReadoutListsTheMemoriesInMindUnderItsTooltip) {
  panel_.session.pinned_agent = Agent{};
  panel_.session.pinned_agent->id = "agt_lead";
  panel_.session.pinned_agent->display_name = "Lead";
  remote_event::RecalledItem lesson;
  lesson.kind = "lesson";
  lesson.text = "Keep the tests fast";
  remote_event::RecalledItem warn;
  warn.kind = "warn";
  warn.text = "The staging database is shared";
  panel_.session.recalled = {lesson, warn};
  VexilHeaderEnv header;
  const ViewDriver::Draw draw = [&] {
    begin();
    (void)show_vexil_header(panel_, header);
    end();
  };
  driver_.frames(3, draw);
  const std::optional<ProbedItem> readout = driver_.find("vexil-brain-readout");
  ASSERT_TRUE(readout) << "the header drew no brain readout";
  EXPECT_FALSE(driver_.find("in mind:Keep the tests fast")) << "listed before the pointer came";
  driver_.move_to(ImVec2((readout->rect.x0 + readout->rect.x1) / 2, (readout->rect.y0 + readout->rect.y1) / 2));
  driver_.frames(3, draw);
  EXPECT_TRUE(driver_.find("in mind:Keep the tests fast"));
  EXPECT_TRUE(driver_.find("in mind:The staging database is shared"));
  EXPECT_FALSE(panel_.in_mind_open) << "resting opens no popup";
  // Y 700 is far below the header, so the pointer is off the readout although its x has not
  // changed.
  driver_.move_to(ImVec2(readout->rect.x0, 700));
  driver_.frames(2, draw);
  EXPECT_FALSE(driver_.find("in mind:Keep the tests fast")) << "the list outlived the hover";
}

TEST_F(PanelViews, APressOutsideClosesTheBubbleButOneInsideDoesNot) {
  prompts(2);
  panel_.last_prompt_anchor = Rect{20, 10, 60, 40};
  panel_.last_prompt_bubble_open = true;
  driver_.frames(20, bubbles_);
  const std::optional<ProbedItem> open = driver_.find("last_prompt_bubble_overlay");
  ASSERT_TRUE(open);
  // Four points above the bubble's lower edge and 30 from its left, near the border but still
  // inside.
  ASSERT_TRUE(driver_.click_at(ImVec2(open->rect.x0 + 30, open->rect.y1 - 4), bubbles_));
  EXPECT_TRUE(panel_.last_prompt_bubble_open);
  // X 500 lies within the bubble's span of 8 to 512, so only the height puts this press outside.
  // It is still inside the panel's window.
  ASSERT_TRUE(driver_.click_at(ImVec2(500, 740), bubbles_));
  EXPECT_FALSE(panel_.last_prompt_bubble_open);
}

// A switch swaps the front session with the chosen background one. The flags are checked on both,
// since exactly one of the two may be in front.
TEST_F(PanelViews, TheRailSwitchesChatsAndReadsTheChosenOne) {
  panel_.session = chat(1, "Lead");
  panel_.session.foreground->store(true);
  panel_.session.main_channel = true;
  panel_.background_sessions.push_back(chat(2, "Scout"));
  // Twelve is above what the badge spells out, so it reads "9+".
  panel_.background_sessions[0].unseen_events = 12;
  driver_.frames(3, rail_);
  ASSERT_TRUE(driver_.find("chat tile unread:9+"));
  ASSERT_TRUE(driver_.click("chat tile:Scout", rail_));
  EXPECT_EQ(panel_.session.seq, 2u);
  EXPECT_EQ(panel_.session.unseen_events, 0u);
  EXPECT_TRUE(panel_.session.foreground->load());
  // The former front chat took the place the chosen one left, so it is found at index 0.
  EXPECT_FALSE(panel_.background_sessions[0].foreground->load());
  driver_.frames(2, rail_);
  EXPECT_FALSE(driver_.find("chat tile unread:9+"));
  // The main channel's tile goes by this fixed name and not by its agent's, "Lead".
  ASSERT_TRUE(driver_.click("chat tile:Command console", rail_));
  EXPECT_EQ(panel_.session.seq, 1u);
  // "+" opens a new chat in front.
  ASSERT_TRUE(driver_.click("New agent chat in this project", rail_));
  // Both earlier chats are now in the background, and the new one has the next number after 1 and
  // 2.
  EXPECT_EQ(panel_.background_sessions.size(), 2u);
  EXPECT_EQ(panel_.session.seq, 3u);
}

// The rail does not switch projects itself. It leaves the path in open_workspace_request, and for
// the project already open it leaves nothing.
TEST_F(PanelViews, AProjectOfTheStripIsOpenedThroughTheWorkspaceSwitch) {
  panel_.open_projects = {OpenProjectEntry{"alpha", "/projects/alpha", true, ProjectListState::Idle},
                          OpenProjectEntry{"beta", "/projects/beta", false, ProjectListState::NotOpen}};
  driver_.frames(3, rail_);
  ASSERT_TRUE(driver_.find("project:alpha"));
  ASSERT_TRUE(driver_.click("project:alpha", rail_));
  EXPECT_FALSE(panel_.open_workspace_request) << "the open project asked to open itself";
  ASSERT_TRUE(driver_.click("project:beta", rail_));
  EXPECT_EQ(panel_.open_workspace_request, std::optional<std::filesystem::path>("/projects/beta"));
}

// Goes through the question twice with the same chat: once dismissed, which must change nothing,
// and once confirmed.
TEST_F(PanelViews, ClosingAWorkingChatAsksFirstEscapeKeepsItAndCloseStopsIt) {
  panel_.session = chat(1, "Lead");
  panel_.session.main_channel = true;
  panel_.background_sessions.push_back(chat(2, "Scout"));
  panel_.background_sessions[0].running = true;
  // A shared handle to the flag, taken now because the session itself is gone from the list by the
  // time the flag is checked.
  const SharedFlag cancel = panel_.background_sessions[0].cancel;
  driver_.frames(3, rail_);
  ASSERT_TRUE(driver_.click("chat tile close:Scout", rail_));
  // The badge sits on the tile, and a press on it must not count as a press on the tile as well.
  EXPECT_EQ(panel_.session.seq, 1u) << "the badge switched chats";
  driver_.frames(2, rail_);
  ASSERT_TRUE(driver_.find("close-chat-confirm")) << "no confirmation";
  EXPECT_EQ(panel_.background_sessions.size(), 1u);
  driver_.press(ImGuiKey_Escape, rail_);
  driver_.frames(2, rail_);
  EXPECT_FALSE(driver_.find("close-chat-confirm"));
  EXPECT_EQ(panel_.background_sessions.size(), 1u);
  EXPECT_FALSE(cancel->load());
  ASSERT_TRUE(driver_.click("chat tile close:Scout", rail_));
  driver_.frames(2, rail_);
  ASSERT_TRUE(driver_.click("Close chat", rail_));
  EXPECT_TRUE(cancel->load()) << "the run was not stopped";
  EXPECT_TRUE(panel_.background_sessions.empty());
  driver_.frames(2, rail_);
  EXPECT_FALSE(driver_.find("close-chat-confirm"));
}

TEST_F(PanelViews, ADismissedCommandConsoleCardIsGoneFromTheNextFrame) {
  panel_.session.main_channel = true;
  const ViewDriver::Draw draw = [this] {
    begin();
    draw_command_console_card(panel_);
    end();
  };
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.find("Command Console"));
  // The press sets both flags: one hides the card in this run, the other asks for the dismissal to
  // be remembered.
  ASSERT_TRUE(driver_.click("Dismiss Command Console", draw));
  EXPECT_TRUE(panel_.command_console_dismissed);
  EXPECT_TRUE(panel_.console_intro_seen_request) << "the dismissal is not kept for the next start";
  driver_.frame(draw);
  EXPECT_FALSE(driver_.find("Command Console"));
}

TEST_F(PanelViews, TheInMindPopupListsTheRunsMemoriesAndEscapeClosesIt) {
  remote_event::RecalledItem lesson;
  // A capital letter on purpose: kinds do not always arrive in lower case, and the entry has to be
  // listed all the same.
  lesson.kind = "Lesson";
  lesson.text = "Run the tests before committing";
  remote_event::RecalledItem note;
  note.kind = "note";
  note.text = "The docs live in docs/";
  panel_.session.recalled = {lesson, note};
  panel_.in_mind_open = true;
  const ViewDriver::Draw draw = [this] {
    begin();
    draw_in_mind_popup(panel_, Rect{400, 10, 460, 70});
    end();
  };
  // The list is drawn at the height measured one frame earlier, so the first frame is not yet the
  // settled one.
  driver_.frames(3, draw);
  ASSERT_TRUE(driver_.find("In mind"));
  EXPECT_TRUE(driver_.find("in mind:Run the tests before committing"));
  EXPECT_TRUE(driver_.find("in mind:The docs live in docs/"));
  driver_.press(ImGuiKey_Escape, draw);
  EXPECT_FALSE(panel_.in_mind_open);
  driver_.frame(draw);
  EXPECT_FALSE(driver_.find("In mind"));
}

TEST_F(PanelViews, AClaimedMissionShowsItsCardAndAsksTheBoardToShowIt) {
  panel_.session.mission_id = "m7";
  panel_.session.mission_title = "Index the docs";
  panel_.session.mission_status = "In progress";
  panel_.session.mission_todos = {remote_event::TodoItem{"read", remote_event::TodoStatus::Done},
                                  remote_event::TodoItem{"write", remote_event::TodoStatus::Pending}};
  testing::TestGui gui;
  const ViewDriver::Draw draw = [&] {
    begin();
    (void)draw_mission_card(panel_, gui.gui(), std::nullopt, 400);
    end();
  };
  driver_.frames(2, draw);
  EXPECT_FALSE(driver_.find("mission card:Index the docs")) << "shown before its claim was seen";
  // The claim is confirmed for a pair, the mission's session and its id. Until both match, the
  // card stays hidden even though the session names a mission.
  panel_.mission_claim_confirmed = std::make_pair(panel_.session.mission_session_id, std::string("m7"));
  driver_.frames(2, draw);
  ASSERT_TRUE(driver_.find("mission card:Index the docs"));
  ASSERT_TRUE(driver_.click("Show on board", draw));
  ASSERT_TRUE(panel_.board_request);
  // std::get throws if the board was asked for anything else, which fails the test too.
  EXPECT_EQ(std::get<board_request::FocusMission>(*panel_.board_request).id, "m7");
}

// The mission is stored without steps, and the session has none either. The card may say that the
// plan is being laid out only once the store has answered and while the run is going.
TEST_F(PanelViews, AClaimedMissionWithoutStepsSaysItsPlanIsBeingLaidOut) {
  testing::TempDir root;
  Quest q;
  q.id = "m8";
  q.name = "Plan the release";
  q.created_at = now_rfc3339();
  ASSERT_TRUE(upsert_mission(root.path(), q));
  panel_.session.mission_id = "m8";
  panel_.session.mission_title = "Plan the release";
  panel_.session.mission_status = "In progress";
  panel_.session.running = true;
  panel_.mission_claim_confirmed = std::make_pair(panel_.session.mission_session_id, std::string("m8"));
  testing::TestGui gui;
  const std::optional<std::filesystem::path> workspace = root.path();
  const ViewDriver::Draw draw = [&] {
    // The store's answer arrives as a panel update, so each frame takes in the updates before it
    // draws the card.
    drain_panel_updates(panel_, gui.gui());
    begin();
    (void)draw_mission_card(panel_, gui.gui(), workspace, 400);
    end();
  };
  // The read takes no fixed number of frames, so this draws until the text turns up or the driver
  // gives up.
  const bool shown = driver_.frames_until_found("Laying out the plan\u2026", draw);
  EXPECT_TRUE(shown) << "the store's read of the mission came back without steps";
  EXPECT_TRUE(driver_.find("mission card:Plan the release"));
  // Its run stopped (Esc): the card stays, and no longer says it plans.
  panel_.session.running = false;
  driver_.frames(2, draw);
  EXPECT_TRUE(driver_.find("mission card:Plan the release"));
  EXPECT_FALSE(driver_.find("Laying out the plan\u2026")) << "a stopped run still said it was planning";
  // root and gui are destroyed at the end of this body, while panel_ lives until the fixture goes.
  // The runtime is therefore shut down first, if one was started.
  if (panel_.runtime) panel_.runtime->shutdown();
}

}  // namespace
}  // namespace mossvane
