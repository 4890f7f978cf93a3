// The workspace session on real folders: what a first open writes, what it
// leaves alone, the session lock, the editor layout file, switching through
// four projects with two kept warm, the project list and its refusals.
#include "main/workspace/workspace_session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "file_contents.hpp"
#include "main/workspace/project_list.hpp"
#include "main/workspace/workspace_file_jobs.hpp"
#include "main/workspace/workspace_seed.hpp"
#include "main/workspace/workspace_ui_state.hpp"
#include "platform/native_dialog.hpp"
#include "sessions/session_index.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {
namespace {

using testing::file_contents;

namespace fs = std::filesystem;

// Missing parent folders are made first, so a test can plant a file deep in a tree in one call. An
// existing file is replaced, and the temporary stream closes at the end of the statement, so the
// text can be read back as soon as this returns.
void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every path below `root`, relative, folders with a trailing "/".
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // `is_directory` follows links, so without the second test a link to a folder would be listed
    // like a real folder. The iterator does not descend into linked folders by default, so such a
    // link appears as one plain name.
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    out.insert(rel);
  }
  return out;
}

// Tabs as a test sets them up: text tabs of the given paths (not read).
void put_tabs(EditorTabs& editor, const std::vector<EditorTabRecord>& records) {
  // Only the tab list is replaced. `active` and `preview_windows` keep their values, so a test
  // that cares about them sets them after this call.
  editor.tabs.clear();
  for (const EditorTabRecord& r : records) {
    auto tab = new_editor_tab(r.path, "");
    tab->pinned = r.pinned;
    tab->preview = r.preview;
    editor.tabs.push_back(std::move(tab));
  }
}

// Appends behind the tabs already there, unlike `put_tabs`, and leaves `active` and the record's
// preview flag aside. It stands for a tab opened while other work on the same view is still under
// way.
void add_tab(EditorTabs& editor, const EditorTabRecord& r) {
  auto tab = new_editor_tab(r.path, "");
  tab->pinned = r.pinned;
  editor.tabs.push_back(std::move(tab));
}

// The test body plays the interface thread: it calls the session functions directly, and results
// of background work reach `app_` only when a test drains the message channel. What is checked
// before `settle` is therefore what the call did on its own, and what is checked after it includes
// the file work.
class Session : public ::testing::Test {
 protected:
  // The file and open jobs finish before the folders they work in are
  // removed.
  ~Session() override {
    // The file jobs go first because applying their answers can start further work; the open jobs
    // are waited for once no answer is left to apply.
    settle();
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  Session() {
    // The callback counts the writes of the settings store, which lets a test tell a real save
    // from an update that changed nothing.
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [this](const Settings&) { ++saves_; });
    app_.agent_panel.session = new_live_session(1);
    // The first conversation is on screen from the start. Switching moves this flag between the
    // front and the parked sets, so it has to begin as true for those checks to mean anything.
    app_.agent_panel.session.foreground->store(true);
    // Without this step the receivers of job results are not installed, and the exit save is not
    // either, so opens would not be completed by `settle`.
    install_workspace_session(app_);
  }

  fs::path project(const std::string& name) {
    const fs::path p = dir_ / name;
    fs::create_directories(p);
    return p;
  }
  const Settings& settings() {
    // The snapshot is held in `snap_` so that the returned reference stays valid after the call.
    // The next call replaces it, so a value to be compared across a change must be copied first,
    // as `recents_before` is.
    snap_ = app_.settings->snapshot();
    return *snap_;
  }
  std::size_t drain_messages() {
    std::size_t n = 0;
    // Each message is a function run on `app_` right here, on the test's thread. The count is what
    // tells `settle` whether another round is needed, since a message may have posted a new file
    // job.
    for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv(), ++n)
      (*got.value)(app_);
    return n;
  }
  // What later frames do: the file jobs end and their answers are applied
  // (which may post more), until nothing is left.
  void settle() {
    // A round that applied at least one message is followed by another. For example, a first round
    // applies one answer which posts a job, the second waits for that job and applies its answer,
    // and the third finds nothing and ends the loop. A failed wait leaves only this function, not
    // the calling test.
    do {
      ASSERT_TRUE(wait_workspace_file_jobs(app_, std::chrono::seconds(30)));
    } while (drain_messages() > 0);
  }

  testing::ConfigSandbox sandbox_;
  // Declared before `app_`, so it is destroyed after it: the app and the watchers it holds are
  // gone before the folders are removed.
  testing::TempDir dir_;
  App app_;
  int saves_ = 0;
  std::shared_ptr<const Settings> snap_;
};

TEST_F(Session, AFirstOpenSeedsExactlyTheWorkspaceFiles) {
  const fs::path ws = project("fresh");
  // Set before the open because the seeded `.mcp.json` carries this address.
  app_.mcp_server.url = "http://127.0.0.1:7712/mcp";
  switch_workspace(app_, ws);
  settle();

  const std::string ignore = file_contents(ws / ".mossvane" / ".gitignore");
  // The exact length pins the ignore text itself. The next line only compares the file with the
  // function that produces it, so both would change together; an intended change of the text has
  // to update this number. The last rule must stay a lone `*`, which makes git ignore the whole
  // state folder.
  EXPECT_EQ(ignore.size(), 375u);
  EXPECT_EQ(ignore, workspace_ignore_text());
  EXPECT_EQ(ignore.substr(ignore.size() - 3), "\n*\n");
  EXPECT_EQ(file_contents(ws / ".mcp.json"),
            "{\n  \"mcpServers\": {\n    \"mossvane\": {\n      \"type\": \"http\",\n"
            "      \"url\": \"http://127.0.0.1:7712/mcp\"\n    }\n  }\n}\n");
  const std::set<std::string> skills{
      "self-improvement-cycle", "install-skill",   "start-feature", "finish-pr", "fix-test", "review-pr",
      "generate-report",        "author-extension"};
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(ws / ".mossvane" / "skills")) {
    const std::string text = file_contents(entry.path() / "SKILL.md");
    found.insert(entry.path().filename().string());
    // `rfind` with position 0 can only match at the start, so this is a prefix test: the skill's
    // front matter must open with its folder's name, followed by a description.
    EXPECT_EQ(text.rfind("---\nname: " + entry.path().filename().string() + "\ndescription: ", 0), 0u)
        << text;
  }
  EXPECT_EQ(found, skills);
  // The open jobs also write below the state folder, so the tree is walked only after they have
  // ended; an earlier walk could miss entries or see them change.
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  const std::set<std::string> all = tree(ws);
  for (const char* expected :
       {".mcp.json", ".mossvane/", ".mossvane/.gitignore", ".mossvane/memory/", ".mossvane/wiki/",
        ".mossvane/skills/", ".mossvane/session.lock", ".mossvane/brain/"}) {
    EXPECT_TRUE(all.count(expected)) << expected;
  }
  // The lock holds the bare decimal process id, without a newline.
  EXPECT_EQ(file_contents(ws / ".mossvane" / "session.lock"), std::to_string(::getpid()));
  EXPECT_FALSE(all.count(".mossvane/workspace-ui.json")) << "the layout file is written on leaving";
  EXPECT_EQ(app_.workspace_view.workspace_path, ws);
  EXPECT_EQ(app_.session.shared_project_name, "fresh");
  EXPECT_EQ(settings().recents, std::vector<fs::path>{ws});
  EXPECT_EQ(settings().last_workspace, ws);
}

