// The Agents tab's actions on a real temporary workspace: loading on a
// job and reloading on a touched roster file, the editor's saves (blank
// names, bad routes, a new agent turning into an edited one, an agent
// deleted meanwhile, the class's colour and sigil), deletion with the
// portraits in every format only after the write (a read-only avatars
// folder keeps them and reports nothing), portrait uploads cropped
// to their sizes, and the class manager's rules.
#include "agents_tab/agents_tab.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "brain/agent_cards.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "roster/roster.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
namespace aa = agents_action;
namespace ea = agent_editor_action;

// A picture of `w` × `h` whose left half is red and right half blue.
void write_picture(const fs::path& path, int w, int h, bool jpeg = false) {
  // The buffer starts zeroed, three bytes to a pixel, so the green byte is never written and stays
  // 0. The cast comes first so that the product is formed in size_t, not int.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      // The half is an integer division, so an odd width gives blue the extra column: w = 5 makes
      // columns 0 and 1 red and 2 to 4 blue.
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  }
  if (jpeg) {
    // stb returns 0 when it cannot write. A fatal assertion in a helper leaves only the helper, so
    // the calling test is marked failed but runs on.
    ASSERT_NE(stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 90), 0);
  } else {
    // The last argument is the length of one row in bytes: 8 pixels take 24.
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0);
  }
}

struct Picture {
  int w = 0, h = 0;
};
// Only the size matters to the tests, so the pixels are freed as soon as stb has filled in `w` and
// `h`. A file that cannot be opened leaves 0 × 0, which matches no expected size.
Picture read_picture(const fs::path& path) {
  Picture p;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &p.w, &p.h, &channels, 0);
  if (data) stbi_image_free(data);
  return p;
}

// Plays the part of the window: a test changes `state_` as a widget would, reports one action
// through act() or edit(), then calls settle() so that the job's answer reaches `state_`. Checks
// made before settle() see only what the action did at once.
class AgentsTab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_default_roster(root()));
    // `picked_` is read when the chooser runs, not when this lambda is made, so a test sets it
    // before the upload and leaves it alone until settle() returns. An empty one stands for a
    // cancelled chooser.
    services_.pick_image = [this]() -> std::optional<fs::path> { return picked_; };
  }
  fs::path root() const { return root_override_.empty() ? dir_.path() : root_override_; }

  // Frames until the tab's copy is current and no write is running.
  void settle() {
    // Draining comes first because a job's answer is applied only there. The load check then
    // starts a reload if the copy is out of date, so after a write this waits for both the write
    // and the reload that follows it.
    ASSERT_TRUE(testing::eventually([&] {
      jobs_.drain(state_);
      return ensure_agents_tab_loaded(state_, jobs_.jobs(), root()) && !state_.busy;
    })) << "the tab never settled";
  }
  void act(const AgentsTabAction& a) { apply_agents_tab_action(state_, jobs_.jobs(), services_, root(), a); }
  void edit(const AgentEditorAction& a) { act(AgentsTabAction(a)); }
  // Gives the roster's size when the id is absent, so tests compare with size() to tell found from
  // gone.
  std::size_t index_of(const std::string& id) const {
    for (std::size_t i = 0; i < state_.roster.size(); ++i) {
      if (state_.roster[i].id == id) return i;
    }
    return state_.roster.size();
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  AgentsTabState state_;
  AgentsTabServices services_;
  std::optional<fs::path> picked_;
  fs::path root_override_;  // another process's workspace, in the child runs below
  // Declared last, so it is destroyed first, while the state, the chooser's path and the temporary
  // folder still exist.
  testing::PanelTestJobs<AgentsTabState> jobs_;
};

TEST_F(AgentsTab, ATouchedRosterReloadsAndKeepsTheEditorWhileReloadClosesIt) {
  settle();
  ASSERT_FALSE(state_.roster.empty());
  act(aa::EditAgent{0});
  ASSERT_TRUE(state_.editor.open);
  const fs::path file = agents_file_path(root());
  // A new modification time with the same content.
  const auto later = fs::last_write_time(file) + std::chrono::seconds(5);
  // Setting the time five seconds ahead makes the stamp differ even where the file system keeps
  // coarse times; rewriting the file at once might leave it equal.
  fs::last_write_time(file, later);
  // This call only notices the change and starts the reload, hence false; the settle() below
  // applies the answer.
  EXPECT_FALSE(ensure_agents_tab_loaded(state_, jobs_.jobs(), root()));
  settle();
  EXPECT_TRUE(state_.editor.open);

  state_.loaded_root.reset();  // "Reload"
  settle();
  EXPECT_FALSE(state_.editor.open);
  EXPECT_FALSE(state_.editor.agent_id);
}

