// The palette's host half on real folders: what Ctrl+P copies from the
// application (after a real index job over a git workspace), the file
// finder's open request, and "Agent: Generate AGENTS.md" as a job whose
// notices land in the foreground conversation.
#include "main/hosts/palette_host.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"
#include "main/hosts/agents_md_host.hpp"
#include "main/frame/job_results.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/start/services_test_support.hpp"
#include "main/hosts/theme_host.hpp"
#include "main/workspace/workspace_session.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// An `App` put together by hand, with a settings store, one live session and the real workspace
// and palette seams. The editor is replaced by a recorder, so a test reads from `opened_` what
// would have been opened there.
class PaletteHost : public ::testing::Test {
 protected:
  PaletteHost() {
    // The store's callback does nothing, so a test sees its settings changes through `snapshot()`.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    install_palette_host(app_);
    // Assigned after the installs above, so neither of them can put another hook over the
    // recorder.
    app_.pump_hooks.open_file_in_editor = [this](App&, const SidebarFileOpen& o) {
      opened_.push_back(o.path);
    };
  }
  ~PaletteHost() override {
    // The predicate holds at once, so this asks for no particular result. Jobs are settled and
    // stopped here while `app_` and `opened_` still exist, because the editor hook writes to
    // `opened_` through `this`.
    testing::drain_until(app_, [] { return true; });
    wait_open_jobs_idle(std::chrono::seconds(30));
    testing::stop_jobs(app_);
  }

  // The transcript's texts in order. Tests count them to tell how far a job has come.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const TranscriptItem& item : app_.agent_panel.session.transcript) out.push_back(item.text);
    return out;
  }

  App app_;
  std::vector<fs::path> opened_;
};

// Follows one index from the workspace switch, through the job, into the finder, and then opens a
// file from it.
TEST_F(PaletteHost, OpeningAGitWorkspaceIndexesItAndCtrlPCopiesTheIndex) {
  testing::GitTestRepo repo;
  repo.write("src/app_state.rs", "");
  repo.commit_all("files");
  switch_workspace(app_, repo.path());
  FileIndexState& index = app_.workspace_view.file_index;
  // The switch has returned but the index is still marked busy: the listing is a job, and its
  // result has not been applied yet.
  ASSERT_TRUE(index.busy);
  // No logic pass runs in this test, so the predicate applies the index results itself on every
  // turn.
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    apply_file_index_results(app_);
    return !index.busy;
  }));
  // The message is evaluated just when the assertion fails, that is when there is an error to
  // dereference.
  ASSERT_FALSE(index.error) << *index.error;
  ASSERT_EQ(entries_of(index.entries).size(), 2u);

  // Written in the editor's order, oldest first; the expectation further down has the two paths
  // swapped.
  app_.workspace_view.editor.recent_files = {repo / "README.md", repo / "src/app_state.rs"};
  ASSERT_TRUE(app_.draw_hooks.open_palette);
  // Called through the seam instead of directly, so a missing `install_palette_host` would fail
  // here too.
  app_.draw_hooks.open_palette(app_, true);
  const PaletteState& p = app_.palette;
  EXPECT_TRUE(p.open && p.file_mode);
  EXPECT_EQ(p.files, index.entries);
  EXPECT_EQ(p.index_version, index.version);
  EXPECT_EQ(p.recent_files,
            (std::vector<std::string>{(repo / "src/app_state.rs").string(), (repo / "README.md").string()}))
      << "most recent first";

  // A chosen file opens in the editor; a type the desktop shows does not.
  run_palette_action(app_, open_file_action(repo / "src/app_state.rs"));
  // The path recorded by the fixture's hook, which shows that a source file took the editor
  // branch.
  EXPECT_EQ(opened_, std::vector<fs::path>{repo / "src/app_state.rs"});
  EXPECT_EQ(app_.main_view, MainView::Editor);
}