TEST_F(Session, AnOpenFilesTheProjectSetupRunbookOnce) {
  const fs::path ws = project("kiln");
  spit(ws / "Cargo.toml", "[package]\nname = \"kiln\"\n");
  spit(ws / "README.md", "```sh\ncargo run\n```\n");
  switch_workspace(app_, ws);
  settle();
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  // Every artifact title is collected, but only memories tagged `project-bootstrap`. The expected
  // pair therefore means one artifact in the whole store and one tagged memory; a second filing
  // would make the list longer.
  auto bootstrap_entries = [&] {
    std::vector<std::string> found;
    const Json artifacts = Json::parse(file_contents(brain_dir(ws) / "artifacts.json"));
    const Json memories = Json::parse(file_contents(brain_dir(ws) / "memories.json"));
    for (const auto& a : artifacts["artifacts"]) found.push_back(a["title"].get<std::string>());
    for (const auto& m : memories["memories"]) {
      for (const auto& tag : m["tags"])
        if (tag == "project-bootstrap") found.push_back(m["kind"].get<std::string>());
    }
    return found;
  };
  EXPECT_EQ(bootstrap_entries(), (std::vector<std::string>{"Project setup bootstrap for kiln", "fact"}));

  // Opening it again files nothing more.
  switch_workspace(app_, project("other"));
  settle();
  switch_workspace(app_, ws);
  settle();
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  EXPECT_EQ(bootstrap_entries(), (std::vector<std::string>{"Project setup bootstrap for kiln", "fact"}));
}

TEST_F(Session, OperatorFilesAndLinksAreLeftAlone) {
  const fs::path ws = project("kept");
  const std::string mcp = "{\"mcpServers\":{\"mine\":{\"command\":\"x\"}}}";
  spit(ws / ".mcp.json", mcp);
  spit(ws / ".mossvane" / "skills" / "fix-test" / "SKILL.md", "my own steps\n");
  switch_workspace(app_, ws);
  settle();
  EXPECT_EQ(file_contents(ws / ".mcp.json"), mcp);
  EXPECT_EQ(file_contents(ws / ".mossvane" / "skills" / "fix-test" / "SKILL.md"), "my own steps\n");

  // A dangling link where `.mcp.json` belongs: nothing is written through it.
  const fs::path linked = project("linked");
  // The link's target lies in a folder that does not exist either. The check below that
  // `elsewhere` is still absent would thus also catch a writer that creates parent folders on its
  // way through the link.
  fs::create_symlink(dir_ / "elsewhere" / "target.json", linked / ".mcp.json");
  // The link itself occupies the name, so the file does not count as missing even though following
  // the link finds nothing.
  EXPECT_FALSE(write_file_if_missing(linked, ".mcp.json", "x"));
  switch_workspace(app_, linked);
  settle();
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  // `symlink_status` looks at the link itself; a check that follows it would report nothing there
  // for a dangling link.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked / ".mcp.json")));

  // A `.mossvane` that is a link is refused: nothing is seeded through it.
  const fs::path outside = project("outside");
  const fs::path hostile = project("hostile");
  // The link leads to an existing, empty folder, so any seed, lock or brain file written through
  // it would show up in `outside`.
  fs::create_directory_symlink(outside, hostile / ".mossvane");
  switch_workspace(app_, hostile);
  settle();
  EXPECT_TRUE(fs::is_empty(outside)) << "seeded through a linked .mossvane";
}