TEST_F(AgentsTab, ACleanEditorClosesAtOnceAndAChangedOneAsksFirst) {
  settle();
  act(aa::EditAgent{0});
  EXPECT_EQ(state_.editor.name, state_.roster[0].display_name);
  edit(ea::RequestClose{});
  EXPECT_FALSE(state_.editor.open);

  act(aa::EditAgent{0});
  // One trailing space counts as a change, as the form is compared as typed.
  state_.editor.expertise += " ";
  edit(ea::RequestClose{});
  EXPECT_TRUE(state_.editor.open);
  EXPECT_TRUE(state_.editor.confirm_discard);
  edit(ea::KeepEditing{});
  EXPECT_FALSE(state_.editor.confirm_discard);
  act(aa::EditAgent{99});  // beyond the roster: nothing
  EXPECT_TRUE(state_.editor.open);

  // A name typed and deleted again leaves the editor clean.
  act(aa::NewAgent{});
  // NewAgent has replaced the form and its baseline, unsaved expertise included; otherwise
  // clearing the name below could not make the editor clean.
  state_.editor.name = "Ada";
  EXPECT_TRUE(agent_editor_dirty(state_.editor));
  state_.editor.name.clear();
  EXPECT_FALSE(agent_editor_dirty(state_.editor));
}

TEST_F(AgentsTab, SavesRefuseBlankNamesAndBadRoutesAndANewAgentBecomesAnEditedOne) {
  settle();
  // Counted from the file rather than from `state_`, so the later comparisons show whether
  // anything was written.
  const std::size_t before = load_agent_roster(root()).size();
  act(aa::NewAgent{});
  state_.editor.name = "   ";
  // No settle() follows, since the refusal is reported within the action itself and no job is
  // needed.
  edit(ea::Save{});
  EXPECT_EQ(state_.error, kAgentNameEmptyError);

  state_.editor.name = "Quill";
  state_.editor.model_route = "nonsense:x";
  edit(ea::Save{});
  ASSERT_TRUE(state_.error);
  // rfind with position 0 is a prefix test: the wording after the prefix is left free.
  EXPECT_EQ(state_.error->rfind("Invalid model binding: ", 0), 0u) << *state_.error;
  EXPECT_EQ(load_agent_roster(root()).size(), before);

  // The spaces must be trimmed on saving: the file is expected to hold "codex:m1".
  state_.editor.model_route = " codex:m1 ";
  state_.editor.agent_class = AgentClass::Scribe;
  edit(ea::Save{});
  EXPECT_FALSE(state_.error);
  settle();
  ASSERT_TRUE(state_.editor.open);
  ASSERT_TRUE(state_.editor.agent_id);  // now "Edit agent"
  EXPECT_FALSE(agent_editor_dirty(state_.editor));
  std::vector<Agent> roster = load_agent_roster(root());
  ASSERT_EQ(roster.size(), before + 1);
  EXPECT_EQ(roster.back().display_name, "Quill");
  EXPECT_EQ(roster.back().id, *state_.editor.agent_id);
  EXPECT_EQ(roster.back().model, "codex:m1");
  EXPECT_EQ(roster.back().expertise, "");  // the class's text replaced by the empty profile
  EXPECT_EQ(roster.back().color, builtin_class_info(AgentClass::Scribe).color);

  // A second save updates the same agent and takes the configured colour.
  state_.classes[static_cast<std::size_t>(AgentClass::Scribe)].color = "#123456";
  state_.editor.name = "Quill II";
  // An emptied route is stored as no model at all, not as an empty string.
  state_.editor.model_route.clear();
  edit(ea::Save{});
  settle();
  roster = load_agent_roster(root());
  ASSERT_EQ(roster.size(), before + 1);
  EXPECT_EQ(roster.back().display_name, "Quill II");
  EXPECT_EQ(roster.back().model, std::nullopt);
  // The colour was changed only in `state_.classes`, without SaveClassDefaults, so the save must
  // take it from the loaded list and not from the classes file.
  EXPECT_EQ(roster.back().color, "#123456");
}

