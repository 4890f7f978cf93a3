// View tests of the transcript area through the shared driver: the empty
// chat, a long conversation laid out only near the visible window, the
// live tail while a run waits for its first event, the run status card of a
// finished prompt, and a transcript link that leaves the workspace.
#include "agent_panel/transcript/transcript_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drawn_glyphs.hpp"
#include "view_driver.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/timeline_math.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

TranscriptItem item(TurnRole role, std::string text) {
  TranscriptItem i;
  i.role = role;
  i.text = std::move(text);
  return i;
}

class TranscriptArea : public ::testing::Test {
 protected:
  TranscriptArea() : driver(ImVec2(900, 700)) {
    set_transcript_style(transcript_theme(builtin_themes().front()),
                         TranscriptFonts{driver.fonts().text, driver.fonts().italic, driver.fonts().mono,
                                         driver.fonts().matrix});
    view_memory_clear();
    panel.command_console_dismissed = true;
    // These tests read the full timeline; the focus view has its own.
    panel.transcript_view.focus_view = false;
  }
  ~TranscriptArea() override {
    set_transcript_style(transcript_theme(builtin_themes().front()), TranscriptFonts{});
    view_memory_clear();
  }

  // The agent column; `height` taller than the display shows a whole long
  // conversation without scrolling.
  ViewDriver::Draw drawer(float height = 700) {
    return [this, height] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, height));
      ImGui::Begin("agent column", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_transcript_area(panel, TranscriptAreaEnv{workspace, settings}, requests, true);
      ImGui::End();
    };
  }

  std::size_t rows_laid_out() const {
    std::size_t n = 0;
    for (const ProbedItem& p : driver.items()) n += p.label.rfind("transcript row ", 0) == 0;
    return n;
  }

  ViewDriver driver;
  AgentPanel panel;
  // What the window lends the area: its workspace and its settings (none:
  // the default font), and where the area leaves a followed link.
  std::optional<std::filesystem::path> workspace;
  std::shared_ptr<const Settings> settings;
  AgentPanelRequests requests;
};

TEST_F(TranscriptArea, EmptyChatInvitesTheFirstPrompt) {
  driver.frames(2, drawer());
  EXPECT_TRUE(driver.find("Start a conversation").has_value());
  EXPECT_EQ(rows_laid_out(), 0u);
}

// In a column too short for the intro card and the invitation together,
// a fresh chat shows the card from its head; the first prompt then takes
// the view to the end as usual.
TEST_F(TranscriptArea, AFreshChatInAShortColumnShowsTheIntroCardFromItsHead) {
  panel.command_console_dismissed = false;
  panel.session.main_channel = true;
  driver.frames(6, drawer(150));
  const auto area = driver.find("transcript area");
  const auto card = driver.find("Command Console");
  ASSERT_TRUE(area && card);
  EXPECT_GT(card->rect.y1 - card->rect.y0, 0.0f);
  EXPECT_GE(card->rect.y0, area->rect.y0);
  EXPECT_LT(card->rect.y0, area->rect.y0 + 20);

  panel.session.transcript.push_back(item(TurnRole::User, "hello"));
  std::string reply_text;
  for (int i = 0; i < 12; ++i) reply_text += "A paragraph of the reply, line " + std::to_string(i) + ".\n\n";
  panel.session.transcript.push_back(item(TurnRole::Assistant, reply_text));
  driver.frames(6, drawer(150));
  const auto reply = driver.find("transcript area");
  ASSERT_TRUE(reply);
  const auto after = driver.find("Command Console");
  // The card has scrolled away above, or at least up, for the conversation.
  EXPECT_TRUE(!after || after->rect.y0 < card->rect.y0);
}

