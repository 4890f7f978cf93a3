/*
 * Runs the stdio MCP client end to end against a small Python peer whose mode argument picks one
 * kind of reply, silence or death. A fixture writes the peer to a temporary folder, shortens the
 * process-wide limits, and saves and trusts each server before a tool call is made by name. The
 * calls share the client registry, so some tests also look there, or count processes, to see what
 * a call left behind. The last three tests need no process: they check reply-id matching, result
 * text and tool-name splitting on literal input.
 */
#include "mcp/stdio_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "base/json.hpp"
#include "config_sandbox.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scripted stdio peer: answers initialize, then behaves as its mode says
// on every tools/call.
constexpr const char* kPeer = R"PY(
import json, os, sys
mode = sys.argv[1]
out = sys.stdout.buffer
def send(obj):
    out.write(json.dumps(obj).encode() + b"\n"); out.flush()
for raw in sys.stdin.buffer:
    msg = json.loads(raw)
    if "id" not in msg:
        continue
    i = msg["id"]
    if msg["method"] == "initialize":
        if mode == "exit_in_handshake":
            sys.stderr.write("boom: no config\n"); sys.stderr.flush(); sys.exit(3)
        send({"jsonrpc": "2.0", "id": i, "result": {}})
        continue
    text = {"content": [{"type": "text", "text": "pid %d" % os.getpid()}]}
    if mode == "junk":
        out.write(b"starting up...\n\n{not json\n"); out.flush()
        send({"jsonrpc": "2.0", "method": "notifications/message", "params": {}})
        send({"jsonrpc": "2.0", "id": i + 100, "result": {}})
        send({"jsonrpc": "2.0", "id": i, "result": text})
    elif mode in ("string_id", "plus_id", "decimal_text_id", "float_id"):
        rid = {"string_id": str(i), "plus_id": "+%d" % i, "decimal_text_id": "%d.0" % i, "float_id": float(i)}[mode]
        send({"jsonrpc": "2.0", "id": rid, "result": text})
    elif mode == "error_null":
        send({"jsonrpc": "2.0", "id": i, "error": None, "result": text})
    elif mode == "error_string":
        send({"jsonrpc": "2.0", "id": i, "error": "bad things"})
    elif mode == "error_object":
        send({"jsonrpc": "2.0", "id": i, "error": {"code": -32000, "message": "no such tool"}})
    elif mode == "no_result":
        send({"jsonrpc": "2.0", "id": i})
    elif mode == "lone_surrogate":
        send({"jsonrpc": "2.0", "id": i, "result": {"content": [{"type": "text", "text": "\ud800"}]}})
    elif mode == "null_id_error":
        send({"jsonrpc": "2.0", "id": None, "error": {"code": -32700, "message": "Parse error"}})
    elif mode == "null_id_result":
        send({"jsonrpc": "2.0", "id": None, "result": text})
    elif mode == "silent":
        sys.stderr.write("thinking hard\nAPI_KEY=sk-live-0123456789abcdef\n"); sys.stderr.flush()
    elif mode == "bad_utf8":
        out.write(b"\xff\xfe\xc3 not text\n"); out.flush()
        send({"jsonrpc": "2.0", "id": i, "result": text})
    elif mode == "big_stderr":
        for n in range(200):
            sys.stderr.write("line %03d %s\n" % (n, "x" * 90))
        sys.stderr.flush()
        send({"jsonrpc": "2.0", "id": i, "result": text})
    elif mode == "oversized":
        out.write(b"a" * (int(sys.argv[2]) + 1) + b"\n"); out.flush()
        send({"jsonrpc": "2.0", "id": i, "result": text})
    elif mode == "die_once":
        marker = sys.argv[2]
        if not os.path.exists(marker):
            open(marker, "w").close()
            sys.stderr.write("crashing\n"); sys.stderr.flush()
            os._exit(1)
        send({"jsonrpc": "2.0", "id": i, "result": text})
    else:
        send({"jsonrpc": "2.0", "id": i, "result": text})
)PY";

// Members outlive `TearDown`, so the temporary folder and the peer script are still there while
// the clients are being shut down.
class StdioPeerTest : public ::testing::Test {
 protected:
  // Limits have to be set before the first server starts: each client copies them when it is
  // constructed and keeps that copy.
  void SetUp() override {
    saved_ = mcp_limits();
    McpLimits limits = saved_;
    // A mode that is never answered costs this whole wait, so it is short enough for several such
    // cases and long enough for Python to start and answer the handshake.
    limits.request_timeout = 1500ms;
    limits.tick = 50ms;
    // The oversized-line test passes the same 4096 to its peer and expects it in the failure text,
    // so the two change together.
    limits.max_line_bytes = 4096;
    set_mcp_limits(limits);
    script_ = dir_.path() / "peer.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before a peer can read it.
    std::ofstream(script_) << kPeer;
  }
  // Clients are stopped first, so that no server of this test is still registered when the next
  // one starts; only then do the saved limits come back.
  void TearDown() override {
    shutdown_mcp_clients();
    set_mcp_limits(saved_);
  }

