/*
 * Pins the guide's exact text and the rules for writing it to disk. Two tests hand a built scan to
 * the pure composer; the others run the writer on real temporary folders and check the outcome,
 * the notice and the folder's listing, where a leftover temporary file would show. The read-only
 * case takes two processes: the parent prepares a folder owned by root, then starts this same
 * program as another user to run the disabled test, and reads the result from its exit status.
 */
#include "project_init/agents_md.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/process.hpp"
#include "file_contents.hpp"
#include "project_init/project_init.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The section that closes each expected guide. Its leading newline makes the blank line after the
// last command bullet.
const char* const kWorkflow =
    "\n"
    "## Agent workflow\n"
    "- Prefer the commands above when verifying changes; update this guide when the project workflow "
    "changes.\n"
    "- Read the setup docs and inspect the config files above before guessing how local services, secrets, "
    "or "
    "databases are wired.\n"
    "- Keep edits focused and avoid committing generated/cache/build output.\n"
    "- If a command is missing or fails because the environment is incomplete, document the blocker in your "
    "handoff.\n";

// Goes right after the title line. It stops at the snapshot heading, so a test's own text
// continues with the first bullet, or with a blank line when nothing was detected.
const char* const kIntro =
    "\n"
    "This guide was generated from a read-only scan of the workspace. Review and edit it before committing "
    "project-specific conventions.\n"
    "\n"
    "## Project snapshot\n";

// Sorted because a directory iterator gives no fixed order. Dot files are included and subfolders
// are not entered, so a hidden temporary file at the top would appear too.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// With no name the title loses its "for ..." part, and both sections fall back to a bullet asking
// for the missing instructions.
TEST(AgentsMd, AnEmptyScanAsksForTheProjectsOwnInstructions) {
  EXPECT_EQ(compose_agents_md(ProjectSnapshot{}),
            std::string("# Agent guide\n") + kIntro +
                "- No common language manifests or source layout were detected. Add project-specific build, "
                "test, and run instructions here.\n"
                "\n"
                "## Common commands\n"
                "- Add the exact install, run, build, test, format, and lint commands for this project.\n" +
                kWorkflow);
}

TEST(AgentsMd, CommandsAloneGoUnderTheirHeadingsInTheFixedOrder) {
  ProjectSnapshot scan;
  // The padding must be trimmed: the title expected below is "for demo".
  scan.name = "  demo  ";
  // The kinds are out of order on purpose: the guide must regroup them as install, run, test,
  // format, other, while the two test commands keep their given order. An empty source drops the
  // "from" part. The escape byte and the newline in the last "make" entry must each come out as
  // one space, or they would break the line.
  scan.commands = {{"cargo test", "Cargo.toml", CommandKind::Test},
                   {"cargo run", "", CommandKind::Run},
                   {"npm ci", "package.json", CommandKind::Install},
                   {"cargo fmt", "Cargo.toml", CommandKind::Format},
                   {"make\x1b[2Jall", "Make\nfile", CommandKind::Other},
                   {"cargo test --doc", "Cargo.toml", CommandKind::Test}};
  // The snapshot heading is followed directly by a blank line: once there are commands, the "No
  // common language manifests" bullet must not appear.
  EXPECT_EQ(compose_agents_md(scan), std::string("# Agent guide for demo\n") + kIntro +
                                         "\n"
                                         "## Common commands\n"
                                         "\n"
                                         "### Install dependencies\n"
                                         "- `npm ci` \xE2\x80\x94 from `package.json`\n"
                                         "\n"
                                         "### Run\n"
                                         "- `cargo run`\n"
                                         "\n"
                                         "### Test\n"
                                         "- `cargo test` \xE2\x80\x94 from `Cargo.toml`\n"
                                         "- `cargo test --doc` \xE2\x80\x94 from `Cargo.toml`\n"
                                         "\n"
                                         "### Format\n"
                                         "- `cargo fmt` \xE2\x80\x94 from `Cargo.toml`\n"
                                         "\n"
                                         "### Other\n"
                                         "- `make [2Jall` \xE2\x80\x94 from `Make file`\n" +
                                         kWorkflow);
}