TEST_F(TranscriptArea, TheChatFontSettingsSetTheSizeAndFamilyOfTheText) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "How does the reveal pace itself?"));
  std::string reply;
  for (int i = 0; i < 12; ++i) reply += "The reply streams in fragments and the view keeps up with it. ";
  s.transcript.push_back(item(TurnRole::Assistant, reply));
  // The measured height of the reply's row with the given settings.
  auto reply_height = [&](ChatFont family, float size) {
    Settings chosen;
    chosen.chat_font = family;
    chosen.chat_font_size = size;
    settings = std::make_shared<const Settings>(chosen);
    panel.transcript_view = TranscriptViewState{};
    panel.transcript_view.focus_view = false;
    panel.command_console_dismissed = true;
    driver.frames(3, drawer(4000));
    const auto& cache = panel.transcript_view.layout.row_height_cache;
    const auto it = cache.find(1);
    return it == cache.end() ? 0.0f : it->second;
  };
  const float sans_10 = reply_height(ChatFont::Sans, 10);
  const float sans_12 = reply_height(ChatFont::Sans, 12);
  const float sans_18 = reply_height(ChatFont::Sans, 18);
  const float mono_12 = reply_height(ChatFont::Monospace, 12);
  ASSERT_GT(sans_10, 0.0f);
  EXPECT_LT(sans_10, sans_12);
  EXPECT_LT(sans_12, sans_18);
  // The monospace face is wider: the same reply wraps into more lines.
  EXPECT_LT(sans_12, mono_12);
  // Out of range is held to 10..18.
  EXPECT_FLOAT_EQ(reply_height(ChatFont::Sans, 30), sans_18);
}

// A change of the chat font drops the heights measured in the old one,
// also of rows not drawn since, which would otherwise keep laying out at
// their old height.
TEST_F(TranscriptArea, ChangingTheChatFontDropsHeightsMeasuredInTheOldOne) {
  LiveSession& s = panel.session;
  std::string reply;
  for (int i = 0; i < 6; ++i) reply += "The reply streams in fragments and the view keeps up with it. ";
  for (int i = 0; i < 30; ++i) {
    s.transcript.push_back(item(TurnRole::User, "question " + std::to_string(i)));
    s.transcript.push_back(item(TurnRole::Assistant, reply));
  }
  s.show_all_transcript = true;
  const auto use_settings = [this](ChatFont family, float size) {
    Settings chosen;
    chosen.chat_font = family;
    chosen.chat_font_size = size;
    settings = std::make_shared<const Settings>(chosen);
  };
  // Frames held at the first prompt; the rows drawn in them.
  const auto frames_at_the_top = [&] {
    std::set<std::uint64_t> drawn;
    for (int i = 0; i < 3; ++i) {
      s.scroll_to_index = 0;
      driver.frame(drawer());
      for (const ProbedItem& p : driver.items())
        if (p.label.rfind("transcript row ", 0) == 0) drawn.insert(std::stoull(p.label.substr(15)));
    }
    return drawn;
  };
  const auto& cache = panel.transcript_view.layout.row_height_cache;
  for (const auto& [family, size] :
       {std::pair{ChatFont::Monospace, 18.0f}, std::pair{ChatFont::Sans, 10.0f}}) {
    // The newest rows are measured in the first font, then the view goes
    // to the first prompt.
    use_settings(ChatFont::Sans, 18);
    panel.transcript_view.pending_scroll = 1e6f;
    driver.frames(3, drawer());
    ASSERT_TRUE(cache.contains(59));
    (void)frames_at_the_top();
    ASSERT_FALSE(driver.find("transcript row 59").has_value());

    use_settings(family, size);
    const std::set<std::uint64_t> drawn = frames_at_the_top();
    ASSERT_FALSE(drawn.contains(59));
    EXPECT_FALSE(cache.empty());
    for (const auto& [row, height] : cache)
      EXPECT_TRUE(drawn.contains(row)) << "row " << row << " keeps a height measured in the old font";
  }
}

TEST_F(TranscriptArea, TwoThousandItemsLayOutOnlyTheVisibleRows) {
  LiveSession& s = panel.session;
  for (int i = 0; i < 1000; ++i) {
    s.transcript.push_back(item(TurnRole::User, "question " + std::to_string(i)));
    s.transcript.push_back(item(TurnRole::Assistant, "answer " + std::to_string(i)));
  }
  s.show_all_transcript = true;  // plan every row, not only the newest units
  driver.frames(4, drawer());
  const TranscriptPlan& plan = panel.transcript_view.plan;
  ASSERT_EQ(plan.row_plan.size(), 2000u);
  const std::size_t laid_out = rows_laid_out();
  EXPECT_GT(laid_out, 0u);
  EXPECT_LT(laid_out, 100u);
  // The view sticks to the bottom: the newest answer is among them.
  EXPECT_TRUE(driver.find("transcript row 1999").has_value());
  EXPECT_FALSE(driver.find("transcript row 0").has_value());
  // Heights were measured only for rows that were drawn.
  EXPECT_LE(panel.transcript_view.layout.row_height_cache.size(), 108u);
}