TEST_F(AgentsTab, ThePostureOverrideMakesTheEditorDirtyAndCleanAgain) {
  settle();
  // The size stands for "not found" and is refused by the assertion below; with several engineers
  // the last one wins.
  std::size_t engineer = state_.roster.size();
  for (std::size_t i = 0; i < state_.roster.size(); ++i) {
    if (state_.roster[i].agent_class == AgentClass::Engineer) engineer = i;
  }
  ASSERT_LT(engineer, state_.roster.size());
  act(aa::EditAgent{engineer});
  EXPECT_EQ(effective_editor_posture(state_), ToolPosture::Full);
  state_.editor.posture_override = ToolPosture::ReadOnly;
  EXPECT_TRUE(agent_editor_dirty(state_.editor));
  EXPECT_EQ(effective_editor_posture(state_), ToolPosture::ReadOnly);
  edit(ea::Save{});
  settle();
  EXPECT_EQ(load_agent_roster(root())[engineer].posture_override, ToolPosture::ReadOnly);
  // The first save moved the baseline to ReadOnly, so taking the override away is a change again.
  state_.editor.posture_override.reset();  // "Default: full"
  EXPECT_TRUE(agent_editor_dirty(state_.editor));
  edit(ea::SaveAndClose{});
  settle();
  EXPECT_FALSE(state_.editor.open);
  EXPECT_EQ(load_agent_roster(root())[engineer].posture_override, std::nullopt);
}

TEST_F(AgentsTab, SavingAnAgentDeletedMeanwhileSaysSoAndKeepsTheEditor) {
  settle();
  act(aa::EditAgent{0});
  const std::string id = *state_.editor.agent_id;
  std::vector<Agent> roster = load_agent_roster(root());
  std::erase_if(roster, [&](const Agent& a) { return a.id == id; });
  // Written behind the tab's back: `state_` still lists the agent, so only the save's own reading
  // of the file can find it gone.
  ASSERT_TRUE(save_agent_roster(root(), roster));
  state_.editor.name += "!";
  edit(ea::SaveAndClose{});
  (void)testing::eventually([&] { return !state_.busy; }, [&] { jobs_.drain(state_); });
  // The wait above only drains. settle() would also notice the changed file and start a reload,
  // mixing its effects into what is checked here.
  EXPECT_EQ(state_.error, kAgentGoneError);
  EXPECT_TRUE(state_.editor.open);
  EXPECT_EQ(load_agent_roster(root()).size(), roster.size());
}

TEST_F(AgentsTab, DeletingAnAgentRemovesItsPortraitsInEveryFormatOnlyAfterTheWrite) {
  settle();
  const Agent victim = state_.roster.back();
  const fs::path icon = *agent_icon_path(root(), victim.id);
  fs::create_directories(icon.parent_path());
  const fs::path jpg = fs::path(icon).replace_extension(".jpg");
  // The content is no picture, which is enough because deletion goes by file name. The temporary
  // stream closes at the end of the statement, so the file is complete before the next step.
  std::ofstream(jpg) << "x";
  const fs::path idle = fs::path(*agent_expression_path(root(), victim.id, "idle")).replace_extension(".jpeg");
  std::ofstream(idle) << "x";

  // A roster that cannot be written keeps the pictures.
  const fs::path file = agents_file_path(root());
  ::chmod(file.parent_path().c_str(), 0500);
  // Mode 0500 lets the folder be read and entered but no entry be created, replaced or removed, so
  // the roster write has to fail.
  act(aa::RequestDelete{state_.roster.size() - 1});
  EXPECT_EQ(state_.pending_delete, victim.id);
  act(aa::DeleteAgent{victim.id});
  settle();
  ::chmod(file.parent_path().c_str(), 0700);
  // Root is not held back by the mode bits, so for root the first delete goes through and these
  // checks do not apply.
  if (::geteuid() != 0) {
    EXPECT_TRUE(state_.error);
    EXPECT_TRUE(fs::exists(jpg));
  }

  // After a failed write this is the real deletion. Run as root it repeats one already done, and
  // must still end without an error.
  act(aa::DeleteAgent{victim.id});
  settle();
  EXPECT_FALSE(state_.error);
  EXPECT_FALSE(state_.pending_delete);
  EXPECT_FALSE(fs::exists(jpg));
  EXPECT_FALSE(fs::exists(idle));
  for (const Agent& a : load_agent_roster(root())) EXPECT_NE(a.id, victim.id);
  EXPECT_EQ(index_of(victim.id), state_.roster.size());
}

// Root may delete in any folder, so the read-only avatars folder is tried
// in this program again under the "nobody" ids.
constexpr const char* kAvatarsChildRootVar = "MOSSVANE_AGENTS_TAB_CHILD_ROOT";
constexpr const char* kAvatarsChildAgentVar = "MOSSVANE_AGENTS_TAB_CHILD_AGENT";

