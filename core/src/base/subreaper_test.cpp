// The program as a subreaper, with real processes: an orphan that left its
// group is re-parented to us, found by its command's mark, ended, and
// collected (no zombie left behind).
#include "base/subreaper.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/process.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

// The state letter and parent of a process, or none when /proc has no entry.
std::optional<std::pair<char, pid_t>> state_of(pid_t pid) {
  const std::string stat = testing::file_contents("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
  return std::make_pair(stat[close + 2], static_cast<pid_t>(std::stol(stat.substr(close + 4))));
}

bool gone(pid_t pid) {
  for (int i = 0; i < 150 && state_of(pid).has_value(); ++i) std::this_thread::sleep_for(20ms);
  return !state_of(pid).has_value();
}

TEST(Subreaper, MarkedOrphansAreReparentedEndedAndCollected) {
  ASSERT_TRUE(become_child_subreaper().has_value());
  EXPECT_TRUE(is_child_subreaper());
  EXPECT_TRUE(become_child_subreaper().has_value());  // a second call changes nothing

  testing::TempDir dir;
  const std::string d = dir.path().string();
  ProcessLaunch launch;
  launch.program = "sh";
  // A setsid child, and a double fork whose grandchild also leaves the
  // session; one of them ignores TERM. The shell itself exits at once.
  launch.args = {"-c", "setsid sh -c 'trap \"\" TERM; echo $$ > " + d + "/a; while :; do sleep 1; done' & " +
                           "(setsid sleep 301 & echo $! > " + d + "/b) ; sleep 0.2"};
  launch.set_env = {{"MARK_UNDER_TEST", "run-1"}};
  launch.stdout_mode = OutputMode::Null;
  launch.stderr_mode = OutputMode::Null;
  auto done = run_process(launch);
  ASSERT_TRUE(done.has_value());
  const pid_t a = read_pid(dir.path() / "a");
  const pid_t b = read_pid(dir.path() / "b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  // Their parents are gone: the kernel handed them to us, not to init.
  for (const pid_t pid : {a, b}) {
    const auto state = state_of(pid);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->second, ::getpid()) << pid;
  }
  std::vector<pid_t> marked = marked_descendants("MARK_UNDER_TEST", "run-1");
  std::sort(marked.begin(), marked.end());
  for (const pid_t pid : {a, b}) EXPECT_TRUE(std::binary_search(marked.begin(), marked.end(), pid)) << pid;
  EXPECT_TRUE(marked_descendants("MARK_UNDER_TEST", "run-2").empty());
  EXPECT_TRUE(marked_descendants("MARK_UNDER", "run-1").empty());  // whole entries only

  EXPECT_GE(end_marked_descendants("MARK_UNDER_TEST", "run-1", 300ms), 2u);
  EXPECT_TRUE(gone(a));  // ignored TERM: killed after the grace
  EXPECT_TRUE(gone(b));
  EXPECT_TRUE(marked_descendants("MARK_UNDER_TEST", "run-1").empty());
}

TEST(Subreaper, OrphansThatExitOnTheirOwnAreCollected) {
  ASSERT_TRUE(become_child_subreaper().has_value());
  testing::TempDir dir;
  ProcessLaunch launch;
  launch.program = "sh";
  launch.args = {"-c", "(setsid sleep 0.3 & echo $! > " + dir.path().string() + "/p)"};
  launch.stdout_mode = OutputMode::Null;
  ASSERT_TRUE(run_process(launch).has_value());
  const pid_t pid = read_pid(dir.path() / "p");
  ASSERT_GT(pid, 0);
  // No zombie stays behind once it exits: the reaper thread collects it.
  EXPECT_TRUE(gone(pid));
}

TEST(Subreaper, ChildrenOfTheSpawnerAreLeftToTheirOwners) {
  ASSERT_TRUE(become_child_subreaper().has_value());
  auto child = ChildProcess::spawn(ProcessLaunch{.program = "sh", .args = {"-c", "exit 7"}});
  ASSERT_TRUE(child.has_value());
  std::this_thread::sleep_for(600ms);  // several reaper rounds while it is a zombie
  reap_adopted_orphans();
  EXPECT_EQ(child->wait().exit_code, 7);
}

}  // namespace
}  // namespace mossvane