  // A trusted entry of the workspace's mcp.json running the peer in `mode`.
  McpServerConfig add_server(const std::string& name, const std::string& mode,
                             std::vector<std::string> extra = {}) {
    McpServerConfig config;
    config.name = name;
    config.command = "/usr/bin/python3";
    config.args = {script_.string(), mode};
    // Extras go before the marker because the peer reads its own parameter from `sys.argv[2]`; the
    // arguments end up as script, mode, extras, marker.
    for (auto& arg : extra) config.args.push_back(std::move(arg));
    config.args.push_back(marker_);
    // The list grows with each call and is saved whole, so servers added earlier in the same test
    // stay configured.
    servers_.push_back(config);
    EXPECT_TRUE(save_mcp_config(dir_.path(), servers_));
    EXPECT_TRUE(trust_mcp_server(dir_.path(), config));
    return config;
  }

  McpOutcome call(const std::string& server, const std::atomic<bool>* cancel = nullptr) {
    // The peer ignores the tool's name, so any name will do. Server names here must not contain
    // "__", since the name is split at the first one after the prefix.
    return call_mcp_tool(dir_.path(), "mcp__" + server + "__anything", Json::object(), cancel);
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  fs::path script_;
  // Passed as the last argument of each peer, so its processes can be counted by argument. The
  // process id keeps test programs running at the same time from counting each other's peers.
  std::string marker_ = "mossvane-peer-" + std::to_string(::getpid()) + "-" + std::to_string(rand());
  std::vector<McpServerConfig> servers_;
  McpLimits saved_;
};

// A non-empty `text_start` is compared with the whole outcome text, not just its start. The
// lone-surrogate case leaves it empty and has a check of its own.
struct PeerCase {
  const char* mode;
  bool ok;
  const char* text_start;  // empty: the peer's "pid ..." text
};

// The handshake is answered normally in all these modes; only the tools/call reply differs. If its
// id is 2, "junk" first sends a reply with id 102, which must be passed over, "+2" is accepted,
// and "2.0" or 2.0 is ignored until the deadline. The mere presence of `error` makes a failure: a
// null one wins over the `result` beside it and, having no message, reads "error".
TEST_F(StdioPeerTest, RepliesAreFoundAmongOtherOutputAndJudgedByIdAndError) {
  const std::vector<PeerCase> cases = {
      {"plain", true, ""},
      {"junk", true, ""},
      {"bad_utf8", true, ""},
      {"string_id", true, ""},
      {"plus_id", true, ""},
      {"decimal_text_id", false, "MCP 'tools/call' timed out"},
      {"float_id", false, "MCP 'tools/call' timed out"},
      {"error_null", false, "MCP 'tools/call': error"},
      {"error_string", false, "MCP 'tools/call': error"},
      {"error_object", false, "MCP 'tools/call': no such tool"},
      {"no_result", false, "MCP 'tools/call': the reply has neither `result` nor `error`"},
      // Each of these ends the call at once with what was wrong, rather
      // than waiting for a reply that will not come.
      {"lone_surrogate", false, ""},
      {"null_id_error", false, "MCP 'tools/call': reply with `id` null: Parse error"},
      {"null_id_result", false, "MCP 'tools/call': the reply has `id` null"},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode doubles as the server name, so each case gets its own process and a client ended by
    // one case cannot affect the next.
    add_server(c.mode, c.mode);
    const McpOutcome outcome = call(c.mode);
    EXPECT_EQ(outcome.ok, c.ok) << outcome.text;
    if (std::string(c.mode) == "lone_surrogate") {
      // Only the start is fixed, because the parser's own detail follows the parenthesis. The peer
      // sends the surrogate as an ASCII escape, so the bytes are valid UTF-8 and it is the JSON
      // parser that rejects them.
      EXPECT_EQ(outcome.text.rfind("MCP 'tools/call': the server sent a message that is not JSON (", 0), 0u)
          << outcome.text;
      EXPECT_EQ(outcome.text.find("timed out"), std::string::npos) << outcome.text;
    } else if (std::string(c.text_start).empty()) {
      EXPECT_EQ(outcome.text.rfind("pid ", 0), 0u) << outcome.text;
    } else {
      EXPECT_EQ(outcome.text, c.text_start);
    }
  }
}

TEST_F(StdioPeerTest, SilenceTimesOutWithTheRedactedStderrTail) {
  add_server("silent", "silent");
  const auto start = std::chrono::steady_clock::now();
  const McpOutcome outcome = call("silent");
  // The limit is 1500 ms; the lower bound leaves 100 ms of slack and still shows that the call
  // waited for the deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
  EXPECT_FALSE(outcome.ok);
  // Redaction replaces the value and keeps the variable's name; the final newline is trimmed from
  // the tail.
  EXPECT_EQ(outcome.text, "MCP 'tools/call' timed out. stderr:\nthinking hard\nAPI_KEY=[REDACTED]");
  EXPECT_EQ(outcome.text.find("sk-live-0123456789abcdef"), std::string::npos);
}

// The peer writes its last words and exits before answering initialize. The call must report them,
// although the end of standard output may be noticed before standard error has been read.
TEST_F(StdioPeerTest, ExitDuringTheHandshakeRegistersNothing) {
  add_server("quits", "exit_in_handshake");
  const McpOutcome outcome = call("quits");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "MCP server closed during 'initialize'. stderr:\nboom: no config");
  // Both maps are keyed by workspace and server name. An entry left here would give the next call
  // a client whose process is gone.
  EXPECT_FALSE(mcp_client_manager().clients.contains({dir_.path(), "quits"}));
  EXPECT_FALSE(mcp_client_manager().process_ids.contains({dir_.path(), "quits"}));
}