TEST_F(PaletteHost, GenerateAgentsMdRunsAsAJobAndOpensTheGuide) {
  generate_agents_md(app_);
  // With no workspace the single notice is there as soon as the call returns, so nothing has to be
  // drained.
  EXPECT_EQ(notices(), std::vector<std::string>{kAgentsMdNoWorkspace});

  testing::TempDir ws;
  // Cleared so that the counts below start from zero: two notices for the first run, four after
  // the second.
  app_.agent_panel.session.transcript.clear();
  app_.workspace_view.workspace_path = ws.path();
  generate_agents_md(app_);
  EXPECT_EQ(notices(), std::vector<std::string>{kAgentsMdGenerating}) << "the scan is not on this thread";
  ASSERT_TRUE(testing::drain_until(app_, [&] { return notices().size() == 2; }));
  // `rfind(prefix, 0)` looks at position 0 alone, so a result of 0 means "starts with". The rest
  // of the notice is left open.
  EXPECT_EQ(notices()[1].rfind("Created " + (ws / "AGENTS.md").string(), 0), 0u) << notices()[1];
  EXPECT_EQ(opened_, std::vector<fs::path>{ws / "AGENTS.md"});
  EXPECT_EQ(app_.main_view, MainView::Editor);

  generate_agents_md(app_);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return notices().size() == 4; }));
  // Indexes 0 and 1 belong to the first run and 2 to the start of this one, so 3 is its outcome.
  EXPECT_EQ(notices()[3].rfind("AGENTS.md already exists at ", 0), 0u) << notices()[3];
  // The second run opens the guide that is already there, so the recorder has two entries.
  EXPECT_EQ(opened_.size(), 2u);
}

using Kind = PaletteAction::Kind;

// The palette's step with the view replaced by a script: what it was handed
// and what it "picks".
TEST_F(PaletteHost, APickIsCarriedOutInItsFrameOnlyWhileThePaletteIsOpen) {
  // One entry for each call of the view, holding the number of commands it was given.
  std::vector<std::size_t> handed;
  std::optional<PaletteAction> pick = palette_action(Kind::ToggleAgentPanel);
  // `pick` is captured by reference, so changing it between frames changes what the next call
  // returns.
  const ShowPalette show = [&](PaletteState&, const std::vector<PaletteAction>& commands) {
    handed.push_back(commands.size());
    return pick;
  };
  const bool visible = app_.settings->snapshot()->agent_panel_visible;
  run_palette_frame(app_, show);
  EXPECT_EQ(handed, std::vector<std::size_t>{0}) << "called while closed, with no commands";
  EXPECT_EQ(app_.settings->snapshot()->agent_panel_visible, visible) << "a pick while closed is dropped";

  toggle_command_palette(app_.palette);
  // The first open frame picks nothing, so it measures the list without an action changing
  // anything.
  pick.reset();
  run_palette_frame(app_, show);
  // One theme fewer should mean one command fewer: if the frame before was handed N commands, the
  // next is handed N - 1. A list kept from that frame would still have N.
  app_.theme_registry.themes.pop_back();
  pick = palette_action(Kind::ToggleAgentPanel);
  run_palette_frame(app_, show);
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2] + 1, handed[1]) << "the list is built anew every open frame";
  EXPECT_NE(app_.settings->snapshot()->agent_panel_visible, visible)
      << "carried out in the frame it was picked";
}

