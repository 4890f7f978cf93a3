// What `mossvane-headless tool --sandbox os Bash` lets a command write into
// an empty submodule folder (a repository of its own whose content filter
// runs a command) is never run by the program's own git afterwards: not by
// the look at the checkout after the call, nor by the first look of the
// next run. As this machine's user (root in CI) and as an ordinary user.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "git_repo.hpp"
#include "program_run.hpp"

// A namespace of its own: the test sources are compiled together.
namespace sandbox_submodule_cli {

namespace fs = std::filesystem;
using mossvane::testing::ProgramRun;

constexpr int kNobody = 65534;

bool bubblewrap_runs() {
  return std::system(
             "bwrap --ro-bind / / --unshare-net --unshare-pid --cap-drop ALL --dev /dev --proc /proc true "
             ">/dev/null 2>&1") == 0;
}

bool can_play_nobody() {
  return ::geteuid() == 0 && (::access("/usr/bin/setpriv", X_OK) == 0 || ::access("/bin/setpriv", X_OK) == 0);
}

// A folder on the disk the tests run from (the sandbox replaces /tmp).
struct DiskFolder {
  fs::path path;
  DiskFolder() {
    const std::string here = fs::current_path().string();
    const fs::path base =
        (here == "/tmp" || here.starts_with("/tmp/")) ? fs::path("/var/tmp") : fs::current_path();
    path = base / ("sandbox-submodule-" + mossvane::new_uuid_v4().substr(0, 8));
    fs::create_directories(path);
  }
  ~DiskFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// `program args...` as `uid` (none: as this process's user).
ProgramRun run_as(std::optional<int> uid, const fs::path& home, const std::string& program,
                  std::vector<std::string> args) {
  mossvane::ProcessLaunch launch;
  if (uid) {
    launch.program = "setpriv";
    launch.args = {"--reuid=" + std::to_string(*uid), "--regid=" + std::to_string(*uid), "--clear-groups",
                   program};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
  } else {
    launch.program = program;
    launch.args = std::move(args);
  }
  launch.set_env = {{"HOME", home.string()},
                    {"XDG_CONFIG_HOME", (home / ".config").string()},
                    {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                    {"GIT_CONFIG_NOSYSTEM", "1"}};
  return mossvane::testing::run_program(launch);
}

bool empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_empty(folder, ec);
}

TEST(SandboxSubmoduleCli, TheProgramsLooksRunNothingACommandPlantedInASubmodule) {
  if (!bubblewrap_runs()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  std::vector<std::optional<int>> users = {std::nullopt};
  if (can_play_nobody()) users.push_back(kNobody);
  for (const std::optional<int>& uid : users) {
    SCOPED_TRACE(uid ? "as nobody" : "as this user");
    DiskFolder disk;
    const fs::path home = disk.path / "home";
    const fs::path ws = disk.path / "app";
    const fs::path markers = disk.path / "markers";
    for (const fs::path& d : {home, ws, markers}) fs::create_directories(d);
    const std::string identity = "-c user.name=T -c user.email=t@example.invalid";
    ASSERT_EQ(std::system(("cd " + quoted(ws) +
                           " && git init -q && echo r > README.md && git add README.md && git " + identity +
                           " commit -q -m first && printf '[submodule \"sub\"]\\n\\tpath = sub\\n\\turl = "
                           "../sub-origin\\n' > .gitmodules && git update-index --add --cacheinfo "
                           "160000,$(git rev-parse HEAD),sub && git add .gitmodules && git " +
                           identity + " commit -q -m sub && mkdir sub")
                              .c_str()),
              0);
    // Anyone may write the markers: a filter that ran would leave one.
    fs::permissions(markers, fs::perms::all);
    if (uid) {
      ASSERT_EQ(std::system(("chown -R " + std::to_string(*uid) + ":" + std::to_string(*uid) + " " +
                             quoted(disk.path))
                                .c_str()),
                0);
    }
    const fs::path marker = markers / "submodule-filter";
    const std::string plant = mossvane::testing::plant_submodule_filter_script(markers) + " && echo planted";
    const auto bash = [&](const std::string& command) {
      return run_as(uid, home, mossvane::testing::headless_bin(),
                    {"tool", "--workspace", ws.string(), "--sandbox", "os", "Bash",
                     mossvane::Json{{"command", command}}.dump()});
    };

    const ProgramRun planted = bash(plant);
    ASSERT_NE(planted.out.find("planted"), std::string::npos) << planted.out << planted.err;
    ASSERT_TRUE(fs::exists(ws / "sub" / ".git"));
    EXPECT_TRUE(empty_folder(markers)) << "the look after the call ran the submodule's filter";

    const ProgramRun next = bash("echo next");
    EXPECT_NE(next.out.find("next"), std::string::npos) << next.out << next.err;
    EXPECT_TRUE(empty_folder(markers)) << "the next run's first look ran the submodule's filter";

    // The planted filter is live: a plain git status outside runs it.
    run_as(uid, home, "git", {"-C", ws.string(), "status", "--porcelain"});
    EXPECT_TRUE(fs::exists(marker));
  }
}

}  // namespace sandbox_submodule_cli