TEST_F(StdioPeerTest, LargeStderrKeepsItsBeginningAndShowsAShortTail) {
  add_server("noisy", "big_stderr");
  ASSERT_TRUE(call("noisy").ok);
  auto client = mcp_client_for(dir_.path(), "noisy");
  ASSERT_TRUE(client);
  // Standard error is read on its own thread; the reply may come first.
  std::string tail;
  // Polls for up to 2 seconds (100 times 20 ms) and stops as soon as the last expected line shows
  // up.
  for (int i = 0; i < 100 && tail.find("line 081 ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    tail = mcp_stderr_tail(**client);
  }
  EXPECT_EQ(tail.size(), 400u);
  // 8192 bytes hold 81 whole lines of 101 bytes; the 82nd is the last kept.
  EXPECT_NE(tail.find("line 081 "), std::string::npos) << tail;
  EXPECT_EQ(tail.find("line 082 "), std::string::npos);
}

TEST_F(StdioPeerTest, AnOversizedLineEndsTheClientAndTheNextCallStartsAnew) {
  // The peer writes 4097 bytes before the newline, one more than the limit, and then a valid reply
  // that must not be used.
  add_server("huge", "oversized", {"4096"});
  const McpOutcome first = call("huge");
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.text,
            "MCP server 'huge' wrote a line of more than 4096 bytes on its standard output; its client was "
            "stopped");
  EXPECT_FALSE(mcp_client_manager().clients.contains({dir_.path(), "huge"}));
  // The count is waited for because a killed process is collected separately and may linger for a
  // moment.
  EXPECT_EQ(testing::wait_for_process_count(marker_, 0), 0u);
}

TEST_F(StdioPeerTest, AServerThatDiesMidCallIsRestartedOnTheNextCall) {
  // The peer creates this file just before it dies. The file outlives the process, so the second
  // process finds it and answers normally.
  const fs::path flag = dir_.path() / "died";
  add_server("fragile", "die_once", {flag.string()});
  const McpOutcome first = call("fragile");
  EXPECT_FALSE(first.ok);
  // The call that was under way reports the death and is not repeated; it is the next call that
  // starts a new process.
  EXPECT_EQ(first.text, "MCP server closed during 'tools/call'. stderr:\ncrashing");
  const McpOutcome second = call("fragile");
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(testing::wait_for_process_count(marker_, 1), 1u);
  auto client = mcp_client_for(dir_.path(), "fragile");
  ASSERT_TRUE(client);
  // The peer puts its own process id in the reply, which shows that the registered client is the
  // one that answered.
  EXPECT_EQ(second.text, "pid " + std::to_string((*client)->pid()));
}