namespace {

std::string git_in(const fs::path& folder, const std::string& args) {
  // The folder is quoted because one of the repositories has a space in its name. Error output is
  // merged into the result, so a failing git command shows its message in the comparison instead
  // of an empty text.
  const std::string cmd = "git -C '" + folder.string() + "' " + args + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace

// The three rows cover a workspace at the top of its repository, one in a sub-folder, where the
// exclude entry needs the folder's prefix, and one whose `.mcp.json` is already tracked and so
// needs no entry.
TEST_F(Session, OpeningACleanRepositoryLeavesItsStatusClean) {
  struct Row {
    const char* name;
    bool track_mcp_entry;
    const char* workspace;  // below the repository's top
  };
  for (const Row& row :
       {Row{"top", false, ""}, Row{"sub-folder", false, "app"}, Row{"tracked entry", true, ""}}) {
    SCOPED_TRACE(row.name);
    const fs::path repo = project(std::string("repo-") + row.name);
    git_in(repo, "init -q .");
    // The index folder is planted two levels down, so an exclude rule tied to the top of the
    // repository would not hide it.
    fs::create_directories(repo / "app" / "src" / ".cache" / "clangd" / "index");
    spit(repo / "app" / "src" / ".cache" / "clangd" / "index" / "main.cpp.idx", "x");
    spit(repo / "app" / "main.cpp", "int main() {}\n");
    if (row.track_mcp_entry) spit(repo / ".mcp.json", "{}\n");
    // The paths are named one by one so that the planted index file stays untracked; adding
    // everything would commit it and leave nothing for the open to hide.
    git_in(repo, "add -A -- app/main.cpp" + std::string(row.track_mcp_entry ? " .mcp.json" : ""));
    // The identity is given on the command line because the commit must work on a machine without
    // a git configuration.
    git_in(repo, "-c user.email=t@t -c user.name=t commit -qm init");
    // This shows that git works here and that the index file is visible before the open. Only then
    // does the empty status after it prove that the open did the hiding.
    ASSERT_EQ(git_in(repo, "status --porcelain --untracked-files=all"),
              "?? app/src/.cache/clangd/index/main.cpp.idx\n");

    const fs::path ws = repo / row.workspace;
    switch_workspace(app_, ws);
    settle();
    ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
    EXPECT_TRUE(fs::exists(ws / ".mcp.json"));
    // Besides the index file, two seeds have to stay out of the status: `.mossvane/`, whose own
    // ignore file ends in `*`, and `.mcp.json`, which is hidden by the repository's exclude file
    // or, in the last row, already tracked and unchanged.
    EXPECT_EQ(git_in(repo, "status --porcelain --untracked-files=all"), "");
    // Nothing tracked changed, and a second open adds no second copy.
    switch_workspace(app_, project("elsewhere"));
    settle();
    switch_workspace(app_, ws);
    settle();
    const std::string exclude = file_contents(repo / ".git" / "info" / "exclude");
    // The entry is anchored at the repository's top: `/.mcp.json` for the first row and
    // `/app/.mcp.json` for the sub-folder.
    const std::string entry = "/" + std::string(*row.workspace ? "app/" : "") + ".mcp.json\n";
    EXPECT_EQ(exclude.find(entry) != std::string::npos, !row.track_mcp_entry) << exclude;
    // The first and last match being the same place means at most one copy. With no entry at all
    // both are `npos`, so the tracked row passes here too.
    EXPECT_EQ(exclude.find(entry), exclude.rfind(entry)) << exclude;
    EXPECT_EQ(exclude.find("**/.cache/clangd/\n"), exclude.rfind("**/.cache/clangd/\n")) << exclude;
  }

  // Outside a work tree nothing is written beyond the seeds.
  const fs::path plain = project("no-repo");
  switch_workspace(app_, plain);
  settle();
  EXPECT_FALSE(fs::exists(plain / ".git"));
}

TEST_F(Session, TheLockWarnsOnlyForAnotherLiveProcess) {
  // A live process that is not us.
  const pid_t child = ::fork();
  // The child becomes a sleeping process whose id stays alive for the whole table. Should the exec
  // fail, `_exit` ends the child at once without running the test program's own exit steps a
  // second time.
  if (child == 0) {
    ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  const std::uint32_t own = static_cast<std::uint32_t>(::getpid());
  struct Row {
    std::string text;
    bool warning;
  };
  // A warning needs a number that names a living process other than this one. Leading blanks, a
  // plus sign and a trailing newline are accepted around it; a negative number, text, an empty
  // file and 99999999999, which is beyond 32 bits, are treated as no owner.
  const Row rows[] = {{std::to_string(own), false},
                      {std::to_string(child), true},
                      {" +" + std::to_string(child) + "\n", true},
                      {"4000000", false},  // no such process
                      {"-5", false},
                      {"abc", false},
                      {"", false},
                      {"99999999999", false}};
  for (const Row& row : rows) {
    const fs::path ws = project("lock");
    // The rows share one folder, so the id left by the previous claim is overwritten before the
    // next one.
    spit(ws / ".mossvane" / "session.lock", row.text);
    const SessionLockClaim claim = claim_session_lock(ws, own);
    EXPECT_EQ(claim.warning, row.warning) << "lock text '" << row.text << "'";
    // The claim takes the file over in every row, also when it warns: the warning informs and does
    // not keep the workspace from being opened.
    EXPECT_EQ(file_contents(ws / ".mossvane" / "session.lock"), std::to_string(own));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // The open's brain job runs in both cases; the campaigns are resumed (and
  // set down as stopped) only where no other live window has the workspace:
  // that one may be running them.
  auto resumed = std::make_shared<std::vector<fs::path>>();
  auto opened = std::make_shared<std::vector<fs::path>>();
  auto mutex = std::make_shared<std::mutex>();
  // The hooks may run on a job's thread, hence the mutex. They share ownership of the lists
  // because a job can outlast the test body, whose local variables are gone before the fixture
  // waits for the jobs.
  app_.session.services.resume_campaigns = [resumed, mutex](const fs::path& root) {
    std::lock_guard lock(*mutex);
    resumed->push_back(root);
    return std::optional<std::string>();
  };
  app_.session.services.workspace_open_brain_job = [opened, mutex](const fs::path& root) {
    std::lock_guard lock(*mutex);
    opened->push_back(root);
  };
  auto brain_job_ran = [&](const fs::path& root) {
    return testing::eventually([&] {
      std::lock_guard lock(*mutex);
      return std::find(opened->begin(), opened->end(), root) != opened->end();
    });
  };
  const fs::path ws = project("warned");
  // The parent of the test process is a convenient id that is alive and is not this process.
  spit(ws / ".mossvane" / "session.lock", std::to_string(::getppid()));
  switch_workspace(app_, ws);
  settle();
  EXPECT_TRUE(app_.session.workspace_lock_warning_open);
  ASSERT_TRUE(app_.workspace_view.session_lock);
  EXPECT_TRUE(app_.workspace_view.session_lock->warning);
  // Waiting for the brain job first keeps the check for an empty `resumed` from passing merely
  // because the job has not started yet.
  ASSERT_TRUE(brain_job_ran(ws));
  {
    // The block releases the lock before the next wait. `brain_job_ran` takes the same mutex,
    // which cannot be locked twice by one thread, so holding it across that call would hang the
    // test.
    std::lock_guard lock(*mutex);
    EXPECT_TRUE(resumed->empty()) << "another live window's campaigns were touched";
  }
  const fs::path mine = project("mine");
  switch_workspace(app_, mine);
  settle();
  ASSERT_TRUE(brain_job_ran(mine));
  std::lock_guard lock(*mutex);
  EXPECT_EQ(*resumed, std::vector<fs::path>{mine});
}

TEST_F(Session, TheEditorLayoutRoundTripsAndStaysInsideTheRoot) {
  const fs::path ws = project("layout");
  for (const char* f : {"src/main.rs", "docs/notes.md", "README.md", "a.txt"}) spit(ws / f, "x");
  WorkspaceView view;
  view.workspace_path = ws;
  // The third tab lies outside the workspace. It is pinned, so it has to be left out of both
  // `files` and `pinned` in the saved text.
  put_tabs(view.editor, {{ws / "src/main.rs", false, false},
                         {ws / "docs/notes.md", true, false},
                         {dir_ / "elsewhere.txt", true, false}});
  view.editor.active = 1;
  view.editor.preview_windows = {ws / "README.md", ws / "a.txt"};
  save_workspace_ui_state(view);
  // Paths are written relative to the root and the active tab by its path rather than its index,
  // so the saved focus does not depend on the tabs that were left out. `a.txt` is still written as
  // a preview window; the filter for markdown applies on restoring.
  EXPECT_EQ(file_contents(ws / ".mossvane" / "workspace-ui.json"),
            "{\n  \"files\": [\n    \"src/main.rs\",\n    \"docs/notes.md\"\n  ],\n  \"active\": "
            "\"docs/notes.md\",\n"
            "  \"pinned\": [\n    \"docs/notes.md\"\n  ],\n  \"preview_windows\": [\n    \"README.md\",\n"
            "    \"a.txt\"\n  ]\n}");

  EditorLayout back;
  restore_workspace_ui_state(back, ws);
  ASSERT_EQ(back.tabs.size(), 2u);
  EXPECT_EQ(back.tabs[1].path, ws / "docs/notes.md");
  EXPECT_TRUE(back.tabs[1].pinned);
  EXPECT_EQ(back.active, 1u);
  EXPECT_EQ(back.preview_windows, std::vector<fs::path>{ws / "README.md"}) << "a.txt is not markdown";
  EXPECT_EQ(back.preview_path, ws / "README.md");

  // An active tab outside the workspace saves null; no tabs saves empty lists.
  view.editor.active = 2;
  EXPECT_EQ(workspace_ui_state_of(view).active, std::nullopt);
  // `active` stays 2 while the list becomes empty, so this also covers an index past the end: it
  // is saved as null.
  view.editor.tabs.clear();
  view.editor.preview_windows.clear();
  EXPECT_EQ(render_workspace_ui_state(workspace_ui_state_of(view)),
            "{\n  \"files\": [],\n  \"active\": null,\n  \"pinned\": [],\n  \"preview_windows\": []\n}");

  struct Row {
    std::string text;
    std::vector<fs::path> tabs;  // none when the file is refused
    bool refused;
  };
  // The file really exists, so the rows naming it are dropped because of where it lies and not
  // because it is missing.
  spit(dir_ / "secret.md", "outside");
  // In the first row the repeated `a.txt` counts once, the missing file and the folder `src` are
  // dropped, and the unknown key is ignored. A key given twice or text after the object refuses
  // the whole file. The fourth row drops an absolute path and two climbing ones, of which
  // `src/../../secret.md` starts inside the root, while `README.md` survives.
  const Row rows[] = {
      {R"({"files":["a.txt","a.txt","gone.txt","src"],"extra":1})", {ws / "a.txt"}, false},
      {R"({"files":["a.txt"],"files":["README.md"]})", {}, true},
      {R"({"files":["a.txt"]} trailing)", {}, true},
      {"{\"files\":[\"" + (dir_ / "secret.md").string() +
           "\",\"../secret.md\",\"src/../../secret.md\",\"README.md\"]}",
       {ws / "README.md"},
       false},
      {R"({"pinned":["gone.txt"],"preview_windows":["../secret.md"]})", {}, false},
  };
  for (const Row& row : rows) {
    spit(ws / ".mossvane" / "workspace-ui.json", row.text);
    EditorLayout v;
    // The tab placed beforehand separates two outcomes that would otherwise both look empty: a
    // refused file leaves `keep.txt` in place, while an accepted file without usable tabs clears
    // it, as the last row expects.
    v.tabs = {{ws / "keep.txt", false, false}};
    ::testing::internal::CaptureStderr();
    restore_workspace_ui_state(v, ws);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<fs::path> got;
    for (const auto& t : v.tabs) got.push_back(t.path);
    if (row.refused) {
      EXPECT_NE(err.find("[editor] ignoring " + (ws / ".mossvane" / "workspace-ui.json").string() + ": "),
                std::string::npos)
          << row.text;
      EXPECT_EQ(got, std::vector<fs::path>{ws / "keep.txt"}) << "a refused file leaves the editor as it was";
    } else {
      EXPECT_EQ(got, row.tabs) << row.text;
      EXPECT_TRUE(v.preview_windows.empty()) << row.text;
    }
  }
}

// After a, b and c the cache holds a and b. Opening d parks c, which makes three, so a is evicted
// and b and c remain. Going back to c takes it out of the cache and parks d, leaving b and d
// without another eviction.
TEST_F(Session, FourProjectsKeepTwoWarmAndEvictTheOldest) {
  const fs::path a = project("a"), b = project("b"), c = project("c"), d = project("d");
  spit(c / "notes.md", "c");
  switch_workspace(app_, a);
  settle();
  EXPECT_TRUE(settings().review_first_edit);
  app_.settings->update([](Settings& s) { s.review_first_edit = false; });
  switch_workspace(app_, b);
  // Checked before any `settle`: the setting is turned on by the switch itself, not by an answer
  // from the file jobs.
  EXPECT_TRUE(settings().review_first_edit) << "a folder opened for the first time turns it on";
  switch_workspace(app_, c);
  settle();
  put_tabs(app_.workspace_view.editor, {{c / "notes.md", false, false}});
  app_.workspace_view.file_tree_refreshes = 7;  // a mark of this very record
  ::testing::internal::CaptureStderr();
  switch_workspace(app_, d);
  settle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[project-cache] evicted warm background project " + a.string() + "\n");
  ASSERT_EQ(app_.warm_projects.size(), 2u);
  EXPECT_EQ(app_.warm_projects[0].workspace_path, b);
  EXPECT_EQ(app_.warm_projects[1].workspace_path, c);
  // The layout was written when c was left. It is still warm here, so the save does not wait for
  // an eviction.
  EXPECT_NE(file_contents(c / ".mossvane" / "workspace-ui.json").find("notes.md"), std::string::npos);

  // Back to C: the same record, not reopened.
  app_.settings->update([](Settings& s) { s.review_first_edit = false; });
  switch_workspace(app_, c);
  settle();
  EXPECT_EQ(app_.workspace_view.workspace_path, c);
  EXPECT_EQ(app_.workspace_view.file_tree_refreshes, 7u);
  ASSERT_EQ(app_.workspace_view.editor.tabs.size(), 1u);
  ASSERT_EQ(app_.warm_projects.size(), 2u);
  EXPECT_EQ(app_.warm_projects[0].workspace_path, b);
  EXPECT_EQ(app_.warm_projects[1].workspace_path, d);
  EXPECT_FALSE(settings().review_first_edit) << "reopening a recent folder leaves it";
  EXPECT_EQ(settings().recents, (std::vector<fs::path>{c, d, b, a}));

  // The same folder again changes nothing.
  const int saves_before = saves_;
  const auto recents_before = settings().recents;
  // Joining an empty component adds a trailing separator, which the folder comparison ignores, so
  // this counts as the folder already in front.
  switch_workspace(app_, c / "");
  EXPECT_EQ(settings().recents, recents_before);
  // Updates stay pending until a flush. Flushing now makes the count exact: one write for the
  // change made before, and none caused by the repeated switch.
  app_.settings->flush();
  EXPECT_EQ(saves_, saves_before + 1) << "only the earlier pending save";

  // Six projects: at most five recents, each once.
  for (const char* name : {"e", "f"}) switch_workspace(app_, project(name));
  EXPECT_EQ(settings().recents.size(), 5u);
  EXPECT_EQ(settings().recents.front(), dir_ / "f");
}

TEST_F(Session, NestedFoldersAndTheFormerStateFolder) {
  const fs::path outer = project("outer");
  switch_workspace(app_, outer);
  const fs::path inner = project("outer/sub");
  switch_workspace(app_, inner);
  ASSERT_TRUE(app_.session.nested_project_notice);
  EXPECT_EQ(*app_.session.nested_project_notice, nested_project_notice(inner, outer));
  // The escapes are the UTF-8 bytes of the curly quotes around both names. A hex escape takes in
  // every hex digit that follows, so a name starting with a letter from a to f would need the
  // literal split after the escape.
  EXPECT_NE(app_.session.nested_project_notice->find("\xE2\x80\x9Csub\xE2\x80\x9D is inside the project "
                                                     "\xE2\x80\x9Couter\xE2\x80\x9D"),
            std::string::npos);

  const fs::path old = project("old");
  spit(old / ".fernvale" / "memory" / "note.md", "kept");
  ::testing::internal::CaptureStderr();
  switch_workspace(app_, old);
  settle();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[mossvane] migrated workspace directory to " + (old / ".mossvane").string() + "\n");
  EXPECT_EQ(file_contents(old / ".mossvane" / "memory" / "note.md"), "kept");
  EXPECT_FALSE(fs::exists(old / ".fernvale"));

  // A linked former folder is not moved.
  const fs::path linked = project("linked-old");
  fs::create_directory_symlink(project("target"), linked / ".fernvale");
  EXPECT_TRUE(migrate_state_folders(linked).empty());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked / ".fernvale")));
}

TEST_F(Session, ConversationsFollowTheirWorkspace) {
  const fs::path a = project("a"), b = project("b");
  switch_workspace(app_, a);
  add_notice(app_.agent_panel.session, "hello from a");
  // The notice is turned into a user turn so that the conversation holds the operator's own words
  // when it is left.
  app_.agent_panel.session.transcript.edit_back().role = TurnRole::User;
  const std::string key = app_.agent_panel.session.mission_session_id;
  switch_workspace(app_, b);
  settle();
  EXPECT_TRUE(app_.agent_panel.session.transcript.empty());
  EXPECT_EQ(app_.agent_panel.session.session_root, b);
  ASSERT_EQ(app_.agent_panel.parked_projects.size(), 1u);
  EXPECT_FALSE(app_.agent_panel.parked_projects[0].session.foreground->load());
  EXPECT_EQ(list_session_summaries(a).size(), 1u) << "the leaving conversation is saved";
  // There is no `settle` before the next checks: the parked set comes back from memory at once,
  // with the same conversation id.
  switch_workspace(app_, a);
  EXPECT_EQ(app_.agent_panel.session.mission_session_id, key);
  EXPECT_TRUE(app_.agent_panel.session.foreground->load());
  // The set of a was taken out of the list when it returned to the front, so b's set is now at
  // index 0.
  EXPECT_EQ(app_.agent_panel.parked_projects[0].session.session_root, b);
}

TEST_F(Session, TheListIsCachedAndRemovalsAreRefusedOrDone) {
  const fs::path a = project("a"), b = project("b"), c = project("c");
  EXPECT_TRUE(open_projects_list(app_, false, 1.0).empty());
  switch_workspace(app_, a);
  switch_workspace(app_, b);
  switch_workspace(app_, c);
  // The second argument asks for a fresh list whatever the cache holds; the third is the current
  // time in seconds, supplied by the test so that the cache's age can be controlled.
  const auto list = open_projects_list(app_, true, 10.0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, c.string());
  EXPECT_TRUE(list[0].is_current);
  // The recents alone would put b, visited later, ahead of a, so finding a here shows that the
  // warm cache is listed first.
  EXPECT_EQ(list[1].path, a.string()) << "warm ones in cache order, before the recents";
  EXPECT_EQ(list[1].agent_state, ProjectListState::Idle);
  // Within half a second the cache answers even though the state changed.
  app_.agent_panel.parked_projects[0].session.running = true;
  // The list was built at 10.0. At 10.3 it is 0.3 seconds old and is returned unchanged; at 10.6
  // it has passed the half second and is built again, which brings in the running state.
  EXPECT_EQ(open_projects_list(app_, false, 10.3)[1].agent_state, ProjectListState::Idle);
  EXPECT_EQ(open_projects_list(app_, false, 10.6)[1].agent_state, ProjectListState::Running);

  remove_project_from_list(app_, c, 11.0);
  EXPECT_EQ(app_.agent_panel.session.transcript.back().text, kRemoveCurrentNotice);
  // This refusal comes from the run set on the parked conversation above. The warm count checked
  // below shows that neither refused removal took anything away.
  remove_project_from_list(app_, a, 11.0);
  EXPECT_EQ(app_.agent_panel.session.transcript.back().text, kRemoveRunningNotice);
  EXPECT_EQ(app_.warm_projects.size(), 2u);
  app_.agent_panel.parked_projects[0].session.running = false;
  remove_project_from_list(app_, a, 11.0);
  settle();
  EXPECT_EQ(app_.warm_projects.size(), 1u);
  EXPECT_EQ(settings().recents, (std::vector<fs::path>{c, b}));
  EXPECT_TRUE(fs::exists(a / ".mossvane")) << "the folder stays on disk";

  // Closing is refused while any run is active, then returns to no project.
  app_.agent_panel.background_sessions.push_back(new_live_session(9));
  app_.agent_panel.background_sessions.back().running = true;
  EXPECT_FALSE(close_project(app_));
  EXPECT_EQ(app_.agent_panel.session.transcript.back().text, kCloseRefusedNotice);
  EXPECT_EQ(app_.workspace_view.workspace_path, c);
  app_.agent_panel.background_sessions.back().running = false;
  add_notice(app_.agent_panel.background_sessions.back(), "background words");
  app_.agent_panel.background_sessions.back().transcript.edit_back().role = TurnRole::User;
  app_.workspace_to_open = c;  // as start-up chose it
  EXPECT_TRUE(close_project(app_));
  EXPECT_EQ(app_.workspace_view.workspace_path, c) << "the project closes once its conversations are saved";
  settle();
  EXPECT_FALSE(app_.workspace_view.workspace_path);
  EXPECT_FALSE(app_.workspace_to_open) << "the main area would still name the closed project";
  EXPECT_FALSE(settings().last_workspace);
  EXPECT_TRUE(app_.agent_panel.background_sessions.empty());
  // The two are the front conversation, which holds the refusal notices, and the background one.
  EXPECT_EQ(list_session_summaries(c).size(), 2u)
      << "the background conversation was saved before it was dropped";
  EXPECT_TRUE(fs::exists(c / ".mossvane" / "workspace-ui.json"));
}

// Runs `work` on its own thread; false when it has not ended within ten
// seconds (the thread is then left behind, blocked).
bool ends_in_time(std::function<void()> work) {
  // The promise is shared with the thread because this function may return first; a late
  // `set_value` then still reaches living state. For the same reason `work` must own what it uses,
  // so callers capture copies or shared pointers and not references to locals.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    // The thread is detached because joining one that is blocked would hang the test run, which is
    // exactly the failure this helper has to report.
    done->set_value();
  }).detach();
  return ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST_F(Session, TheLayoutFileAndLockAreNeverUsedThroughLinksOrFifos) {
  const fs::path ws = project("planted");
  spit(ws / "a.txt", "x");
  const fs::path bashrc = dir_ / "home" / ".bashrc";
  spit(bashrc, "export KEEP=1\n");
  fs::create_directories(ws / ".mossvane");
  fs::create_symlink(bashrc, ws / ".mossvane" / kWorkspaceUiFileName);
  WorkspaceView view;
  view.workspace_path = ws;
  put_tabs(view.editor, {{ws / "a.txt", false, false}});
  save_workspace_ui_state(view);
  EXPECT_EQ(file_contents(bashrc), "export KEEP=1\n") << "written through a linked layout file";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ws / ".mossvane" / kWorkspaceUiFileName)));

  // A linked `.mossvane`: nothing is written into the folder it names.
  const fs::path outside = project("outside");
  const fs::path hostile = project("hostile");
  fs::create_directory_symlink(outside, hostile / ".mossvane");
  view.workspace_path = hostile;
  save_workspace_ui_state(view);
  EXPECT_TRUE(fs::is_empty(outside));

  // The restore reads neither through a link nor from a FIFO, a device or an
  // oversized file; the plain file still restores.
  const fs::path elsewhere = dir_ / "elsewhere.json";
  spit(elsewhere, R"({"files":["a.txt"]})");
  struct Row {
    std::string what;
    std::function<void(const fs::path&)> plant;
    std::size_t tabs;
  };
  // Each planted file would do harm if simply opened: `/dev/zero` never ends and a FIFO without a
  // writer blocks its reader. The oversized one is valid JSON of 19 bytes followed by as many
  // blanks as the limit, so it can be refused for its size alone. The plain row proves that the
  // same content does restore.
  const Row rows[] = {
      {"link to a layout", [&](const fs::path& f) { fs::create_symlink(elsewhere, f); }, 0},
      {"link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, 0},
      {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, 0},
      {"oversized",
       [](const fs::path& f) { spit(f, R"({"files":["a.txt"]})" + std::string(kMaxLayoutFileBytes, ' ')); },
       0},
      {"plain", [](const fs::path& f) { spit(f, R"({"files":["a.txt"]})"); }, 1},
  };
  for (const Row& row : rows) {
    // Removing a link removes the link and not its target, so the first round clears the link
    // planted above and leaves `.bashrc` as it is.
    fs::remove(ws / ".mossvane" / kWorkspaceUiFileName);
    row.plant(ws / ".mossvane" / kWorkspaceUiFileName);
    auto restored = std::make_shared<EditorLayout>();
    ASSERT_TRUE(ends_in_time([restored, ws] { restore_workspace_ui_state(*restored, ws); })) << row.what;
    EXPECT_EQ(restored->tabs.size(), row.tabs) << row.what;
  }

  // A restore through a linked `.mossvane` reads nothing.
  spit(outside / kWorkspaceUiFileName, R"({"files":["a.txt"]})");
  spit(hostile / "a.txt", "x");
  EditorLayout through;
  restore_workspace_ui_state(through, hostile);
  EXPECT_TRUE(through.tabs.empty());

  // A FIFO or a link named session.lock is left as it is, and the claim
  // does not wait on it.
  const fs::path fifo_ws = project("fifo-lock");
  fs::create_directories(fifo_ws / ".mossvane");
  ASSERT_EQ(::mkfifo((fifo_ws / ".mossvane" / "session.lock").c_str(), 0600), 0);
  // Opening a FIFO can block until the other end is opened, so the claim runs under the time
  // limit.
  ASSERT_TRUE(ends_in_time([fifo_ws] { (void)claim_session_lock(fifo_ws, 42); }));
  EXPECT_EQ(fs::status(fifo_ws / ".mossvane" / "session.lock").type(), fs::file_type::fifo);
  const fs::path link_ws = project("link-lock");
  fs::create_directories(link_ws / ".mossvane");
  fs::create_symlink(bashrc, link_ws / ".mossvane" / "session.lock");
  (void)claim_session_lock(link_ws, 42);
  EXPECT_EQ(file_contents(bashrc), "export KEEP=1\n");
}

