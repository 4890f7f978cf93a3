// The tab's work against real things: the watched paths of a temporary
// workspace, the two cadences on a fake clock, the memory of a real process
// tree, the requests against real mcp.json files and the in-memory
// credential store, and real MCP servers (server-everything over stdio and
// the SDK's OAuth example over HTTP).
#include "skills_tab/skills_work.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/process.hpp"
#include "brain/skill_stats.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_secrets.hpp"
#include "mcp/trust.hpp"
#include "mcp/workspace_servers.hpp"
#include "mcp_peers.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "skills_tab/capabilities.hpp"
#include "temp_dir.hpp"
#include "tools/product/skill_install.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Jobs = testing::PanelTestJobs<SkillsTabState>;

// Drains results until `done` holds; false when it never did in 30 s.
template <class Done>
bool drain_until(Jobs& jobs, SkillsTabState& s, Done done) {
  // Draining inside the polled condition applies job results on the test's own thread, as a logic
  // pass would. `done` is asked after each drain, so it also holds when no result was needed.
  return testing::eventually(
      [&] {
        jobs.drain(s);
        return done();
      },
      std::chrono::seconds(30));
}

// The first ask normally starts the read and returns false; later polls apply its result and ask
// again until the lists are current. With nothing changed it returns true on the first poll and
// starts no job, so callers change the disk first.
bool load(Jobs& jobs, SkillsTabState& s, const fs::path& root) {
  return drain_until(jobs, s, [&] { return ensure_skills_loaded(s, jobs.jobs(), root); });
}

// Walks one state through a run of disk changes, so each step relies on the lists the step before
// left behind. A change that must be noticed makes `ensure_skills_loaded` return false once, and
// `load` then waits for the new lists.
TEST(SkillsWork, OnlyAddedSkillFoldersAndConfigChangesReload) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  dir.write(".mossvane/skills/deploy/SKILL.md", "---\nname: Deploy\n---\nShip it.\n");
  SkillsTabState s;
  Jobs jobs;
  ASSERT_TRUE(load(jobs, s, dir.path()));
  ASSERT_EQ(s.skills.size(), 1u);
  // The skill has a stats entry before any use is recorded; its count is checked to be zero
  // further down.
  EXPECT_EQ(s.skill_stats.size(), 1u);
  EXPECT_TRUE(ensure_skills_loaded(s, jobs.jobs(), dir.path()));

  // Editing a SKILL.md in place leaves the folder times alone.
  dir.write(".mossvane/skills/deploy/SKILL.md", "---\nname: Deploy Now\n---\nShip it.\n");
  EXPECT_TRUE(ensure_skills_loaded(s, jobs.jobs(), dir.path()));
  // The list still shows the old name although the file now says "Deploy Now": a folder's time
  // moves when entries are added, removed or renamed in it, not when a file inside is rewritten.
  EXPECT_EQ(s.skills[0].name, "Deploy");

  // A skill applied from the composer counts in "skills.json": its page
  // reads the new count, once.
  const std::string slug = skill_slug(s.skills[0].name);
  // The slug was copied out before the next read replaces `s.skills`, so both counts are looked up
  // under the same key whatever name the new list carries.
  EXPECT_EQ(skill_stat_for(s.skill_stats, slug).usage_count, 0u);
  record_skills_used(dir.path(), {slug});
  // The call that notices the change starts the read and returns false, because the lists it would
  // vouch for are not there yet.
  EXPECT_FALSE(ensure_skills_loaded(s, jobs.jobs(), dir.path()));
  ASSERT_TRUE(load(jobs, s, dir.path()));
  EXPECT_EQ(skill_stat_for(s.skill_stats, slug).usage_count, 1u);
  EXPECT_TRUE(ensure_skills_loaded(s, jobs.jobs(), dir.path()));
  // `drain` returns how many results it applied, so zero means the call above queued nothing.
  EXPECT_EQ(jobs.drain(s), 0u) << "no reading after the one that saw the use";

  dir.write(".mossvane/skills/review/SKILL.md", "---\nname: Review\n---\nRead it.\n");
  EXPECT_FALSE(ensure_skills_loaded(s, jobs.jobs(), dir.path()));
  ASSERT_TRUE(load(jobs, s, dir.path()));
  EXPECT_EQ(s.skills.size(), 2u);

  // The file did not exist before, so its time goes from none to a value, which is a change like
  // any other. The three hooks cover a named one, a disabled one and one without a name.
  dir.write(".mossvane/hooks.json", R"({"hooks":[{"event":"PreToolUse","command":"true","name":"lint"},)"
                                    R"({"event":"Stop","command":"echo done","enabled":false},)"
                                    R"({"event":"SessionStart","command":"date"}]})");
  ASSERT_TRUE(load(jobs, s, dir.path()));
  ASSERT_EQ(s.hook_rows.size(), 3u);
  EXPECT_EQ(s.hook_rows[0].label, "lint");
  EXPECT_FALSE(s.hook_rows[1].enabled);
  // A hook without a name is labelled by its event and its place counted from one, while the id
  // counts from zero: the third entry, index 2, becomes "SessionStart 3" with id "hook-2".
  EXPECT_EQ(s.hook_rows[2].label, "SessionStart 3");
  EXPECT_EQ(s.hook_rows[2].id, "hook-2");
  // The file's own flag never counts; nobody allowed these bytes yet.
  EXPECT_FALSE(s.hooks_allowed);

  EXPECT_FALSE(s.hooks_file_error);

  dir.write(".mossvane/mcp.json", "{ not json");
  // A file that cannot be parsed still completes the load. The error becomes part of the snapshot,
  // so the lists count as current and the read is not repeated until something changes again.
  ASSERT_TRUE(load(jobs, s, dir.path()));
  EXPECT_TRUE(s.mcp_servers.empty());
  // The reason is kept for where the list would be, with the file's path.
  ASSERT_TRUE(s.mcp_file_error);
  EXPECT_NE(s.mcp_file_error->find("mcp.json: "), std::string::npos) << *s.mcp_file_error;
}