// Adds a desktop opener made of a small shell script that appends its argument to a file. Opens
// meant for the desktop can then be read back in order, and no real application starts.
class PaletteDispatch : public PaletteHost {
 protected:
  PaletteDispatch() {
    const fs::path opener = dir_ / "opener.sh";
    {
      // The inner scope closes the stream before the script is used. Linux refuses to execute a
      // file that is still open for writing.
      std::ofstream out(opener);
      out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "opened.txt").string() << "'\n";
    }
    // A newly written file has no execute permission, and the opener has to be run as a program.
    fs::permissions(opener, fs::perms::owner_all);
    app_.hub.desktop_opener = opener.string();
  }
  // A file that does not exist yet reads as an empty string, so tests can poll this before the
  // opener has run.
  std::string desktop_opened() const {
    std::ifstream in(dir_ / "opened.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void set(const std::function<void(Settings&)>& change) { app_.settings->update(change); }

  testing::TempDir dir_;
};

// The two tools treat "switched off" differently: the console ignores the pick, the Learning
// Center enables itself.
TEST_F(PaletteDispatch, TheConsoleActsOnlyWhileOnAndTheLearningCenterTurnsItselfOn) {
  int console_flips = 0;
  app_.draw_hooks.toggle_console_dock = [&](App&) { ++console_flips; };
  set([](Settings& s) {
    s.console_dockable_enabled = false;
    s.learning_dockable_enabled = false;
  });
  run_palette_action(app_, palette_action(Kind::ToggleConsole));
  EXPECT_EQ(console_flips, 0);
  // Picked while the tool is off: it is switched on for good and opens.
  app_.learning_center.open = true;  // a stale flag from before it was switched off
  // The stale flag is the point of this step: a plain toggle would turn true into false and close
  // the tool that was just asked for.
  run_palette_action(app_, palette_action(Kind::OpenLearningCenter));
  EXPECT_TRUE(app_.settings->snapshot()->learning_dockable_enabled);
  EXPECT_TRUE(app_.learning_center.open && app_.learning_center.shown);
  run_palette_action(app_, palette_action(Kind::OpenLearningCenter));
  EXPECT_FALSE(app_.learning_center.open) << "picked while open, it closes";
  EXPECT_TRUE(app_.settings->snapshot()->learning_dockable_enabled) << "closing keeps the tool on";

  set([](Settings& s) { s.console_dockable_enabled = true; });
  run_palette_action(app_, palette_action(Kind::ToggleConsole));
  EXPECT_EQ(console_flips, 1);
  // The tool is on and closed by now, so this takes the plain toggle path, without the switching
  // on that the first pick needed.
  run_palette_action(app_, palette_action(Kind::OpenLearningCenter));
  EXPECT_TRUE(app_.learning_center.open && app_.learning_center.shown);
}

TEST_F(PaletteDispatch, DesktopOpensGoThroughTheOpenerAndProgramsNever) {
  testing::TempDir files;
  files.write("manual.pdf", "%PDF-1.4");
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the E would become part of `\x7f`.
  files.write("libfoo.so",
              "\x7f"
              "ELF");
  run_palette_action(app_, palette_action(Kind::RevealWorkspace));  // no workspace: nothing
  run_palette_action(app_, open_file_action(files / "libfoo.so"));
  run_palette_action(app_, open_file_action(files / "manual.pdf"));
  // The opener's output appears some time after the pick, so the file is polled.
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !desktop_opened().empty(); }));
  EXPECT_EQ(opened_, std::vector<fs::path>{files / "libfoo.so"})
      << "a library opens in the editor, not the desktop";

  app_.workspace_view.workspace_path = files.path();
  run_palette_action(app_, palette_action(Kind::RevealWorkspace));
  // The first and last newline differ once there are two lines. With no newline both searches give
  // `npos`, and with one they give the same place, so the wait goes on.
  ASSERT_TRUE(testing::drain_until(
      app_, [&] { return desktop_opened().find('\n') != desktop_opened().rfind('\n'); }));
  // Comparing the whole log also shows that the library never reached the desktop and that the
  // pick without a workspace left no line.
  EXPECT_EQ(desktop_opened(), (files / "manual.pdf").string() + "\n" + files.path().string() + "\n");
}

TEST_F(PaletteDispatch, CloneKeepsAnOpenDialogAndShowViewReplacesAnExtensionView) {
  // A dialog already open with text in it. Picking the command again must not replace it with an
  // empty one.
  app_.session.clone_dialog.emplace();
  app_.session.clone_dialog->repo_url = "https://example.com/half-typed";
  run_palette_action(app_, palette_action(Kind::CloneRepository));
  ASSERT_TRUE(app_.session.clone_dialog);
  EXPECT_EQ(app_.session.clone_dialog->repo_url, "https://example.com/half-typed");

  app_.frame.strip.selected_view = ExtensionViewId{"weather", "forecast"};
  PaletteAction view = palette_action(Kind::ShowView);
  view.tab = SidebarTab::SourceControl;
  set([](Settings& s) { s.tab = SidebarTab::Files; });
  run_palette_action(app_, view);
  // Choosing a built-in tab has to drop the extension view, or the sidebar would have two views
  // selected.
  EXPECT_FALSE(app_.frame.strip.selected_view);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::SourceControl);
  EXPECT_TRUE(app_.frame.strip.sidebar_visible);
  EXPECT_EQ(app_.settings->snapshot()->tab, SidebarTab::SourceControl);
}

