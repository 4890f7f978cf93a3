// The workspace session's views in a headless frame: the switcher's pills,
// rows and remove button, the projects page's sections and cards, the
// window-wide modals closing on Escape, their backdrop and their buttons,
// and the saved chats list's markers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "main/frame/frame_view.hpp"
#include "main/workspace/saved_chats.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "main/workspace/workspace_session.hpp"
#include "temp_dir.hpp"
#include "update/update.hpp"
#include "view_driver.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::RecordingWindowShell;
using testing::ViewDriver;

// Each test drives a whole App through app_ui without a real window. Tests set state straight on
// app_ or act through driver_, run frames with draw_, then look up what was drawn by its label.
class WorkspaceViews : public ::testing::Test {
 protected:
  // The file and open jobs finish before the folders they work in are
  // removed.
  ~WorkspaceViews() override {
    // A destructor's body runs before its members are destroyed, so app_, dir_ and sandbox_ all
    // still exist while these two waits run. Each wait is given 30 seconds.
    wait_workspace_file_jobs(app_, std::chrono::seconds(30));
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  WorkspaceViews() {
    // The callback handed to the store is empty, so what a test changes in the settings stays in
    // memory and is read back through snapshots.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    // The lambda holds this and reads app_ and ctx_ afresh on each call, so a flag a test sets
    // between two frames shows in the next one. The time is read inside the frame, as ImGui's
    // clock moves on per frame.
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  // Makes a real folder under dir_, so it goes away with the fixture. A folder that already exists
  // is no error, and the same name gives the same path.
  fs::path project(const std::string& name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }
  // What the next frames' logic passes do: the workspace file jobs end and
  // their answers are applied.
  void settle() {
    // An applied answer can start another job, so one wait and one drain are not enough: the loop
    // repeats until a pass finds no message. A failed ASSERT here returns from settle only; the
    // calling test goes on.
    do {
      ASSERT_TRUE(wait_workspace_file_jobs(app_, std::chrono::seconds(30)));
    } while ([this] {
      bool any = false;
      // Each message is a function called with the App. Draining runs until the queue gives
      // nothing, and one message is enough to ask for another pass.
      for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv()) {
        (*got.value)(app_);
        any = true;
      }
      return any;
    }());
  }
  const Settings& settings() {
    // snap_ keeps the snapshot alive, so the returned reference holds until the next call of
    // settings(), which replaces it. Don't keep a reference across two calls.
    snap_ = app_.settings->snapshot();
    return *snap_;
  }

  // Members are built in this order and destroyed in reverse: the sandbox and the folder exist
  // before the App and outlive it, and driver_ outlives ctx_, which points at its fonts.
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  ViewDriver driver_;
  App app_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  ViewDriver::Draw draw_;
  std::shared_ptr<const Settings> snap_;
};

TEST_F(WorkspaceViews, TheSwitcherListsOtherProjectsAndRemovesWithoutSwitching) {
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Command pill: No workspace"));
  ASSERT_TRUE(driver_.click("Project pill", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("Open folder\xE2\x80\xA6"));
  EXPECT_FALSE(driver_.find("Close project")) << "no project to close";
  EXPECT_FALSE(driver_.find("Open project card"));
  ASSERT_TRUE(driver_.click_at(ImVec2(200, 18), draw_));  // outside: the popup closes

  const fs::path a = project("alpha"), b = project("beta"), c = project("gamma");
  // The order of the switches sets the order of the rows: gamma ends up open, beta was left last
  // and alpha before it, so beta's row must have the smaller y0.
  switch_workspace(app_, a);
  switch_workspace(app_, b);
  switch_workspace(app_, c);
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Command pill: gamma"));
  ASSERT_TRUE(driver_.click("Project pill", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("Open project card"));
  EXPECT_TRUE(driver_.find("Close project"));
  EXPECT_FALSE(driver_.find("Switch to " + c.string())) << "the open project is never a row";
  ASSERT_TRUE(driver_.find("Switch to " + a.string()));
  ASSERT_TRUE(driver_.find("Switch to " + b.string()));
  EXPECT_LT(driver_.find("Switch to " + b.string())->rect.y0,
            driver_.find("Switch to " + a.string())->rect.y0)
      << "the most recently left warm project first";

  // The remove button shows only while its row is hovered.
  EXPECT_FALSE(driver_.find("Remove " + a.string()));
  const auto row = driver_.find("Switch to " + a.string())->rect;
  // The pointer has to rest on the row for some frames first, because click looks the remove
  // button up by its label and the button isn't there until the row is hovered.
  driver_.move_to(ImVec2(row.x0 + 20, (row.y0 + row.y1) * 0.5f));
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("Remove " + a.string()));
  ASSERT_TRUE(driver_.click("Remove " + a.string(), draw_));
  settle();  // the parked conversation is saved first
  EXPECT_EQ(app_.workspace_view.workspace_path, c) << "removing never switches";
  // Recents run from the newest to the oldest, so with alpha removed gamma comes before beta. The
  // comparison also fails if alpha stays anywhere in the list.
  EXPECT_EQ(settings().recents, (std::vector<fs::path>{c, b}));

  // A click on a row switches to it (warm: the same record comes back).
  driver_.frame(draw_);
  // The popup may still be open after the removal. The pill toggles, so pressing it without this
  // check could close the popup and take beta's row away.
  if (!driver_.find("Switch to " + b.string())) {
    ASSERT_TRUE(driver_.click("Project pill", draw_));
    driver_.frame(draw_);
  }
  ASSERT_TRUE(driver_.click("Switch to " + b.string(), draw_));
  EXPECT_EQ(app_.workspace_view.workspace_path, b);
}

// Vertices drawn in the last frame in `colour` whose point lies in `r`.
int vertices_in(Rgba colour, const Rect& r) {
  // Colours are compared as packed 32-bit values for exact equality. A caller must therefore build
  // the expected colour with the same blend or scale as the view; a shade that is off by one step
  // counts as nothing.
  const ImU32 c = im_colour(colour);
  int n = 0;
  // The draw data is that of the last rendered frame, so a count must follow a driver_ frame.
  // Every command list is searched, so a shape is counted whichever ImGui window drew it.
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == c && v.pos.x >= r.x0 - 0.5f && v.pos.x <= r.x1 + 0.5f && v.pos.y >= r.y0 - 0.5f &&
          v.pos.y <= r.y1 + 0.5f)
        ++n;
  return n;
}

// Moves each edge outward, so {10, 10, 30, 20} grown by 1 is {9, 9, 31, 21}. The tests use it for
// frames whose line may run just outside the item's rect.
Rect grown(const Rect& r, float by) { return Rect{r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }
ImVec2 rect_middle(const Rect& r) { return ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f); }

// The switcher as drawn: the pill's glyph and each avatar in the project's
// colour, the card tinted toward the accent with "OPEN" at its right end,
// the popup's accent border, shadow and pointer under the pill, and the
// hover frames of a row, its remove cross and the command pill.
TEST_F(WorkspaceViews, TheSwitcherIsDrawnInItsProjectsColoursWithItsCardPointerAndHoverFrames) {
  const fs::path a = project("alpha"), b = project("beta");
  // Switching to beta last makes it the open project, shown by the pill and the card, and leaves
  // alpha as the row to hover.
  switch_workspace(app_, a);
  switch_workspace(app_, b);
  driver_.frames(2, draw_);
  const ChromeColours& c = ctx_.colours;
  const auto glyph = driver_.find("pill glyph");
  ASSERT_TRUE(glyph);
  EXPECT_GT(vertices_in(name_hash_color(b.string()), glyph->rect), 0) << "the stack glyph in beta's colour";

  // The command pill's frame turns toward the accent once hovered.
  const auto command = driver_.find("Command pill: beta");
  ASSERT_TRUE(command);
  EXPECT_FALSE(driver_.find("command pill hovered"));
  driver_.move_to(rect_middle(command->rect));
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("command pill hovered"));
  EXPECT_GT(vertices_in(lerp_color(c.widget_fill, c.accent, 0.14f), command->rect), 0);
  EXPECT_GT(vertices_in(scale_color(c.accent, 0.55f), grown(command->rect, 1)), 0);