TEST_F(AgentsTab, AReadOnlyAvatarsFolderKeepsItsPicturesAndReportsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  settle();
  const Agent victim = state_.roster.back();
  const fs::path icon = *agent_icon_path(root(), victim.id);
  // Removing a file takes write permission on its folder, not on the file, so closing this one
  // folder makes the portrait deletion fail while the roster stays writable.
  const fs::path avatars = icon.parent_path();
  fs::create_directories(avatars);
  write_picture(icon, 8, 8);
  const fs::path idle = fs::path(*agent_expression_path(root(), victim.id, "idle")).replace_extension(".jpg");
  write_picture(idle, 8, 8, true);
  // The workspace is the other user's; only the avatars folder is closed.
  ASSERT_EQ(::chown(root().c_str(), 65534, 65534), 0);
  // The iterator visits what lies under the root but not the root itself, hence the separate chown
  // above. lchown changes a link, not its target.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root()))
    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
  ::chmod(avatars.c_str(), 0555);

  // Resolved here because "/proc/self" inside the shell command would name another process.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  testing::TempDir out;  // the child's report, written by root's shell
  // The assignments in front of the command put both values in the child's environment, which
  // setpriv passes on. The flag and the filter together select the one disabled test.
  const std::string command = std::string(kAvatarsChildRootVar) + "='" + root().string() + "' " +
                              kAvatarsChildAgentVar + "='" + victim.id + "'" +
                              " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=AgentsTab.DISABLED_DeleteUnderAReadOnlyAvatarsFolder >'" +
                              (out.path() / "child.txt").string() + "' 2>&1";
  const int rc = std::system(command.c_str());
  ::chmod(avatars.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(rc));
  // By shell convention 126 means found but not executable and 127 not found, for instance when
  // the program lies in a folder "nobody" cannot enter.
  if (WEXITSTATUS(rc) == 126 || WEXITSTATUS(rc) == 127) GTEST_SKIP() << "the test program cannot run as nobody";
  const std::string report = out.read("child.txt");
  EXPECT_EQ(WEXITSTATUS(rc), 0) << report;
  // Exit status 0 is not enough: a skipped test, or a filter that matches nothing, also ends with
  // 0.
  EXPECT_NE(report.find("[  PASSED  ] 1 test."), std::string::npos) << report;
  // The agent is gone from the roster; its pictures stay where they could
  // not be deleted.
  for (const Agent& a : load_agent_roster(root())) EXPECT_NE(a.id, victim.id);
  EXPECT_TRUE(fs::exists(icon));
  EXPECT_TRUE(fs::exists(idle));
}

TEST_F(AgentsTab, DISABLED_DeleteUnderAReadOnlyAvatarsFolder) {
  const char* dir = std::getenv(kAvatarsChildRootVar);
  const char* id = std::getenv(kAvatarsChildAgentVar);
  if (!dir || !id) GTEST_SKIP() << "runs only as the child of AReadOnlyAvatarsFolderKeepsItsPicturesAndReportsNothing";
  ASSERT_NE(::geteuid(), 0u);
  // Must come before settle(), which loads from root(). SetUp has by then filled this process's
  // own temporary folder, which is not used further.
  root_override_ = dir;
  settle();
  ASSERT_LT(index_of(id), state_.roster.size());
  act(aa::RequestDelete{index_of(id)});
  act(aa::DeleteAgent{id});
  settle();
  EXPECT_FALSE(state_.error) << *state_.error;
  EXPECT_FALSE(state_.pending_delete);
  EXPECT_EQ(index_of(id), state_.roster.size());
  EXPECT_TRUE(fs::exists(*agent_icon_path(root(), id)));
}