TEST_F(PaletteDispatch, InitializeProjectShowsTheAgentPanelAndWritesTheMarker) {
  testing::TempDir ws;
  app_.workspace_view.workspace_path = ws.path();
  set([](Settings& s) { s.agent_panel_visible = false; });
  run_palette_action(app_, palette_action(Kind::InitializeProject));
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Memory);
  // The pick raised a request and showed the Memory tab. This call is the later step of the frame
  // that takes the request up, shows the agent column and starts the work.
  apply_panel_actions_after_panels(app_);
  EXPECT_TRUE(app_.settings->snapshot()->agent_panel_visible);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return fs::exists(ws / ".mossvane/initialized.json"); }));
}

TEST_F(PaletteDispatch, ThemesFolderIsCreatedAndOpenedOrItsAbsenceReported) {
  // Made before the pick, so the themes folder is resolved inside the sandbox.
  testing::ConfigSandbox sandbox;
  run_palette_action(app_, palette_action(Kind::OpenThemesFolder));
  const fs::path dir = *themes_dir();
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !desktop_opened().empty(); }));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(desktop_opened(), dir.string() + "\n");

  // The overload takes the folder as an argument, which lets the test pass "none" without
  // upsetting the environment.
  open_themes_folder(app_, std::nullopt);
  // Exactly one notice in the transcript, so the successful open before it reported nothing.
  EXPECT_EQ(notices(), std::vector<std::string>{"Could not resolve the themes directory on this OS."});
}

TEST_F(PaletteDispatch, RunLogIsCreatedWithItsPlaceholderAndOpened) {
  testing::TempDir ws;
  run_palette_action(app_, palette_action(Kind::OpenRunLog));  // no workspace: nothing
  app_.workspace_view.workspace_path = ws.path();
  run_palette_action(app_, palette_action(Kind::OpenRunLog));
  ASSERT_TRUE(testing::drain_until(app_, [&] { return !desktop_opened().empty(); }));
  std::string opened = desktop_opened();
  ASSERT_EQ(opened.back(), '\n');
  // The script ends its line with a newline. It has to go before the text can be used as a path.
  opened.pop_back();
  // The log lies somewhere under the workspace; its exact place is left open.
  EXPECT_EQ(opened.rfind(ws.path().string(), 0), 0u) << opened;
  std::ifstream in(opened);
  EXPECT_EQ(
      std::string(std::istreambuf_iterator<char>(in), {}),
      "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run "
      "timeline.\n");
}

// The commands whose effect is a state of the window.
TEST_F(PaletteDispatch, CommandsThatOpenAPlaceOfTheWindow) {
  PaletteAction page = palette_action(Kind::OpenSettingsPage);
  // The same narrowing to eight bits that `build_palette_commands` applies, undone by the cast in
  // `run_palette_action`.
  page.code = static_cast<std::uint8_t>(SettingsPage::DataAndBackup);
  run_palette_action(app_, page);
  EXPECT_TRUE(app_.settings_window.open);
  EXPECT_EQ(app_.settings_window.page, SettingsPage::DataAndBackup);

  run_palette_action(app_, palette_action(Kind::ConnectPhone));
  EXPECT_TRUE(app_.window_services.phone.connect_phone_open);

  run_palette_action(app_, palette_action(Kind::OpenPastConversation));
  EXPECT_TRUE(app_.session.saved_conversations_open);

  // Starts on another tab, so the change to Files is visible.
  app_.sidebar_tab = SidebarTab::Memory;
  run_palette_action(app_, palette_action(Kind::ProjectsHome));
  EXPECT_EQ(app_.main_view, MainView::Projects);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);

  PaletteAction tour = palette_action(Kind::BeginTour);
  tour.id = "find-your-way";
  run_palette_action(app_, tour);
  EXPECT_EQ(app_.tour.current, std::optional<std::string>("find-your-way"));

  PaletteAction recent = palette_action(Kind::OpenRecent);
  recent.path = "/srv/app";
  std::vector<fs::path> switched;
  // The hook takes precedence over the direct switch, so the folder is recorded and need not
  // exist.
  app_.pump_hooks.switch_workspace = [&](App&, const fs::path& p) { switched.push_back(p); };
  run_palette_action(app_, recent);
  EXPECT_EQ(switched, std::vector<fs::path>{"/srv/app"});
}

}  // namespace
}  // namespace mossvane
