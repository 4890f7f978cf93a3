// The agent panel's composer and column in headless frames: an empty chat
// invites a first prompt, typed text goes out on Ctrl+Enter (Enter alone is
// a line break), a steer after the run's end keeps its text, the attach
// menu's entries raise their requests, a paste without an image says why,
// and the window's focus paces the repaints.
#include "agent_panel/composer_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_panel/agent_panel_view.hpp"
#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/composer.hpp"
#include "agent_panel/composer_menu.hpp"
#include "agent_panel/composer_rows.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/slash_commands.hpp"
#include "agent_panel/transcript/transcript_area.hpp"
#include "brain/missions.hpp"
#include "git/status.hpp"
#include "git_repo.hpp"
#include "probe_texts.hpp"
#include "project_init/project_init.hpp"
#include "skills/builtin_skills.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

class ComposerView : public ::testing::Test {
 protected:
  ComposerView() {
    panel_.session = new_live_session(1);
    panel_.gh_checked = true;
    Account account;
    account.id = "acc";
    account.provider = "ollama";
    account.label = "Local";
    account.enabled = true;
    panel_.connections = ConnectionSnapshot{};
    panel_.connections->accounts = {{account, true}};
    panel_.run_services.launch_override = [this](LiveSession& s, const RouteChoice&, LaunchArgs args,
                                                 const LaunchServices&) {
      s.running = true;
      launches_.push_back(std::move(args));
    };
    env_.root = tmp_.path();
    // A workspace already set up: the project start card stays away.
    tmp_.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
    env_.grok_model = &grok_model_;
    env_.model_text = grok_model_;
    env_.permission_mode = &mode_;
    draw_ = [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(column_width_, column_height_));
      ImGui::Begin("##agent_column_test", nullptr, ImGuiWindowFlags_NoTitleBar);
      AgentUiInputs inputs;
      inputs.root = env_.root;
      inputs.model_text = grok_model_;
      inputs.permission_mode = &mode_;
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      sent_ = agent_ui(panel_, gui_.gui(), inputs,
                       agent_panel_passes(gui_.gui(), env_, avail.x, avail.y,
                                          [this] {
                                            draw_transcript_area(panel_, TranscriptAreaEnv{window_workspace_},
                                                                 requests_, true);
                                          })) ||
              sent_;
      ImGui::End();
    };
  }
  ~ComposerView() override {
    if (panel_.runtime) panel_.runtime->shutdown();
  }
  // Clicks the attach button; the popup shows from the next frame.
  void open_attach_menu() {
    ASSERT_TRUE(driver_.click("Attach", draw_));
    driver_.frame(draw_);
  }
  void type_into_prompt(std::string_view text) {
    ASSERT_TRUE(driver_.click("prompt box", draw_));
    driver_.type(text, draw_);
  }

  testing::TempDir tmp_;
  ViewDriver driver_;
  testing::TestGui gui_;
  AgentPanel panel_;
  std::string grok_model_ = "grok-4.6";
  PermissionMode mode_ = PermissionMode::AcceptEdits;
  ComposerEnv env_;
  std::vector<LaunchArgs> launches_;
  bool sent_ = false;
  float column_width_ = 520;
  float column_height_ = 700;
  ViewDriver::Draw draw_;

  // The window's side of `draw_agent_panel`, as a new window starts: its
  // own model text and mode, no dropped files, no workspace, and where the
  // panel leaves what it asks of the window.
  std::string window_model_;
  PermissionMode window_mode_ = PermissionMode::AcceptEdits;
  std::vector<std::filesystem::path> dropped_files_;
  bool window_focused_ = true;
  std::optional<std::filesystem::path> window_workspace_;
  AgentPanelRequests requests_;
  AgentPanelFrame panel_frame() {
    return AgentPanelFrame{.agent_model = window_model_,
                           .permission_mode = window_mode_,
                           .dropped_files = dropped_files_,
                           .window_focused = window_focused_,
                           .workspace = window_workspace_};
  }
};

TEST_F(ComposerView, AnEmptyChatInvitesAPrompt) {
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Start a conversation"));
  EXPECT_TRUE(driver_.find("prompt box"));
  EXPECT_TRUE(driver_.find("model chip"));
}

// The send controls stay inside the column at every width the window gives
// it, idle (Send) and while a run works (Stop), with a long model name.
TEST_F(ComposerView, TheSendControlsStayInsideTheColumnAtEveryWidth) {
  panel_.connections->accounts.front().account.label = "A very long local account name for testing";
  for (const float width : {240.0f, 300.0f, 420.0f, 560.0f, 760.0f}) {
    for (const bool running : {false, true}) {
      column_width_ = width;
      panel_.session.running = running;
      panel_.connected_model_cache.reset();
      driver_.frames(3, draw_);
      const std::optional<ProbedItem> button = driver_.find(running ? "Stop" : "Send");
      ASSERT_TRUE(button.has_value()) << width << (running ? " running" : " idle");
      const ImGuiStyle& style = ImGui::GetStyle();
      EXPECT_LE(button->rect.x1, width - style.WindowPadding.x + 0.5f)
          << width << (running ? " running" : "");
      EXPECT_GT(button->rect.x0, 0.0f);
      const std::optional<ProbedItem> box = driver_.find("prompt box");
      ASSERT_TRUE(box.has_value());
      // On the toolbar row, below the prompt box.
      EXPECT_GE(button->rect.y0, box->rect.y1) << width;
      const std::optional<ProbedItem> chip = driver_.find("model chip");
      ASSERT_TRUE(chip.has_value()) << width;
      EXPECT_LE(chip->rect.x1, button->rect.x0) << width;
    }
  }
  panel_.session.running = false;
}