TEST_F(AgentsTab, UploadsCoverTheirSlotAndReplaceAnOlderFormat) {
  settle();
  act(aa::EditAgent{0});
  const std::string id = *state_.editor.agent_id;
  const fs::path wide = root() / "wide.png";
  // To cover 128 × 128 the picture is scaled by 128 / 500 to 256 × 128, then 64 columns are
  // cropped from each side.
  write_picture(wide, 1000, 500);
  picked_ = wide;
  edit(ea::UploadIcon{});
  settle();
  EXPECT_FALSE(state_.error);
  const fs::path icon = *agent_icon_path(root(), id);
  Picture p = read_picture(icon);
  EXPECT_EQ(p.w, 128);
  EXPECT_EQ(p.h, 128);
  EXPECT_NE(std::find(state_.stale_textures.begin(), state_.stale_textures.end(), "ed-icon-" + id),
            state_.stale_textures.end());

  // The index counts expressions only, without "icon": 0 is idle, 3 is modify, which is entry 4 of
  // `kPortraitSlots`. Here the picture grows to 2496 × 1248 and loses 832 columns on each side.
  edit(ea::UploadExpression{3});  // modify
  settle();
  p = read_picture(*agent_expression_path(root(), id, "modify"));
  EXPECT_EQ(p.w, 832);
  EXPECT_EQ(p.h, 1248);

  // A JPEG for idle writes the PNG and removes the older .jpg.
  const fs::path idle = *agent_expression_path(root(), id, "idle");
  const fs::path old = fs::path(idle).replace_extension(".jpg");
  std::ofstream(old) << "old";
  const fs::path photo = root() / "photo.jpg";
  write_picture(photo, 400, 300, true);
  picked_ = photo;
  edit(ea::UploadExpression{0});
  settle();
  EXPECT_TRUE(fs::exists(idle));
  EXPECT_FALSE(fs::exists(old));

  // Not a picture: the slot stays, the error says why.
  const fs::path text = root() / "notes.txt";
  std::ofstream(text) << "hello";
  picked_ = text;
  edit(ea::UploadIcon{});
  settle();
  ASSERT_TRUE(state_.error);
  EXPECT_EQ(state_.error->rfind("open image: ", 0), 0u) << *state_.error;
  // Still the size from the first upload, so the failed one did not touch the file.
  EXPECT_EQ(read_picture(icon).w, 128);

  // A cancelled chooser does nothing.
  picked_.reset();
  edit(ea::UploadIcon{});
  settle();
  // The previous upload's error is gone because each action clears it first, even one that then
  // does nothing.
  EXPECT_FALSE(state_.error);

  // Clearing removes every lower-case variant and leaves others alone.
  const fs::path upper = fs::path(icon).replace_extension(".PNG");
  std::ofstream(upper) << "kept";
  edit(ea::ClearIcon{});
  settle();
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_TRUE(fs::exists(upper));
  EXPECT_EQ(state_.editor.portraits["icon"], std::nullopt);
}

TEST_F(AgentsTab, NewAgentsHaveNoPortraitSlotsToUploadInto) {
  settle();
  act(aa::NewAgent{});
  picked_ = root() / "x.png";
  // The picture is real and readable, so the missing agent id is the only thing left to stop the
  // upload.
  write_picture(*picked_, 10, 10);
  edit(ea::UploadIcon{});
  EXPECT_FALSE(state_.busy);
  EXPECT_FALSE(fs::exists(brain_dir(root()) / "avatars"));
}

TEST_F(AgentsTab, ClassSelectionAndTheManagerFollowTheirRules) {
  settle();
  ASSERT_EQ(state_.classes.size(), 5u);
  act(aa::EditAgent{0});
  act(aa::ManageClasses{});
  EXPECT_FALSE(state_.editor.open);
  EXPECT_TRUE(state_.class_manager_open);
  act(aa::SelectClassSlot{4});
  EXPECT_EQ(state_.selected_class_slot, 4u);
  // Five classes make 0 to 4 the valid slots; 5 is the first one refused, and the selection stays.
  act(aa::SelectClassSlot{5});
  EXPECT_EQ(state_.selected_class_slot, 4u);
  // Stands for typing in the manager, which edits the loaded list directly; the file changes only
  // with SaveClassDefaults.
  state_.classes[4].display_name = "Pathfinder";
  act(aa::SaveClassDefaults{});
  settle();
  EXPECT_FALSE(state_.class_manager_open);
  EXPECT_EQ(load_agent_classes(root())[4].display_name, "Pathfinder");

  act(aa::ManageClasses{});
  act(aa::SelectClassSlot{4});
  // Slot 4 is selected first so that the return to slot 0 can be seen.
  act(aa::ResetClassesToBuiltins{});
  (void)testing::eventually([&] { return !state_.busy; }, [&] { jobs_.drain(state_); });
  EXPECT_EQ(state_.selected_class_slot, 0u);
  EXPECT_EQ(state_.classes[4], builtin_agent_class_config(AgentClass::Scout));
}

TEST_F(AgentsTab, AnAddedPremadeJoinsTheRoster) {
  settle();
  const std::vector<Agent> premade = premade_specialists();
  ASSERT_FALSE(premade.empty());
  const std::size_t before = state_.roster.size();
  act(aa::AddPremade{premade.size()});  // beyond the list: nothing
  EXPECT_FALSE(state_.busy);
  act(aa::AddPremade{0});
  settle();
  ASSERT_EQ(state_.roster.size(), before + 1);
  EXPECT_EQ(state_.roster.back().display_name, premade[0].display_name);
  // The figures are rebuilt on every load, so an entry for the new id shows that the reload after
  // the write was applied.
  EXPECT_TRUE(state_.agent_stats.contains(state_.roster.back().id));
}

}  // namespace
}  // namespace mossvane