// One state goes through the broken files in turn, so each read must replace the error of the one
// before. Last comes a valid file, which must clear the error and fill the rows.
TEST(SkillsWork, AHooksFileThatDoesNotParseKeepsItsReason) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  SkillsTabState s;
  Jobs jobs;
  struct Row {
    std::string text;
    std::string reason;  // part of the error kept
  };
  // The first text is valid JSON with an object where the list of hooks belongs, the second has
  // the right shape but an event name that is not known, and the third is not JSON at all.
  const std::vector<Row> rows = {
      {R"({"hooks": {"event": "Stop"}})", "hooks.json: "},
      {R"({"hooks": [{"event": "Teatime", "command": "true"}]})", "unknown hook event"},
      {"{ not json", "hooks.json: "},
  };
  for (const Row& row : rows) {
    dir.write(".mossvane/hooks.json", row.text);
    // The new text is read because the write moves the file's modification time; with an unchanged
    // signature `load` would return at once with the previous row's outcome.
    ASSERT_TRUE(load(jobs, s, dir.path())) << row.text;
    EXPECT_TRUE(s.hook_rows.empty()) << row.text;
    ASSERT_TRUE(s.hooks_file_error) << row.text;
    EXPECT_NE(s.hooks_file_error->find(row.reason), std::string::npos) << *s.hooks_file_error;
  }
  // Mended: the error goes.
  dir.write(".mossvane/hooks.json", R"({"hooks": [{"event": "Stop", "command": "true"}]})");
  ASSERT_TRUE(load(jobs, s, dir.path()));
  EXPECT_EQ(s.hook_rows.size(), 1u);
  EXPECT_FALSE(s.hooks_file_error);
}

TEST(SkillsWork, AWorkspaceWithoutWatchedPathsLoadsOnce) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  SkillsTabState s;
  Jobs jobs;
  ASSERT_TRUE(load(jobs, s, dir.path()));
  // With none of the watched paths present the signature equals a default-constructed one.
  // Comparing signatures alone therefore cannot tell "read and found empty" from "not read yet".
  EXPECT_EQ(s.disk_signature, CapabilitiesSignature{});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ensure_skills_loaded(s, jobs.jobs(), dir.path()));
  EXPECT_EQ(jobs.drain(s), 0u);
}

