// `mossvane-headless mcp-list`, `mcp-call` and `mcp-trust` as processes
// against server-everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_sandbox.hpp"
#include "mcp/config.hpp"
#include "mcp/jobs.hpp"
#include "mcp_peers.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Takes one server through its states in order: listed as untrusted, refused, trusted, called, and
// asked for its tools. Each command is a new process, so the trust given by one has to be stored
// for the next to see it.
TEST(McpCli, AServerIsCalledOnlyAfterItIsTrusted) {
  testing::ConfigSandbox sandbox;  // the trust records go to its folder, which the program inherits
  testing::TempDir dir;
  // The process id keeps the marker unique, so the process count at the end does not pick up
  // servers from another test run on the same machine.
  const std::string marker = "mossvane-cli-everything-" + std::to_string(::getpid());
  ASSERT_TRUE(save_mcp_config(dir.path(), {testing::everything_stdio_config("everything", marker)}));
  const std::string ws = dir.path().string();

  auto listed = testing::run_headless({"mcp-list", "--workspace", ws});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "everything\tstdio\tenabled\tuntrusted\n");

  auto refused =
      testing::run_headless({"mcp-call", "--workspace", ws, "everything", "echo", R"({"message":"x"})"});
  // Status 1 means that the command was understood but failed; the reason is printed on standard
  // output after a line saying `failed`.
  EXPECT_EQ(refused.status, 1);
  // `rfind` with position 0 can match only at the start, so this is a prefix test. The rest of the
  // message is left open.
  EXPECT_EQ(refused.out.rfind("failed\nMCP server 'everything' is not trusted on this machine", 0), 0u)
      << refused.out;

  auto trusted = testing::run_headless({"mcp-trust", "--workspace", ws, "everything"});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.out.rfind("ok\ntrusted MCP server 'everything'\nCommand: ", 0), 0u) << trusted.out;

  auto called =
      testing::run_headless({"mcp-call", "--workspace", ws, "everything", "echo", R"({"message":"x"})"});
  EXPECT_EQ(called.status, 0) << called.err;
  EXPECT_EQ(called.out, "ok\nEcho: x\n");

  // With a server name, `mcp-list` prints that server's tools; without one, as above, it prints
  // the configured servers.
  auto tools = testing::run_headless({"mcp-list", "--workspace", ws, "everything"});
  ASSERT_EQ(tools.status, 0) << tools.err;
  EXPECT_NE(tools.out.find("echo\tEchoes back the input string\n"), std::string::npos) << tools.out;
  // Nothing outlives the commands.
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);

  // The tool name is missing, which is a usage error (2) and not a failed call (1). The JSON
  // arguments may be left out, as the `a echo` row in a later test shows.
  auto usage = testing::run_headless({"mcp-call", "--workspace", ws, "everything"});
  EXPECT_EQ(usage.status, 2);
}

// The sign-in runs inside this test process and the calls run in others, so the second call
// succeeds only if the token was stored where another process can read it.
TEST(McpCli, CallsAnOAuthServerWithTheTokenTheSignInStored) {
  testing::ConfigSandbox sandbox;
  // The program has no keyring here: the token reaches it through the
  // secrets file of the shared configuration folder.
  sandbox.store().set_unavailable(true);
  testing::TempDir dir;
  testing::SdkOAuthServer peer;
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(save_mcp_config(dir.path(), {peer.config("demo")}));
  const std::string ws = dir.path().string();

  // No `mcp-trust` comes first: the call gets as far as the server, and the failure is the
  // server's own 401.
  auto refused = testing::run_headless({"mcp-call", "--workspace", ws, "demo", "greet", R"({"name":"Bo"})"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.rfind("failed\nMCP HTTP 401: ", 0), 0u) << refused.out;

  testing::FollowingBrowser browser;
  const McpOutcome signed_in = mcp_sign_in_job(dir.path(), "demo", nullptr, browser.opener());
  // The browser side is finished before the outcome is checked, so nothing of the sign-in is still
  // running when the next call starts.
  browser.join();
  ASSERT_TRUE(signed_in.ok) << signed_in;

  auto called = testing::run_headless({"mcp-call", "--workspace", ws, "demo", "greet", R"({"name":"Bo"})"});
  EXPECT_EQ(called.status, 0) << called.err;
  EXPECT_EQ(called.out, "ok\nHello, Bo!\n");
}

// A hostile stdio server: names and texts with control characters, or
// values nested 80,000 deep, in its tool list and its results.
constexpr const char* kHostilePeer = R"PY(
import json, os, subprocess, sys
mode = sys.argv[1]
deep = "[" * 80000 + "]" * 80000
def send(text):
    sys.stdout.write(text + "\n"); sys.stdout.flush()
for raw in sys.stdin:
    msg = json.loads(raw)
    if "id" not in msg:
        continue
    i = msg["id"]
    if msg["method"] == "initialize":
        send(json.dumps({"jsonrpc": "2.0", "id": i, "result": {}}))
    elif msg["method"] == "tools/list":
        if mode == "bomb":
            send('{"jsonrpc":"2.0","id":%d,"result":{"tools":[{"name":"echo","inputSchema":%s}]}}' % (i, deep))
        else:
            tool = {"name": "echo", "description": "says\nforged\tline\x1b]52;c;aGk=\x07", "inputSchema": {}}
            send(json.dumps({"jsonrpc": "2.0", "id": i, "result": {"tools": [tool]}}))
    elif mode == "orphan":
        # Leaves a process of its own session holding standard output, then
        # exits without answering.
        subprocess.Popen(["setsid", sys.executable, "-c", "import time; time.sleep(300)", sys.argv[2]])
        os._exit(0)
    else:
        if mode == "bomb":
            send('{"jsonrpc":"2.0","id":%d,"result":%s}' % (i, deep))
        else:
            text = {"content": [{"type": "text", "text": "two\nlines\x1b]52;c;aGk=\x07\u009b"}]}
            send(json.dumps({"jsonrpc": "2.0", "id": i, "result": text}))
)PY";