// The plan bar's buttons stay inside the column at every width, going to a
// line of their own when the line is full, and each still takes its click.
TEST_F(ComposerView, ThePlanBarsButtonsStayInsideTheColumnAtEveryWidth) {
  for (const float width : {300.0f, 380.0f, 520.0f, 760.0f}) {
    for (const char* press : {"Dismiss plan", "Approve & implement"}) {
      SCOPED_TRACE(std::to_string(width) + " " + press);
      column_width_ = width;
      panel_.session.plan_bar_visible = true;
      panel_.session.running = false;
      mode_ = PermissionMode::Plan;
      driver_.frames(3, draw_);
      const float right = width - ImGui::GetStyle().WindowPadding.x + 0.5f;
      const std::optional<ProbedItem> title = driver_.find("Plan ready");
      const std::optional<ProbedItem> approve = driver_.find("Approve & implement");
      const std::optional<ProbedItem> dismiss = driver_.find("Dismiss plan");
      ASSERT_TRUE(title && approve && dismiss);
      for (const ProbedItem* item : {&*title, &*approve, &*dismiss}) {
        EXPECT_LE(item->rect.x1, right) << item->label;
        EXPECT_GE(item->rect.x0, title->rect.x0 - 0.5f) << item->label;
      }
      // Side by side, or the second under the first.
      EXPECT_TRUE(dismiss->rect.x0 >= approve->rect.x1 || dismiss->rect.y0 >= approve->rect.y1);
      ASSERT_TRUE(driver_.click(press, draw_));
      driver_.frame(draw_);
      EXPECT_FALSE(panel_.session.plan_bar_visible);
      // Approving leaves Plan mode and starts the plan's work.
      const bool approved = std::string(press) == "Approve & implement";
      EXPECT_EQ(mode_, approved ? PermissionMode::AcceptEdits : PermissionMode::Plan);
      EXPECT_FALSE(driver_.find("Plan ready"));
    }
  }
}

// Tab on an @ suggestion puts the path in and the caret after its space, so
// the next key goes on after it.
TEST_F(ComposerView, TabOnAMentionLeavesTheCaretAfterTheInsertedPath) {
  panel_.file_index_root = tmp_.path();
  panel_.file_index_paths = {"calc.py", "main.py"};
  ++panel_.file_index_generation;
  driver_.frames(2, draw_);
  type_into_prompt("fix @ca");
  driver_.frames(1, draw_);
  ASSERT_TRUE(driver_.find("mention:calc.py"));
  driver_.press(ImGuiKey_Tab, draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(panel_.session.composer_text, "fix @calc.py ");
  driver_.type("now", draw_);
  driver_.frames(1, draw_);
  EXPECT_EQ(panel_.session.composer_text, "fix @calc.py now");
}

TEST_F(ComposerView, TypedTextGoesOutOnCtrlEnterAndEnterIsALineBreak) {
  ASSERT_TRUE(testing::keep_roster_copy(panel_, gui_, tmp_.path()));
  driver_.frames(2, draw_);
  type_into_prompt("first line");
  driver_.press(ImGuiKey_Enter, draw_);
  driver_.type("second line", draw_);
  EXPECT_EQ(panel_.session.composer_text, "first line\nsecond line");
  EXPECT_TRUE(launches_.empty());
  EXPECT_FALSE(sent_);

  driver_.press(ImGuiKey_Enter, draw_, true);
  EXPECT_TRUE(panel_.session.composer_text.empty());
  // The run starts once its context is read (a job).
  ASSERT_TRUE(testing::drain_until(panel_, gui_, tmp_.path(), [this] { return !launches_.empty(); }));
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].prompt, "first line\nsecond line");
  EXPECT_EQ(launches_[0].display_text, "first line\nsecond line");
  EXPECT_TRUE(panel_.session.composer_text.empty());
  EXPECT_TRUE(sent_);
}

// After a prompt longer than the box is wide has gone out, the empty box
// shows its hint from its own left edge, not at the offset the long line
// was scrolled to.
TEST_F(ComposerView, TheHintStandsAtTheBoxsStartAfterALongPrompt) {
  ASSERT_TRUE(testing::keep_roster_copy(panel_, gui_, tmp_.path()));
  driver_.list_texts(true);
  driver_.frames(2, draw_);
  std::string long_prompt;
  while (long_prompt.size() < 400) long_prompt += "a prompt that runs far past the box's right edge ";
  type_into_prompt(long_prompt);
  driver_.frames(2, draw_);
  driver_.press(ImGuiKey_Enter, draw_, true);
  ASSERT_TRUE(testing::drain_until(panel_, gui_, tmp_.path(), [this] { return !launches_.empty(); }));
  driver_.frames(3, draw_);
  ASSERT_TRUE(panel_.session.composer_text.empty());
  const auto box = driver_.find("prompt box");
  ASSERT_TRUE(box);
  bool hint_seen = false;
  for (const ProbedItem& item : driver_.items()) {
    if (!item.text || item.label.rfind("Ask, plan", 0) != 0) continue;
    hint_seen = true;
    EXPECT_GE(item.rect.x0, box->rect.x0) << "the hint is drawn scrolled off to the left";
    EXPECT_LE(item.rect.x0, box->rect.x0 + 16) << "the hint stands away from the box's start";
  }
  EXPECT_TRUE(hint_seen);
}