// The time is passed in, so the one-second and five-second limits are tested to the millisecond
// without waiting. The server list is filled by hand and no snapshot is read, so a change to it
// shows when the rows are rebuilt.
TEST(SkillsWork, RowsAreRebuiltEverySecondAndMemorySampledEveryFive) {
  testing::TempDir dir;
  SkillsTabState s;
  McpServerConfig local{.name = "local"};
  local.command = "server";
  local.args = {"--a", "b"};
  McpServerConfig remote{.name = "remote", .transport = McpTransport::Http};
  remote.url = "http://127.0.0.1:9/mcp";
  // No command, only arguments: the row's detail must then be "two words", without a leading
  // space.
  McpServerConfig bare{.name = "bare"};
  bare.args = {"two", "words"};
  s.mcp_servers = {local, remote, bare};
  // A running client of "local" as the manager records it: this process.
  const auto self = static_cast<std::uint32_t>(::getpid());
  {
    // The block ends the lock before the rows are built from the same manager.
    McpClientManager& m = mcp_client_manager();
    std::lock_guard lock(m.process_ids.mutex);
    // The key pairs the workspace root with the server's name. Both must match what is passed to
    // the refresh and set in `local`, or the row finds no pid.
    m.process_ids.entries[{dir.path(), "local"}] = self;
  }
  Jobs jobs;
  // An hour past the clock's epoch, so the first call is due for both rows and sample even when
  // measured against a default time point.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  refresh_mcp_runtime_rows(s, jobs.jobs(), dir.path(), t0);
  ASSERT_EQ(s.mcp_rows.size(), 3u);
  EXPECT_EQ(s.mcp_rows[0].detail, "server --a b");
  EXPECT_EQ(s.mcp_rows[0].pid, self);
  EXPECT_TRUE(s.mcp_rows[0].live);
  EXPECT_EQ(s.mcp_rows[1].detail, "http://127.0.0.1:9/mcp");
  EXPECT_EQ(s.mcp_rows[2].detail, "two words");
  // `sampling` stays set from the start of the job until its result is applied here, so the memory
  // map can be read once it drops.
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.sampling; }));
  ASSERT_TRUE(s.mcp_memory.count(self));
  EXPECT_GT(s.mcp_memory[self], 0u);

  s.mcp_servers.pop_back();
  // The server removed above still has its row at 999 ms, since the rows are left as they were; at
  // 1000 ms they are rebuilt and drop to two.
  refresh_mcp_runtime_rows(s, jobs.jobs(), dir.path(), t0 + std::chrono::milliseconds(999));
  EXPECT_EQ(s.mcp_rows.size(), 3u);
  EXPECT_FALSE(s.sampling);
  refresh_mcp_runtime_rows(s, jobs.jobs(), dir.path(), t0 + std::chrono::seconds(1));
  EXPECT_EQ(s.mcp_rows.size(), 2u);
  EXPECT_FALSE(s.sampling) << "sampled before five seconds";
  // Emptied so that the entry found below can only come from the second sample.
  s.mcp_memory.clear();
  refresh_mcp_runtime_rows(s, jobs.jobs(), dir.path(), t0 + std::chrono::seconds(5));
  EXPECT_TRUE(s.sampling);
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.sampling; }));
  EXPECT_TRUE(s.mcp_memory.count(self));

  mcp_client_manager().process_ids.remove({dir.path(), "local"});
  // Two seconds after the last sample the rows are due but the next sample is not. The memory
  // entry of the stopped server must therefore go with the rebuild itself, and no drain is needed
  // to see it.
  refresh_mcp_runtime_rows(s, jobs.jobs(), dir.path(), t0 + std::chrono::seconds(7));
  EXPECT_FALSE(s.mcp_rows[0].live);
  EXPECT_TRUE(s.mcp_memory.empty());
}