// Swaps root/.mossvane for a plain file, so no conversation can be saved
// there, until the returned guard puts it back.
struct BrokenStateFolder {
  explicit BrokenStateFolder(fs::path root) : root_(std::move(root)) {
    // The folder must already exist and no job may be working in it, so callers let the file and
    // open jobs finish first. The rename keeps everything saved so far for the later checks.
    fs::rename(root_ / ".mossvane", root_ / ".mossvane-away");
    spit(root_ / ".mossvane", "not a folder");
  }
  ~BrokenStateFolder() {
    // The plain file has to go first, because a folder cannot be renamed onto an existing file.
    fs::remove(root_ / ".mossvane");
    fs::rename(root_ / ".mossvane-away", root_ / ".mossvane");
  }
  fs::path root_;
};

TEST_F(Session, AConversationThatCannotBeSavedKeepsItsProject) {
  const fs::path a = project("a"), b = project("b");
  switch_workspace(app_, a);
  add_notice(app_.agent_panel.session, "words in a");
  app_.agent_panel.session.transcript.edit_back().role = TurnRole::User;
  switch_workspace(app_, b);
  app_.agent_panel.background_sessions.push_back(new_live_session(9));
  add_notice(app_.agent_panel.background_sessions.back(), "background in b");
  app_.agent_panel.background_sessions.back().transcript.edit_back().role = TurnRole::User;
  settle();
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));

  {
    BrokenStateFolder broken(b);
    EXPECT_TRUE(close_project(app_)) << "the close starts with the saves";
    settle();
    EXPECT_EQ(app_.agent_panel.session.transcript.back().text, kConversationSaveFailedNotice);
    EXPECT_EQ(app_.workspace_view.workspace_path, b);
    EXPECT_EQ(app_.agent_panel.background_sessions.size(), 1u) << "the unsaved conversation was dropped";
  }
  {
    // An answer arrived after a was parked: the parked set has unsaved words.
    BrokenStateFolder broken(a);
    // The set was saved when a was parked, so without new words there would be nothing left to
    // lose. The late answer makes it unsaved again, and the removal then depends on a save that
    // fails here.
    add_notice(app_.agent_panel.parked_projects[0].session, "late answer in a");
    app_.agent_panel.parked_projects[0].session.transcript.edit_back().role = TurnRole::Assistant;
    remove_project_from_list(app_, a, 2.0);
    settle();
    EXPECT_EQ(app_.agent_panel.session.transcript.back().text, kRemoveSaveFailedNotice);
    ASSERT_EQ(app_.agent_panel.parked_projects.size(), 1u) << "the unsaved parked set was dropped";
    EXPECT_EQ(app_.agent_panel.parked_projects[0].session.session_root, a);
  }
  // With the state folder back in place the same request goes through. The single summary checked
  // below shows that the conversation was saved over its earlier copy and not filed a second time.
  remove_project_from_list(app_, a, 3.0);
  settle();
  EXPECT_TRUE(app_.agent_panel.parked_projects.empty());
  EXPECT_EQ(list_session_summaries(a).size(), 1u);
  EXPECT_TRUE(close_project(app_));
  settle();
  EXPECT_FALSE(app_.workspace_view.workspace_path);
  EXPECT_EQ(list_session_summaries(b).size(), 2u);
}