TEST_F(TranscriptArea, LongConversationsAreFoldedBehindTheHistoryBanner) {
  LiveSession& s = panel.session;
  for (int i = 0; i < 50; ++i) {
    s.transcript.push_back(item(TurnRole::User, "q" + std::to_string(i)));
    s.transcript.push_back(item(TurnRole::Assistant, "a" + std::to_string(i)));
  }
  driver.frames(2, drawer(8000));
  EXPECT_EQ(panel.transcript_view.plan.hidden_units, 40u);
  ASSERT_TRUE(driver.click("Expand", drawer(8000)));
  driver.frames(2, drawer(8000));
  EXPECT_TRUE(s.show_all_transcript);
  EXPECT_EQ(panel.transcript_view.plan.hidden_units, 0u);
}

TEST_F(TranscriptArea, ARunWaitingForItsFirstEventSaysItIsConnecting) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "hello"));
  s.running = true;
  s.awaiting_activity = true;
  driver.frames(2, drawer());
  EXPECT_TRUE(driver.find("Connecting to the agent\u2026").has_value());
  // Once the run ends, no tail.
  s.running = false;
  driver.frames(2, drawer());
  EXPECT_FALSE(driver.find("Connecting to the agent\u2026").has_value());
}

TEST_F(TranscriptArea, AFinishedPromptEndsWithTheGreenStatusCard) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "hello"));
  s.transcript.push_back(item(TurnRole::Assistant, "Hi there."));
  s.transcript.push_back(item(TurnRole::Summary, "completed \u00b7 end_turn \u00b7 2s"));
  driver.frames(3, drawer());
  EXPECT_TRUE(driver.find("transcript row 2").has_value());
  // The card's headline is painted in the finished green.
  bool green = false;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImU32 want = IM_COL32(57, 217, 138, 255);
  for (int l = 0; data && l < data->CmdListsCount && !green; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == want) {
        green = true;
        break;
      }
    }
  }
  EXPECT_TRUE(green);
}

TEST_F(TranscriptArea, RevealedReplyGrowsWithTime) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "hello"));
  s.transcript.push_back(item(TurnRole::Assistant, std::string(2000, 'a')));
  s.running = true;
  s.streaming_item = 1;
  s.reveal_clock = interface_clock().now_seconds();
  driver.frames(2, drawer());
  EXPECT_LT(s.reveal_chars, 2000);
  s.running = false;
  s.reveal_clock -= 10;  // as if ten seconds passed since the last step
  driver.frames(1, drawer());
  EXPECT_FALSE(s.streaming_item.has_value());
}

// The recap's rows are worked out only while the recap is shown, and then
// once per change of the transcript, not once a frame.
TEST_F(TranscriptArea, RecapRowsAreBuiltOnlyWhileShownAndOnlyOnChange) {
  LiveSession& s = panel.session;
  TranscriptViewState& view = panel.transcript_view;
  for (int i = 0; i < 30; ++i) {
    s.transcript.push_back(item(TurnRole::User, "question " + std::to_string(i)));
    s.transcript.push_back(item(TurnRole::Assistant, "answer " + std::to_string(i)));
  }
  driver.frames(5, drawer());
  EXPECT_EQ(view.plan.recap_generation, 0u);
  EXPECT_TRUE(view.plan.recap_rows.empty());

  view.recap = true;
  driver.frames(5, drawer());
  EXPECT_EQ(view.plan.recap_generation, 1u);
  ASSERT_EQ(view.plan.recap_rows.size(), 30u);
  EXPECT_EQ(view.plan.recap_rows.front().prompt_line, "question 29");

  // A reply streaming into the newest prompt is seen on the next frame.
  s.transcript.push_back(item(TurnRole::User, "one more"));
  s.transcript.push_back(item(TurnRole::Assistant, ""));
  driver.frames(1, drawer());
  s.transcript.edit_back().text = "streamed";
  driver.frames(4, drawer());
  EXPECT_EQ(view.plan.recap_generation, 3u);
  EXPECT_EQ(view.plan.recap_rows.front(), (RecapRow{0, 60, "one more", "streamed", 1}));
}