// An image chip makes the composer taller while it waits; once the prompt
// with the image is sent the composer returns to where it stood, so a click
// there reaches the prompt box again.
TEST_F(ComposerView, AfterSendingAnImageTheComposerReturnsToItsPlace) {
  ASSERT_TRUE(testing::keep_roster_copy(panel_, gui_, tmp_.path()));
  driver_.frames(3, draw_);
  const auto before = driver_.find("prompt box");
  ASSERT_TRUE(before);

  // A 1x1 PNG, as a paste would attach it.
  DraftImage image;
  image.name = "shot.png";
  image.data_url =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  panel_.session.composer_images.push_back(image);
  driver_.frames(3, draw_);
  const auto chip = driver_.find("image:shot.png");
  ASSERT_TRUE(chip);

  type_into_prompt("what is this");
  driver_.press(ImGuiKey_Enter, draw_, true);
  ASSERT_TRUE(testing::drain_until(panel_, gui_, tmp_.path(), [this] { return !launches_.empty(); }));
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].images.size(), 1u);
  EXPECT_TRUE(panel_.session.composer_images.empty());
  driver_.frames(3, draw_);
  const auto after = driver_.find("prompt box");
  ASSERT_TRUE(after);
  EXPECT_FLOAT_EQ(after->rect.y0, before->rect.y0);
  EXPECT_FLOAT_EQ(after->rect.y1, before->rect.y1);
  EXPECT_FALSE(driver_.find("image:shot.png"));
}

TEST_F(ComposerView, ASteerAfterTheRunsEndKeepsTheText) {
  panel_.session.running = true;
  panel_.busy_send_mode = BusySendMode::Steer;
  driver_.frames(2, draw_);
  type_into_prompt("use the fast path");
  // The run ended meanwhile: its steering queue is closed.
  (void)panel_.session.steer_inbox->close();
  driver_.press(ImGuiKey_Enter, draw_, true);
  EXPECT_EQ(panel_.session.composer_text, "use the fast path");
  ASSERT_FALSE(panel_.session.transcript.empty());
  EXPECT_EQ(panel_.session.transcript.back().role, TurnRole::Error);
  EXPECT_TRUE(panel_.session.steer_inbox->take_texts().empty());
}