TEST(AgentsMd, AFixtureProjectThroughTheRealScan) {
  testing::TempDir dir;
  // A subfolder with a fixed name, because the title is compared exactly. The Cargo package has
  // the same name, so this test does not tell which of the two the title uses.
  fs::create_directory(dir / "shop");
  const fs::path root = dir / "shop";
  dir.write("shop/Cargo.toml", "[package]\nname = \"shop\"\n");
  dir.write("shop/src/main.rs", "fn main() {}\n");
  dir.write("shop/docs/guide.md", "# Guide\n");
  dir.write("shop/.env.example", "KEY=\n");
  const AgentsMdOutcome first = write_agents_md(root);
  ASSERT_EQ(first.kind, AgentsMdOutcome::Kind::Created) << first.error;
  EXPECT_EQ(first.path, root / "AGENTS.md");
  EXPECT_EQ(testing::file_contents(root / "AGENTS.md"),
            std::string("# Agent guide for shop\n") + kIntro +
                "- Languages detected: Rust.\n"
                "- Package/config manifests:\n"
                "  - `Cargo.toml` (Cargo, package `shop`)\n"
                "- Notable structure:\n"
                "  - `src` \xE2\x80\x94 source code\n"
                "  - `docs` \xE2\x80\x94 documentation\n"
                "- Setup/onboarding docs:\n"
                "  - `docs/guide.md` \xE2\x80\x94 project documentation\n"
                "- Setup-sensitive files and directories:\n"
                "  - `.env.example` \xE2\x80\x94 environment template\n"
                "\n"
                "## Common commands\n"
                "\n"
                "### Build\n"
                "- `cargo build` \xE2\x80\x94 from `Cargo.toml`\n"
                "\n"
                "### Test\n"
                "- `cargo test` \xE2\x80\x94 from `Cargo.toml`\n"
                "\n"
                "### Check\n"
                "- `cargo check` \xE2\x80\x94 from `Cargo.toml`\n"
                "\n"
                "### Format\n"
                "- `cargo fmt --all` \xE2\x80\x94 from `Cargo.toml`\n" +
                kWorkflow);
  // Byte order puts the dot first, then capitals, then lower case, hence this sequence.
  EXPECT_EQ(names(root), (std::vector<std::string>{".env.example", "AGENTS.md", "Cargo.toml", "docs", "src"}))
      << "no temporary file left";
  EXPECT_EQ(agents_md_notice(first),
            "Created " + (root / "AGENTS.md").string() +
                ". Review and edit it before committing project-specific conventions; "
                "future agent runs will read it automatically.");

  // The second run finds it and leaves it alone.
  dir.write("shop/AGENTS.md", "mine\n");
  // The file now holds text the composer would never produce, so the contents check below catches
  // a rewrite even if the outcome claimed the guide was kept.
  const AgentsMdOutcome second = write_agents_md(root);
  EXPECT_EQ(second.kind, AgentsMdOutcome::Kind::Exists);
  EXPECT_EQ(testing::file_contents(root / "AGENTS.md"), "mine\n");
  EXPECT_EQ(agents_md_notice(second), "AGENTS.md already exists at " + (root / "AGENTS.md").string() +
                                          "; generation skipped so the existing guide was not overwritten. "
                                          "Opened it for review instead.");
}

TEST(AgentsMd, ADanglingLinkOfThatNameIsNotWrittenThrough) {
  testing::TempDir dir;
  // The target is never created. A plain existence check follows links and would report this name
  // as free, so the writer has to notice the link itself.
  fs::create_symlink(dir / "elsewhere.md", dir / "AGENTS.md");
  EXPECT_EQ(write_agents_md(dir.path()).kind, AgentsMdOutcome::Kind::Exists);
  EXPECT_FALSE(fs::exists(dir / "elsewhere.md"));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"AGENTS.md"});
}