TEST_F(TranscriptArea, LinksLeavingTheWorkspaceAreRefusedWithANote) {
  workspace = std::filesystem::path("/home/dev/proj");
  panel.session.transcript.push_back(item(TurnRole::User, "hello"));
  store_pending_text("pending_mossvane_file", "../../etc/passwd");
  driver.frames(1, drawer());
  EXPECT_FALSE(requests.open_file.has_value());
  ASSERT_FALSE(panel.session.transcript.empty());
  EXPECT_NE(panel.session.transcript.back().text.find("outside this workspace"), std::string::npos);

  store_pending_text("pending_mossvane_file", " src/main.cpp ");
  driver.frames(1, drawer());
  EXPECT_EQ(requests.open_file, std::optional<std::string>("/home/dev/proj/src/main.cpp"));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST_F(TranscriptArea, AQueuedDispatchCancelledOnItsCardLeavesTheQueue) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "fan the work out"));
  for (std::uint64_t id : {7u, 8u}) {
    TranscriptItem card = item(TurnRole::Summary, "dispatch");
    card.dispatch_card = DispatchCard{};
    card.dispatch_card->id = id;
    card.dispatch_card->specialist = id == 7 ? "Ada" : "Bo";
    card.dispatch_card->title = "task " + std::to_string(id);
    card.dispatch_card->accent = Rgba{90, 140, 255, 255}.packed();
    card.dispatch_card->queued = true;
    s.transcript.push_back(std::move(card));
    panel.dispatch_queue.push_back(PendingDispatch{"", "task", id});
  }
  panel.dispatch_queue[0].specialist = "Ada";
  panel.dispatch_queue[1].specialist = "Bo";
  const auto draw = drawer();
  driver.frames(3, draw);
  // The second card's Cancel (both cards carry one; the later one is the
  // second in the probe list).
  std::optional<ProbedItem> second;
  for (const ProbedItem& p : driver.items()) {
    if (p.label == "\xEE\x93\xB6 Cancel") second = p;
  }
  ASSERT_TRUE(second);
  ASSERT_TRUE(driver.click_at(
      ImVec2((second->rect.x0 + second->rect.x1) / 2, (second->rect.y0 + second->rect.y1) / 2), draw));
  ASSERT_EQ(panel.dispatch_queue.size(), 1u);
  EXPECT_EQ(panel.dispatch_queue[0].card_id, 7u);
  ASSERT_TRUE(s.transcript[2].dispatch_card);
  EXPECT_FALSE(s.transcript[2].dispatch_card->queued) << "the cancelled card still waits as queued";
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("dispatch state:\xEE\x86\x82 done"));
}

TEST_F(TranscriptArea, ARunsProgressionCardOpensTheCompletedMissionFromItsChip) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "finish it"));
  TranscriptItem summary = item(TurnRole::Summary, "completed \xC2\xB7 2.0s");
  RunProgression p;
  p.agent = "Ada";
  p.agent_id = "agt_ada";
  p.level = 2;
  p.runs = 5;
  p.leveled_up = true;  // starts open
  p.bar_before = 0.9f;
  p.bar = 0.1f;
  remote_event::CompletionCredit credit;
  credit.mission_id = "qst_7";
  credit.mission_title = "Docs";
  credit.skill_gains = {{"docs", 25, true}};
  p.credit = credit;
  summary.progression = p;
  s.transcript.push_back(std::move(summary));
  Agent ada;
  ada.id = "agt_ada";
  ada.display_name = "Ada";
  ada.color = "blue";
  panel.roster_cache = {ada};
  const auto draw = drawer();
  driver.frames(3, draw);
  EXPECT_TRUE(driver.find("progression card:open"));
  EXPECT_TRUE(driver.find("chip:+25 skill XP"));
  ASSERT_TRUE(driver.click("chip:Docs", draw));
  ASSERT_TRUE(panel.board_request.has_value());
  const auto* open = std::get_if<board_request::OpenMission>(&*panel.board_request);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->id, "qst_7");
  // The chip's click did not fold the card; a click on the card does.
  driver.frame(draw);
  const auto card = driver.find("progression card:open");
  ASSERT_TRUE(card);
  ASSERT_TRUE(driver.click_at(ImVec2(card->rect.x1 - 6, card->rect.y1 - 4), draw));
  driver.frame(draw);
  EXPECT_TRUE(driver.find("progression card:closed"));
  EXPECT_FALSE(driver.find("chip:+25 skill XP"));
}

