// The palette's host half on real folders: what Ctrl+P copies from the
// application (after a real index job over a git workspace), the file
// finder's open request, and "Agent: Generate AGENTS.md" as a job whose
// notices land in the foreground conversation.
#include "main/palette_host.hpp"

#include <gtest/gtest.h>

#include "brain/open_jobs.hpp"
#include "git_repo.hpp"
#include "main/agents_md_host.hpp"
#include "main/job_results.hpp"
#include "main/services_test_support.hpp"
#include "main/workspace_session.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class PaletteHost : public ::testing::Test {
 protected:
  PaletteHost() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    install_palette_host(app_);
    app_.pump_hooks.open_file_in_editor = [this](App&, const SidebarFileOpen& o) {
      opened_.push_back(o.path);
    };
  }
  ~PaletteHost() override {
    testing::drain_until(app_, [] { return true; });
    wait_open_jobs_idle(std::chrono::seconds(30));
    testing::stop_jobs(app_);
  }

  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const TranscriptItem& item : app_.agent_panel.session.transcript) out.push_back(item.text);
    return out;
  }

  App app_;
  std::vector<fs::path> opened_;
};

TEST_F(PaletteHost, OpeningAGitWorkspaceIndexesItAndCtrlPCopiesTheIndex) {
  testing::GitTestRepo repo;
  repo.write("src/app_state.rs", "");
  repo.commit_all("files");
  switch_workspace(app_, repo.path());
  FileIndexState& index = app_.workspace_view.file_index;
  ASSERT_TRUE(index.busy);
  ASSERT_TRUE(testing::drain_until(app_, [&] {
    apply_file_index_results(app_);
    return !index.busy;
  }));
  ASSERT_FALSE(index.error) << *index.error;
  ASSERT_EQ(entries_of(index.entries).size(), 2u);

  app_.workspace_view.editor.recent_files = {repo / "README.md", repo / "src/app_state.rs"};
  ASSERT_TRUE(app_.draw_hooks.open_palette);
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
  EXPECT_EQ(opened_, std::vector<fs::path>{repo / "src/app_state.rs"});
  EXPECT_EQ(app_.main_view, MainView::Editor);
}

TEST_F(PaletteHost, GenerateAgentsMdRunsAsAJobAndOpensTheGuide) {
  generate_agents_md(app_);
  EXPECT_EQ(notices(), std::vector<std::string>{kAgentsMdNoWorkspace});

  testing::TempDir ws;
  app_.agent_panel.session.transcript.clear();
  app_.workspace_view.workspace_path = ws.path();
  generate_agents_md(app_);
  EXPECT_EQ(notices(), std::vector<std::string>{kAgentsMdGenerating}) << "the scan is not on this thread";
  ASSERT_TRUE(testing::drain_until(app_, [&] { return notices().size() == 2; }));
  EXPECT_EQ(notices()[1].rfind("Created " + (ws / "AGENTS.md").string(), 0), 0u) << notices()[1];
  EXPECT_EQ(opened_, std::vector<fs::path>{ws / "AGENTS.md"});
  EXPECT_EQ(app_.main_view, MainView::Editor);

  generate_agents_md(app_);
  ASSERT_TRUE(testing::drain_until(app_, [&] { return notices().size() == 4; }));
  EXPECT_EQ(notices()[3].rfind("AGENTS.md already exists at ", 0), 0u) << notices()[3];
  EXPECT_EQ(opened_.size(), 2u);
}

}  // namespace
}  // namespace mossvane