// The toolbar row: the round attach button first, then the model chip
// naming model and mode at its full width (narrower once text is typed),
// the Grok usage button and the context gauge, each at its size. The chip
// opens the context popup and a second click closes it.
TEST_F(ComposerView, TheToolbarsGeometryAndChip) {
  panel_.session.session_tokens = 1200;
  panel_.session.context_window = 1000;
  panel_.session.last_usage = remote_event::Usage{.prompt_tokens = 500};
  // Wide enough for every item of the row (a narrower column leaves the
  // statistics out before the send controls).
  column_width_ = 960;
  driver_.frames(3, draw_);
  const auto attach = driver_.find("Attach");
  const auto chip = driver_.find("model chip");
  const auto usage = driver_.find("Grok usage");
  const auto gauge = driver_.find("context gauge");
  ASSERT_TRUE(attach && chip && usage && gauge);
  EXPECT_FLOAT_EQ(attach->rect.x1 - attach->rect.x0, kAttachButtonSize);
  EXPECT_FLOAT_EQ(attach->rect.y1 - attach->rect.y0, kAttachButtonSize);
  // At least its minimum width, else as wide as its text needs.
  const auto chip_width = [](const std::string& text, float min) {
    return std::max(min, ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
  };
  const std::string full = composer_chip(panel_, env_.model_text, true, false).text;
  EXPECT_GT(chip->rect.x0, attach->rect.x1);
  EXPECT_FLOAT_EQ(chip->rect.x1 - chip->rect.x0, chip_width(full, 148));
  EXPECT_FLOAT_EQ(chip->rect.y1 - chip->rect.y0, kChipHeight);
  EXPECT_GT(usage->rect.x0, chip->rect.x1);
  EXPECT_FLOAT_EQ(usage->rect.x1 - usage->rect.x0, kUsageButtonWidth);
  EXPECT_FLOAT_EQ(usage->rect.y1 - usage->rect.y0, kUsageButtonHeight);
  EXPECT_GT(gauge->rect.x0, usage->rect.x1);
  EXPECT_FLOAT_EQ(gauge->rect.x1 - gauge->rect.x0, kGaugeWidth);
  EXPECT_FLOAT_EQ(gauge->rect.y1 - gauge->rect.y0, kGaugeHeight);
  EXPECT_TRUE(full.starts_with("\xEE\x90\xB4 Grok \xC2\xB7 grok-4.6")) << full;
  EXPECT_TRUE(full.ends_with(" \xC2\xB7 Accept")) << full;
  EXPECT_TRUE(driver_.find(full));

  const auto popups = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
  ASSERT_TRUE(driver_.click("model chip", draw_));
  driver_.frame(draw_);
  EXPECT_EQ(popups(), 1);
  ASSERT_TRUE(driver_.click("model chip", draw_));
  driver_.frame(draw_);
  EXPECT_EQ(popups(), 0);

  type_into_prompt("x");
  driver_.frame(draw_);
  const auto narrow = driver_.find("model chip");
  ASSERT_TRUE(narrow);
  const std::string compact = composer_chip(panel_, env_.model_text, true, true).text;
  EXPECT_LT(compact.size(), full.size());
  EXPECT_FLOAT_EQ(narrow->rect.x1 - narrow->rect.x0, chip_width(compact, 118));
  EXPECT_TRUE(driver_.find(compact));
}

// The chip's text is cut to the room it has and shortens once text is
// typed; a click whose press and release see different texts still opens
// the popup, as the chip is known by its own id, not by what it reads.
TEST_F(ComposerView, TheChipKeepsAClickWhoseTextChangesWhileHeld) {
  column_width_ = 960;
  driver_.frames(3, draw_);
  const auto chip = driver_.find("model chip");
  ASSERT_TRUE(chip);
  const ImVec2 at(chip->rect.x0 + 10, (chip->rect.y0 + chip->rect.y1) / 2);
  const std::string before = composer_chip(panel_, env_.model_text, true, false).text;
  driver_.drag(at, at, draw_, [&] { panel_.session.composer_text = "x"; });
  driver_.frame(draw_);
  ASSERT_NE(composer_chip(panel_, env_.model_text, true, true).text, before);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
}

// The usage button hands its https address to the desktop opener; an
// address that is not https leaves it disabled and opens nothing.
TEST_F(ComposerView, TheGrokUsageButtonOpensOnlyAnHttpsAddress) {
  std::vector<std::string> opened;
  env_.open_url = [&opened](std::string url) { opened.push_back(std::move(url)); };
  env_.grok_usage_setting = " https://usage.example/grok ";
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Grok usage", draw_));
  EXPECT_EQ(opened, std::vector<std::string>{"https://usage.example/grok"});

  env_.grok_usage_setting = "http://usage.example/grok";
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Grok usage", draw_));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ComposerView, TheSlashMenuTakesEnter) {
  driver_.frames(2, draw_);
  type_into_prompt("/tid");
  driver_.frame(draw_);  // the menu is drawn above the box, from the text typed before
  EXPECT_TRUE(driver_.find("slash:tidy"));
  driver_.press(ImGuiKey_Enter, draw_);
  // Enter completed the command into the box; nothing ran yet.
  EXPECT_EQ(panel_.session.composer_text, "/tidy ");
  EXPECT_FALSE(panel_.session.pending_kickoff);
  // Sent, the tidy prompt waits as the kickoff.
  (void)send_composer_prompt(panel_, gui_.gui(), tmp_.path(), "m", PermissionMode::AcceptEdits, env_.services);
  EXPECT_TRUE(panel_.session.composer_text.empty());
  ASSERT_TRUE(panel_.session.pending_kickoff);
  EXPECT_EQ(panel_.session.pending_kickoff->display, "Tidy this project's chat");
}

// With the chat's campaign services, "/run-campaign" from the menu hands
// the campaign to the conductor, whose pass starts its mission.
TEST_F(ComposerView, RunCampaignFromTheMenuStartsTheCampaignsMission) {
  Campaign campaign;
  campaign.id = "c_dark";
  campaign.title = "Dark mode";
  ASSERT_TRUE(save_campaigns(tmp_.path(), {campaign}).has_value());
  Quest mission;
  mission.id = "m_toggle";
  mission.name = "Add the toggle";
  mission.campaign_id = campaign.id;
  ASSERT_TRUE(upsert_mission(tmp_.path(), mission));
  env_.services.slash = chat_campaign_services(gui_.gui());

  driver_.frames(2, draw_);
  type_into_prompt("/run");
  driver_.frame(draw_);
  // The menu's campaign is looked up by a job when the menu opens.
  ASSERT_TRUE(
      testing::drain_until(panel_, gui_, tmp_.path(), [this] { return panel_.slash_campaign.has_value(); }));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("slash:run-campaign"));
  driver_.press(ImGuiKey_Enter, draw_);
  EXPECT_EQ(panel_.session.composer_text, "/run-campaign ");
  (void)send_composer_prompt(panel_, gui_.gui(), tmp_.path(), "m", PermissionMode::AcceptEdits, env_.services);
  EXPECT_TRUE(panel_.session.composer_text.empty());
  (void)driver_.frames_until([&] { return !launches_.empty(); }, draw_, std::chrono::seconds(15));
  EXPECT_EQ(panel_.active_campaign, "c_dark");
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].display_text, kCampaignKickoffLabel);
}

TEST_F(ComposerView, TheWindowsFocusSetsTheRepaintIntervalOfTheRunAndTheLiveEffects) {
  const ViewDriver::Draw panel_in_window = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, 700));
    ImGui::Begin("##agent_column_test", nullptr, ImGuiWindowFlags_NoTitleBar);
    (void)draw_agent_panel(panel_, panel_frame(), requests_);
    ImGui::End();
  };
  for (const bool focused : {false, true, false}) {
    window_focused_ = focused;
    driver_.frame(panel_in_window);
    EXPECT_EQ(panel_.session.repaint_interval_ms->load(), focused ? kFocusedRepaintMs : kUnfocusedRepaintMs);
    EXPECT_EQ(live_repaint_ms(), focused ? 50u : 125u);
  }
}

TEST_F(ComposerView, RememberFromTheMenuOpensTheRememberDialog) {
  panel_.remember_requested = true;
  driver_.frame([this] {
    ImGui::Begin("##agent_column_test");
    (void)draw_agent_panel(panel_, panel_frame(), requests_);
    ImGui::End();
  });
  EXPECT_TRUE(requests_.open_remember);
  EXPECT_FALSE(panel_.remember_requested);
}