// Carries the folder's path from the parent test to its child process; when it is unset the child
// test skips.
constexpr const char* kReadOnlyRootVar = "MOSSVANE_AGENTS_MD_READ_ONLY_ROOT";

// Permission bits stop only another user: the test runs its second half
// as "nobody" in a folder root owns.
TEST(AgentsMd, AReadOnlyRootFailsWithTheSystemsTextAndLeavesNothing) {
  // Switching to another user ID takes root's rights, and root must own the folder for its mode to
  // keep that user out.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // Mode 0755, set next, lets the other user enter and list the folder but not create a file in
  // it, which is the failure wanted here.
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // The manifest makes the readable root count as an existing project, in contrast to the private
  // folder, whose source file the child cannot see.
  dir.write("Cargo.toml", "[package]\nname = \"x\"\n");
  // A project folder the other user cannot list.
  dir.write("private/src/main.rs", "fn main() {}\n");
  ::chmod((dir / "private").c_str(), 0700);
  // Resolved here, in this process: passed on unresolved, the link would name setpriv's own
  // program by the time setpriv started it.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  ProcessLaunch probe;
  probe.program = "/usr/bin/setpriv";
  // Asks, as the other user, whether the test program can be executed at all. A build folder
  // closed to that user then skips the test instead of failing it. Clearing the groups matters
  // because a leftover group of root could still grant access.
  probe.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test", "-x", self};
  auto can = run_process(probe);
  if (!can || !can->status.success()) GTEST_SKIP() << "test program not executable by another user";
  ProcessLaunch child;
  child.program = "/usr/bin/setpriv";
  // The filter picks the one child test by its full name, prefix included; without the flag before
  // it, a disabled test would not run.
  child.args = {"--reuid=65534",
                "--regid=65534",
                "--clear-groups",
                self,
                "--gtest_also_run_disabled_tests",
                "--gtest_filter=AgentsMd.DISABLED_AsAnotherUser"};
  child.set_env = {{kReadOnlyRootVar, dir.path().string()}};
  auto ran = run_process(child);
  ASSERT_TRUE(ran);
  // An expectation that fails in the child makes its exit status nonzero; its output is passed on,
  // as the details are known only there.
  EXPECT_TRUE(ran->status.success()) << ran->stdout_bytes << ran->stderr_bytes;
  // Listed by the parent after the child has ended: neither a guide nor a temporary file may
  // remain.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"Cargo.toml", "private"}));
}

// The prefix keeps this out of ordinary runs, where the folder and the change of user would be
// missing.
TEST(AgentsMd, DISABLED_AsAnotherUser) {
  const char* root = std::getenv(kReadOnlyRootVar);
  if (!root) GTEST_SKIP() << "runs only as the child of AReadOnlyRootFailsWithTheSystemsTextAndLeavesNothing";
  // Root bypasses permission bits, so the write below would succeed and prove nothing.
  ASSERT_NE(::geteuid(), 0u);
  // An unreadable workspace looks new.
  LooksNewCache cache;
  EXPECT_TRUE(project_looks_new_cached(cache, fs::path(root) / "private"));
  // The same cache serves both folders: the path differs from the stored one, so this call scans
  // again and finds the manifest.
  EXPECT_FALSE(project_looks_new_cached(cache, root));
  const AgentsMdOutcome outcome = write_agents_md(root);
  EXPECT_EQ(outcome.kind, AgentsMdOutcome::Kind::Failed);
  EXPECT_EQ(outcome.error, "Permission denied");
  EXPECT_EQ(agents_md_notice(outcome),
            "Could not generate AGENTS.md: Permission denied. Check workspace permissions and try again; no "
            "existing guide was changed.");
}

}  // namespace
}  // namespace mossvane