// Compares the sum for a real shell and its two children with the shell's own memory, then checks
// that the pid drops out once the shell is ended.
TEST(SkillsWork, ProcessTreeMemoryCoversEveryChildAndEndsWithThem) {
  ProcessLaunch launch;
  launch.program = "sh";
  launch.args = {"-c", "sleep 30 & sleep 30"};
  Result<ChildProcess> child = ChildProcess::spawn(launch);
  ASSERT_TRUE(child);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // Wait for both sleeps to exist under the shell.
  std::uint64_t alone = 0, tree = 0;
  // Up to 2000 tries with 5 ms between them, so at least ten seconds before giving up.
  for (int i = 0; i < 2000; ++i) {
    const auto children_ready = [&] {
      std::size_t n = 0;
      for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // Skips entries of /proc that are not processes and so have no `stat` inside, and
        // processes that ended between the listing and the read.
        if (!std::getline(stat, line)) continue;
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are split after the last one. From "4242 (sleep) S 4200 ..." the rest is " S 4200
        // ...", which gives state "S" and parent 4200.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream f(line.substr(close + 1));
        std::string st;
        std::uint32_t ppid = 0;
        // Matching the name as well as the parent leaves out a child that has been forked but
        // still runs as the shell, before it has become `sleep`.
        if (f >> st >> ppid && ppid == pid && line.find("(sleep)") != std::string::npos) ++n;
      }
      return n;
    }();
    const auto self = process_tree_memory({pid});
    // The sample is kept only from a pass that had already counted both sleeps, so it was taken
    // with the whole tree in place.
    if (children_ready == 2 && self.count(pid)) {
      tree = self.at(pid);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // `tree` is still zero if the loop ran out of tries, so this also catches a shell whose children
  // never showed up.
  ASSERT_GT(tree, 0u);
  {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0, rss = 0;
    // The first two fields of `statm` are the total and the resident size in pages, hence the page
    // size below: 400 resident pages of 4096 bytes make 1,638,400 bytes.
    statm >> size >> rss;
    alone = rss * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  }
  EXPECT_GT(tree, alone) << "the two sleeps are not counted";
  child->terminate(std::chrono::milliseconds(200));
  EXPECT_TRUE(process_tree_memory({pid}).empty());
}

// A throwing service makes the job end with nothing to hand back. The busy flag must drop in that
// case too, or the wizard would wait on a job that no longer exists.
TEST(SkillsWork, AJobEndingWithoutAResultIsReported) {
  SkillsTabState s;
  s.source_text = "owner/repo";
  s.workspace_trusted = true;
  CapabilityServices services;
  services.preview = [](const std::string&) -> Result<SkillPreview> { throw std::runtime_error("lost"); };
  services.install = [](const fs::path&, const std::string&) -> Result<std::vector<std::string>> {
    throw std::runtime_error("lost");
  };
  Jobs jobs;
  start_skill_preview(s, jobs.jobs(), services);
  EXPECT_TRUE(s.preview_running);
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.preview_running; }));
  EXPECT_EQ(s.share_status.text, "preview task disconnected");
  EXPECT_FALSE(s.share_status.ok);
  // The folder need not exist: the replaced install throws before anything could use it.
  start_skill_install(s, jobs.jobs(), services, "/nonexistent");
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.install_running; }));
  EXPECT_EQ(s.share_status.text, "install task disconnected");
}

// The next result a job posts, not yet applied; empty after 30 s.
SkillsTabJobs::Result next_result(Jobs& jobs) {
  SkillsTabJobs::Result result;
  (void)testing::eventually(
      [&] {
        // Takes the result without running it, so a test can choose the order in which results
        // reach the state. An empty one converts to false and keeps the polling going.
        result = jobs.take_oldest();
        return static_cast<bool>(result);
      },
      std::chrono::seconds(30));
  return result;
}

// Plays one interleaving by hand: a read finishes while the skill is half written, the install
// completes, and the install's result is applied before the older read's. Results are taken singly
// with `next_result` and never drained, as draining would fix the order.
TEST(SkillsWork, AReadThatSawAHalfWrittenInstallNeverStandsAsTheSnapshot) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  dir.write(".mossvane/skills/deploy/SKILL.md", "---\nname: Deploy\n---\nShip it.\n");
  SkillsTabState s;
  s.source_text = "/somewhere/lint-helper";
  s.workspace_trusted = true;
  Jobs held;
  const SkillsTabJobs jobs = held.jobs();
  ASSERT_FALSE(ensure_skills_loaded(s, jobs, dir.path()));
  SkillsTabJobs::Result first = next_result(held);
  ASSERT_TRUE(first);
  first(s);
  ASSERT_TRUE(ensure_skills_loaded(s, jobs, dir.path()));

  // The install has made its folder but not yet written the skill: the
  // folder's new time starts a read, which finds nothing to list.
  fs::create_directories(dir.path() / ".mossvane/skills/lint-helper");
  ASSERT_FALSE(ensure_skills_loaded(s, jobs, dir.path()));
  // Waiting for the result here ensures the read is over before the install writes SKILL.md;
  // otherwise it might list the new skill and there would be no stale read to test.
  SkillsTabJobs::Result stale_read = next_result(held);
  ASSERT_TRUE(stale_read);

  CapabilityServices services;
  services.install = [&dir](const fs::path&, const std::string&) -> Result<std::vector<std::string>> {
    // Writing into the existing lint-helper folder moves that folder's time, not that of the
    // skills folder above it. The watched time therefore does not give the finished install away.
    dir.write(".mossvane/skills/lint-helper/SKILL.md", "---\nname: Lint Helper\n---\nLint it.\n");
    return std::vector<std::string>{"lint-helper"};
  };
  start_skill_install(s, jobs, services, dir.path());
  SkillsTabJobs::Result installed = next_result(held);
  ASSERT_TRUE(installed);
  // The install's notice lands first, the older read after it.
  installed(s);
  EXPECT_EQ(s.share_status.text, "Installed: lint-helper");
  stale_read(s);
  ASSERT_EQ(s.skills.size(), 1u);

  // The disk still has the signature the stale read was taken under, so comparing signatures would
  // call its lists current. The install applied in between must force another read all the same.
  ASSERT_FALSE(ensure_skills_loaded(s, jobs, dir.path())) << "the stale read was taken as the snapshot";
  SkillsTabJobs::Result fresh = next_result(held);
  ASSERT_TRUE(fresh);
  fresh(s);
  EXPECT_TRUE(ensure_skills_loaded(s, jobs, dir.path()));
  ASSERT_EQ(s.skills.size(), 2u);
}