TEST_F(Session, ReopeningAfterCloseBringsBackItsParkedConversations) {
  const fs::path a = project("a"), b = project("b"), c = project("c");
  switch_workspace(app_, a);
  add_notice(app_.agent_panel.session, "hello from a");
  app_.agent_panel.session.transcript.edit_back().role = TurnRole::User;
  const std::string key = app_.agent_panel.session.mission_session_id;
  switch_workspace(app_, b);
  ASSERT_TRUE(close_project(app_));
  settle();
  // Closing b drops b's own conversations only; the set of a remains parked although no project is
  // in front.
  ASSERT_EQ(app_.agent_panel.parked_projects.size(), 1u);

  switch_workspace(app_, a);
  EXPECT_EQ(app_.agent_panel.session.mission_session_id, key);
  EXPECT_EQ(app_.agent_panel.session.session_root, a);
  EXPECT_TRUE(app_.agent_panel.session.foreground->load());
  // The switch started from no project, so nothing was parked in exchange and the list ends up
  // empty.
  EXPECT_TRUE(app_.agent_panel.parked_projects.empty());

  switch_workspace(app_, c);
  std::size_t parked_for_a = 0;
  for (const ParkedProject& p : app_.agent_panel.parked_projects)
    parked_for_a += p.session.session_root && same_folder(*p.session.session_root, a) ? 1 : 0;
  // A set that was brought back but also left in the list would now be counted twice.
  EXPECT_EQ(parked_for_a, 1u);
}