TEST_F(TranscriptArea, TheConsultedAgentsNameShowsItsHoverCard) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "review the parser"));
  TranscriptItem call = item(TurnRole::Tool, "");
  call.tool = TurnTool{};
  call.tool->id = "call_1";
  call.tool->name = "Delegate";
  call.tool->summary = "Delegate \u2192 Ada: review the parser";
  call.tool->ms = 1500;
  call.tool->ok = true;
  call.tool->result = "Two nits.";
  call.started_at = 1.0;
  s.transcript.push_back(std::move(call));
  Agent ada;
  ada.id = "agt_ada";
  ada.display_name = "Ada";
  ada.agent_class = AgentClass::Auditor;
  ada.color = "#336699";
  ada.expertise = "  Parsers and their error paths.  ";
  ada.loadout = {"rust", "review"};
  panel.roster_cache = {ada};
  panel.agent_stats["agt_ada"] = {4, 0.62f};
  const auto draw = drawer();
  driver.frames(3, draw);
  const auto name = driver.find("row consulted:Ada");
  ASSERT_TRUE(name) << "the delegation's row names its agent";
  EXPECT_FALSE(driver.find("agent hover card:Ada")) << "only while the pointer rests on the name";

  driver.move_to(ImVec2((name->rect.x0 + name->rect.x1) / 2, (name->rect.y0 + name->rect.y1) / 2));
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("agent hover card:Ada"));
  EXPECT_TRUE(driver.find("hover line:auditor \xC2\xB7 Lv 4 \xC2\xB7 reliability 62%"));
  EXPECT_TRUE(driver.find("hover line:Parsers and their error paths."));
  EXPECT_TRUE(driver.find("hover line:loadout: rust, review"));

  // Before the roster's figures load, the card shows the level its runs give.
  panel.agent_stats.clear();
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("hover line:auditor \xC2\xB7 Lv 1 \xC2\xB7 reliability 0%"));
}

TEST_F(TranscriptArea, ABackgroundJobNoteListsEachFinishedTaskWithItsExit) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "build it"));
  s.transcript.push_back(item(TurnRole::Note,
                              "[background job 3 finished, exit 0, after 2s] $ make check\n"
                              "[background job 4 finished, exit 1, after 10s] $ make lint"));
  driver.frames(3, drawer());
  EXPECT_TRUE(driver.find("exit 0 \xC2\xB7 2s [green]"));
  EXPECT_TRUE(driver.find("exit 1 \xC2\xB7 10s [red]"));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// A reply of about 180 KB as a model writes one: sections of a heading, a
// paragraph, a list and a code block each.
std::string long_sectioned_reply() {
  std::string r = "Opening words of the long answer.\n\n";
  for (int n = 1; r.size() < 180000; ++n) {
    const std::string k = std::to_string(n);
    r += "## Section " + k + "\n\nThis paragraph explains step " + k +
         " of the plan in plain words so the operator can follow it.\n\n- first point\n- second point\n\n"
         "```cpp\nint value_" +
         k + " = compute(" + k + ");\n```\n\n";
  }
  return r + "Closing words of the long answer.";
}

}  // namespace

// While a long reply streams the view keeps to the end of its text, and
// after the run it still shows the text: the row being revealed lays out at
// the height it is drawn at, not at an estimate that leaves the view in
// blank room below the text (or above it).
TEST_F(TranscriptArea, ALongReplyStaysInViewWhileItStreamsAndAfterTheRun) {
  const std::string full = long_sectioned_reply();
  for (const bool focus : {true, false}) {
    SCOPED_TRACE(focus ? "focus view" : "timeline");
    panel = AgentPanel{};
    panel.command_console_dismissed = true;
    panel.transcript_view.focus_view = focus;
    LiveSession& s = panel.session;
    s.transcript.push_back(item(TurnRole::User, "Write the whole plan down"));
    s.transcript.push_back(item(TurnRole::Assistant, ""));
    s.running = true;
    s.streaming_item = 1;
    const auto live = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 700));
      ImGui::Begin("agent column", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_transcript_area(panel, TranscriptAreaEnv{workspace, settings}, requests, false);
      ImGui::End();
    };
    const std::string row_label = focus ? "focus row 1" : "transcript row 1";
    // The reply's row reaches into the area and ends inside it: the view
    // sits at the end of the text, not in room below or above it.
    const auto ends_in_view = [&](const std::string& when) {
      const auto area = driver.find("transcript area");
      const auto row = driver.find(row_label);
      ASSERT_TRUE(area.has_value()) << when;
      ASSERT_TRUE(row.has_value()) << when << ": the reply's row was not drawn";
      EXPECT_GT(row->rect.y1, area->rect.y0 + 40) << when << ": the text ends above the view";
      EXPECT_LE(row->rect.y1, area->rect.y1 + 16) << when << ": the view sits above the text's end";
    };
    for (std::size_t at = 6000; at < full.size(); at += 30000) {
      s.transcript.edit(1).text = full.substr(0, at);
      driver.frames(3, live);
      ends_in_view("at " + std::to_string(at) + " bytes");
    }
    s.transcript.edit(1).text = full;
    s.running = false;
    driver.frames(3, live);
    // The timeline still reveals it at its pace; the row stays in view.
    ASSERT_TRUE(s.streaming_item.has_value());
    ends_in_view("after the run");
  }
}