// Installing a skill whose name is already installed replaces it, and the
// status line says which one it replaced; a first install says only that it
// installed.
TEST(SkillsWork, AReinstallSaysWhichSkillItReplaced) {
  testing::ConfigSandbox sandbox;
  testing::TempDir project;
  testing::TempDir source;
  source.write("skills/lint-helper/SKILL.md", "---\nname: Lint Helper\ndescription: Lints\n---\nv1\n");
  CapabilityServices services;
  // Runs the real installer in place of the default service, with `allow_local` set because the
  // source is a temporary folder rather than a repository.
  services.install = [](const fs::path& root, const std::string& from) {
    SkillFetchOptions local;
    local.allow_local = true;
    return install_skills_from_source(root, from, local);
  };
  SkillsTabState s;
  s.workspace_trusted = true;
  Jobs jobs;
  struct Round {
    const char* body;
    const char* status;
  };
  // The order matters: both rounds install into the same project, so the second finds the skill
  // the first one left and reports it as replaced.
  const Round rounds[] = {
      {"v1", "Installed: lint-helper"},
      {"v2", "Installed: lint-helper (replaced the one already installed: lint-helper)"},
  };
  for (const Round& round : rounds) {
    source.write("skills/lint-helper/SKILL.md",
                 std::string("---\nname: Lint Helper\ndescription: Lints\n---\n") + round.body + "\n");
    s.source_text = source.path().string();
    start_skill_install(s, jobs.jobs(), services, project.path());
    ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.install_running; }));
    EXPECT_TRUE(s.share_status.ok) << s.share_status.text.value_or("");
    EXPECT_EQ(s.share_status.text, round.status);
    // Reads the installed file back, so a status that claims a replacement while the old body is
    // still in place fails.
    EXPECT_NE(project.read(".mossvane/skills/lint-helper/SKILL.md").find(round.body), std::string::npos);
  }
}

TEST(SkillsWork, RemoveClearsTheSelectionAndSignOutDropsTheLowerCaseHeader) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  McpServerConfig a{.name = "a", .transport = McpTransport::Http};
  a.url = "http://127.0.0.1:9/mcp";
  // HTTP header names do not depend on case, so signing out has to find this lower-case spelling
  // too. The value points at the secret stored below under the server's name, and X-Other is there
  // to show that unrelated headers stay.
  a.headers = {{"authorization", "Bearer ${secret:a}"}, {"X-Other", "1"}};
  McpServerConfig b{.name = "b"};
  b.command = "true";
  ASSERT_TRUE(save_mcp_config(dir.path(), {a, b}));
  ASSERT_TRUE(store_secret("a", "tok"));
  SkillsTabState s;
  Jobs jobs;
  const CapabilityServices services = default_capability_services();

  CapabilityRequests r;
  r.mcp_action = McpServerAction{McpServerAction::Kind::SignOut, "a"};
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  EXPECT_EQ(s.mcp_status.text, "Signed out of a.");
  EXPECT_TRUE(s.mcp_status.ok);
  const auto after = load_mcp_config(dir.path()).value();
  // Signing out takes away the header and the stored token but leaves the server configured with
  // its remaining headers.
  EXPECT_EQ(after[0].headers, (std::map<std::string, std::string>{{"X-Other", "1"}}));
  EXPECT_FALSE(read_mcp_secret("a"));

  // With "a" selected, removing "b" must leave the selection alone; removing "a" must clear it, as
  // it would otherwise point at a server that is gone.
  s.selected_id = "a";
  r.mcp_action = McpServerAction{McpServerAction::Kind::Remove, "b"};
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  EXPECT_EQ(s.selected_id, "a");
  r.mcp_action = McpServerAction{McpServerAction::Kind::Remove, "a"};
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  EXPECT_FALSE(s.selected_id);
  EXPECT_TRUE(load_mcp_config(dir.path()).value().empty());

  // Toggle of a missing server is reported, not dropped.
  r.mcp_action = McpServerAction{McpServerAction::Kind::ToggleEnabled, "gone"};
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  EXPECT_FALSE(s.mcp_status.ok);
  EXPECT_EQ(s.mcp_status.text, "No MCP server named gone.");
}

