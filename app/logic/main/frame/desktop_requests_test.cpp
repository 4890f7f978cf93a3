// Agent requests reach the window: settings change through the store (an
// unknown key writes nothing), guides and tours take over the tour state,
// and opening a project resolves the folder, switches only when it must,
// queues work in the right conversation (reading a named agent on a job,
// with the work held until it is known) and tells the asking conversation
// why work could not start.
#include "main/frame/desktop_requests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "main/app.hpp"
#include "main/start/services_test_support.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

class DesktopRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [this](const Settings&) { ++writes_; });
    app_.pump_hooks.switch_workspace = [this](App& a, const fs::path& p) {
      switched_.push_back(p);
      if (switch_succeeds_) a.workspace_view.workspace_path = p;
    };
    current_ = dir_.path() / "current";
    warm_ = dir_.path() / "warm";
    cold_ = dir_.path() / "cold";
    for (const fs::path& p : {current_, warm_, cold_}) fs::create_directories(p);
    app_.workspace_view.workspace_path = current_;
    WorkspaceView warm;
    warm.workspace_path = warm_;
    app_.warm_projects.push_back(std::move(warm));
    app_.agent_panel.session.session_root = current_;
  }

  // The request, and the frames until a project it names is looked up.
  void apply(AppAction action, std::optional<AppActionOrigin> origin = std::nullopt) {
    apply_desktop_request(app_, AppActionRequest{std::move(origin), std::move(action)});
    ASSERT_TRUE(testing::drain_until(app_, [this] { return app_.projects_being_looked_up == 0; }));
  }
  int flushed_writes() {
    app_.settings->flush();
    return writes_.load();
  }
  const Settings& settings() {
    snapshot_ = app_.settings->snapshot();
    return *snapshot_;
  }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const TranscriptItem& item : app_.agent_panel.session.transcript) {
      if (item.role == TurnRole::Note) out.push_back(item.text);
    }
    return out;
  }
  app_action::OpenProject open(const fs::path& path, std::optional<std::string> prompt = std::nullopt,
                               bool focus = true) {
    app_action::OpenProject o;
    o.path = path.string();
    o.prompt = std::move(prompt);
    o.focus = focus;
    return o;
  }
  AppActionOrigin origin_in(const fs::path& root, const fs::path& target) {
    return AppActionOrigin{root, "conv-origin", target};
  }
  // Frames until every named agent's roster read has reported.
  bool agents_looked_up() {
    return testing::drain_until(app_, [this] { return app_.agent_panel.queued_agents_reading.empty(); });
  }

  testing::TempDir dir_;
  fs::path current_, warm_, cold_;
  App app_;
  std::atomic<int> writes_{0};
  std::shared_ptr<const Settings> snapshot_;
  std::vector<fs::path> switched_;
  bool switch_succeeds_ = true;
};

TEST_F(DesktopRequests, SettingsFollowTheTableAndUnknownKeysWriteNothing) {
  struct Row {
    const char* key;
    const char* value;
    std::function<bool(const Settings&)> holds;
  };
  const std::vector<Row> rows = {
      {"sandbox_mode", "OS ", [](const Settings& s) { return s.sandbox_mode == SandboxMode::Os; }},
      {"sandbox_mode", " off", [](const Settings& s) { return s.sandbox_mode == SandboxMode::Off; }},
      {"reduced_effects", "Enabled", [](const Settings& s) { return s.reduced_effects; }},
      {"show_commit_avatars", "yes", [](const Settings& s) { return s.show_commit_avatars; }},
      {"mission_auto_continue", "maybe", [](const Settings& s) { return !s.mission_auto_continue; }},
      {"worktree_isolation", "1", [](const Settings& s) { return s.worktree_isolation; }},
      {"agent_handles_campaigns", "false", [](const Settings& s) { return !s.agent_handles_campaigns; }},
      {"agent_publishes_team_memory", "off",
       [](const Settings& s) { return !s.agent_publishes_team_memory; }},
      {"agent_handles_memory", "on", [](const Settings& s) { return s.agent_publishes_team_memory; }},
      {"permission_mode", "Plan",
       [](const Settings& s) { return s.permission_mode == PermissionMode::Plan; }},
      {"permission_mode", "Accept-Edits",
       [](const Settings& s) { return s.permission_mode == PermissionMode::AcceptEdits; }},
      {"permission_mode", " full access",
       [](const Settings& s) { return s.permission_mode == PermissionMode::Bypass; }},
      {"theme", "Dracula", [](const Settings& s) { return s.theme == "Dracula"; }},
  };
  for (const Row& row : rows) {
    apply(app_action::SetSetting{row.key, row.value});
    EXPECT_TRUE(row.holds(settings())) << row.key << " = " << row.value;
  }
  EXPECT_GT(flushed_writes(), 0);

  const int before = flushed_writes();
  const Settings unchanged = settings();
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, const char*>>{{"unknown_key", "on"},
                                                        {"sandbox_mode", "strict"},
                                                        {"permission_mode", "anything"},
                                                        {"Theme", "x"}}) {
    EXPECT_FALSE(apply_agent_setting(app_, key, value)) << key;
  }
  EXPECT_EQ(flushed_writes(), before);
  EXPECT_EQ(settings(), unchanged);
}