// Scrolled up in a long conversation, the jump button stands in a strip of
// its own under the rows: no text the frame shows (a row's part inside its
// clip) meets the button, in a column of the least window and of the
// default one, in the focus view and the full timeline, while text still
// reaches down to the strip's edge.
TEST_F(TranscriptArea, TheJumpButtonStandsClearOfEveryTextOfTheConversation) {
  struct Case {
    float width, height;
    bool focus;
  };
  const Case cases[] = {{720, 540, true}, {720, 540, false}, {1200, 800, true}, {1200, 800, false}};
  driver.list_texts(true);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  for (const Case& c : cases) {
    ImGui::GetIO().DisplaySize = ImVec2(c.width, c.height);
    SCOPED_TRACE(std::to_string(static_cast<int>(c.width)) + "x" + std::to_string(static_cast<int>(c.height)) +
                 (c.focus ? " focus view" : " timeline"));
    panel = AgentPanel{};
    panel.command_console_dismissed = true;
    panel.transcript_view.focus_view = c.focus;
    for (int i = 0; i < 40; ++i) {
      panel.session.transcript.push_back(item(
          i % 2 == 0 ? TurnRole::User : TurnRole::Assistant,
          "Message " + std::to_string(i) +
              " of a long conversation, a line that runs the whole width of the column and wraps onto "
              "the next one so that its words reach the right edge where the jump button stands."));
    }
    const auto column = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(c.width, c.height));
      ImGui::Begin("agent column", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_transcript_area(panel, TranscriptAreaEnv{workspace, settings}, requests, true);
      ImGui::End();
    };
    driver.frames(4, column);
    ASSERT_FALSE(driver.find("Jump to the latest message")) << "at the end of the conversation";
    // The operator scrolls up with the wheel over the conversation.
    const auto area = driver.find("transcript area");
    ASSERT_TRUE(area);
    driver.move_to(ImVec2((area->rect.x0 + area->rect.x1) / 2, (area->rect.y0 + area->rect.y1) / 2));
    for (int i = 0; i < 4; ++i) {
      ImGui::GetIO().MouseWheel = 3.0f;
      driver.frame(column);
    }
    driver.move_to(ImVec2(-1, -1));
    driver.frames(3, column);
    const auto jump = driver.find("Jump to the latest message");
    ASSERT_TRUE(jump) << "scrolled up, the conversation offers no jump";
    const auto shown_area = driver.find("transcript area");
    ASSERT_TRUE(shown_area);
    EXPECT_LE(jump->rect.y1, c.height) << "the button stands below the column";
    std::size_t near_strip = 0;
    for (const ProbedItem& t : driver.items()) {
      // The button's own glyph is drawn in its own area.
      if (!t.text || t.layer == "agent_jump_to_latest") continue;
      const Rect shown{std::max(t.rect.x0, t.clip.x0), std::max(t.rect.y0, t.clip.y0),
                       std::min(t.rect.x1, t.clip.x1), std::min(t.rect.y1, t.clip.y1)};
      if (shown.empty()) continue;
      if (shown.y1 >= shown_area->rect.y1 - 30) ++near_strip;
      const bool apart = shown.x1 <= jump->rect.x0 || jump->rect.x1 <= shown.x0 || shown.y1 <= jump->rect.y0 ||
                         jump->rect.y1 <= shown.y0;
      EXPECT_TRUE(apart) << "\"" << t.label.substr(0, 60) << "\" (" << shown.x0 << ", " << shown.y0 << ")-("
                         << shown.x1 << ", " << shown.y1 << ") is drawn under the jump button (" << jump->rect.x0
                         << ", " << jump->rect.y0 << ")-(" << jump->rect.x1 << ", " << jump->rect.y1 << ")";
    }
    EXPECT_GT(near_strip, 0u) << "no text reaches the foot of the conversation";
    // The button still brings the conversation to its end, and its strip
    // goes with it.
    const ImVec2 centre((jump->rect.x0 + jump->rect.x1) / 2, (jump->rect.y0 + jump->rect.y1) / 2);
    ASSERT_TRUE(driver.click_at(centre, column));
    driver.move_to(ImVec2(-1, -1));
    // It lands in the first frame after the click: the rows stand there
    // from then on, never where they were for a frame and then moving.
    const auto rows_at = [&] {
      std::vector<std::pair<std::string, float>> rows;
      for (const ProbedItem& p : driver.items()) {
        if (p.label.rfind(c.focus ? "focus row " : "transcript row ", 0) == 0)
          rows.emplace_back(p.label, p.rect.y0);
      }
      return rows;
    };
    driver.frame(column);
    const auto landed = rows_at();
    EXPECT_FALSE(landed.empty());
    driver.frames(3, column);
    // (Rows measured as they come into view may still shift a few points.)
    const auto settled = rows_at();
    ASSERT_EQ(settled.size(), landed.size());
    for (std::size_t i = 0; i < settled.size(); ++i) {
      EXPECT_NEAR(settled[i].second, landed[i].second, 8)
          << settled[i].first << " moved after the frame the jump landed in";
    }
    EXPECT_FALSE(driver.find("Jump to the latest message"));
    const auto after = driver.find("transcript area");
    ASSERT_TRUE(after);
    EXPECT_GT(after->rect.y1, shown_area->rect.y1) << "the strip stays after the jump";
  }
  ImGui::GetIO().DisplaySize = display;
}