  ASSERT_TRUE(driver_.click("Project pill", draw_));
  driver_.frames(2, draw_);
  const auto popup = driver_.find("switcher popup"), pointer = driver_.find("switcher pointer");
  const auto pill = driver_.find("Project pill");
  ASSERT_TRUE(popup && pointer && pill);
  EXPECT_NEAR(popup->rect.y0 - pill->rect.y1, 12.0f, 0.5f) << "12 points below the pill";
  EXPECT_FLOAT_EQ(pointer->rect.y1, popup->rect.y0) << "the pointer stands on the popup's top edge";
  // The pointer's middle follows the pill's but stays at least 14 points inside the popup's sides.
  // With a popup from x 100 to 368 and a pill centred at 90, it would stand at 114.
  EXPECT_FLOAT_EQ((pointer->rect.x0 + pointer->rect.x1) * 0.5f,
                  std::clamp(rect_middle(pill->rect).x, popup->rect.x0 + 14, popup->rect.x1 - 14));
  EXPECT_GE(popup->rect.x1 - popup->rect.x0, 252.0f + 16.0f);
  EXPECT_GT(vertices_in(scale_color(c.accent, 0.52f), popup->rect), 0) << "the accent border";
  EXPECT_GT(vertices_in(c.window_fill, Rect{pointer->rect.x0, pointer->rect.y0, pointer->rect.x1, pointer->rect.y1}),
            0)
      << "the pointer filled like the popup";
  // The searched strip starts at the popup's right edge and reaches 20 points past it and 20
  // below, so the popup's own fill and border don't lie inside it.
  EXPECT_GT(vertices_in(scale_color(c.popup_shadow.colour, 0.25f),
                        Rect{popup->rect.x1, popup->rect.y0, popup->rect.x1 + 20, popup->rect.y1 + 20}),
            0)
      << "the shadow beyond the right and bottom edges";