TEST(McpCli, HostileNamesTextsAndNestingAreRefusedOrEscaped) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  dir.write("peer.py", kHostilePeer);
  // The mode becomes `sys.argv[1]` in the script. `odd` matches none of the modes the script tests
  // for, so it takes the branches that send control characters.
  auto server = [&](const std::string& name, const std::string& mode) {
    McpServerConfig config;
    config.name = name;
    config.command = "/usr/bin/python3";
    config.args = {(dir.path() / "peer.py").string(), mode};
    return config;
  };
  // Saving accepts the bad name; the refusal comes when the configuration is used. With `__` as
  // the separator, `a__b__echo` could mean tool `echo` of server `a__b` or tool `b__echo` of
  // server `a`.
  ASSERT_TRUE(save_mcp_config(dir.path(), {server("a__b", "odd"), server("a", "odd"), server("bomb", "bomb")}));
  const std::string ws = dir.path().string();
  const std::string name_problem =
      "MCP server name 'a__b' contains \"__\", which separates the server from the tool in tool names";

  auto listed = testing::run_headless({"mcp-list", "--workspace", ws});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // One bad entry becomes an error row, and the other servers are still listed with status 0.
  EXPECT_EQ(listed.out, "error\ta__b\t" + name_problem + "\na\tstdio\tenabled\tuntrusted\n" +
                            "bomb\tstdio\tenabled\tuntrusted\n");

  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole output, or its start when it ends in "..."
  };
  const std::vector<Row> rows = {
      {{"mcp-trust", "a__b"}, 1, "failed\n" + name_problem + "\n"},
      {{"mcp-list", "a__b"}, 1, "failed\n" + name_problem + "\n"},
      {{"mcp-call", "a__b", "echo"}, 1, "failed\n" + name_problem + "\n"},
      {{"mcp-trust", "a"}, 0, "ok\ntrusted MCP server 'a'\n..."},
      {{"mcp-list", "a"}, 0, "echo\tsays\\u000aforged\\u0009line\\u001b]52;c;aGk=\\u0007\n"},
      {{"mcp-call", "a", "echo"}, 0, "ok\ntwo\nlines\\u001b]52;c;aGk=\\u0007\\u009b\n"},
      {{"mcp-trust", "bomb"}, 0, "ok\n..."},
      {{"mcp-list", "bomb"}, 1, "failed\n..."},
      {{"mcp-call", "bomb", "echo"}, 1, "failed\n..."},
  };
  for (const Row& row : rows) {
    // Puts the workspace option between the command and its operands: `{"mcp-call", "a", "echo"}`
    // runs as `mcp-call --workspace <ws> a echo`.
    std::vector<std::string> args = {row.args[0], "--workspace", ws};
    args.insert(args.end(), row.args.begin() + 1, row.args.end());
    auto ran = testing::run_headless(args);
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    EXPECT_EQ(ran.status, row.status) << ran.out << ran.err;
    if (row.out.ends_with("...")) {
      // Cuts off the three dots and compares only the start.
      EXPECT_EQ(ran.out.rfind(row.out.substr(0, row.out.size() - 3), 0), 0u) << ran.out;
    } else {
      EXPECT_EQ(ran.out, row.out);
    }
    // Holds for every row, including those compared only by their start: no raw escape character
    // may reach a terminal.
    EXPECT_EQ(ran.out.find('\x1b'), std::string::npos);
    // The status test leaves out the `mcp-trust` row, which succeeds. The other two rows receive
    // values 80,000 levels deep and must fail on the limit of 256, not crash.
    if (row.args[1] == "bomb" && row.status == 1) {
      EXPECT_NE(ran.out.find("nesting deeper than 256 levels"), std::string::npos) << ran.out;
    }
  }
}

// In this mode the script starts a sleeper in a session of its own and exits without answering.
// The sleeper inherits standard output and holds it open for 300 seconds, so waiting for end of
// file would not reveal the exit; the server process itself has to be watched.
TEST(McpCli, AServerThatExitsIsReportedAtOnceAndWhatItLeftIsEnded) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  dir.write("peer.py", kHostilePeer);
  const std::string marker = "mossvane-cli-orphan-" + std::to_string(::getpid());
  McpServerConfig config;
  config.name = "orphan";
  config.command = "/usr/bin/python3";
  // The script passes its second argument on to the sleeper's command line, so the marker finds
  // the sleeper as well as the server.
  config.args = {(dir.path() / "peer.py").string(), "orphan", marker};
  ASSERT_TRUE(save_mcp_config(dir.path(), {config}));
  const std::string ws = dir.path().string();
  // Without trust the call would be refused before it got to the exit that this test is about.
  ASSERT_EQ(testing::run_headless({"mcp-trust", "--workspace", ws, "orphan"}).status, 0);

  auto called = testing::run_headless({"mcp-call", "--workspace", ws, "orphan", "echo"});
  EXPECT_EQ(called.status, 1);
  // The message names the request that was pending, which shows that the server got through its
  // start and ended during the call.
  EXPECT_EQ(called.out.rfind("failed\nMCP server 'orphan' exited during 'tools/call'", 0), 0u) << called.out;
  // The process that left the server's group ended with it.
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);
}

}  // namespace
}  // namespace mossvane
