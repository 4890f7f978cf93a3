/*
 * Checks what a language server is launched with (program, arguments, environment, folder, process
 * group) and that dropping one ends its reader. The planning tests lay out fake programs in a
 * temporary tree and call plan_server_launch alone. The process tests put /bin/sh in place of the
 * server through command_override, let the script write what it sees to a file, and poll for that
 * file. One last test covers the per-workspace trust record that sets allow_workspace_binaries.
 * Environment variables and the current folder belong to the whole process, so these tests rely on
 * running one at a time within it.
 */
#include "lsp/server.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "checkout_paths.hpp"
#include "config_sandbox.hpp"
#include "lsp/catalog.hpp"
#include "lsp/edits.hpp"
#include "lsp/workspace_trust.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane::lsp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// PATH and HOME point into a temporary tree for the test, restored after.
class LaunchEnv : public ::testing::Test {
 protected:
  // The old values are copied into strings first, because a later setenv may invalidate the
  // pointers getenv returned. The new PATH names a folder that does not exist until a test writes
  // into it, so programs installed on the host are not found through PATH.
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) path_ = p;
    if (const char* h = std::getenv("HOME")) home_ = h;
    ::setenv("PATH", (tmp_.path() / "bin").c_str(), 1);
    ::setenv("HOME", (tmp_.path() / "home").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
  }
  TempDir tmp_;
  std::string path_;
  std::string home_;
};

// One options object is carried through all the steps, so each expectation depends on what the
// lines above left in it.
TEST_F(LaunchEnv, WorkspaceBinariesNeedPermissionAndHardeningFollowsIt) {
  const fs::path root = tmp_.path() / "ws";
  tmp_.write("ws/node_modules/.bin/pyright-langserver", "#!/bin/sh\n");
  LspWorkerOptions options;
  // The sole pyright-langserver here lies in the workspace's node_modules and nothing is on PATH,
  // so without permission there is no program to plan for.
  EXPECT_FALSE(plan_server_launch("python", root, options));
  options.allow_workspace_binaries = true;
  const auto allowed = plan_server_launch("python", root, options);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->program, root / "node_modules" / ".bin" / "pyright-langserver");
  EXPECT_EQ(allowed->arguments, std::vector<std::string>{"--stdio"});

  // Puts both programs on PATH, so the refusal of rust further down comes from the missing
  // permission and not from a missing program.
  tmp_.write("bin/gopls", "#!/bin/sh\n");
  tmp_.write("bin/rust-analyzer", "#!/bin/sh\n");
  options.allow_workspace_binaries = false;
  const auto go = plan_server_launch("go", root, options);
  ASSERT_TRUE(go);
  // Vectors compare element by element, so the order of the two pins is part of the check. The
  // toolchain is computed rather than written out because RUSTUP_TOOLCHAIN may be set where the
  // test runs.
  EXPECT_EQ(go->set_env, (std::vector<std::pair<std::string, std::string>>{
                             {"RUSTUP_TOOLCHAIN", rustup_default_toolchain()}, {"GOTOOLCHAIN", "local"}}));
  EXPECT_FALSE(go->initialization_options);
  // rust-analyzer runs cargo on the project: it waits for the trust answer.
  const auto waiting = plan_server_launch("rust", root, options);
  // Stops here if a plan came back, since the next line reads the error, which a successful result
  // does not hold.
  ASSERT_FALSE(waiting);
  EXPECT_NE(waiting.error().text().find("waits until this workspace's tools are trusted"), std::string::npos);
  // An override does not get round the wait: it names a program that exists, yet the plan is
  // refused while permission is off.
  options.command_override = LspCommandOverride{tmp_.path() / "bin" / "rust-analyzer", {}};
  EXPECT_FALSE(plan_server_launch("rust", root, options));
  // Cleared so the checks below find their programs through the normal lookup again.
  options.command_override.reset();
  options.allow_workspace_binaries = true;
  EXPECT_TRUE(plan_server_launch("rust", root, options));
  // Permission lifts both pins seen above, RUSTUP_TOOLCHAIN as well as GOTOOLCHAIN.
  EXPECT_TRUE(plan_server_launch("go", root, options)->set_env.empty());
  EXPECT_FALSE(plan_server_launch("rust", root, options)->initialization_options);

  // No java server exists in the tree, so even permission gives no plan; the override below is
  // what makes the same key startable.
  EXPECT_FALSE(plan_server_launch("java", root, options));
  options.command_override = LspCommandOverride{"/usr/bin/env", {"x"}};
  const auto overridden = plan_server_launch("java", root, options);
  ASSERT_TRUE(overridden);
  EXPECT_EQ(overridden->program, "/usr/bin/env");
}