// A conversation that keeps to its end while rows come below (a run's
// replies, its cards after it ends) never offers the jump, and its strip
// never takes the foot of the view: every frame the view is as tall as
// before, and the last row ends at the view's foot once it is laid out.
TEST_F(TranscriptArea, AConversationKeepingToItsEndAsRowsComeNeverShowsTheJumpStrip) {
  for (const bool running : {true, false})
    for (const bool focus : {true, false}) {
      SCOPED_TRACE(std::string(running ? "while a run streams" : "after the run") +
                   (focus ? ", focus view" : ", timeline"));
      panel = AgentPanel{};
      panel.command_console_dismissed = true;
      panel.transcript_view.focus_view = focus;
      const std::string row_prefix = focus ? "focus row " : "transcript row ";
      LiveSession& s = panel.session;
      for (int i = 0; i < 30; ++i) {
        s.transcript.push_back(
            item(i % 2 == 0 ? TurnRole::User : TurnRole::Assistant,
                 "Message " + std::to_string(i) + " of a conversation long enough to scroll."));
      }
      s.running = running;
      const auto column = drawer();
      driver.frames(4, column);
      const auto area = driver.find("transcript area");
      ASSERT_TRUE(area);
      ASSERT_FALSE(driver.find("Jump to the latest message")) << "at the end of the conversation";
      for (int i = 0; i < 6; ++i) {
        std::string text = "A new row " + std::to_string(i) + " that came below the end.";
        for (int line = 0; line < i; ++line) text += "\n\nAnother paragraph of that row.";
        s.transcript.push_back(item(TurnRole::Assistant, text));
        for (int f = 0; f < 4; ++f) {
          driver.frame(column);
          SCOPED_TRACE("row " + std::to_string(i) + ", frame " + std::to_string(f));
          EXPECT_FALSE(driver.find("Jump to the latest message"));
          const auto now = driver.find("transcript area");
          ASSERT_TRUE(now);
          EXPECT_EQ(now->rect.y1, area->rect.y1) << "the view's foot moved";
        }
        float foot = 0;
        for (const ProbedItem& p : driver.items()) {
          if (p.label.rfind(row_prefix, 0) == 0) foot = std::max(foot, p.rect.y1);
        }
        EXPECT_NEAR(foot, area->rect.y1, 24) << "the view left its end";
      }
    }
}

// A long reply puts into the window's draw list only the blocks near the
// view: every list stays under what a 16-bit index reaches (a renderer on
// OpenGL 3.0 cannot offset vertices, and past it the whole list is garbage).
TEST_F(TranscriptArea, ALongReplyDrawsWithinTheVerticesOneDrawListCanIndex) {
  ASSERT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset);
  for (const bool focus : {true, false}) {
    SCOPED_TRACE(focus ? "focus view" : "timeline");
    panel = AgentPanel{};
    panel.command_console_dismissed = true;
    panel.transcript_view.focus_view = focus;
    panel.session.transcript.push_back(item(TurnRole::User, "Write the whole plan down"));
    panel.session.transcript.push_back(item(TurnRole::Assistant, long_sectioned_reply()));
    for (const float scroll : {0.0f, 40000.0f, 1e7f}) {
      panel.transcript_view.pending_scroll = scroll;
      driver.frames(3, drawer());
      const ImDrawData* drawn = ImGui::GetDrawData();
      ASSERT_NE(drawn, nullptr);
      for (int i = 0; i < drawn->CmdListsCount; ++i)
        EXPECT_LT(drawn->CmdLists[i]->VtxBuffer.Size, 1 << 16) << "scrolled to " << scroll;
    }
  }
}

}  // namespace mossvane

