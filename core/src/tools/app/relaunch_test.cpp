/*
 * Covers the relaunch from argument parsing to a real detached start. The wait is tested with a
 * fake clock that only the fake sleeper advances, so the 45 s limit passes at once. One test runs
 * a real old process and a shell script as the new instance, which reports its own process group,
 * arguments and streams through a file. The remaining tests check the exit codes and error texts.
 */
#include "tools/app/relaunch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(Relaunch, OptionsComeFromTheCommandLine) {
  struct Row {
    std::vector<std::string> args;
    RelaunchOptions expected;
  };
  const Row rows[] = {
      {{"--relaunch", "--wait-pid", "42", "--start", "/x/new", "--workspace", "/w"},
       {"/x/new", fs::path("/w"), 42}},
      {{"--relaunch", "--start", "/x/new"}, {"/x/new", std::nullopt, 0}},
      {{"--relaunch", "--wait-pid", "4x", "--start"}, {"", std::nullopt, 0}},
      {{"--relaunch", "--wait-pid", "-3"}, {"", std::nullopt, 0}},
      {{"--relaunch", "--wait-pid", "99999999999"}, {"", std::nullopt, 0}},
  };
  // The rows cover a full line, absent flags, a flag without its value, and pids with trailing
  // text, a sign or too many digits; the bad pids must come out as 0.
  for (const auto& row : rows) EXPECT_EQ(parse_relaunch_arguments(row.args), row.expected);
  EXPECT_TRUE(has_relaunch_flag({"--workspace", "/w", "--relaunch"}));
  EXPECT_FALSE(has_relaunch_flag({"--workspace", "/w"}));

  auto launch = relaunch_command("/opt/mossvane", 42, "/run/mossvane-1", "/w s");
  EXPECT_EQ(launch.program, "/opt/mossvane");
  EXPECT_EQ(launch.args, (std::vector<std::string>{"--relaunch", "--wait-pid", "42", "--start",
                                                   "/run/mossvane-1", "--workspace", "/w s"}));
  // Round trip: what relaunch_command writes, the parser must read back unchanged, including the
  // space in the workspace path.
  EXPECT_EQ(parse_relaunch_arguments(launch.args),
            (RelaunchOptions{"/run/mossvane-1", fs::path("/w s"), 42}));
}

TEST(Relaunch, MissingStartGivesTwoWithoutWaiting) {
  std::ostringstream err;
  int probes = 0;
  RelaunchEnvironment env;
  env.err = &err;
  // The comma expression counts the probe and then reports the process as alive. With the pid of
  // this very test, a wait placed before the --start check would show up in the count.
  env.process_exists = [&](std::uint32_t) { return ++probes, true; };
  env.spawn = [](ProcessLaunch) -> Result<pid_t> {
    ADD_FAILURE() << "nothing may start";
    return pid_t{1};
  };
  EXPECT_EQ(
      relaunch_after_exit(RelaunchOptions{"", fs::path("/w"), static_cast<std::uint32_t>(::getpid())}, env),
      2);
  EXPECT_EQ(err.str(), "[mossvane] --relaunch is missing --start\n");
  EXPECT_EQ(probes, 0);
}

TEST(Relaunch, TheWaitForALiveProcessIsBounded) {
  auto now = steady_clock::time_point(seconds(1000));
  std::vector<milliseconds> sleeps;
  std::optional<ProcessLaunch> started;
  RelaunchEnvironment env;
  env.now = [&] { return now; };
  // Sleeping is the only thing that moves the clock: 45000 ms / 200 ms gives 225 sleeps, after
  // which now equals the deadline and the loop ends.
  env.sleeper = [&](milliseconds d) {
    sleeps.push_back(d);
    now += d;
  };
  env.process_exists = [](std::uint32_t) { return true; };  // never goes away
  env.spawn = [&](ProcessLaunch launch) -> Result<pid_t> {
    started = launch;
    return pid_t{7};
  };
  EXPECT_EQ(relaunch_after_exit(RelaunchOptions{"/x/new", std::nullopt, 1234}, env), 0);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->program, "/x/new");
  EXPECT_TRUE(started->args.empty());  // no workspace: no argument
  EXPECT_EQ(sleeps.size(), 225u);      // 45 s in 200 ms steps
  for (auto d : sleeps) EXPECT_EQ(d, milliseconds(200));

  // Pid 0 and a pid without a /proc entry start at once.
  sleeps.clear();
  // An empty function makes relaunch_after_exit fall back to proc_entry_exists.
  env.process_exists = nullptr;  // the real /proc probe
  EXPECT_EQ(relaunch_after_exit(RelaunchOptions{"/x/new", fs::path("/w"), 0}, env), 0);
  // 0x7ffffff0 is 2147483632, far above the highest pid Linux hands out, so the first probe
  // already finds nothing.
  EXPECT_EQ(relaunch_after_exit(RelaunchOptions{"/x/new", fs::path("/w"), 0x7ffffff0u}, env), 0);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(started->args, (std::vector<std::string>{"/w"}));
}