TEST_F(DesktopRequests, CoachMarksAndGuidesBecomeTheRunningTour) {
  app_.learning_center.open = true;
  app_action::ShowCoachMark mark;
  mark.title = "Board";
  mark.body = "Your missions live here.";
  mark.target = "Sidebar_Missions";
  mark.advance = "Target-Or-Next";
  mark.open_panel = "  missions ";
  apply(mark);
  ASSERT_EQ(app_.tour.current, std::optional<std::string>("agent-guide"));
  EXPECT_EQ(app_.tour.title, "Guide");
  EXPECT_EQ(current_step_target(app_.tour), TourTarget::SidebarMissions);
  EXPECT_EQ(current_step_advance(app_.tour), TourAdvance::Either);
  EXPECT_FALSE(app_.learning_center.open);
  // The step's view opened at once.
  EXPECT_TRUE(app_.tour.queued_views.empty());
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Missions);
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);

  app_action::StartGuide guide;
  guide.title = "  ";
  guide.steps = {GuideStep{"One", "First", std::string("tour-target-chat"), std::string("target-click"), {}},
                 GuideStep{"Two", "Second", std::string("no-such-control"), std::nullopt, {}}};
  apply(guide);
  EXPECT_EQ(app_.tour.title, "Guide");
  EXPECT_EQ(current_step_target(app_.tour), TourTarget::AgentPanel);
  EXPECT_EQ(current_step_advance(app_.tour), TourAdvance::Click);
  advance_tour(app_.tour);
  EXPECT_EQ(current_step_target(app_.tour), TourTarget::None);
  EXPECT_EQ(current_step_advance(app_.tour), TourAdvance::Next);

  // A guide without steps leaves the running one alone.
  apply(app_action::StartGuide{"Empty", {}});
  EXPECT_EQ(app_.tour.step_index, 1u);
  EXPECT_EQ(app_.tour.guide_steps->size(), 2u);

  apply(app_action::DismissGuide{});
  EXPECT_FALSE(app_.tour.current);
  ASSERT_TRUE(app_.tour.ended);
  EXPECT_EQ(*app_.tour.ended, (EndedTour{"agent-guide", false, false}));
  // With nothing running a dismissal does nothing.
  app_.tour.ended.reset();
  apply(app_action::DismissGuide{});
  EXPECT_FALSE(app_.tour.ended);

  apply(app_action::StartTour{"find-your-way"});
  EXPECT_EQ(app_.tour.current, std::optional<std::string>("find-your-way"));
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);
  apply(app_action::StartTour{"no-such-tour"});
  EXPECT_EQ(app_.tour.current, std::optional<std::string>("find-your-way"));
}

TEST_F(DesktopRequests, OpeningTheCurrentProjectWithoutWorkChangesNothing) {
  apply(open(current_));
  apply(open(current_, std::string(" \n\t ")));
  EXPECT_TRUE(switched_.empty());
  EXPECT_TRUE(app_.agent_panel.session.queue.empty());
  EXPECT_TRUE(notes().empty());
}

TEST_F(DesktopRequests, FocusFalseKeepsAWarmProjectBehindButStillOpensAColdOne) {
  apply(open(warm_, std::nullopt, false));
  EXPECT_TRUE(switched_.empty());
  EXPECT_EQ(app_.workspace_view.workspace_path, current_);
  apply(open(cold_, std::nullopt, false));
  ASSERT_EQ(switched_.size(), 1u);
  EXPECT_EQ(switched_[0], cold_);
}

TEST_F(DesktopRequests, ARecentEntryGivesItsOwnSpelling) {
  const fs::path recent = dir_.path() / "recent";
  fs::create_directories(recent);
  app_.settings->update([&](Settings& s) { s.recents = {recent}; });
  apply(open(dir_.path() / "recent" / "." / ""));
  ASSERT_EQ(switched_.size(), 1u);
  EXPECT_EQ(switched_[0], recent);
}

TEST_F(DesktopRequests, NotAFolderIsANoticeAndTheOriginsReason) {
  const fs::path file = dir_.path() / "file.txt";
  dir_.write("file.txt", "x");
  apply(open(file));
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0], "Could not open " + file.string() + ": that path is not a folder.");
  EXPECT_TRUE(switched_.empty());

  // With an origin that is gone, the reason comes back as a notice too.
  app_.agent_panel.session.transcript.clear();
  apply(open(file), origin_in(dir_.path() / "elsewhere", file));
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[1],
            "Cross-project work in file.txt could not start: the target is not a local folder, but its "
            "originating conversation is no longer available.");
}