TEST_F(LaunchEnv, TypescriptIsToldToUseItsOwnTsserver) {
  const fs::path peers = testing::source_dir() / "third_party" / "lsp-peers" / "node_modules";
  if (!fs::exists(peers / ".bin" / "typescript-language-server")) {
    GTEST_SKIP() << "typescript-language-server is not installed (scripts/install-deps)";
  }
  ::setenv("PATH", (peers / ".bin").c_str(), 1);
  const fs::path root = tmp_.path() / "ws";
  LspWorkerOptions options;
  const auto plan = plan_server_launch("typescript", root, options);
  // Both the plan and its options must be present, as the next line dereferences one through the
  // other.
  ASSERT_TRUE(plan && plan->initialization_options);
  const Json& init = *plan->initialization_options;
  // Canonical paths make the comparison independent of symlinks in either spelling. fs::canonical
  // also throws for a path that does not exist, so this proves the file is there.
  EXPECT_EQ(fs::canonical(init["tsserver"]["path"].get<std::string>()),
            fs::canonical(peers / "typescript" / "lib" / "tsserver.js"));
  EXPECT_EQ(init["disableAutomaticTypingAcquisition"], true);
  options.allow_workspace_binaries = true;
  EXPECT_FALSE(plan_server_launch("typescript", root, options)->initialization_options);

  // A typescript-language-server without a typescript beside it does not start.
  tmp_.write("lone/node_modules/typescript-language-server/lib/cli.mjs", "");
  fs::create_directories(tmp_.path() / "lonebin");
  // The link lies outside the "lone" tree, so the package's node_modules folder can be reached
  // only by resolving it. That folder holds no typescript package, which is the case under test.
  fs::create_symlink(tmp_.path() / "lone/node_modules/typescript-language-server/lib/cli.mjs",
                     tmp_.path() / "lonebin" / "typescript-language-server");
  ::setenv("PATH", (tmp_.path() / "lonebin").c_str(), 1);
  // Back to untrusted, because the refusal belongs to that mode: with permission on, as left
  // above, no tsserver path is handed over.
  options.allow_workspace_binaries = false;
  EXPECT_FALSE(plan_server_launch("typescript", root, options));
}

TEST(LspServerProcess, RunsInItsOwnGroupWithoutTheApplicationsCredentials) {
  TempDir tmp;
  ::setenv("MOSSVANE_LSP_TEST_API_KEY", "sk-secret", 1);
  ::setenv("MOSSVANE_LSP_TEST_PLAIN", "visible", 1);
  const fs::path env_file = tmp.path() / "env.txt";
  LspWorkerOptions options;
  // The script writes to a ".part" name and then renames it, so the poll below cannot see a
  // half-written file. The final cat keeps the process alive on its input pipe and sends nothing
  // back.
  options.command_override =
      LspCommandOverride{"/bin/sh",
                         {"-c", "env > '" + env_file.string() + ".part' && mv '" + env_file.string() +
                                    ".part' '" + env_file.string() + "'; exec cat > /dev/null"}};
  auto commands = make_channel<LspCommand>();
  auto server = start_language_server("clangd", path_to_uri(tmp.path()), tmp.path(), options, commands.sender,
                                      1, {}, LspClock::now());
  ::unsetenv("MOSSVANE_LSP_TEST_API_KEY");
  ::unsetenv("MOSSVANE_LSP_TEST_PLAIN");
  ASSERT_TRUE(server);
  // A group id equal to the pid means the child leads its own group, so killing that group cannot
  // reach the test process.
  EXPECT_EQ(::getpgid(server->process.pid()), server->process.pid());
  // Id 1 is taken by "initialize", which leaves 2 for the first ordinary request.
  EXPECT_EQ(server->next_request_id, 2u);
  EXPECT_EQ(server->restart_count, 1u);
  EXPECT_FALSE(server->initialized);
  // Waits at most 3000 times 10 ms, about 30 s, and leaves as soon as the file appears.
  for (int i = 0; i < 3000 && !fs::exists(env_file); ++i) std::this_thread::sleep_for(10ms);
  std::ifstream in(env_file);
  const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This positive check has to come along with the two below, which would also pass on an empty or
  // missing file.
  EXPECT_NE(env.find("MOSSVANE_LSP_TEST_PLAIN=visible"), std::string::npos);
  EXPECT_EQ(env.find("MOSSVANE_LSP_TEST_API_KEY"), std::string::npos);
  EXPECT_EQ(env.find("sk-secret"), std::string::npos);
}