// Saves one good name, then three that must be refused. After the loop the store must still list
// the good name alone, so a refused save leaves no trace there.
TEST(SkillsWork, SecretsAreStoredByCheckedNamesAndAFailedSaveKeepsTheValue) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  SkillsTabState s;
  Jobs jobs;
  const CapabilityServices services = default_capability_services();
  CapabilityRequests r;
  r.secret_action = SecretAction{SecretAction::Kind::Save, "GITHUB_TOKEN", "ghp-1"};
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.secret_request_running; }));
  EXPECT_EQ(read_mcp_secret("GITHUB_TOKEN"), "ghp-1");
  ASSERT_TRUE(load(jobs, s, dir.path()));
  EXPECT_EQ(s.secret_names, (std::vector<std::string>{"GITHUB_TOKEN"}));

  for (const char* bad : {"__index", "a:oauth", "has space"}) {
    // Each value is built from its name, for example "v-__index", so the check below can tell this
    // attempt's value from an earlier one.
    r.secret_action = SecretAction{SecretAction::Kind::Save, bad, "v-" + std::string(bad)};
    run_capability_requests(s, r, jobs.jobs(), services, dir.path());
    ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.secret_request_running; }));
    EXPECT_FALSE(s.mcp_status.ok) << bad;
    // The value travelled in the request and the test never put it in the field, so the failed
    // save must have put it back, sparing the user from typing it again.
    EXPECT_EQ(s.secret_value_input, "v-" + std::string(bad));
    // Cleared so that the next name cannot pass on a value left over from this one.
    s.secret_value_input.clear();
  }
  EXPECT_EQ(list_mcp_secret_names(), (std::vector<std::string>{"GITHUB_TOKEN"}));

  s.selected_id = "GITHUB_TOKEN";
  r.secret_action = SecretAction{SecretAction::Kind::Remove, "GITHUB_TOKEN", {}};
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.secret_request_running; }));
  EXPECT_FALSE(s.selected_id);
  EXPECT_FALSE(read_mcp_secret("GITHUB_TOKEN"));
}