  const auto card = driver_.find("Open project card"), open_tag = driver_.find("OPEN");
  ASSERT_TRUE(card && open_tag);
  EXPECT_GT(vertices_in(lerp_color(c.panel_fill, c.accent, 0.14f), card->rect), 0) << "the tinted card";
  EXPECT_GT(vertices_in(c.accent, grown(card->rect, 1)), 0) << "its accent frame";
  EXPECT_FLOAT_EQ(open_tag->rect.x1, card->rect.x1 - 8) << "OPEN at the card's right end";
  const auto card_avatar = driver_.find("card avatar");
  ASSERT_TRUE(card_avatar);
  // The avatar's colour is hashed from the full path, not from the folder's name, and scaled to
  // 0.3. The row's avatar below follows the same rule.
  EXPECT_GT(vertices_in(scale_color(name_hash_color(b.string()), 0.3f), card_avatar->rect), 0);

  // A row: alpha's avatar; hovered, its tint and the remove cross, whose
  // own frame shows once the pointer is on it.
  const auto avatar = driver_.find("avatar " + a.string());
  ASSERT_TRUE(avatar);
  EXPECT_GT(vertices_in(scale_color(name_hash_color(a.string()), 0.3f), avatar->rect), 0);
  const auto row = driver_.find("Switch to " + a.string());
  ASSERT_TRUE(row);
  // 40 points in from the left keeps the pointer on the row but off the remove cross at its right
  // end, so the row's hover frame can be checked while the cross has none yet.
  driver_.move_to(ImVec2(row->rect.x0 + 40, rect_middle(row->rect).y));
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("row hover " + a.string()));
  EXPECT_GT(vertices_in(scale_color(c.selection_fill, 0.22f), row->rect), 0);
  const auto remove = driver_.find("Remove " + a.string());
  ASSERT_TRUE(remove);
  EXPECT_FLOAT_EQ(remove->rect.x1, row->rect.x1 - 2);
  EXPECT_FALSE(driver_.find("remove hover " + a.string()));
  driver_.move_to(rect_middle(remove->rect));
  driver_.frames(2, draw_);
  const auto remove_frame = driver_.find("remove hover " + a.string());
  ASSERT_TRUE(remove_frame);
  EXPECT_GT(vertices_in(c.hovered_fill, remove_frame->rect), 0);

  // The pill toggles: pressed again, it closes its popup.
  ASSERT_TRUE(driver_.click("Project pill", draw_));
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("switcher popup"));
  ASSERT_TRUE(driver_.click("Project pill", draw_));
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("switcher popup"));
}

TEST_F(WorkspaceViews, TheProjectsPageShowsItsSectionsAndSwitches) {
  app_.main_view = MainView::Projects;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Open folder button"));
  EXPECT_FALSE(driver_.find("active card " + (dir_ / "x").string()));

  const fs::path a = project("a"), b = project("b"), c = project("c"), d = project("d");
  // Four switches are one more than the page keeps live here: d is open, b and c stay warm, and a,
  // left longest ago, drops to a plain recent card.
  for (const fs::path& p : {a, b, c, d}) switch_workspace(app_, p);
  // Set again after the switches, so the page is what gets drawn wherever they left the view.
  app_.main_view = MainView::Projects;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("active card " + d.string()));
  EXPECT_TRUE(driver_.find("warm card " + b.string()));
  EXPECT_TRUE(driver_.find("warm card " + c.string()));
  EXPECT_TRUE(driver_.find("open card " + a.string())) << "evicted: a recent project";
  EXPECT_FALSE(driver_.find("open card " + b.string())) << "a warm project is never under RECENT";
  EXPECT_FALSE(driver_.find("open card " + d.string()));

  // The ACTIVE card does nothing; a warm card brings that workspace back.
  ASSERT_TRUE(driver_.click("active card " + d.string(), draw_));
  EXPECT_EQ(app_.workspace_view.workspace_path, d);
  EXPECT_EQ(app_.main_view, MainView::Projects);
  ASSERT_TRUE(driver_.click("warm card " + b.string(), draw_));
  EXPECT_EQ(app_.workspace_view.workspace_path, b);
  EXPECT_NE(app_.main_view, MainView::Projects);
}