TEST_F(StdioPeerTest, StopIsSeenWhileAnotherCallHoldsTheServer) {
  add_server("slow", "silent");
  // Starting the server beforehand keeps the process start and the handshake out of the time
  // measured below.
  ASSERT_TRUE(mcp_client_for(dir_.path(), "slow"));
  std::thread holder([&] { (void)call("slow"); });
  // Gives the holder time to take the server's call mutex, which it then keeps until its own 1500
  // ms timeout.
  std::this_thread::sleep_for(200ms);
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const McpOutcome outcome = call("slow", &cancel);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  holder.join();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, kMcpCancelledText);
  // The flag is set about 200 ms into the wait and looked at every 50 ms, so the call should end
  // near 250 ms. The holder still has some 1300 ms to go, so staying under 700 ms proves that the
  // wait for the mutex was cut short.
  EXPECT_LT(waited, 700ms);
}

TEST_F(StdioPeerTest, UntrustedOrChangedServersNeverStart) {
  McpServerConfig config = add_server("guarded", "plain");
  // Changing the definition invalidates the record.
  servers_.back().args.insert(servers_.back().args.begin() + 2, "--changed");
  ASSERT_TRUE(save_mcp_config(dir_.path(), servers_));
  const McpOutcome refused = call("guarded");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text.find("MCP server 'guarded' is not trusted on this machine"), std::string::npos);
  EXPECT_NE(refused.text.find("mossvane-headless mcp-trust"), std::string::npos);
  EXPECT_FALSE(list_mcp_server_tools(dir_.path(), servers_.back()));
  // Leaves time for a process started by mistake to appear before the count is taken.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 0u);

  // Approving the changed definition is enough to let the same server start.
  ASSERT_TRUE(trust_mcp_server(dir_.path(), servers_.back()));
  EXPECT_TRUE(call("guarded").ok);
  EXPECT_EQ(testing::count_processes_with_arg(marker_), 1u);
}

// Text ids are read strictly: a sign and leading zeros are fine, spaces and fractions are not. The
// twenty-digit id exceeds the 64-bit range and must fail to match rather than wrap around.
TEST(McpReplyId, MatchesIntegersAndDecimalTextsOnly) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {R"({"id":3})", true},       {R"({"id":"3"})", true},
      {R"({"id":"+3"})", true},    {R"({"id":"03"})", true},
      {R"({"id":"3.0"})", false},  {R"({"id":3.0})", false},
      {R"({"id":4})", false},      {R"({"id":"-3"})", false},
      {R"({"id":"+"})", false},    {R"({"id":null})", false},
      {R"({"id":true})", false},   {R"({"id":[3]})", false},
      {R"({"result":{}})", false}, {R"([3])", false},
      {R"({"id":" 3"})", false},   {R"({"id":"99999999999999999999"})", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(mcp_reply_id_matches(parse_json(text).value(), 3), expected);
  }
}

// Items without a string `text`, such as the image, are skipped and leave no blank line. An error
// without text gets a standard sentence, and a result of another shape counts as an empty success.
TEST(McpCallResultText, JoinsTextItemsAndHonoursIsError) {
  const std::vector<std::tuple<const char*, bool, const char*>> cases = {
      {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]})",
       true, "a\nb"},
      {R"({"content":[],"isError":true})", false, "tool reported an error"},
      {R"({"content":[{"text":"broke"}],"isError":true})", false, "broke"},
      {R"({"content":[{"text":"fine"}],"isError":"true"})", false,
       "MCP tool result: `isError` is string \"true\", expected a boolean"},
      {R"({"content":[{"text":"fine"}],"isError":1})", false,
       "MCP tool result: `isError` is integer `1`, expected a boolean"},
      {R"({"content":[{"text":"fine"}],"isError":false})", true, "fine"},
      {R"(null)", true, ""},
      {R"("text")", true, ""},
      {R"({"content":{"text":"x"}})", true, ""},
  };
  for (const auto& [text, ok, expected] : cases) {
    SCOPED_TRACE(text);
    const McpOutcome outcome = mcp_call_result_text(parse_json(text).value());
    EXPECT_EQ(outcome.ok, ok);
    EXPECT_EQ(outcome.text, expected);
  }
}

// In "mcp___x__y" the rest after the prefix is "_x__y", so the server is "_x". In "mcp____y" the
// separator follows at once and the server name is empty.
TEST(McpToolName, SplitsAtTheFirstSeparatorAfterThePrefix) {
  using Parts = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_mcp_tool_name("mcp__gh__list__all"), Parts({"gh", "list__all"}));
  EXPECT_EQ(parse_mcp_tool_name("mcp___x__y"), Parts({"_x", "y"}));
  EXPECT_EQ(parse_mcp_tool_name("mcp____y"), Parts({"", "y"}));
  EXPECT_EQ(parse_mcp_tool_name("mcp__gh"), std::nullopt);
  EXPECT_EQ(parse_mcp_tool_name("MCP__gh__x"), std::nullopt);
}

}  // namespace
}  // namespace mossvane
