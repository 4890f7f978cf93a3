// Verification commands run for real through `sh` in a temporary folder.
#include "tools/product/verification.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

TEST(VerificationRun, APassingRunKeepsItsLastTwelveLines) {
  testing::TempDir dir;
  const std::string command = "i=1; while [ $i -le 40 ]; do echo line $i; i=$((i+1)); done";
  const VerificationOutcome run =
      run_verification_command(dir.path(), command, 10s, kSandboxAdvisory, nullptr);
  ASSERT_TRUE(run.passed) << run.stderr_text;
  std::string expected = "$ " + command + "\nPASS\n";
  for (int i = 29; i <= 40; ++i) expected += "line " + std::to_string(i) + (i < 40 ? "\n" : "");
  EXPECT_EQ(verification_report(command, run), expected);
}

TEST(VerificationRun, FailuresNameTheirCause) {
  testing::TempDir dir;
  // Writes to both streams before exiting, so the report check fixes the order of the sections:
  // stdout, stderr, then the exit text.
  const VerificationOutcome exited =
      run_verification_command(dir.path(), "echo out; echo err >&2; exit 3", 10s, kSandboxAdvisory, nullptr);
  EXPECT_FALSE(exited.passed);
  EXPECT_EQ(verification_report("t", exited), "$ t\nFAIL\nstdout:\nout\nstderr:\nerr\n[exit 3]");

  const VerificationOutcome slow =
      run_verification_command(dir.path(), "sleep 30", 300ms, kSandboxAdvisory, nullptr);
  EXPECT_FALSE(slow.passed);
  EXPECT_EQ(slow.exit_text, "[killed after 300ms]");

  std::atomic<bool> cancel{false};
  // Declared after the flag it captures by reference, so its destructor joins the thread before
  // the flag goes away.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel.store(true);
  });
  // The 60s limit is far beyond the 200ms cancel, so the time-out cannot be what ends this run.
  const VerificationOutcome cancelled =
      run_verification_command(dir.path(), "sleep 30", 60s, kSandboxAdvisory, &cancel);
  EXPECT_FALSE(cancelled.passed);
  EXPECT_EQ(cancelled.exit_text, "[killed: verification cancelled]");
}

TEST(VerificationRun, TheOsSandboxRunsTheGateWithOnlyTheWorkspaceWritable) {
  // Probes whether bubblewrap can set up namespaces here; hosts that forbid it skip the test
  // instead of failing it.
  if (std::system("bwrap --ro-bind / / --unshare-net --unshare-pid --dev /dev --proc /proc true "
                  ">/dev/null 2>&1") != 0)
    GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  testing::TempDir dir;
  // This folder exists and is writable to the test itself, so a failed touch in it points to the
  // sandbox and not to a missing directory.
  testing::TempDir outside;
  const VerificationOutcome run = run_verification_command(dir.path(), "touch ran", 10s, kSandboxOs, nullptr);
  EXPECT_TRUE(run.passed) << run.stderr_text;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran"));
  const std::string escape = "touch '" + (outside.path() / "escaped").string() + "'";
  const VerificationOutcome refused = run_verification_command(dir.path(), escape, 10s, kSandboxOs, nullptr);
  EXPECT_FALSE(refused.passed);
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "escaped"));
  // Only the start is compared, because the error text that follows depends on the system's tools.
  EXPECT_TRUE(verification_report(escape, refused).starts_with("$ " + escape + "\nFAIL"));
}

}  // namespace
}  // namespace mossvane