// Polls for a file a detached child writes.
std::string wait_for_file(const fs::path& path) {
  // Up to 500 tries 20 ms apart, about 10 s, then an empty string tells the caller that no report
  // came.
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("done") != std::string::npos) return text;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return {};
}

// The script writes a temporary file and renames it, so the polling reader never sees half a
// report. The process group is field 5 of /proc/<pid>/stat; cutting at spaces works because the
// script's name contains none.
fs::path write_script(const fs::path& dir, const fs::path& report) {
  const fs::path script = dir / "new-instance.sh";
  // The streams are read before the report is redirected to its file.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
                        << "err=$(readlink /proc/$$/fd/2)\n"
                        << "{ echo \"pid $$\"; echo \"pgid $(cut -d' ' -f5 /proc/$$/stat)\"; "
                        << "echo \"argc $#\"; echo \"arg1 $1\"; "
                        << "echo \"stdin $in\"; echo \"stdout $out\"; echo \"stderr $err\"; "
                        << "echo done; } > '" << report.string() << ".tmp'\n"
                        << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
  // The script is started as a program, so it needs the execute bit.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(Relaunch, TheNewInstanceRunsDetachedInItsOwnGroup) {
  testing::TempDir tmp;
  const fs::path report = tmp.path() / "report.txt";
  const fs::path script = write_script(tmp.path(), report);

  // The old instance: a real process that ends shortly; a thread reaps it.
  ProcessLaunch old;
  old.program = "sleep";
  old.args = {"0.3"};
  auto child = ChildProcess::spawn(old);
  ASSERT_TRUE(child) << child.error().text();
  const auto old_pid = static_cast<std::uint32_t>(child->pid());
  // Without this wait the ended child would stay a zombie with a /proc entry, and the relaunch
  // would run to its full limit.
  std::thread reaper([&] { child->wait(); });

  std::ostringstream err;
  RelaunchEnvironment env;
  env.err = &err;
  EXPECT_EQ(relaunch_after_exit(RelaunchOptions{script, tmp.path(), old_pid}, env), 0);
  EXPECT_FALSE(proc_entry_exists(old_pid));  // it waited until the old process was gone
  reaper.join();
  EXPECT_EQ(err.str(), "");

  const std::string text = wait_for_file(report);
  ASSERT_FALSE(text.empty()) << "the new instance never reported";
  std::istringstream in(text);
  std::map<std::string, std::string> fields;
  // Each line splits into a first word and the rest. The closing "done" has no value, so the read
  // fails there and ends the loop.
  for (std::string key, value; in >> key && std::getline(in >> std::ws, value);) fields[key] = value;
  EXPECT_EQ(fields["pgid"], fields["pid"]);  // leads its own group
  // The new instance must also be outside the group of the test process.
  EXPECT_NE(fields["pgid"], std::to_string(::getpgrp()));
  EXPECT_EQ(fields["argc"], "1");
  EXPECT_EQ(fields["arg1"], tmp.path().string());
  EXPECT_EQ(fields["stdin"], "/dev/null");
  EXPECT_EQ(fields["stdout"], "/dev/null");
  EXPECT_EQ(fields["stderr"], "/dev/null");
}

TEST(Relaunch, AStartThatFailsGivesOne) {
  std::ostringstream err;
  RelaunchEnvironment env;
  env.err = &err;
  EXPECT_EQ(relaunch_after_exit(RelaunchOptions{"/no/such/mossvane", std::nullopt, 0}, env), 1);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message depends on the system.
  EXPECT_EQ(err.str().rfind("[mossvane] relaunch spawn failed: ", 0), 0u) << err.str();
  EXPECT_EQ(err.str().back(), '\n');
}

}  // namespace
}  // namespace mossvane