TEST_F(WorkspaceViews, ModalsCloseOnEscapeBackdropAndTheirButtons) {
  driver_.frames(2, draw_);
  // The modals are opened by setting the state they are drawn from, and the same state tells
  // afterwards whether they closed.
  app_.session.workspace_lock_warning_open = true;
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("Workspace already open"));
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(app_.session.workspace_lock_warning_open);

  app_.session.workspace_lock_warning_open = true;
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.click("Continue anyway", draw_));
  EXPECT_FALSE(app_.session.workspace_lock_warning_open);

  app_.session.nested_project_notice = "first";
  driver_.frames(2, draw_);
  // The notice is replaced while its modal is up. One click on the backdrop must then clear it, so
  // the second text may not stack another modal or bring the first one back.
  app_.session.nested_project_notice = "second";
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("Nested project notice"));
  ASSERT_TRUE(driver_.click_at(ImVec2(20, 400), draw_)) << "the backdrop";
  driver_.frame(draw_);
  EXPECT_FALSE(app_.session.nested_project_notice);

  // Past conversations with none saved.
  app_.session.saved_conversations_open = true;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("No saved conversations yet."));
  ASSERT_TRUE(driver_.click("Close", draw_));
  EXPECT_FALSE(app_.session.saved_conversations_open);
}

// Only "Got it" may record the version as seen. Following the link must leave both the notes and
// the stored version as they were.
TEST_F(WorkspaceViews, ReleaseNotesRecordTheSeenVersion) {
  ASSERT_TRUE(release_notes_for_version(builtin_changelog(), kAppVersion))
      << "this build's notes are built in";
  std::vector<std::string> opened;
  // The opener is replaced by a recorder, so no browser starts. It holds a reference to the local
  // vector, which is why an empty opener is put back at the end of the test.
  set_link_opener([&opened](const std::string& target) { opened.push_back(target); });
  app_.settings->update([](Settings& s) {
    s.last_seen_version = "0.1.0";
    s.changelog_url = "https://example.test/changes";
  });
  app_.frame.release_notes_open = true;
  driver_.frames(3, draw_);
  ASSERT_TRUE(driver_.click("Read the full changelog online", draw_));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/changes"});
  EXPECT_TRUE(app_.frame.release_notes_open) << "the link leaves the notes open";
  EXPECT_EQ(settings().last_seen_version, "0.1.0");

  ASSERT_TRUE(driver_.click("Got it", draw_));
  EXPECT_FALSE(app_.frame.release_notes_open);
  EXPECT_EQ(settings().last_seen_version, kAppVersion);
  set_link_opener({});
}

// The notes' prepared text holds the fonts of the window that drew it: a
// window opened after another one closed draws them with its own.
TEST(ReleaseNotesView, DrawInOneWindowAfterAnother) {
  testing::ConfigSandbox sandbox;
  // Driver, App and context are built anew in each pass and destroyed at its end, so the second
  // pass draws when the first window's fonts are already gone. Text kept outside these locals
  // would still point at them.
  for (int window = 0; window < 2; ++window) {
    ViewDriver driver;
    App app;
    app.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app.theme_registry.themes = builtin_themes();
    app.active_theme = app.theme_registry.themes.front();
    RecordingWindowShell shell;
    FrameContext ctx;
    ctx.fonts = &driver.fonts();
    ctx.shell = &shell;
    const ViewDriver::Draw draw = [&] {
      ctx.now = ImGui::GetTime();
      app_ui(app, ctx);
    };
    app.frame.release_notes_open = true;
    driver.frames(3, draw);
    // The prepared text lives in the frame context, so each window starts without any and its own
    // frames must fill it.
    EXPECT_FALSE(ctx.release_notes_markdown.prepared.empty()) << "window " << window;
    ASSERT_TRUE(driver.click("Got it", draw)) << "window " << window;
    EXPECT_FALSE(app.frame.release_notes_open);
  }
}