// A server starts in a folder of no project, whatever the program's own
// current folder is, and until the workspace is trusted with rustup's
// toolchain pinned, so a rust-toolchain.toml there names nothing it runs.
TEST(LspServerProcess, StartsOutsideTheWorkspaceWithTheToolchainPinnedUntilTrusted) {
  TempDir tmp;
  const fs::path ws = tmp.path() / "ws";
  tmp.write("ws/rust-toolchain.toml", "[toolchain]\npath = \"tc\"\n");
  // With no inherited value, a toolchain printed by the script can come only from the launch
  // itself.
  testing::ScopedEnv pinned("RUSTUP_TOOLCHAIN", nullptr);
  const fs::path before = fs::current_path();
  // Moves the test process into the workspace, so a child that merely inherited its folder would
  // print that path instead of "/".
  fs::current_path(ws);
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    const fs::path out = tmp.path() / (trusted ? "trusted.txt" : "untrusted.txt");
    LspWorkerOptions options;
    options.allow_workspace_binaries = trusted;
    // The shell form with "-unset" prints that word only when the variable is absent; an empty
    // value would print "[]", so the two cases stay apart.
    options.command_override = LspCommandOverride{
        "/bin/sh",
        {"-c", "{ pwd; echo \"[${RUSTUP_TOOLCHAIN-unset}]\"; } > '" + out.string() + ".part' && mv '" +
                   out.string() + ".part' '" + out.string() + "'; exec cat > /dev/null"}};
    auto commands = make_channel<LspCommand>();
    auto server = start_language_server("clangd", path_to_uri(ws), ws, options, commands.sender, 1, {},
                                        LspClock::now());
    ASSERT_TRUE(server);
    for (int i = 0; i < 3000 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(out);
    std::string folder, toolchain;
    std::getline(in, folder);
    std::getline(in, toolchain);
    EXPECT_EQ(folder, "/");
    EXPECT_EQ(toolchain, trusted ? "[unset]" : "[" + rustup_default_toolchain() + "]");
  }
  fs::current_path(before);
}

// Climbs the order of precedence from the bottom: the "stable" fallback, then the settings file,
// then the variable, which wins although the file is still there.
TEST(LspServerProcess, RustupsDefaultToolchainIsReadFromItsSettings) {
  TempDir tmp;
  testing::ScopedEnv home("HOME", tmp.path().c_str());
  testing::ScopedEnv rustup_home("RUSTUP_HOME", nullptr);
  testing::ScopedEnv pinned("RUSTUP_TOOLCHAIN", nullptr);
  EXPECT_EQ(rustup_default_toolchain(), "stable");
  tmp.write(".rustup/settings.toml",
            "version = \"12\"\ndefault_toolchain = \"nightly-x86_64-unknown-linux-gnu\"\n");
  EXPECT_EQ(rustup_default_toolchain(), "nightly-x86_64-unknown-linux-gnu");
  testing::ScopedEnv chosen("RUSTUP_TOOLCHAIN", "1.75.0");
  EXPECT_EQ(rustup_default_toolchain(), "1.75.0");
}

