// The shell and web bodies called the way a run calls them: through the
// gate, with the gate's context adapted for them.
#include "tools/shell/shell_registration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "config_sandbox.hpp"
#include "extensions/agent_tools.hpp"
#include "temp_dir.hpp"
#include "tls_test_server.hpp"
#include "tools/budget.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The gate only asks whether an operator is there.
std::shared_ptr<OperatorChannel> present_operator() {
  // The result shares ownership of an int but points to it under another type. It serves only as a
  // non-null pointer: calling through it would be undefined behaviour. Destruction is still right,
  // because the int's own deleter runs.
  auto anchor = std::make_shared<int>(0);
  return std::shared_ptr<OperatorChannel>(anchor, reinterpret_cast<OperatorChannel*>(anchor.get()));
}

// Returns 0 when the text is not a start notice, which the caller treats as no job. stoull stops
// at the first character that is not a digit, so the rest of the notice does no harm.
std::uint64_t job_id_of(const std::string& started) {
  const std::string prefix = "[background job ";
  if (started.rfind(prefix, 0) != 0) return 0;
  return std::stoull(started.substr(prefix.size()));
}

class ShellThroughGate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The canonical path is needed for the exact comparisons with the output of `pwd` and with a
    // job's workspace_root, in case the temporary folder is reached through a symbolic link.
    ws_ = fs::canonical(tmp_.path());
    context_ = headless_tool_context(ws_, kSandboxAdvisory);
    context_.run_id = "run-shellreg";
    context_.session_id = "conversation-shellreg";
  }
  void TearDown() override {
    // The job list can hold jobs of other workspaces, so only this test's own are killed. This
    // also covers a test that stopped at a failed ASSERT with its `sleep 30` still running.
    for (const auto& job : list_background_jobs()) {
      if (job.workspace_root == ws_) kill_background_job(job.id);
    }
  }

  // The context is read anew at each call, so a test can change a field between two calls.
  ToolResult call(std::string_view name, const Json& args) { return execute_tool(name, args, context_); }

  testing::TempDir tmp_;
  fs::path ws_;
  ToolContext context_;
};