TEST_F(WorkspaceViews, SavedChatsMarkTheForegroundConversationOnlyInItsProject) {
  const fs::path here = project("here"), there = project("there");
  // Both summaries carry the same id on purpose: a marker chosen by id alone would show on both
  // rows, so the project's folder has to count too.
  SessionSummary mine{"aaaaaaaa-0001", "grok", "", "2025-04-02T14:07:55Z", "  fix\nthe build  ", 4};
  SessionSummary other{"aaaaaaaa-0001", "grok", "", "2025-04-03T09:00:00Z", "", 2};
  app_.session.conversation_groups = {ConversationGroup{here, "here", {mine}},
                                      ConversationGroup{there, "there", {other}}};
  switch_workspace(app_, here);
  // Set after the switch, so that nothing the switch does to the session can overwrite the id.
  app_.agent_panel.session.session_id = "aaaaaaaa-0001";
  app_.session.saved_conversations_open = true;
  driver_.frames(3, draw_);
  // The label shows the title cleaned up: the outer spaces are gone and the line break has become
  // a space.
  EXPECT_TRUE(driver_.find("Saved chat \xE2\x97\x8F fix the build"));
  EXPECT_TRUE(driver_.find("Saved chat (untitled conversation)")) << "no marker in another project";
  // A click on the foreground conversation does nothing.
  ASSERT_TRUE(driver_.click("Saved chat \xE2\x97\x8F fix the build", draw_));
  EXPECT_TRUE(app_.session.saved_conversations_open);
  // A conversation of another project switches there and closes the modal.
  std::vector<std::pair<fs::path, std::string>> opened;
  app_.session.services.open_saved_conversation = [&](App&, const fs::path& root, const std::string& id) {
    opened.emplace_back(root, id);
  };
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click("Saved chat (untitled conversation)", draw_));
  EXPECT_FALSE(app_.session.saved_conversations_open);
  EXPECT_EQ(app_.workspace_view.workspace_path, there);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, there);
}

TEST_F(WorkspaceViews, ALongSavedChatsListDrawsOnlyTheRowsInView) {
  const fs::path here = project("here");
  std::vector<SessionSummary> many;
  for (int i = 0; i < 300; ++i) {
    // Padding to three digits gives every row a distinct label of the same length, from 000 to
    // 299.
    const std::string n = fmt::format("{:03}", i);
    many.push_back(SessionSummary{"id-" + n, "grok", "", "2025-04-02T14:07:55Z", "chat " + n, 2});
  }
  app_.session.conversation_groups = {ConversationGroup{here, "here", std::move(many)}};
  app_.session.saved_conversations_open = true;
  driver_.frames(3, draw_);
  // Rows near the top can be found, while those in the middle and at the end can't: they are not
  // drawn at all, so a long list costs no more per frame than the rows in view.
  EXPECT_TRUE(driver_.find("Saved chat chat 000"));
  EXPECT_TRUE(driver_.find("Saved chat chat 005"));
  EXPECT_FALSE(driver_.find("Saved chat chat 150")) << "far below the list's view";
  EXPECT_FALSE(driver_.find("Saved chat chat 299"));
}

TEST(SavedChatRows, TitlesAndTimes) {
  EXPECT_EQ(saved_chat_title("  fix\nthe build  "), "fix the build");
  EXPECT_EQ(saved_chat_title(""), "(untitled conversation)");
  // The limit is 60 characters, with the ellipsis counted as one although it takes three bytes: 60
  // stay whole, while 61 become 59 and the ellipsis.
  EXPECT_EQ(saved_chat_title(std::string(60, 'x')), std::string(60, 'x'));
  EXPECT_EQ(saved_chat_title(std::string(61, 'x')), std::string(59, 'x') + "\xE2\x80\xA6");
  // The date and the time to the minute are taken over as they stand; the seconds and the zone
  // letter are dropped.
  EXPECT_EQ(saved_chat_when("2025-04-02T14:07:55Z"), "2025-04-02 14:07");
  // The summary's last field is the number of turns. The flag tells whether the chat belongs to
  // the open project; when false, the hover text adds that a click switches.
  SessionSummary s{"id", "grok", "", "2025-04-02T14:07:55Z", "p", 3};
  EXPECT_EQ(saved_chat_hover(s, true), "3 turns \xC2\xB7 2025-04-02 14:07");
  EXPECT_EQ(saved_chat_hover(s, false),
            "3 turns \xC2\xB7 2025-04-02 14:07 \xC2\xB7 switches to that project");
}

}  // namespace
}  // namespace mossvane