namespace mossvane {
namespace {

// An agent's answer with the characters that carry its meaning: curly
// quotes, comparison and implication signs, a command's double hyphens (in
// prose, in a code span and in a code block), a heading, and signs the
// text face holds beyond them (Greek, primes, currency, letterlike).
const char* const kSampleAnswer =
    "Quotes: \u201cbuild it\u201d and \u2018run\u2019. Maths: a \u2264 b, c \u2265 d, e \u2260 f, so p "
    "\u21d2 q.\n\n"
    "Run ls --color -la, or `ls --color -la`; a---b keeps three.\n\n"
    "## Check \u201cx \u2264 y\u201d \u21d2 done\n\n"
    "Also \u03b1 \u03b2 \u03a9 \u0436, 5\u2032 6\u2033, 3\u2030, \u20ac9, \u2116 7, \u2211 \u221e \u221a, "
    "\u00ab\u00bb "
    "\u2039\u203a.\n\n"
    "```sh\nls --color -la  # \u201cq\u201d \u2264 \u2265 \u2260 \u21d2\n```\n";

// What each block of the sample must read as, its spaces left out (the
// draw lists hold no glyph for a space).
const std::vector<std::string> kSampleReads = {
    "Quotes:\u201cbuildit\u201dand\u2018run\u2019.Maths:a\u2264b,c\u2265d,e\u2260f,sop\u21d2q.",
    "Runls--color-la,or",
    "ls--color-la",
    ";a---bkeepsthree.",
    "Check\u201cx\u2264y\u201d\u21d2done",
    "Also\u03b1\u03b2\u03a9\u0436,5\u20326\u2033,3\u2030,\u20ac9,\u21167,\u2211\u221e\u221a,"
    "\u00ab\u00bb\u2039\u203a.",
    "ls--color-la#\u201cq\u201d\u2264\u2265\u2260\u21d2"};

// Every chat text setting (both families, every size the slider gives,
// half sizes among them) draws every character of the answer: body text
// at the native small faces and scaled, the heading, the code span and the
// code block, each read back from the frame's draw lists.
TEST_F(TranscriptArea, EveryCharacterOfAnAnswerIsDrawnAtEveryChatTextSetting) {
  LiveSession& s = panel.session;
  s.transcript.push_back(item(TurnRole::User, "Show me the characters"));
  s.transcript.push_back(item(TurnRole::Assistant, kSampleAnswer));
  std::vector<float> sizes;
  for (float size = 10.0f; size <= 18.0f; size += 0.5f) sizes.push_back(size);
  for (ChatFont family : {ChatFont::Sans, ChatFont::Monospace}) {
    for (float size : sizes) {
      Settings chosen;
      chosen.chat_font = family;
      chosen.chat_font_size = size;
      settings = std::make_shared<const Settings>(chosen);
      panel.transcript_view = TranscriptViewState{};
      panel.transcript_view.focus_view = false;
      driver.frames(3, drawer(1400));
      const ImDrawData* data = ImGui::GetDrawData();
      ASSERT_NE(data, nullptr);
      const std::vector<testing::DrawnCharacter> drawn = testing::drawn_characters(*data);
      const std::string read = testing::drawn_text_inside(drawn, Rect{0, 0, 900, 1400});
      const std::string where =
          std::string(family == ChatFont::Sans ? "sans " : "monospace ") + std::to_string(size);
      for (const std::string& block : kSampleReads) {
        EXPECT_NE(read.find(block), std::string::npos)
            << where << ": \"" << block << "\" is not drawn whole in\n"
            << read;
      }
      // Nothing was drawn as the font's stand-in for a missing character.
      EXPECT_EQ(read.find("\uFFFD"), std::string::npos) << where << ": " << read;
      EXPECT_EQ(read.find('?'), std::string::npos) << where << ": " << read;
    }
  }
}

}  // namespace
}  // namespace mossvane