TEST_F(Session, AnEvictedProjectReadsAsNotOpen) {
  const fs::path a = project("a"), b = project("b"), c = project("c"), d = project("d");
  // Leaving d in front with b and c warm evicts the view of a, but its conversations stay parked.
  // This is how a parked set can exist for a project that is no longer open.
  for (const fs::path& p : {a, b, c, d}) switch_workspace(app_, p);
  ASSERT_EQ(app_.agent_panel.parked_projects[0].session.session_root, a);
  // The run is set on the evicted project's set. The listed state follows the warm cache first, so
  // it still reads as not open, while the same flag on b below reads as running.
  app_.agent_panel.parked_projects[0].session.running = true;
  const auto& list = open_projects_list(app_, true, 1.0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].path, a.string()) << "only among the recents now";
  EXPECT_EQ(list[3].agent_state, ProjectListState::NotOpen);
  app_.agent_panel.parked_projects[1].session.running = true;  // b, still warm
  EXPECT_EQ(open_projects_list(app_, true, 2.0)[1].agent_state, ProjectListState::Running);
}

TEST_F(Session, TheStateFolderWatcherTracesRelevantChanges) {
  // Turned on before the switch, so that the watcher created by the open finds tracing enabled.
  app_.idle_trace.enabled = true;
  const fs::path ws = project("watched");
  switch_workspace(app_, ws);
  settle();
  ASSERT_TRUE(app_.workspace_view.state_watcher);
  ::testing::internal::CaptureStderr();
  spit(ws / ".mossvane" / "node_modules" / "skip.js", "noise");
  spit(ws / ".mossvane" / "memory" / "note.md", "kept");
  // The watcher reports from outside the test's own calls, so the capture has to stay open long
  // enough for its line to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[idle-trace] git watcher relevant events="), std::string::npos) << err;
  EXPECT_NE(err.find("memory"), std::string::npos) << err;
  EXPECT_EQ(err.find("node_modules"), std::string::npos) << "noise folders are skipped: " << err;
}

