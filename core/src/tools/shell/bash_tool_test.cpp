/*
 * Checks the tool from its JSON arguments to the texts it returns, running real shell commands in
 * a temporary folder that serves as both workspace and project. Each test changes the part of the
 * shared context it is about, such as the mode, the approval or the cancel flag, and calls through
 * bash(). Hosts are resolved from a fixed table, so the URL tests need no name service. The
 * readiness table and the lock hint are tested by direct calls, without starting a process.
 */
#include "tools/shell/bash_tool.hpp"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {
namespace {

using std::chrono::milliseconds;

// GoogleTest builds a new fixture for each test, so a mode or flag set in one does not carry over
// to the next.
class BashTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.workspace_root = dir_.path();
    ctx_.project_root = dir_.path();
    // The run id and the session id differ so that the background test can tell which of them a
    // job is filed under.
    ctx_.run_id = "bash-test";
    ctx_.session_id = "conversation-key";
    // Shared through a pointer, which lets the cancel test set it from another thread while the
    // command runs.
    ctx_.cancel = std::make_shared<std::atomic<bool>>(false);
    ctx_.current_call_id = std::make_shared<CurrentCallSlot>();
    ctx_.sandbox_mode = SandboxMode::Off;
    options_.waits.reader_wait = milliseconds(300);
    options_.waits.kill_grace = milliseconds(200);
    options_.waits.final_drain = milliseconds(300);
    // An address literal resolves to itself. private.test gives an address outside loopback alone,
    // mixed.test gives one beside a loopback address, and an unlisted name fails with a text that
    // must reach the refusal.
    options_.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<IpAddress>> {
      if (auto ip = parse_ip_address(host)) return std::vector<IpAddress>{*ip};
      if (host == "dev.test") return std::vector<IpAddress>{IpAddress::v4(127, 0, 0, 1)};
      if (host == "private.test") return std::vector<IpAddress>{IpAddress::v4(10, 0, 0, 1)};
      if (host == "mixed.test") {
        return std::vector<IpAddress>{IpAddress::v4(127, 0, 0, 1), IpAddress::v4(192, 168, 1, 2)};
      }
      return fail_text("Name or service not known");
    };
  }
  void TearDown() override {
    // A background job outlives the call that started it, so the sleep 30 of the background test
    // would otherwise go on after the test.
    for (const auto& s : list_background_jobs(dir_.path())) kill_background_job(s.id);
  }

  ShellToolResult bash(const Json& args) { return run_bash_tool(args, ctx_, options_); }

  testing::TempDir dir_;
  ShellToolContext ctx_;
  BashToolOptions options_;
};