// Follows one server from untrusted to running to stopped, counting real processes by a marker in
// their arguments to prove when it was launched.
TEST(SkillsWork, StartingAnUntrustedLocalServerAsksThenRunsIt) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  // The process id makes the marker differ between test runs going on at the same time, so the
  // counts see this run's server alone.
  const std::string marker = "mossvane-capab-everything-" + std::to_string(::getpid());
  McpServerConfig server = testing::everything_stdio_config("everything", marker);
  server.env["API_KEY"] = "${secret:KEY}";
  ASSERT_TRUE(save_mcp_config(dir.path(), {server}));
  SkillsTabState s;
  Jobs jobs;
  const CapabilityServices services = default_capability_services();
  ASSERT_TRUE(load(jobs, s, dir.path()));
  EXPECT_EQ(s.mcp_untrusted, (std::vector<std::string>{"everything"}));

  CapabilityRequests r;
  r.mcp_start_request = "everything";
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  ASSERT_TRUE(s.trust_question);
  EXPECT_EQ(s.trust_question->server, "everything");
  EXPECT_NE(s.trust_question->launch.find(marker), std::string::npos);
  // The question lists the names of the variables, not their values.
  EXPECT_EQ(s.trust_question->env_names, (std::vector<std::string>{"API_KEY"}));
  // The request has finished, yet nothing was launched: asking comes before the process exists.
  // The count rises to one only after the yes below.
  EXPECT_EQ(testing::count_processes_with_arg(marker), 0u);

  r.trust_answer_yes = true;
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  EXPECT_TRUE(s.mcp_status.ok) << s.mcp_status.text.value_or("");
  EXPECT_EQ(testing::count_processes_with_arg(marker), 1u);
  ASSERT_TRUE(load(jobs, s, dir.path()));
  // The real clock will do, because this state's rows were never refreshed before and both the
  // rows and a sample are due.
  refresh_mcp_runtime_rows(s, jobs.jobs(), dir.path(), std::chrono::steady_clock::now());
  ASSERT_EQ(s.mcp_rows.size(), 1u);
  EXPECT_TRUE(s.mcp_rows[0].live);
  EXPECT_GT(s.mcp_rows[0].tool_count, 0u);
  // The status line takes its megabytes from `mcp_memory`, so the sample has to be applied before
  // the text is built.
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.sampling; }));
  const std::string status = mcp_rail_status(s.mcp_rows[0], s.mcp_memory);
  // The two escaped bytes are the middle dot in UTF-8, and `rfind` from position 0 that returns 0
  // means "starts with".
  EXPECT_EQ(status.rfind("running \xC2\xB7 ", 0), 0u) << status;
  EXPECT_NE(status.find(" MB"), std::string::npos) << status;
  EXPECT_TRUE(s.mcp_untrusted.empty());

  r.mcp_stop_request = "everything";
  run_capability_requests(s, r, jobs.jobs(), services, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_request_running; }));
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);
  // The client manager and the active workspace belong to the whole process, so they are reset
  // here to keep them from reaching later tests.
  shutdown_mcp_clients();
  set_active_workspace(std::nullopt);
}

// Signs in twice against a real OAuth server with the same state: first with a browser that never
// returns, ended by the cancel flag, then with one that follows the address to the end. The second
// also shows that a cancelled attempt does not block a new one.
TEST(SkillsWork, ConnectSignsInAndCancelLeavesTheConfigAlone) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  testing::SdkOAuthServer peer;
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(save_mcp_config(dir.path(), {peer.config("demo")}));
  SkillsTabState s;
  Jobs jobs;

  // A browser that never comes back: Cancel ends the wait.
  CapabilityServices waiting = default_capability_services();
  // Reports success without opening anything, so the sign-in goes on waiting for an answer that
  // cannot come.
  waiting.open_url = [](const std::string&) { return Status{}; };
  const std::string before = dir.read(".mossvane/mcp.json");
  CapabilityRequests r;
  r.mcp_action = McpServerAction{McpServerAction::Kind::Connect, "demo"};
  run_capability_requests(s, r, jobs.jobs(), waiting, dir.path());
  // Both are set by the call itself, before any result is drained, so Cancel has a flag to raise
  // as soon as the request is made.
  ASSERT_TRUE(s.mcp_sign_in_pending);
  ASSERT_TRUE(s.sign_in_cancel);
  s.sign_in_cancel->store(true);
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_sign_in_pending; }));
  EXPECT_FALSE(s.mcp_status.ok);
  // Compares the whole text of the file, so even a rewrite with the same meaning but another
  // layout would fail.
  EXPECT_EQ(dir.read(".mossvane/mcp.json"), before);

  testing::FollowingBrowser browser;
  CapabilityServices following = default_capability_services();
  following.open_url = browser.opener();
  r.mcp_action = McpServerAction{McpServerAction::Kind::Connect, "demo"};
  run_capability_requests(s, r, jobs.jobs(), following, dir.path());
  ASSERT_TRUE(drain_until(jobs, s, [&] { return !s.mcp_sign_in_pending; }));
  browser.join();
  ASSERT_TRUE(s.mcp_status.ok) << s.mcp_status.text.value_or("");
  EXPECT_EQ(s.mcp_status.text->rfind("Signed in to demo", 0), 0u);
  ASSERT_TRUE(load(jobs, s, dir.path()));
  // A name missing from the map reads as false here, so this fails both when the token is absent
  // and when the server was not looked at.
  EXPECT_TRUE(s.mcp_token_present["demo"]);
  shutdown_mcp_clients();
}

}  // namespace
}  // namespace mossvane