TEST_F(ShellThroughGate, BashRunsInTheWorkspace) {
  auto r = call("Bash", Json{{"command", "echo hi && pwd"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "$ echo hi && pwd\nstdout:\nhi\n" + ws_.string() + "\n\nexit 0");
}

TEST_F(ShellThroughGate, ExtensionRunCommandGoesThroughBash) {
  testing::ConfigSandbox config;
  tmp_.write(".mossvane/extensions/demo/extension.json", R"({"id": "demo", "name": "Demo", "tools": [
    {"name": "hello", "description": "Greets.",
     "action": {"type": "run-command", "command": "echo from-extension"}}]})");
  // The folder must exist before it can be trusted, so the manifest is written first.
  ASSERT_TRUE(trust_extension_folder(ws_ / ".mossvane/extensions/demo"));
  // The model's `command` argument must have no effect: the expected text shows that the
  // manifest's command ran.
  auto r = call("ext__demo__hello", Json{{"command", "echo from-the-model"}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "$ echo from-extension\nstdout:\nfrom-extension\n\nexit 0");
}

TEST_F(ShellThroughGate, ReadOnlyPostureRefusesBashBeforeItRuns) {
  context_.tool_posture = ToolPosture::ReadOnly;
  auto r = call("Bash", Json{{"command", "touch made"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Refused: this agent's tool posture (read-only) does not permit Bash.");
  // The missing file proves that the command did not run, which the refusal text alone would not.
  EXPECT_FALSE(fs::exists(ws_ / "made"));
}

TEST_F(ShellThroughGate, CommandApprovalFollowsTheOperatorChannel) {
  tmp_.write("victim.txt", "x");
  auto refused = call("Bash", Json{{"command", "rm victim.txt"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "Bash refused: command approval is on, this command deletes files, and there is no operator here "
            "to approve it. Work around it, or ask the lead/operator to allowlist the command.");
  // The same `rm` is tried twice, so the file must survive the refusal for the second call to mean
  // anything.
  EXPECT_TRUE(fs::exists(ws_ / "victim.txt"));

  // The channel pointer is the only thing changed between the two calls, so the different outcome
  // comes from it.
  context_.operator_channel = present_operator();
  auto ran = call("Bash", Json{{"command", "rm victim.txt"}});
  EXPECT_TRUE(ran.ok) << ran.text;
  EXPECT_FALSE(fs::exists(ws_ / "victim.txt"));
}

TEST_F(ShellThroughGate, TheRunsCancelFlagStopsARunningCommand) {
  // The flag is set from a second thread because the call blocks this one. The 200 ms give the
  // command time to start, so that a running command is stopped and not one still to be launched.
  std::thread canceller([this] {
    std::this_thread::sleep_for(milliseconds(200));
    context_.cancel_flag->store(true);
  });
  auto r = call("Bash", Json{{"command", "sleep 30"}});
  // Joined before the check, as the thread uses this fixture's context.
  canceller.join();
  EXPECT_EQ(r.text, "$ sleep 30\n(no stdout)\n[killed: the operator stopped the run.]");
}

TEST_F(ShellThroughGate, BackgroundJobIsReadAndKilledThroughTheGate) {
  // A worktree run: jobs are filed under the operator's project folder.
  const fs::path project = ws_ / "project";
  fs::create_directories(project);
  // The commands still run in ws_, while the job is recorded under `project`. With two different
  // folders the test can tell which one is used for filing.
  context_.brain_root = project;
  // The slot is set by hand so that the job's label can be compared with a known call id.
  context_.current_call_id->set(std::string("call-42"));

  auto started = call("Bash", Json{{"command", "echo up; sleep 30"}, {"run_in_background", true}});
  ASSERT_TRUE(started.ok) << started.text;
  const std::uint64_t id = job_id_of(started.text);
  ASSERT_NE(id, 0u) << started.text;

  const auto listed = list_background_jobs(project);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, id);
  EXPECT_EQ(listed[0].run_id, "conversation-shellreg");  // filed under the conversation key
  EXPECT_EQ(listed[0].tool_label, std::optional<std::string>("call-42"));

  std::string seen;
  // Output reaches the job from a reader at its own pace, so the first call may come too early.
  // The loop tries up to 100 times with 30 ms between, about three seconds of waiting at most.
  for (int i = 0; i < 100 && seen.find("up") == std::string::npos; ++i) {
    auto out = call("BashOutput", Json{{"job_id", id}});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text.rfind("[job " + std::to_string(id) + " running, ", 0), 0u) << out.text;
    // Texts are collected over all calls, because each call may bring only a part of the output.
    seen += out.text;
    if (seen.find("up") == std::string::npos) std::this_thread::sleep_for(milliseconds(30));
  }
  EXPECT_NE(seen.find("up"), std::string::npos) << seen;

  // Another workspace's run sees no such job.
  testing::TempDir other;
  ToolContext foreign = headless_tool_context(fs::canonical(other.path()), kSandboxAdvisory);
  auto not_theirs = execute_tool("BashKill", Json{{"job_id", id}}, foreign);
  EXPECT_FALSE(not_theirs.ok);
  // The refusal reads the same as for an id that does not exist, so it does not reveal another
  // workspace's job.
  EXPECT_EQ(not_theirs.text, "BashKill: no background job " + std::to_string(id) + ".");

  auto killed = call("BashKill", Json{{"job_id", id}});
  ASSERT_TRUE(killed.ok) << killed.text;
  EXPECT_EQ(killed.text.rfind("[job " + std::to_string(id) + " killed] $ echo up; sleep 30\n", 0), 0u)
      << killed.text;
  // A killed job leaves the list, so the teardown finds nothing more to do for it.
  EXPECT_TRUE(list_background_jobs(project).empty());
}

TEST_F(ShellThroughGate, WebToolsRefuseBeforeAnyRequest) {
  struct Row {
    std::string tool;
    Json args;
    SandboxMode sandbox;
    std::string text;
  };
  // The first row fails on its scheme with the sandbox in advisory mode. The second has an
  // acceptable scheme, so only the OS sandbox can be the reason for its refusal.
  const std::vector<Row> rows = {
      {"WebFetch", Json{{"url", "http://example.com/"}}, kSandboxAdvisory,
       "WebFetch refused: only HTTPS URLs are allowed"},
      {"WebFetch", Json{{"url", "https://example.com/"}}, kSandboxOs,
       "WebFetch refused: the OS sandbox is on"},
      {"WebSearch", Json{{"query", "x"}}, kSandboxOs, "WebSearch refused: the OS sandbox is on"},
  };
  for (const auto& row : rows) {
    context_.sandbox_mode = row.sandbox;
    auto r = call(row.tool, row.args);
    EXPECT_FALSE(r.ok) << row.text;
    // Only the start of the text is compared, so wording after the reason may change.
    EXPECT_EQ(r.text.rfind(row.text, 0), 0u) << r.text;
  }
}

// A long page is spilled to the tool-results cache once, in full: by
// WebFetch's own `max_chars` when that is the smaller budget, else by the
// gate's.
class WebFetchThroughGate : public ::testing::Test {
 protected:
  WebFetchThroughGate()
      : server_({"site.test"}, [](const testing::TlsTestRequest& r) -> testing::TlsTestResponse {
          // 70,000 bytes lie between the two max_chars values used below, so one page can reach
          // both budgets.
          if (r.target == "/long")
            return {200, {{"Content-Type", "text/plain"}}, std::string(70'000, 'a'), 0};
          return {404, {}, "missing", 0};
        }) {}

  void SetUp() override {
    ws_ = fs::canonical(tmp_.path());
    ShellToolServices services;
    // Maps the test name to loopback without a real lookup; any other host fails to resolve.
    services.web_fetch.resolver = [](const std::string& host,
                                     std::uint16_t) -> Result<std::vector<IpAddress>> {
      if (host == "site.test") return std::vector<IpAddress>{*parse_ip_address("127.0.0.1")};
      return fail_text("not found");
    };
    // Loopback is admitted only here; production refuses it.
    services.web_fetch.disallowed = [](const IpAddress& a) {
      // Exempts IPv4 addresses beginning with 127 and leaves the others to the normal policy, IPv6
      // loopback included.
      return !(!a.is_v6 && a.bytes[0] == 127) && is_disallowed_address(a);
    };
    services.web_fetch.ca_pem = server_.ca_pem();
    auto registry = std::make_shared<ToolRegistry>();
    register_shell_tool_bodies(*registry, services);
    context_ = headless_tool_context(ws_, kSandboxAdvisory);
    // The call must go through this registry, as the bodies holding the test's resolver, address
    // rule and certificate are registered only here.
    context_.tool_registry = registry;
  }

  std::vector<fs::path> payloads() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a missing folder gives an end iterator, so the list is empty and
    // nothing is thrown.
    for (const auto& entry : fs::directory_iterator(tool_results_dir(ws_), ec)) {
      if (entry.path().extension() == ".txt") out.push_back(entry.path());
    }
    return out;
  }

  testing::TempDir tmp_;
  fs::path ws_;
  testing::TlsTestServer server_;
  ToolContext context_;
};

TEST_F(WebFetchThroughGate, LongPageIsSpilledOnceInFull) {
  const std::string url = "https://site.test:" + std::to_string(server_.port()) + "/long";
  const std::string full = "Fetched " + url + "\n\n" + std::string(70'000, 'a');
  // At 500 the page exceeds WebFetch's own budget. At 100,000 it fits there, so the gate has to do
  // the spilling.
  for (const std::int64_t max_chars : {500, 100'000}) {
    SCOPED_TRACE(max_chars);
    std::error_code ec;
    // Clears the previous round's file, so the count below covers one call only.
    fs::remove_all(tool_results_dir(ws_), ec);
    auto r = execute_tool("WebFetch", Json{{"url", url}, {"max_chars", max_chars}}, context_);
    ASSERT_TRUE(r.ok) << r.text.substr(0, 300);
    EXPECT_EQ(r.text.rfind(kOverflowNoticePrefix, 0), 0u) << r.text.substr(0, 300);
    const auto files = payloads();
    // Two files would mean that the text was budgeted twice, by the body and again by the gate.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(tmp_.read(fs::relative(files[0], ws_).string()), full);
  }
}

}  // namespace
}  // namespace mossvane