// Holds the workspace file jobs until released, so a test sees what the
// interface thread did on its own.
class HeldFileJobs {
 public:
  explicit HeldFileJobs(App& app) {
    // File jobs run in posting order, so this one waiting job holds back every job posted after
    // it. It shares ownership of the gate, which keeps the promise alive until the job has run.
    post_workspace_file_job(app, [gate = gate_] { gate->get_future().wait(); });
  }
  ~HeldFileJobs() { release(); }
  void release() {
    // Setting a promise twice throws. The flag lets a test release early and still have the
    // destructor call this again without effect.
    if (!released_) gate_->set_value();
    released_ = true;
  }

 private:
  std::shared_ptr<std::promise<void>> gate_ = std::make_shared<std::promise<void>>();
  bool released_ = false;
};

TEST_F(Session, TheInterfaceNeverWaitsOnTheWorkspaceFiles) {
  const fs::path a = project("a"), b = project("b");
  spit(a / "notes.md", "n");
  spit(a / "mine.txt", "m");
  spit(a / ".mossvane" / kWorkspaceUiFileName, R"({"files":["notes.md"]})");
  {
    HeldFileJobs held(app_);
    switch_workspace(app_, a);
    EXPECT_EQ(app_.workspace_view.workspace_path, a) << "the folder is in front at once";
    EXPECT_EQ(app_.session.shared_project_name, "a");
    EXPECT_FALSE(fs::exists(a / ".mcp.json")) << "seeded on the interface thread";
    EXPECT_FALSE(fs::exists(a / ".mossvane" / "session.lock"));
    EXPECT_FALSE(app_.workspace_view.session_lock);
    EXPECT_TRUE(app_.workspace_view.editor.tabs.empty()) << "the layout was read on the interface thread";
    // A tab opened before the layout comes back, then the folder is left.
    add_tab(app_.workspace_view.editor, {a / "mine.txt", false, false});
    add_notice(app_.agent_panel.session, "words in a");
    app_.agent_panel.session.transcript.edit_back().role = TurnRole::User;
    switch_workspace(app_, b);
    EXPECT_FALSE(fs::exists(b / ".mossvane"));
    EXPECT_EQ(list_session_summaries(a).size(), 0u) << "the leaving conversation was saved on the interface";
  }
  settle();

  // The answers reached the view wherever it went: `a` is warm now, with
  // its lock record, its watcher and its layout ahead of the tab opened
  // meanwhile; the layout on disk was not replaced by the unrestored one.
  ASSERT_EQ(app_.warm_projects.size(), 1u);
  const WorkspaceView& warm = app_.warm_projects[0];
  ASSERT_TRUE(warm.session_lock);
  EXPECT_EQ(warm.session_lock->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(warm.state_watcher);
  ASSERT_EQ(warm.editor.tabs.size(), 2u);
  EXPECT_EQ(warm.editor.tabs[0]->path, a / "notes.md");
  EXPECT_EQ(warm.editor.tabs[1]->path, a / "mine.txt");
  EXPECT_EQ(warm.editor.active, 1u) << "the tab the operator opened keeps the focus";
  // Leaving a while its open was pending posts no layout save. Otherwise the file would now name
  // only `mine.txt`, and the operator's earlier layout would be lost.
  EXPECT_EQ(file_contents(a / ".mossvane" / kWorkspaceUiFileName), R"({"files":["notes.md"]})");
  EXPECT_EQ(file_contents(b / ".mossvane" / "session.lock"), std::to_string(::getpid()));
  EXPECT_EQ(list_session_summaries(a).size(), 1u);
  ASSERT_TRUE(app_.workspace_view.session_lock);

  // A project evicted before its files came back takes nothing; the ones
  // still open take theirs.
  const fs::path c = project("c"), d = project("d"), e = project("e");
  {
    HeldFileJobs held(app_);
    // At the start b is in front and a is warm. Opening c parks b, opening d parks c and evicts a,
    // and opening e parks d and evicts b, which leaves c and d warm.
    for (const fs::path& p : {c, d, e}) switch_workspace(app_, p);
  }
  settle();
  ASSERT_EQ(app_.warm_projects.size(), 2u);
  EXPECT_EQ(app_.warm_projects[0].workspace_path, c);
  EXPECT_EQ(app_.warm_projects[1].workspace_path, d);
  for (const WorkspaceView* v : {&app_.warm_projects[0], &app_.warm_projects[1], &app_.workspace_view}) {
    EXPECT_TRUE(v->session_lock) << v->workspace_path->string();
    EXPECT_FALSE(v->open_pending) << v->workspace_path->string();
  }
}

TEST_F(Session, TheExitSavesEachLayoutOnceFromTheNewestState) {
  const fs::path a = project("a"), b = project("b"), c = project("c");
  for (const char* f : {"one.txt", "two.txt"}) spit(a / f, "x");
  spit(c / ".mossvane" / kWorkspaceUiFileName, R"({"files":["kept.txt"]})");
  switch_workspace(app_, a);
  settle();
  {
    HeldFileJobs held(app_);
    put_tabs(app_.workspace_view.editor, {{a / "one.txt", false, false}});
    switch_workspace(app_, b);  // a's layout save waits in line
    add_tab(app_.warm_projects[0].editor, {a / "two.txt", false, false});
    switch_workspace(app_, c);  // b's and c's opens never come back before the exit
    // The exit save waits for the file jobs, which are still held, so it runs on its own thread
    // while this one opens the gate. The test does not touch `app_` again until the join.
    std::thread exiting([this] { save_workspace_layouts(app_); });
    held.release();
    exiting.join();
  }
  const auto files = [](const fs::path& root) {
    // A layout that cannot be parsed becomes a visible marker, so a broken file is not mistaken
    // for an empty list.
    auto parsed = parse_workspace_ui_state(file_contents(root / ".mossvane" / kWorkspaceUiFileName));
    return parsed ? parsed->files : std::vector<std::string>{"(unreadable)"};
  };
  // The save queued on leaving a knew only `one.txt`. The exit lets it finish and then writes the
  // current state; in the opposite order the older save would land last and lose `two.txt`.
  EXPECT_EQ(files(a), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_FALSE(fs::exists(b / ".mossvane" / kWorkspaceUiFileName));
  EXPECT_EQ(file_contents(c / ".mossvane" / kWorkspaceUiFileName), R"({"files":["kept.txt"]})")
      << "a layout that was never shown is not saved over";
}

TEST_F(Session, AnOpenResumesTheCampaignTheOperatorsRestartArmed) {
  const fs::path ws = project("resumed");
  Campaign armed;
  armed.id = "qst_armed";
  armed.title = "Uploads";
  armed.auto_run = true;
  armed.status = CampaignState::Running;
  armed.restart_resume_pending = true;
  // The campaign, the open work that belongs to it and the resume record are all on disk before
  // the switch, because the open finds out from these files what to resume.
  ASSERT_TRUE(save_campaigns(ws, {armed}).has_value());
  Quest open;
  open.id = "qst_m1";
  open.name = "Open work";
  open.campaign_id = armed.id;
  ASSERT_TRUE(upsert_mission(ws, open).has_value());
  ASSERT_TRUE(record_campaign_resume(ws, armed.id).has_value());

  switch_workspace(app_, ws);
  settle();
  ASSERT_TRUE(wait_open_jobs_idle(std::chrono::seconds(30)));
  // The open job posts its result after the file jobs have settled, so one more drain is needed to
  // apply it.
  drain_messages();
  ASSERT_TRUE(app_.session.resumed_campaign);
  EXPECT_EQ(app_.session.resumed_campaign->first, ws);
  EXPECT_EQ(app_.session.resumed_campaign->second, "qst_armed");
}

TEST_F(Session, AFolderPickedWithTheDesktopPickerOpensNextFrame) {
  const fs::path bin = project("bin");
  const fs::path picked = project("picked");
  // A script named `zenity`, placed first in `PATH`, stands in for the desktop picker: it records
  // its arguments and prints the chosen folder as the real one would.
  spit(bin / "zenity",
       "#!/bin/sh\necho \"$@\" > \"" + (dir_ / "args.txt").string() + "\"\necho '" + picked.string() + "'\n");
  ::chmod((bin / "zenity").c_str(), 0755);
  // Copied before `PATH` is changed, because the text returned by `getenv` may not survive
  // `setenv`. The change affects the whole process, so the old value is put back once the picker
  // has answered.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  pick_and_open_project_folder(app_);
  EXPECT_FALSE(app_.workspace_view.workspace_path) << "the interface does not wait for the picker";
  (void)testing::eventually([&] { return app_.workspace_view.workspace_path.has_value(); },
                            [&] { drain_messages(); });
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(app_.workspace_view.workspace_path, picked);
  EXPECT_EQ(file_contents(dir_ / "args.txt"), "--file-selection --directory\n");

  // A cancelled picker (exit 1, no output) changes nothing.
  EXPECT_EQ(picked_folder_from("", 1), std::nullopt);
  // Only an absolute path counts as a choice, even when the picker ends with success; the newline
  // behind the path is trimmed.
  EXPECT_EQ(picked_folder_from("relative/dir\n", 0), std::nullopt);
  EXPECT_EQ(picked_folder_from("/abs/dir\n", 0), fs::path("/abs/dir"));
}

}  // namespace
}  // namespace mossvane