TEST_F(DesktopRequests, EachReasonReachesTheWaitingOrigin) {
  // The asking conversation waits in the background.
  LiveSession asking = new_live_session(7);
  asking.session_root = current_;
  asking.mission_session_id = "conv-origin";
  asking.awaiting_cross_project = true;
  app_.agent_panel.background_sessions.push_back(std::move(asking));
  auto delivered = [&] {
    std::vector<std::string> out;
    for (const TranscriptItem& item : app_.agent_panel.background_sessions[0].transcript)
      out.push_back(item.text);
    return out;
  };

  switch_succeeds_ = false;
  apply(open(cold_, std::string("build it")), origin_in(current_, cold_));
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0],
            "Cross-project work in cold could not start: Mossvane could not open the target project.");

  // The origin no longer waits: a notice and the reason.
  switch_succeeds_ = true;
  app_.agent_panel.background_sessions[0].awaiting_cross_project = false;
  apply(open(current_, std::string("build it")), origin_in(current_, current_));
  EXPECT_EQ(notes().back(),
            "Could not queue cross-project work: its originating conversation is no longer waiting.");
  EXPECT_TRUE(app_.agent_panel.session.queue.empty());
}

TEST_F(DesktopRequests, WorkIsQueuedInTheConversationOfTheTarget) {
  testing::TempDir roster_dir;
  Agent ada;
  ada.id = "agt_ada";
  ada.display_name = "Ada";
  ASSERT_TRUE(save_agent_roster(current_, {ada}).has_value());

  // The conversation in front belongs to the target; a named agent that
  // answers becomes its agent; without an origin the prompt goes last.
  app_.agent_panel.session.queue.push_back(QueuedPrompt{"earlier", "earlier", {}, {}, {}, 1, std::nullopt});
  const std::string long_prompt(100, 'w');
  app_action::OpenProject here = open(current_, long_prompt);
  here.agent = "  ada ";
  apply(here);
  ASSERT_TRUE(agents_looked_up());
  ASSERT_EQ(app_.agent_panel.session.queue.size(), 2u);
  EXPECT_EQ(app_.agent_panel.session.queue.back().display, std::string(80, 'w'));
  EXPECT_EQ(app_.agent_panel.session.queue.back().prompt, long_prompt);
  ASSERT_TRUE(app_.agent_panel.session.pinned_agent);
  EXPECT_EQ(app_.agent_panel.session.pinned_agent->id, "agt_ada");
  EXPECT_EQ(notes().back(), "Queued work in this project for ada.");

  // An agent nobody answers to is still named; the agent stays.
  here.agent = "Nobody";
  apply(here);
  ASSERT_TRUE(agents_looked_up());
  EXPECT_EQ(app_.agent_panel.session.pinned_agent->id, "agt_ada");
  EXPECT_EQ(notes().back(), "Queued work in this project for Nobody.");

  // A background conversation of the target, with a waiting origin: front.
  LiveSession asking = new_live_session(3);
  asking.session_root = dir_.path() / "asker";
  asking.mission_session_id = "conv-origin";
  asking.awaiting_cross_project = true;
  app_.agent_panel.background_sessions.push_back(std::move(asking));
  LiveSession warm_chat = new_live_session(4);
  warm_chat.session_root = warm_;
  warm_chat.queue.push_back(QueuedPrompt{"old", "old", {}, {}, {}, 2, std::nullopt});
  app_.agent_panel.background_sessions.push_back(std::move(warm_chat));
  apply(open(warm_, std::string("do the warm thing"), false), origin_in(dir_.path() / "asker", warm_));
  const LiveSession& warm_now = app_.agent_panel.background_sessions[1];
  ASSERT_EQ(warm_now.queue.size(), 2u);
  EXPECT_EQ(warm_now.queue.front().prompt, "do the warm thing");
  ASSERT_TRUE(warm_now.queue.front().cross_project_origin);
  EXPECT_EQ(warm_now.queue.front().cross_project_origin->mission_session_id, "conv-origin");
  EXPECT_EQ(notes().back(), "Queued work in warm. It will start there in the background.");

  // No conversation of the target, the front one bound elsewhere.
  apply(open(cold_, std::string("cold work"), true));
  EXPECT_EQ(notes().back(), "Opened " + cold_.string() + " but could not queue work on that project's chat.");

  // A front conversation bound to nothing takes the target.
  app_.agent_panel.session.session_root.reset();
  app_.agent_panel.session.work_root.reset();
  const fs::path fresh = dir_.path() / "fresh";
  fs::create_directories(fresh);
  apply(open(fresh, std::string("fresh work")));
  EXPECT_EQ(app_.agent_panel.session.session_root, fresh);
  EXPECT_EQ(app_.agent_panel.session.queue.back().prompt, "fresh work");
  EXPECT_EQ(notes().back(), "Queued work in the newly opened project.");
}