TEST_F(BashTool, MissingCommand) {
  // No key, an empty string, a number, and an array in place of the object all have to end in the
  // same refusal.
  for (const Json& args : {Json::object(), Json{{"command", ""}}, Json{{"command", 5}}, Json::array()}) {
    auto r = bash(args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Bash: missing command");
  }
}

TEST_F(BashTool, ForegroundResultTexts) {
  EXPECT_EQ(bash(Json{{"command", "echo one"}}).text, "$ echo one\nstdout:\none\n\nexit 0");
  EXPECT_EQ(bash(Json{{"command", "true"}}).text, "$ true\n(no stdout)\nexit 0");
  EXPECT_EQ(bash(Json{{"command", "echo e >&2; exit 3"}}).text,
            "$ echo e >&2; exit 3\n(no stdout)\nstderr:\ne\n\nexit 3");
  // The shell sends itself the signal, so neither the time-out nor a stop killed it. There is no
  // exit code to report, yet the call counts as a success.
  auto signalled = bash(Json{{"command", "kill -TERM $$"}});
  EXPECT_TRUE(signalled.ok);
  EXPECT_EQ(signalled.text, "$ kill -TERM $$\n(no stdout)\nexit unknown");
}

TEST_F(BashTool, TimeoutIsClampedAndNamed) {
  // Five milliseconds is below the minimum, and the text must name the raised value of 1000, not
  // the one asked for.
  auto r = bash(Json{{"command", "sleep 5"}, {"timeout", 5}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "$ sleep 5\n(no stdout)\n[killed after 1000ms]");
  EXPECT_EQ(bash(Json{{"command", "true"}, {"timeout", 3600000}}).text, "$ true\n(no stdout)\nexit 0");
}

TEST_F(BashTool, CancelledRunSaysSo) {
  // bash() blocks until the command is over, so the stop has to come from a second thread. The
  // pause gives the command time to start, and the default time-out of two minutes is longer than
  // the 30 second sleep, so it cannot be what kills it.
  std::thread canceller([this] {
    std::this_thread::sleep_for(milliseconds(200));
    *ctx_.cancel = true;
  });
  auto r = bash(Json{{"command", "sleep 30"}});
  canceller.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "$ sleep 30\n(no stdout)\n[killed: the operator stopped the run.]");
}

TEST_F(BashTool, OutputIsRedacted) {
  auto r = bash(Json{{"command", "echo GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz"}});
  // The secret stands in the echoed command and in the output, so this holds only when both are
  // redacted.
  EXPECT_EQ(r.text.find("ghp_abc"), std::string::npos);
  EXPECT_NE(r.text.find("GITHUB_TOKEN=[REDACTED]"), std::string::npos);
}

TEST_F(BashTool, SandboxRefusesNetworkOnlyWhenOn) {
  // The advisory mode is enough for the refusal; the OS sandbox is not needed.
  ctx_.sandbox_mode = SandboxMode::Advisory;
  auto r = bash(Json{{"command", "curl https://example.com"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(
      r.text,
      "Bash refused: the sandbox is on and this command reaches the network. Network egress is blocked in "
      "the "
      "sandbox — work offline, or the operator can turn the sandbox off (Settings → Safety) for steps that "
      "need the network.");
  ctx_.sandbox_mode = SandboxMode::Off;
  // curl gives up on the unknown option without contacting a host, and the echo after it proves
  // that the line was run.
  auto off = bash(Json{{"command", "curl --definitely-not-an-option 2>/dev/null; echo ran"}});
  EXPECT_TRUE(off.ok);
  EXPECT_NE(off.text.find("stdout:\nran\n"), std::string::npos);
}

TEST_F(BashTool, ForkBombRefusedInEveryMode) {
  // Off is in the list because this refusal, unlike the network one, does not depend on the mode.
  for (auto mode : {SandboxMode::Off, SandboxMode::Advisory, SandboxMode::Os}) {
    ctx_.sandbox_mode = mode;
    for (const std::string bomb : {":(){ :|:& };:", ":(){:|:&};:"}) {
      auto r = bash(Json{{"command", bomb}});
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(
          r.text,
          "Bash refused: this command is blocked as catastrophic (fork bomb). If this was intentional and "
          "scoped, do it in smaller, explicit steps.");
    }
  }
}

TEST_F(BashTool, HeadlessApprovalUsesTheTrustedAllowlist) {
  testing::ConfigSandbox config;
  ctx_.command_approval = true;
  ctx_.has_operator_channel = true;
  // With an operator the question was already asked before the tool ran.
  EXPECT_TRUE(bash(Json{{"command", "rm -f nothing-here"}}).ok);
  ctx_.has_operator_channel = false;
  // The file does not exist and rm -f would succeed anyway, so the refusal comes from the words of
  // the command alone.
  auto refused = bash(Json{{"command", "rm -f nothing-here"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.text,
      "Bash refused: command approval is on, this command deletes files, and there is no operator here to "
      "approve it. Work around it, or ask the lead/operator to allowlist the command.");
  // Saving also records trust in the saved text, and without that record the next call would find
  // an empty list.
  ASSERT_TRUE(save_command_allowlist(dir_.path(), {"rm -f"}));
  EXPECT_TRUE(bash(Json{{"command", "rm -f nothing-here"}}).ok);
  // The allowed prefix is the same, but a segment with a redirection never matches an entry.
  EXPECT_FALSE(bash(Json{{"command", "rm -f nothing-here > x"}}).ok);
  // Harmless commands never need the list.
  EXPECT_TRUE(bash(Json{{"command", "ls"}}).ok);
}

TEST_F(BashTool, OnlyJsonTrueStartsABackgroundJob) {
  // Here the flag is a string, not the JSON boolean, so the command runs to its end and returns
  // its output.
  auto fg = bash(Json{{"command", "echo fg"}, {"run_in_background", "true"}});
  EXPECT_EQ(fg.text, "$ echo fg\nstdout:\nfg\n\nexit 0");
  ctx_.current_call_id->set("call-7");
  // The blank URL counts as none, so the call returns without waiting for a server.
  auto bg = bash(Json{{"command", "sleep 30"}, {"run_in_background", true}, {"readiness_url", "   "}});
  ASSERT_TRUE(bg.ok);
  // rfind from position 0 is a test for a prefix; the job's id follows and is not known
  // beforehand.
  EXPECT_EQ(bg.text.rfind("[background job ", 0), 0u);
  EXPECT_NE(bg.text.find(" started] $ sleep 30\nKeep working, or END YOUR TURN"), std::string::npos);
  auto jobs = list_background_jobs(dir_.path());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].tool_label, "call-7");
  EXPECT_EQ(jobs[0].run_id, "conversation-key");  // filed under the conversation, not the run
}

TEST_F(BashTool, OsSandboxRefusesBeforeLookingAtReadiness) {
  ctx_.sandbox_mode = SandboxMode::Os;
  // The ftp URL would be refused too, so getting the sandbox text shows which check comes first.
  auto bg = bash(Json{{"command", "sleep 1"}, {"run_in_background", true}, {"readiness_url", "ftp://x"}});
  EXPECT_EQ(
      bg.text,
      "Bash: background commands aren't supported inside the OS sandbox yet — run it in the foreground, or "
      "the operator can relax the sandbox.");
}

struct ReadinessRow {
  std::string url;
  std::string expected_prefix;  // empty: admitted
};

TEST_F(BashTool, ReadinessUrlPolicy) {
  const std::string advice =
      "For a desktop app, put its literal .exe path in command, set run_in_background:true, and omit "
      "readiness_url.";
  // Each refusal text has at least one row. mixed.test shows that a single address outside
  // loopback is enough to refuse, and the IPv4-mapped row that a loopback address in that form
  // does not pass.
  const std::vector<ReadinessRow> rows = {
      {"http://127.0.0.1:3000/health", ""},
      {"http://[::1]:8080/", ""},
      {"http://dev.test:5173", ""},
      {"http://private.test/", "Bash: readiness_url must resolve only to loopback addresses."},
      {"http://mixed.test/", "Bash: readiness_url must resolve only to loopback addresses."},
      {"http://[::ffff:127.0.0.1]/", "Bash: readiness_url must resolve only to loopback addresses."},
      {"http://user@127.0.0.1/", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"http://127.0.0.1/#top", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"ftp://127.0.0.1/", "Bash: readiness_url must use a loopback http or https URL. " + advice},
      {"http://unknown.test/", "Bash: couldn't resolve readiness_url host: Name or service not known"},
      {"not a url", "Bash: readiness_url must be a loopback http(s) URL for a dev server: "},
  };
  for (const auto& row : rows) {
    auto r = validate_readiness_url(Json{{"readiness_url", row.url}}, options_.resolver);
    if (row.expected_prefix.empty()) {
      // These are ASSERTs because the lines after them read the value, which must not happen on an
      // error or an empty optional.
      ASSERT_TRUE(r.has_value()) << row.url << ": " << r.error().text();
      ASSERT_TRUE(r->has_value()) << row.url;
      EXPECT_EQ((*r)->wait_seconds, 60u);
    } else {
      // Only the start is compared, since the parser's own wording follows in the last row.
      ASSERT_FALSE(r.has_value()) << row.url;
      EXPECT_EQ(r.error().text().rfind(row.expected_prefix, 0), 0u) << row.url << ": " << r.error().text();
    }
  }
  // Covers the trimming, the lower-casing of the host and the slash added for an empty path.
  auto normalised =
      validate_readiness_url(Json{{"readiness_url", " http://DEV.test:5173 "}}, options_.resolver);
  ASSERT_TRUE(normalised.has_value());
  EXPECT_EQ((*normalised)->url, "http://dev.test:5173/");
  // A wait out of range is clamped and not refused, at both ends.
  auto low = validate_readiness_url(
      Json{{"readiness_url", "http://127.0.0.1/"}, {"readiness_timeout_seconds", 0}}, options_.resolver);
  EXPECT_EQ((*low)->wait_seconds, 1u);
  auto high = validate_readiness_url(
      Json{{"readiness_url", "http://127.0.0.1/"}, {"readiness_timeout_seconds", 500}}, options_.resolver);
  EXPECT_EQ((*high)->wait_seconds, 120u);
}

TEST(BuildLockHint, Table) {
  const std::string locked =
      "error: failed to remove file `target\\debug\\app.exe`\nAccess is denied. (os error 5)";
  // The command fits but the output does not; the next line tests the reverse.
  EXPECT_EQ(build_lock_hint("cargo build", "", "x"), std::nullopt);
  EXPECT_EQ(build_lock_hint("cargo test", "", locked), std::nullopt);
  auto plain = build_lock_hint("  cargo build --release", "", locked);
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE(plain->find("run `cargo check` — cargo check links nothing"), std::string::npos);
  // The error text is given as stdout this time, which must work as well as stderr.
  auto pkg = build_lock_hint("cargo run -p mossvane-app", locked, "");
  ASSERT_TRUE(pkg.has_value());
  EXPECT_NE(pkg->find("run `cargo check -p mossvane-app`"), std::string::npos);
  // The flag is the last word, so there is no package name to copy into the suggestion.
  auto dangling = build_lock_hint("cargo build --package", "", locked);
  EXPECT_NE(dangling->find("run `cargo check`"), std::string::npos);
}

}  // namespace
}  // namespace mossvane