TEST_F(ComposerView, TheAttachMenuListsItsEntriesAtItsWidthAndEachClosesIt) {
  driver_.frames(2, draw_);
  open_attach_menu();
  for (const ComposerMenuItem& item : composer_menu_items())
    EXPECT_TRUE(driver_.find(item.label)) << item.label;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  float widest = 0;
  for (const ComposerMenuItem& item : composer_menu_items()) {
    if (composer_menu_measured(item))
      widest = std::max(widest, text_extent(driver_.fonts().text, 14.0f, composer_menu_measure_text(item)).x);
  }
  EXPECT_FLOAT_EQ(g.OpenPopupStack[0].Window->Size.x, composer_menu_width(widest));
  // The toolbar sits at the bottom: the menu opens above it, on screen.
  const ImGuiWindow& menu = *g.OpenPopupStack[0].Window;
  EXPECT_GE(menu.Pos.y, 0.0f);
  EXPECT_LE(menu.Pos.y + menu.Size.y, ImGui::GetIO().DisplaySize.y);

  ASSERT_TRUE(driver_.click("Rewind...", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(panel_.session.rewind_dialog_open);
  EXPECT_FALSE(driver_.find("Review changes"));

  panel_.session.campaign_draft.request = "last goal";
  panel_.session.campaign_draft.error = "Give the campaign a title before running it.";
  env_.campaign_planner_available = true;
  open_attach_menu();
  ASSERT_TRUE(driver_.click("Plan a campaign...", draw_));
  EXPECT_TRUE(panel_.session.campaign_planner_open);
  // The planner reopens on the goal left there; only the old error goes.
  EXPECT_EQ(panel_.session.campaign_draft.request, "last goal");
  EXPECT_FALSE(panel_.session.campaign_draft.error);

  open_attach_menu();
  ASSERT_TRUE(driver_.click("Review changes", draw_));
  EXPECT_TRUE(panel_.review_changes_requested);

  open_attach_menu();
  ASSERT_TRUE(driver_.click("Remember...", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(panel_.remember_requested);
  EXPECT_FALSE(driver_.find("Remember..."));

  // Without a planner to open, the entry is there but does nothing.
  panel_.session.campaign_planner_open = false;
  env_.campaign_planner_available = false;
  open_attach_menu();
  ASSERT_TRUE(driver_.find("Plan a campaign..."));
  (void)driver_.click("Plan a campaign...", draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(panel_.session.campaign_planner_open);
  EXPECT_TRUE(driver_.find("Plan a campaign..."));
}

TEST_F(ComposerView, PasteScreenshotWithoutAnImageShowsWhyUnderTheComposer) {
  std::atomic<int> reads{0};
  env_.clipboard = [&reads]() -> ClipboardImageRead {
    ++reads;
    return ClipboardFailure::NoImage;
  };
  driver_.frames(2, draw_);
  open_attach_menu();
  ASSERT_TRUE(driver_.click("Paste screenshot", draw_));
  bool shown = false;
  for (int i = 0; i < 500 && !shown; ++i) {
    driver_.frame(draw_);
    if (i == 0) {
      EXPECT_FALSE(driver_.find("Paste screenshot"));
    }
    shown = driver_.find("composer notice").has_value();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(shown);
  EXPECT_TRUE(
      driver_.find("Clipboard has no image \xE2\x80\x94 use Win+Shift+S (snip), then Paste, or use Attach."));
  EXPECT_EQ(reads.load(), 1);
  EXPECT_TRUE(panel_.session.composer_images.empty());
  // It stays under the composer until a paste attempt or another notice
  // replaces it.
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("composer notice"));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// Esc closes the slash list and keeps the text (the field's own Esc would
// bring back what it held when it took the keyboard); a changed query
// shows the list again.
TEST_F(ComposerView, EscWithTheSlashListOpenKeepsTheText) {
  driver_.frames(2, draw_);
  type_into_prompt("/c");
  driver_.frames(1, draw_);
  ASSERT_TRUE(driver_.find("slash:clear"));
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(panel_.session.composer_text, "/c");
  EXPECT_FALSE(driver_.find("slash:clear"));
  driver_.type("o", draw_);
  driver_.frames(1, draw_);
  EXPECT_EQ(panel_.session.composer_text, "/co");
  EXPECT_TRUE(driver_.find("slash:compact"));
}

// Keys typed while the slash list opens all reach the box, whether they
// come in one frame or on consecutive ones: the list's first frame must
// not cost the next character.
TEST_F(ComposerView, KeysTypedAsTheSlashListOpensAllReachTheBox) {
  const std::vector<std::vector<std::string>> bursts = {
      {"/d"}, {"/", "d"}, {"/", "d", "i", "s"}, {"/di", "s"}, {"x", "\n", "/", "d"}};
  for (const std::vector<std::string>& burst : bursts) {
    std::string whole;
    for (const std::string& part : burst) whole += part;
    SCOPED_TRACE(whole);
    panel_.session.composer_text.clear();
    driver_.frames(2, draw_);
    ASSERT_TRUE(driver_.click("prompt box", draw_));
    for (const std::string& part : burst) driver_.type(part, draw_);
    driver_.frames(2, draw_);
    EXPECT_EQ(panel_.session.composer_text, whole);
    EXPECT_TRUE(driver_.find("prompt text:" + whole));
    driver_.type("p", draw_);
    driver_.frames(1, draw_);
    EXPECT_EQ(panel_.session.composer_text, whole + "p");
    ImGui::ClearActiveID();
  }
}

// A column shorter than the room the default 1200x800 window leaves under
// the header (380 by 520 points), on a project not yet set up, in the main
// chat: the Command Console card scrolls with the conversation, the start
// card is one row, and the conversation keeps at least half the
// column, with nothing drawn over it.
TEST_F(ComposerView, AShortColumnKeepsHalfItsHeightForTheConversation) {
  std::filesystem::remove(tmp_.path() / ".mossvane" / "initialized.json");
  panel_.session.main_channel = true;
  column_width_ = 380;
  column_height_ = 520;
  driver_.frames(2, draw_);
  // Whether the folder was set up is read by a job.
  ASSERT_TRUE(testing::drain_until(panel_, gui_, tmp_.path(),
                                   [this] { return project_start_offered(panel_, tmp_.path()); }));
  driver_.frames(6, draw_);
  const auto area = driver_.find("transcript area");
  const auto box = driver_.find("prompt box");
  ASSERT_TRUE(area && box);
  // The start card is one row: its title and its short button.
  std::optional<ProbedItem> start = driver_.find(project_start_copy(false).short_label);
  if (!start) start = driver_.find(project_start_copy(true).short_label);
  ASSERT_TRUE(start) << "the start card is not offered";
  const float column = box->rect.y1 - area->rect.y0;
  EXPECT_GE(area->rect.y1 - area->rect.y0, column * 0.5f);
  EXPECT_GE(start->rect.y0, area->rect.y1);
  const auto console = driver_.find("Command Console");
  ASSERT_TRUE(console);
  EXPECT_GE(console->rect.y0, area->rect.y0);
}

// An opened Git changes drawer of a dozen files in the room the default
// window leaves under the header (380 by 520 points): its rows scroll
// inside what is left once the conversation keeps its band, so the
// composer starts under the conversation instead of over it, and the chat
// rail beside the conversation ends above the composer.
TEST_F(ComposerView, AnOpenedDrawerOfManyFilesLeavesTheConversationItsBand) {
  testing::GitTestRepo repo;
  for (int i = 0; i < 12; ++i) repo.write("f" + std::to_string(i) + ".txt", "one\n");
  repo.commit_all("start");
  for (int i = 0; i < 12; ++i) repo.write("f" + std::to_string(i) + ".txt", "one\ntwo\n");
  auto snapshot = std::make_shared<GitStatusSnapshot>(read_git_status(repo.path()));
  ASSERT_FALSE(snapshot->error) << *snapshot->error;
  env_.git_status = snapshot;
  column_width_ = 380;
  column_height_ = 520;
  // The composer is placed by its height of the frame before.
  driver_.frames(4, draw_);
  ASSERT_TRUE(driver_.click("Expand Git changes", draw_));
  driver_.frames(6, draw_);
  const auto area = driver_.find("transcript area");
  const auto header = driver_.find("Collapse Git changes");
  const auto box = driver_.find("prompt box");
  ASSERT_TRUE(area);
  ASSERT_TRUE(header);
  ASSERT_TRUE(box);
  EXPECT_GE(area->rect.y1 - area->rect.y0, 90.0f);
  EXPECT_GE(header->rect.y0, area->rect.y1) << "the drawer is drawn over the conversation";
  EXPECT_LE(box->rect.y1, column_height_);
  EXPECT_TRUE(driver_.find("drawer row:f0.txt")) << "the first rows are still shown";
}

// "/" lists the commands and every skill; in the room the default window
// leaves under the header (380 by 590 points) the rows scroll below a band
// of the conversation instead of reaching over it, the prompt box stays in
// the column, Down brings each picked row into sight and the keys typed
// next still reach the box.
TEST_F(ComposerView, TheSlashListScrollsInsideAShortColumn) {
  column_width_ = 380;
  column_height_ = 590;
  // The skills a workspace is given when it is opened.
  for (const BuiltinSkill& skill : builtin_skills())
    tmp_.write(".mossvane/skills/" + std::string(skill.name) + "/SKILL.md", skill_file_text(skill));
  driver_.frames(2, draw_);
  type_into_prompt("/");
  ASSERT_TRUE(testing::drain_until(panel_, gui_, tmp_.path(), [this] {
    const std::vector<Skill>* skills = kept_skills(panel_, tmp_.path());
    return skills != nullptr && skills->size() == builtin_skills().size();
  }));
  driver_.list_texts(true);
  driver_.frames(4, draw_);
  const auto area = driver_.find("transcript area");
  const auto rows = driver_.find("slash rows");
  const auto box = driver_.find("prompt box");
  ASSERT_TRUE(area && rows && box);
  EXPECT_GE(rows->rect.y0, area->rect.y0 + 90);
  // The rows' texts (the skills' descriptions among them) are whole or cut
  // with an ellipsis, never cut off at the list's edge.
  {
    std::vector<ProbedItem> in_rows;
    for (const ProbedItem& item : driver_.items())
      if (item.text && item.rect.y0 >= rows->rect.y0 && item.rect.y1 <= rows->rect.y1)
        in_rows.push_back(item);
    EXPECT_FALSE(in_rows.empty());
    for (const std::string& fault : testing::probe_text_faults(testing::probe_texts(in_rows)))
      ADD_FAILURE() << fault;
  }
  driver_.list_texts(false);
  EXPECT_LE(box->rect.y1, column_height_);
  const std::vector<SlashCatalogEntry> entries =
      filter_slash_entries(slash_catalog(std::nullopt, *kept_skills(panel_, tmp_.path())), "");
  ASSERT_EQ(entries.size(), 8u);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].trigger);
    driver_.press(ImGuiKey_DownArrow, draw_);
    driver_.frames(2, draw_);
    EXPECT_EQ(panel_.slash_index, i);
    const auto row = driver_.find("slash:" + entries[i].trigger);
    ASSERT_TRUE(row);
    const auto list = driver_.find("slash rows");
    ASSERT_TRUE(list);
    EXPECT_GE(row->rect.y0, list->rect.y0 - 0.5f);
    EXPECT_LE(row->rect.y1, list->rect.y1 + 0.5f);
  }
  driver_.type("t", draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(panel_.session.composer_text, "/t");
}

// Scrolled up in a long conversation, the jump button floats in its own
// area over the rows: the pointer on it is over that area (no row under it
// takes the click), and the click brings the conversation to its end.
TEST_F(ComposerView, TheJumpButtonTakesItsClickFromTheRowsUnderIt) {
  for (int i = 0; i < 40; ++i) {
    TranscriptItem item;
    item.role = i % 2 == 0 ? TurnRole::User : TurnRole::Assistant;
    item.text = "Line " + std::to_string(i) + " of a conversation long enough to scroll.";
    panel_.session.transcript.push_back(std::move(item));
  }
  driver_.frames(4, draw_);
  // The operator scrolls up with the wheel over the conversation.
  const auto area = driver_.find("transcript area");
  ASSERT_TRUE(area);
  driver_.move_to(ImVec2((area->rect.x0 + area->rect.x1) / 2, (area->rect.y0 + area->rect.y1) / 2));
  for (int i = 0; i < 6; ++i) {
    ImGui::GetIO().MouseWheel = 5.0f;
    driver_.frame(draw_);
  }
  driver_.frames(2, draw_);
  const auto jump = driver_.find("Jump to the latest message");
  ASSERT_TRUE(jump) << "scrolled up, the conversation offers no jump";
  const ImVec2 centre((jump->rect.x0 + jump->rect.x1) / 2, (jump->rect.y0 + jump->rect.y1) / 2);
  driver_.move_to(centre);
  driver_.frames(2, draw_);
  const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
  ASSERT_NE(hovered, nullptr);
  EXPECT_STREQ(hovered->Name, "agent_jump_to_latest");
  ASSERT_TRUE(driver_.click_at(centre, draw_));
  driver_.frames(4, draw_);
  EXPECT_FALSE(driver_.find("Jump to the latest message"));
}

// Tab on a highlighted suggestion only completes it: "/cl" becomes "/clear "
// in the box, the list closes and the conversation stays whole.
TEST_F(ComposerView, TabOnASlashSuggestionCompletesTheCommand) {
  panel_.session.transcript.push_back(TranscriptItem{});
  panel_.session.transcript.edit_back().role = TurnRole::User;
  panel_.session.transcript.edit_back().text = "keep me";
  driver_.frames(2, draw_);
  type_into_prompt("/cl");
  driver_.frames(1, draw_);
  ASSERT_TRUE(driver_.find("slash:clear"));
  driver_.press(ImGuiKey_Tab, draw_);
  driver_.frames(2, draw_);
  EXPECT_EQ(panel_.session.composer_text, "/clear ");
  EXPECT_FALSE(driver_.find("slash:clear"));
  ASSERT_EQ(panel_.session.transcript.size(), 1u);
  EXPECT_EQ(panel_.session.transcript.front().text, "keep me");
  EXPECT_FALSE(panel_.slash_confirm);
}

// Ctrl+V of 6,000 characters in the prompt box: the text becomes a
// document chip instead of staying in the box, and the quiet image check
// of the same chord leaves the notice alone.
TEST_F(ComposerView, APastedLongTextBecomesADocument) {
  std::atomic<int> reads{0};
  env_.clipboard = [&reads]() -> ClipboardImageRead {
    ++reads;
    return ClipboardFailure::NoImage;
  };
  env_.input = &driver_.input();
  driver_.frames(2, draw_);
  type_into_prompt("see ");
  const std::string big(6000, 'L');
  ImGui::SetClipboardText(big.c_str());
  driver_.set_clipboard(big);
  driver_.press(ImGuiKey_V, draw_, true);
  EXPECT_EQ(panel_.session.composer_text, "see ");
  ASSERT_EQ(panel_.session.composer_documents.size(), 1u);
  EXPECT_EQ(panel_.session.composer_documents[0].text, big);
  EXPECT_EQ(panel_.composer_notice, "Long paste attached as pasted-text.txt");
  driver_.frames(2, draw_);
  EXPECT_EQ(panel_.session.composer_text, "see ");
  EXPECT_TRUE(driver_.find("document:pasted-text.txt"));
  // A short paste stays in the box.
  ImGui::SetClipboardText("short");
  driver_.set_clipboard("short");
  (void)driver_.click("prompt box", draw_);
  driver_.press(ImGuiKey_V, draw_, true);
  driver_.frames(1, draw_);
  EXPECT_NE(panel_.session.composer_text.find("short"), std::string::npos);
  EXPECT_EQ(panel_.session.composer_documents.size(), 1u);
}

TEST_F(ComposerView, SteerNextSteersWithoutOpeningTheQueueWindow) {
  panel_.session.running = true;
  panel_.session.queue.push_back(QueuedPrompt{"first", "first", {}, {}, {}, next_queued_prompt_id(), {}});
  panel_.session.queue.push_back(QueuedPrompt{"second", "second", {}, {}, {}, next_queued_prompt_id(), {}});
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("queue pill:2 waiting"));
  ASSERT_TRUE(driver_.click("queue:Steer next", draw_));
  driver_.frame(draw_);
  EXPECT_FALSE(panel_.session.queue_window_open);
  ASSERT_EQ(panel_.session.queue.size(), 1u);
  EXPECT_EQ(panel_.session.queue.front().display, "second");
  ASSERT_TRUE(driver_.click("queue:Hold", draw_));
  EXPECT_TRUE(panel_.session.queue_paused);
  EXPECT_FALSE(panel_.session.queue_window_open);
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("queue pill:1 held"));
  // The strip anywhere else opens the window.
  ASSERT_TRUE(driver_.click("queue strip", draw_));
  EXPECT_TRUE(panel_.session.queue_window_open);
  panel_.session.running = false;
}

TEST_F(ComposerView, AHeldQueueButtonShowsThePauseGlyphAndTheCount) {
  panel_.session.queue_paused = true;
  panel_.session.queue.push_back(QueuedPrompt{"a", "a", {}, {}, {}, next_queued_prompt_id(), {}});
  panel_.session.queue.push_back(QueuedPrompt{"b", "b", {}, {}, {}, next_queued_prompt_id(), {}});
  // The workspace's drafts, as loaded for it.
  panel_.prompt_drafts_root = tmp_.path();
  panel_.prompt_drafts.push_back(PromptDraft{1, "later", {}, {}});
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("prompt queue:\xEE\x8E\x9E 3"));
  ASSERT_TRUE(driver_.click("prompt queue button", draw_));
  EXPECT_TRUE(panel_.session.queue_window_open);
}

// A prompt held for the operator's pick shows the card; Run starts it with
// the agent picked on the card.
TEST_F(ComposerView, TheDispatchCardsRunStartsTheHeldPromptWithTheChosenAgent) {
  const auto agent = [](std::string id, std::string name, AgentClass c) {
    Agent a;
    a.id = std::move(id);
    a.display_name = std::move(name);
    a.agent_class = c;
    return a;
  };
  PendingDispatchConfirmation pending;
  pending.candidates = {agent("a", "Ada", AgentClass::Engineer), agent("b", "Bo", AgentClass::Auditor)};
  pending.scores = {0.874f, 0.125f};
  pending.roster = {pending.candidates[0], pending.candidates[1], agent("c", "Cy", AgentClass::Scribe)};
  pending.postures = {ToolPosture::Full, ToolPosture::ReadOnly, ToolPosture::DocsOnly};
  pending.chosen = pending.candidates[0];
  pending.selection = "a";
  pending.root = tmp_.path();
  pending.display_text = "audit the parser";
  pending.prompt_text = "audit the parser";
  pending.model_id = grok_model_;
  panel_.session.pending_dispatch = pending;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("best guess"));
  EXPECT_TRUE(driver_.find("\xEE\x97\x94 Ada \xC2\xB7 engineer \xC2\xB7 87%"));
  EXPECT_TRUE(driver_.find("\xEE\x8C\x8C Bo \xC2\xB7 auditor \xC2\xB7 13%"));
  EXPECT_TRUE(driver_.find("dispatch override"));
  EXPECT_TRUE(driver_.find("posture: full"));
  ASSERT_TRUE(driver_.click("candidate:Bo", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("candidate:Bo (selected)"));
  EXPECT_TRUE(driver_.find("posture: read-only"));
  ASSERT_TRUE(driver_.click("dispatch:Run", draw_));
  driver_.frames(2, draw_);
  EXPECT_FALSE(panel_.session.pending_dispatch);
  ASSERT_EQ(launches_.size(), 1u);
  ASSERT_TRUE(launches_[0].agent);
  EXPECT_EQ(launches_[0].agent->id, "b");
  EXPECT_EQ(launches_[0].prompt, "audit the parser");
  EXPECT_FALSE(driver_.find("dispatch:Run"));
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The chat display popup: Timeline and a font are settings (the window
// saves them), Recap twice comes back to the view underneath.
TEST_F(ComposerView, TheChatDisplayPopupChangesTheViewAndTheType) {
  driver_.frames(2, draw_);
  // A choice closes the popup (the toolkit's way with a popup's
  // selectables): it is opened again for the next.
  const auto choose = [&](const char* label) {
    if (!driver_.find(label)) {
      ASSERT_TRUE(driver_.click("chat display button", draw_));
      driver_.frame(draw_);
    }
    ASSERT_TRUE(driver_.click(label, draw_)) << label;
    driver_.frame(draw_);
  };
  ASSERT_TRUE(driver_.click("chat display button", draw_));
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.find("view:Focus (selected)"));
  choose("view:Timeline");
  EXPECT_FALSE(panel_.transcript_view.focus_view);
  EXPECT_TRUE(panel_.ui_settings_dirty);
  panel_.ui_settings_dirty = false;
  choose("view:Recap");
  EXPECT_TRUE(panel_.transcript_view.recap);
  choose("view:Recap (selected)");
  EXPECT_FALSE(panel_.transcript_view.recap);
  EXPECT_FALSE(panel_.transcript_view.focus_view);
  EXPECT_FALSE(panel_.ui_settings_dirty);
  choose("font:Monospace");
  EXPECT_EQ(panel_.chat_font, ChatFont::Monospace);
  EXPECT_TRUE(panel_.ui_settings_dirty);
}

// The popup keeps its 248 points: its note wraps inside it and every row
// ends inside the popup and the window.
TEST_F(ComposerView, TheChatDisplayPopupKeepsItsTextInsideItsWidth) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("chat display button", draw_));
  driver_.frames(2, draw_);
  const auto note = driver_.find("typography note");
  ASSERT_TRUE(note);
  const float left = note->rect.x0;
  for (const char* item : {"typography note", "view:Focus (selected)", "view:Timeline", "view:Recap", "font:Sans (selected)",
                           "font:Monospace", "font size slider"}) {
    SCOPED_TRACE(item);
    const auto found = driver_.find(item);
    ASSERT_TRUE(found);
    EXPECT_LE(found->rect.x1, left + 248 - ImGui::GetStyle().WindowPadding.x * 2 + 0.5f);
    EXPECT_LE(found->rect.x1, ImGui::GetIO().DisplaySize.x);
  }
}

}  // namespace
}  // namespace mossvane