// A project the window does not hold open is matched and checked on a job:
// the frame that takes the request neither switches nor notes anything
// until the job has reported, and a folder made after the call returned
// is found, so only the job can have looked at the disk.
TEST_F(DesktopRequests, AFolderNotOpenHereIsLookedUpOnAJob) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(app_.agent_panel));
  const fs::path later = dir_.path() / "later";
  apply_desktop_request(app_, AppActionRequest{std::nullopt, open(later)});
  EXPECT_EQ(app_.projects_being_looked_up, 1u);
  EXPECT_TRUE(switched_.empty());
  EXPECT_TRUE(notes().empty());
  fs::create_directories(later);
  worker.release();
  ASSERT_TRUE(testing::drain_until(app_, [this] { return app_.projects_being_looked_up == 0; }));
  ASSERT_EQ(switched_.size(), 1u);
  EXPECT_EQ(switched_[0], later);
  EXPECT_TRUE(notes().empty());

  // The project open here, spelled as the window spells it, starts no job.
  app_.agent_panel.session.session_root = later;
  apply_desktop_request(app_, AppActionRequest{std::nullopt, open(later, std::string("tidy"))});
  EXPECT_EQ(app_.projects_being_looked_up, 0u);
  ASSERT_EQ(app_.agent_panel.session.queue.size(), 1u);
  EXPECT_EQ(app_.agent_panel.session.queue.front().prompt, "tidy");
  testing::stop_jobs(app_);
}

// The frame that queues work for a named agent does not read the target's
// roster: the read is a job, and the queued prompt cannot start (and so
// cannot be ranked to another agent) until the job has reported. The
// agents file is written only after the call returned, while the job
// still waits for a worker, so only the job can have read it.
TEST_F(DesktopRequests, ANamedAgentIsReadOnAJobAndItsWorkWaitsForIt) {
  testing::TestGui gui;
  AgentPanel& panel = app_.agent_panel;
  panel.gh_checked = true;
  Account account;
  account.id = "acc";
  account.provider = "ollama";
  account.label = "Local";
  account.enabled = true;
  panel.connections = ConnectionSnapshot{};
  panel.connections->accounts.push_back({account, true});
  std::vector<LaunchArgs> launches;
  panel.run_services.launch_override = [&](LiveSession& s, const RouteChoice&, LaunchArgs args,
                                           const LaunchServices&) {
    s.running = true;
    launches.push_back(std::move(args));
  };
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));

  app_action::OpenProject here = open(current_, std::string("tidy the docs"));
  here.agent = "Ada";
  apply(here);
  ASSERT_EQ(panel.session.queue.size(), 1u);
  const std::uint64_t queued = panel.session.queue.front().id;
  EXPECT_EQ(panel.queued_agents_reading, std::set<std::uint64_t>{queued});
  EXPECT_FALSE(panel.session.pinned_agent);
  EXPECT_EQ(notes().back(), "Queued work in this project for Ada.");
  EXPECT_FALSE(start_next_queued_prompt(panel, current_, gui.gui(), "m", PermissionMode::AcceptEdits));
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(panel.session.queue.size(), 1u);

  Agent ada;
  ada.id = "agt_ada";
  ada.display_name = "Ada";
  ASSERT_TRUE(save_agent_roster(current_, {ada}).has_value());
  // The conversation moves to the background meanwhile: the agent follows
  // the prompt it was named for.
  panel.background_sessions.push_back(std::exchange(panel.session, new_live_session(9)));
  worker.release();
  ASSERT_TRUE(agents_looked_up());
  EXPECT_FALSE(panel.session.pinned_agent);
  std::swap(panel.session, panel.background_sessions.back());
  ASSERT_TRUE(panel.session.pinned_agent);
  EXPECT_EQ(panel.session.pinned_agent->id, "agt_ada");

  ASSERT_TRUE(start_next_queued_prompt(panel, current_, gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].prompt, "tidy the docs");
  ASSERT_TRUE(launches[0].agent);
  EXPECT_EQ(launches[0].agent->id, "agt_ada");
  testing::stop_jobs(app_);
}

TEST_F(DesktopRequests, ThemeNoticesReachTheConversationInFront) {
  install_desktop_request_hooks(app_);
  ASSERT_TRUE(app_.logic_hooks.add_chat_notice);
  app_.logic_hooks.add_chat_notice(app_, "Theme file broken.json failed to load.");
  EXPECT_EQ(notes(), std::vector<std::string>{"Theme file broken.json failed to load."});
  ASSERT_TRUE(app_.pump_hooks.apply_app_control);
}

}  // namespace
}  // namespace mossvane
