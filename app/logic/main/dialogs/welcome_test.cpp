// The welcome screen's rules and its host's requests, against a real
// settings store and real folders.
#include "main/dialogs/welcome.hpp"

#include <gtest/gtest.h>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "main/start/services_test_support.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "main/workspace/workspace_session.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Seven paths are one more than the limit, so the last, "/p/6", must be the one left out.
TEST(WelcomeRules, SixRecentsAndTheirLabels) {
  std::vector<fs::path> seven;
  for (int i = 0; i < 7; ++i) seven.push_back(fs::path("/p") / std::to_string(i));
  const auto shown = welcome_recents(seven);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown.front(), "/p/0");
  EXPECT_EQ(shown.back(), "/p/5");
  EXPECT_TRUE(welcome_recents({}).empty());

  EXPECT_EQ(recent_project_label("/home/me/src/kiln"), "kiln");
  EXPECT_EQ(recent_project_label("/home/me/src/kiln/"), "kiln");
  EXPECT_EQ(recent_project_label("/"), "/") << "the root is labelled with its whole path";
  // The byte FF can't occur in UTF-8, so the label carries U+FFFD in its place, the three bytes EF
  // BF BD.
  EXPECT_EQ(recent_project_label(fs::path("/tmp/caf\xFF")), "caf\xEF\xBF\xBD") << "invalid UTF-8 replaced";
}

class Welcome : public ::testing::Test {
 protected:
  // The waits stand in the destructor's body because members are destroyed only after it: jobs
  // still running can use the app and the temporary folders until they finish.
  ~Welcome() override {
    testing::stop_jobs(app_);
    wait_workspace_file_jobs(app_, std::chrono::seconds(30));
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  Welcome() {
    // The store starts from default settings, and the callback handed to it does nothing.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
  }
  fs::path project(const std::string& name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }
  // Members are destroyed in reverse order, so the app goes before the folder and the sandbox it
  // was used with.
  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  App app_;
};

TEST_F(Welcome, TheRequestsRunInTheirOrder) {
  const fs::path kept = project("kept");
  const fs::path dropped = project("dropped");
  app_.settings->update([&](Settings& s) { s.recents = {dropped, kept}; });

  std::vector<std::string> steps;
  // This picker never calls its callback, so no folder comes from it and the workspace checked
  // below can only be the recent one. It records whether the clone dialog was already open, which
  // shows which of the two requests ran first.
  app_.session.services.pick_folder = [&](App& a, std::function<void(std::optional<fs::path>)>) {
    steps.push_back(a.session.clone_dialog ? "picker after the dialog" : "picker");
  };
  app_.agent_panel.gh_installed = false;
  WelcomeRequests r;
  // All five requests go into a single frame, so the checks below cover both that each was carried
  // out and that none displaced another.
  r.open_folder = r.clone_repo = r.connect_model = true;
  r.open_recent = kept;
  r.remove_recent = dropped;
  apply_welcome_requests(app_, r);
  EXPECT_EQ(steps, std::vector<std::string>{"picker"}) << "the folder picker comes first";
  EXPECT_TRUE(app_.session.clone_dialog);
  EXPECT_TRUE(app_.account_manager.open);
  EXPECT_EQ(app_.workspace_view.workspace_path, kept);
  const auto recents = app_.settings->snapshot()->recents;
  EXPECT_EQ(std::count(recents.begin(), recents.end(), dropped), 0);
  // Opening a project that is already listed must not add it a second time.
  EXPECT_EQ(std::count(recents.begin(), recents.end(), kept), 1);

  // Nothing asked, nothing done.
  app_.session.clone_dialog.reset();
  // The dialog was cleared just before, so one opened by an empty request would show, and a second
  // picker call would make the step count 2.
  apply_welcome_requests(app_, WelcomeRequests{});
  EXPECT_FALSE(app_.session.clone_dialog);
  EXPECT_EQ(steps.size(), 1u);
}

// The local snapshot is changed and assigned to the panel again for each case. It goes from no
// snapshot to an empty one, then to accounts that each miss one condition, then to one that meets
// both.
TEST_F(Welcome, AModelIsConnectedBySubscriptionOrUsableAccount) {
  EXPECT_FALSE(model_connected(app_));
  ConnectionSnapshot snapshot;
  app_.agent_panel.connections = snapshot;
  EXPECT_FALSE(model_connected(app_));
  Account off;
  off.enabled = false;
  // Ready but disabled; the next entry is enabled but not ready. Together they show that the two
  // conditions must hold on the same account.
  snapshot.accounts.push_back(AccountReadiness{off, true});
  Account unready;
  unready.enabled = true;
  snapshot.accounts.push_back(AccountReadiness{unready, false});
  app_.agent_panel.connections = snapshot;
  EXPECT_FALSE(model_connected(app_)) << "disabled or not ready";
  snapshot.accounts.push_back(AccountReadiness{unready, true});
  app_.agent_panel.connections = snapshot;
  EXPECT_TRUE(model_connected(app_));
  // With the accounts gone, only the sign-in flag can make the answer true.
  snapshot.accounts.clear();
  snapshot.codex_signed_in = true;
  app_.agent_panel.connections = snapshot;
  EXPECT_TRUE(model_connected(app_));
}

}  // namespace
}  // namespace mossvane