// Dropping a server stops and joins its reader even when the server left a
// process behind (in a session of its own) that holds its output open.
TEST(LspServerProcess, DroppingAServerJoinsItsReader) {
  TempDir tmp;
  const fs::path pid_file = tmp.path() / "keeper.pid";
  LspWorkerOptions options;
  // setsid gives the inner shell a new session and so a new process group, which a kill of the
  // server's group misses. It inherits the output pipe, since the redirection applies to cat
  // alone, and so holds it open for up to 60 s. The inner exec keeps the pid, so the number
  // written is that of the sleep.
  options.command_override = LspCommandOverride{"/bin/sh",
                                                {"-c", "setsid /bin/sh -c 'echo $$ > \"" + pid_file.string() +
                                                           "\"; exec sleep 60' & exec cat > /dev/null"}};
  auto commands = make_channel<LspCommand>();
  // Counts this process's threads by the name the kernel shows under /proc. A thread that ends
  // between the listing and the read yields an empty name and is not counted.
  auto reader_threads = [] {
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("lsp-read-", 0) == 0) ++count;
    }
    return count;
  };
  const int before = reader_threads();
  {
    auto server = start_language_server("clangd", path_to_uri(tmp.path()), tmp.path(), options,
                                        commands.sender, 1, {}, LspClock::now());
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->reader.running());
    for (int i = 0; i < 3000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
    // The keeper must be running before the server is dropped; otherwise the pipe could close by
    // itself and the reader would end without being woken.
    ASSERT_TRUE(fs::exists(pid_file));
    // The reader names itself once it runs, which can come after the server's
    // child has already written its pid.
    for (int i = 0; i < 300 && reader_threads() != before + 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(reader_threads(), before + 1);
  }
  // A joined thread's entry under /proc can outlive the join by a moment:
  // the kernel wakes the joiner before it takes the entry down.
  for (int i = 0; i < 200 && reader_threads() != before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(reader_threads(), before);
  std::ifstream in(pid_file);
  pid_t keeper = 0;
  in >> keeper;
  // A failed read leaves 0, and kill with pid 0 would signal the test's own process group, so the
  // call is made for a positive pid only.
  if (keeper > 0) ::kill(keeper, SIGKILL);
}

TEST(LspServerProcess, AProgramThatCannotStartGivesNoServer) {
  TempDir tmp;
  LspWorkerOptions options;
  options.command_override = LspCommandOverride{tmp.path() / "missing-server", {}};
  auto commands = make_channel<LspCommand>();
  EXPECT_FALSE(start_language_server("clangd", path_to_uri(tmp.path()), tmp.path(), options, commands.sender,
                                     1, {}, LspClock::now()));
}

TEST(LspWorkspaceTrust, OffUnlessRecordedForThatWorkspace) {
  testing::ConfigSandbox sandbox;
  TempDir tmp;
  const fs::path ws = tmp.path() / "ws";
  const fs::path other = tmp.path() / "other";
  fs::create_directories(ws);
  fs::create_directories(other);
  fs::create_directory_symlink(ws, tmp.path() / "ws-link");
  EXPECT_FALSE(lsp_workspace_binaries_trusted(ws));
  EXPECT_FALSE(lsp_worker_options_for(ws).allow_workspace_binaries);
  ASSERT_TRUE(trust_lsp_workspace_binaries(ws));
  EXPECT_TRUE(lsp_workspace_binaries_trusted(ws));
  // The link gives the same answer as the folder it points to, so trust follows the folder and not
  // the spelling of its path.
  EXPECT_TRUE(lsp_workspace_binaries_trusted(tmp.path() / "ws-link"));
  EXPECT_TRUE(lsp_worker_options_for(ws).allow_workspace_binaries);
  EXPECT_FALSE(lsp_workspace_binaries_trusted(other));
  // A repository cannot grant it: the record lives in the per-user folder.
  EXPECT_FALSE(fs::exists(ws / ".mossvane"));
  ASSERT_TRUE(revoke_lsp_workspace_binaries(ws));
  EXPECT_FALSE(lsp_workspace_binaries_trusted(ws));
}

}  // namespace
}  // namespace mossvane::lsp
