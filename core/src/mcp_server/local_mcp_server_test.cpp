/*
 * Drives the server end to end over real loopback sockets, with nothing between test and server
 * replaced. A `Server` runs `run_mcp_server_thread` on a thread of its own, waits for the port it
 * reports, and stops and joins it on destruction, while tests share its workspace slot and stop
 * handle. Requests are mostly raw bytes from `post` and `tool_call`, sent through a `RawClient`
 * whose buffer carries leftovers from one answer to the next. Two tests go through other programs
 * instead: curl, to play another user, and a Node script that uses the SDK's client. Tool tests
 * steer timing with files in the workspace, such as a `go` file that a running command waits for.
 */
#include "mcp_server/local_mcp_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/thread_name.hpp"
#include "brain/brain_ops.hpp"
#include "brain/missions.hpp"
#include "brain/skill_stats.hpp"
#include "checkout_paths.hpp"
#include "config_sandbox.hpp"
#include "file_contents.hpp"
#include "mcp_peers.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {
namespace {

// A loopback socket bound (and listening) on `port`, or -1.
int hold_port(std::uint16_t port) {
  // No address-reuse option is set, just as in the server's own bind, so a port that can be held
  // here is one the server could bind too. Nothing connects to these sockets while they are only
  // probed, so closing them frees the port at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A range of `count` consecutive loopback ports free right now, held by
// nothing; found from an ephemeral port the kernel hands out.
// Tests run side by side in several processes: each starts its search at
// a place of its own, so two do not find the same range free and race to
// bind it.
LocalMcpPorts free_range(std::uint16_t count) {
  // The search visits 190 bases, from 41000 up to 41000 + 189 * 97 = 59333, so even a range of 20
  // ports ends well below 65535. The step of 97 exceeds the longest range asked for here, which
  // keeps neighbouring candidates from overlapping. Process 1000 starts at step 1000 % 190 = 50,
  // which is port 45850.
  constexpr int kFirst = 41000;
  constexpr int kSteps = 190;
  constexpr int kStep = 97;
  const int offset = static_cast<int>(::getpid() % kSteps);
  for (int i = 0; i < kSteps; ++i) {
    // The modulo wraps the search round, so a process that starts at the last step still tries the
    // lower ones: offset 189 with i = 1 gives step 0, port 41000.
    const auto base = static_cast<std::uint16_t>(kFirst + ((offset + i) % kSteps) * kStep);
    std::vector<int> held;
    // The sockets stay open until the whole range has been tried, so the ports are known to be
    // free together and not merely one after another. The first failure ends the attempt and
    // leaves `held` shorter than `count`.
    for (std::uint16_t p = base; p < base + count; ++p) {
      const int fd = hold_port(p);
      if (fd < 0) break;
      held.push_back(fd);
    }
    const bool all = held.size() == count;
    // Closed on success as well as on failure: the caller's server must be able to bind these
    // ports itself.
    for (int fd : held) ::close(fd);
    if (all) return {base, static_cast<std::uint16_t>(base + count - 1)};
  }
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
  // the default range returned to let the test run on to its end.
  ADD_FAILURE() << "no free port range";
  return {};
}

// A running server for the length of a scope. It owns a thread and so can be neither copied nor
// moved; tests that build it late or end it early hold it in an `optional` or a `unique_ptr`.
struct Server {
  // Most tests change nothing or just the timeout, so this form builds the options in a lambda
  // called on the spot and delegates to the constructor below.
  explicit Server(LocalMcpPorts ports, std::chrono::milliseconds request_timeout = std::chrono::seconds(30))
      : Server(ports, [&] {
          LocalMcpServeOptions options;
          options.request_timeout = request_timeout;
          return options;
        }()) {}
  // `ports` and `stop` in the given options are overwritten, so callers set just the limits. The
  // member initialisers have run before this body, which is why `workspace` and `stop` already
  // exist when the thread receives them.
  Server(LocalMcpPorts ports, LocalMcpServeOptions options) {
    auto [tx, rx] = make_channel<LocalMcpReport>();
    options.ports = ports;
    options.stop = stop;
    thread = std::thread(run_mcp_server_thread, std::move(tx), workspace, options);
    // The server listens before it reports, so once this returns a client can connect even if the
    // loop has not yet begun to run; the kernel queues the connection. Without a message in time,
    // `report` keeps its "no report" failure and the test's check of it fails with that text.
    auto got = rx.recv(std::chrono::seconds(30));
    if (got.has_message()) report = std::move(*got.value);
  }
  // The stop has to come before the join, since the loop would otherwise run on and the join never
  // return. It works at any moment: a stop that arrives before the loop attaches is remembered,
  // and a thread that found no port has already ended.
  ~Server() {
    stop->stop();
    thread.join();
  }
  std::shared_ptr<SharedWorkspacePath> workspace = std::make_shared<SharedWorkspacePath>();
  std::shared_ptr<LocalMcpStop> stop = std::make_shared<LocalMcpStop>();
  std::thread thread;
  LocalMcpReport report = fail_text("no report");
};

// A `status` of 0 means the connection ended before a whole head arrived, so a dropped connection
// fails a status check instead of throwing.
struct Reply {
  unsigned status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// One kept-alive connection speaking raw HTTP/1.1.
class RawClient {
 public:
  // Success means that the kernel completed the handshake, not that the server accepted the
  // connection; one waiting in the listen queue counts as connected too.
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  // Whether an answer has begun to arrive, looking for `wait` at most.
  bool has_answer(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    // Bytes already taken off the socket are invisible to `poll`, so the buffer is looked at
    // first. A closed connection is readable as well, so this also returns true when the server
    // has hung up.
    pollfd p{fd_, POLLIN, 0};
    return !pending_.empty() || ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }

  // Meant for short requests that fit the socket buffer in one call. `MSG_NOSIGNAL` turns a write
  // to a closed connection into an error, where SIGPIPE would end the whole test process.
  void send_only(std::string_view bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Whether the server closes the connection (reads end) within a generous
  // bound; whatever it sent before is skipped.
  bool closed_by_server() {
    // Polling in slices of 100 ms lets the overall limit be checked even when nothing arrives. A
    // read of 0 is an orderly close and a negative one a reset; both count as closed. Skipped
    // bytes do not go into `pending_`, so no answer can be received afterwards.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[4096];
      if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
    }
    return false;
  }

  Reply send(const std::string& request) {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the server may refuse before reading everything
      sent += static_cast<std::size_t>(n);
    }
    return receive();
  }

  // The next answer on the connection.
  Reply receive() {
    // Reads until the blank line that ends the head, then takes exactly Content-Length bytes of
    // body. Whatever lies beyond stays in `pending_` for the next call, which is what allows
    // several answers on one connection.
    Reply reply;
    std::size_t end = std::string::npos;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos && fill()) {
    }
    if (end == std::string::npos) return reply;
    // The head keeps the line break of its last header (end + 2) while the buffer drops the whole
    // four-byte separator (end + 4). Tests can thus look for a header followed by a line break
    // wherever it stands in the head.
    reply.head = pending_.substr(0, end + 2);
    pending_.erase(0, end + 4);
    // In "HTTP/1.1 200 OK" the code starts at index 9, after the eight characters of the version
    // and a space.
    reply.status = static_cast<unsigned>(std::stoul(reply.head.substr(9, 3)));
    // Without a Content-Length header the body counts as empty. The name is matched with exactly
    // this spelling, and the 16 skipped below are the characters of "Content-Length: " with its
    // space.
    std::size_t length = 0;
    if (auto at = reply.head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(reply.head.substr(at + 16));
    while (pending_.size() < length && fill()) {
    }
    reply.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return reply;
  }

 private:
  // Blocks without a time limit of its own, so an answer that never comes shows as a test that
  // hangs, unless the server closes the connection. End of stream and errors both give false.
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// A reply without a result is returned whole, so a failed comparison prints the server's error
// rather than an exception about a missing key.
std::string result_text_of(const Json& reply) {
  if (!reply.contains("result")) return reply.dump();
  return reply.at("result").at("content").at(0).at("text");
}

// `extra` is placed directly before Content-Length, so it must be empty or consist of whole header
// lines, each ending in a line break. The Host line carries the port because the server compares
// it with its own. The length is counted in bytes of `body`.
std::string post(std::uint16_t port, std::string_view body, std::string_view type = "application/json",
                 std::string_view extra = "") {
  return fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: {}\r\n{}Content-Length: {}\r\n\r\n{}", port,
      type, extra, body.size(), body);
}

TEST(LocalMcpServer, RawHttpTable) {
  Server server(free_range(1));
  ASSERT_TRUE(server.report.has_value()) << server.report.error().text();
  const std::uint16_t port = *server.report;
  // Two quotes around limit - 2 characters make a JSON string of exactly 2097152 bytes, the
  // largest body accepted. Being no object it names no method, hence the "Method not found" answer
  // with a null id. The refusal further down appends a space, which leaves the JSON valid, so size
  // alone decides there.
  std::string big = "\"" + std::string(kLocalMcpBodyLimit - 2, 'x') + "\"";
  struct Case {
    std::string name, request;
    unsigned status;
    std::string header;  // a line the head must hold
    std::string body;    // the exact body, or a prefix when it ends with "*"
  };
  const std::string not_found =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})";
  // The cases also pin which check wins: "other path" sends no Content-Type and still gets 404,
  // not 415. An id comes back with the type it was sent with, so 7, "7" and an object stay apart,
  // and a message without an id is answered with null.
  const std::vector<Case> cases = {
      {"get", fmt::format("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port), 405, "Allow: POST", ""},
      {"other path",
       fmt::format("POST /other HTTP/1.1\r\nHost: localhost:{}\r\nContent-Length: 2\r\n\r\n{{}}", port), 404,
       "", ""},
      {"text/plain", post(port, "{}", "text/plain"), 415, "",
       "Expected request with `Content-Type: application/json`"},
      {"a whole 2 MiB", post(port, big), 200, "Content-Type: application/json", not_found},
      {"brace", post(port, "{"), 400, "", "Failed to parse the request body as JSON: *"},
      // Well-formed, but beyond any double: refused like any body that does
      // not parse, and the connection goes on.
      {"huge number id", post(port, R"({"id":1e999999,"method":"initialize"})"), 400, "",
       "Failed to parse the request body as JSON: *"},
      // An id nested 50,000 deep once overflowed the stack when the reply
      // copied it; it is refused while parsing, and the connection goes on.
      {"deeply nested id",
       post(port, R"({"id":)" + std::string(50000, '[') + std::string(50000, ']') + R"(,"method":"x"})"), 400,
       "", "Failed to parse the request body as JSON: *"},
      {"deeply nested arguments",
       post(port, R"({"id":1,"method":"tools/call","params":{"name":"MemoryList","arguments":)" +
                      std::string(50000, '[') + std::string(50000, ']') + "}}"),
       400, "", "Failed to parse the request body as JSON: *"},
      {"batch", post(port, R"([{"id":1,"method":"initialize"}])"), 200, "", not_found},
      {"bare string", post(port, R"("tools/list")", "application/vnd.api+json"), 200, "", not_found},
      {"notification", post(port, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), 200, "",
       not_found},
      {"number id", post(port, R"({"id":7,"method":"nope"})"), 200, "",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found"}})"},
      {"string id", post(port, R"({"id":"7","method":"nope"})"), 200, "",
       R"({"jsonrpc":"2.0","id":"7","error":{"code":-32601,"message":"Method not found"}})"},
      {"object id", post(port, R"({"id":{"a":1},"method":"nope"})"), 200, "",
       R"({"jsonrpc":"2.0","id":{"a":1},"error":{"code":-32601,"message":"Method not found"}})"},
      {"no workspace", post(port, R"({"id":3,"method":"tools/call","params":{"name":"MemoryList"}})"), 200,
       "", R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"No workspace open."}})"},
      {"loopback origin",
       post(port, R"({"id":4,"method":"nope"})", "application/json", "Origin: http://localhost:3000\r\n"),
       200, "", R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found"}})"},
  };
  // The whole table runs over this one connection. If an answer closed it, the cases after it
  // would get status 0, so the loop also checks that these errors keep the connection alive.
  RawClient client(port);
  ASSERT_TRUE(client.connected());
  for (const Case& c : cases) {
    const Reply reply = client.send(c.request);
    EXPECT_EQ(reply.status, c.status) << c.name;
    // The line break is part of the search, so "Allow: POST" would not match a longer line such as
    // "Allow: POST, GET".
    if (!c.header.empty()) {
      EXPECT_NE(reply.head.find(c.header + "\r\n"), std::string::npos) << c.name << reply.head;
    }
    // An empty expected body goes to the exact comparison and so demands an empty answer; it does
    // not mean "anything". The emptiness test also guards `back()`, which is undefined on an empty
    // string.
    if (!c.body.empty() && c.body.back() == '*') {
      EXPECT_EQ(reply.body.substr(0, c.body.size() - 1), c.body.substr(0, c.body.size() - 1)) << c.name;
    } else {
      EXPECT_EQ(reply.body, c.body) << c.name;
    }
  }

  // Refusals close the connection, each on a fresh one.
  struct Refusal {
    std::string name, request;
    unsigned status;
    std::string body_prefix;
  };
  // The host with the wrong port differs from an accepted one by a single number, port + 1, which
  // shows that a loopback name alone does not suffice.
  const std::vector<Refusal> refusals = {
      {"one byte over", post(port, big + " "), 413, "Failed to buffer the request body"},
      {"foreign host",
       fmt::format(
           "POST /mcp HTTP/1.1\r\nHost: evil.example:{}\r\nContent-Type: application/json\r\nContent-Length: "
           "2\r\n\r\n{{}}",
           port),
       403, "Forbidden"},
      {"loopback host, other port",
       fmt::format(
           "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: "
           "2\r\n\r\n{{}}",
           port + 1),
       403, "Forbidden"},
      {"foreign origin", post(port, "{}", "application/json", "Origin: https://evil.example\r\n"), 403,
       "Forbidden"},
  };
  for (const Refusal& r : refusals) {
    RawClient fresh(port);
    const Reply reply = fresh.send(r.request);
    EXPECT_EQ(reply.status, r.status) << r.name;
    // `rfind` with start 0 can match at the very beginning only, which makes it a prefix test.
    EXPECT_EQ(reply.body.rfind(r.body_prefix, 0), 0u) << r.name << ": " << reply.body;
  }
}

TEST(LocalMcpServer, PeersThatStallAreDropped) {
  Server server(free_range(1), std::chrono::milliseconds(300));
  ASSERT_TRUE(server.report.has_value()) << server.report.error().text();
  const std::uint16_t port = *server.report;
  const std::string request = post(port, R"({"id":1,"method":"nope"})");
  struct Case {
    std::string name, sent;
  };
  // The cases stop at the different waits in a connection. The cut head ends after the Host line,
  // before the blank line that would complete it. The cut body delivers 19 of the 24 bytes its
  // Content-Length promises.
  const std::vector<Case> cases = {
      {"silent", ""},
      {"half a head", request.substr(0, request.find("Content-Type"))},
      {"half a body", request.substr(0, request.size() - 5)},
  };
  for (const Case& c : cases) {
    RawClient client(port);
    ASSERT_TRUE(client.connected()) << c.name;
    if (!c.sent.empty()) client.send_only(c.sent);
    EXPECT_TRUE(client.closed_by_server()) << c.name;
  }
  // A kept-alive connection that goes quiet after an answer is dropped too.
  RawClient idle(port);
  // The deadline is set anew when the server starts waiting for the next head, so this connection
  // is dropped about 300 ms after its answer, not after it was opened.
  EXPECT_EQ(idle.send(request).status, 200u);
  EXPECT_TRUE(idle.closed_by_server());
  // Meanwhile the server still answers whoever asks.
  RawClient prompt(port);
  EXPECT_EQ(prompt.send(request).status, 200u);
}

TEST(LocalMcpServer, VerifyRunsOnlyCommandsTheOperatorWouldLetRunUnattended) {
  testing::ConfigSandbox sandbox;
  Server server(free_range(1));
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  testing::TempDir ws;
  ws.write("victim.txt", "keep me");
  Quest mission;
  // The mission must exist before the calls, so that the "register" case below has something it
  // could have been attached to.
  mission.id = "qst_gate";
  mission.name = "Gate";
  ASSERT_TRUE(upsert_mission(ws.path(), mission));
  server.workspace->set(ws.path());
  // Opens a connection for one call and closes it on return. In the format string doubled braces
  // stand for single ones, so `arguments` has to be a finished JSON object.
  auto verify = [&](const std::string& arguments) {
    RawClient client(port);
    return Json::parse(client
                           .send(post(port, fmt::format(R"({{"id":1,"method":"tools/call",)"
                                                        R"("params":{{"name":"Verify","arguments":{}}}}})",
                                                        arguments)))
                           .body);
  };
  // One text serves both commands although the second is sent with spaces around it: the message
  // is expected to show the command trimmed.
  const std::string refusal =
      "[denied] Command approval is on and this command deletes files, but no operator is here to approve "
      "it:\n$ rm victim.txt\nWork around it, or ask the lead/operator to allowlist the command.";
  // Neither run now nor left behind for MissionComplete to run.
  for (const char* arguments :
       {R"({"command":"rm victim.txt"})",
        R"({"command":" rm victim.txt ","mission_id":"qst_gate","mode":"register"})"}) {
    const Json reply = verify(arguments);
    EXPECT_EQ(reply.at("error").at("code"), -32000) << reply.dump();
    EXPECT_EQ(reply.at("error").at("message"), refusal) << arguments;
  }
  EXPECT_TRUE(std::filesystem::exists(ws.path() / "victim.txt"));
  // Read back from the workspace after the refused "register" call: an answer with an error would
  // not by itself show that nothing was stored.
  auto gate = find_mission(ws.path(), "qst_gate");
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->verification_plan.empty());
  // The tool's own failure text, as the outside caller reads it.
  EXPECT_EQ(verify(R"({"mode":"sometimes"})").at("error").at("message"),
            "Verify: mode must be 'run' or 'register'.");
  // Harmless commands run as before; an allowlisted one runs too.
  EXPECT_NE(result_text_of(verify(R"({"command":"true"})")).find("PASS"), std::string::npos);
  // Saved while the server is running, and expected to hold for the very next call without a
  // restart.
  ASSERT_TRUE(save_command_allowlist(ws.path(), {"rm"}));
  EXPECT_NE(result_text_of(verify(R"({"command":"rm victim.txt"})")).find("PASS"), std::string::npos);
  // PASS alone would not prove that the command ran in this workspace; the missing file does.
  EXPECT_FALSE(std::filesystem::exists(ws.path() / "victim.txt"));
}

// Started from the thread that builds the application, the server's
// thread names itself, so the process's thread list says what listens
// there rather than showing the boot thread's name long after boot ended.
TEST(LocalMcpServer, ItsThreadIsNamedForWhatItServesNotForTheThreadThatStartedIt) {
  // Reads the kernel's name for each thread of this process, which is stored with a trailing
  // newline. Linux keeps at most 15 characters of a name; both names compared below are shorter
  // and so can be matched whole.
  const auto names = [] {
    std::vector<std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name = testing::file_contents(task.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      out.push_back(name);
    }
    return out;
  };
  // Declared out here so that the server outlives the thread that builds it. A new Linux thread
  // inherits its creator's name, so the boot name would still be listed after the join if the
  // server's thread did not rename itself. It does so before reporting its port, hence before
  // `emplace` returns.
  std::optional<Server> server;
  std::thread boot([&] {
    set_current_thread_name("mossvane-boot");
    server.emplace(free_range(1));
  });
  boot.join();
  ASSERT_TRUE(server->report.has_value());
  const std::vector<std::string> now = names();
  const std::string listed = ::testing::PrintToString(now);
  EXPECT_EQ(std::count(now.begin(), now.end(), kLocalMcpThreadName), 1) << "threads: " << listed;
  EXPECT_EQ(std::count(now.begin(), now.end(), "mossvane-boot"), 0) << "threads: " << listed;
}

TEST(LocalMcpServer, WorkspaceSwitchIsSeenByTheNextCall) {
  Server server(free_range(1));
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  testing::TempDir a, b;
  a.write(".mossvane/skills/alpha/SKILL.md", "---\nname: Alpha\ndescription: first\n---\nA\n");
  b.write(".mossvane/skills/beta/SKILL.md", "---\nname: Beta\ndescription: second\n---\nB\n");
  const std::string list = post(port, R"({"id":1,"method":"tools/call","params":{"name":"SkillsList"}})");
  // Both calls use the same connection, so the test also shows that the workspace is looked up for
  // each request and not once per connection.
  RawClient client(port);
  server.workspace->set(a.path());
  EXPECT_EQ(Json::parse(client.send(list).body).at("result").at("content").at(0).at("text"),
            "- Alpha — first");
  server.workspace->set(b.path());
  EXPECT_EQ(Json::parse(client.send(list).body).at("result").at("content").at(0).at("text"),
            "- Beta — second");
}

TEST(LocalMcpServer, TakesTheFirstFreePortOfItsRange) {
  const LocalMcpPorts range = free_range(20);
  std::vector<int> held;
  // Occupies the first three ports. With a range of 41000 to 41019 that is 41000 to 41002, and the
  // server has to pass over them to 41003.
  for (std::uint16_t p = range.first; p < range.first + 3; ++p) held.push_back(hold_port(p));
  // `hold_port` gives -1 on failure, so the count of -1 must be zero; otherwise the expected port
  // below would be a guess.
  ASSERT_EQ(std::count(held.begin(), held.end(), -1), 0);
  {
    // The inner scope ends the server and releases its port, which the loop after it has to hold
    // along with the rest of the range.
    Server server(range);
    ASSERT_TRUE(server.report.has_value()) << server.report.error().text();
    EXPECT_EQ(*server.report, range.first + 3);
    EXPECT_EQ(local_mcp_url(*server.report), fmt::format("http://127.0.0.1:{}/mcp", range.first + 3));
  }
  for (std::uint16_t p = range.first + 3; p <= range.last; ++p) held.push_back(hold_port(p));
  ASSERT_EQ(std::count(held.begin(), held.end(), -1), 0);
  auto [tx, rx] = make_channel<LocalMcpReport>();
  // No stop handle: with every port held the thread must end by itself.
  std::thread thread(run_mcp_server_thread, std::move(tx), std::make_shared<SharedWorkspacePath>(),
                     LocalMcpServeOptions{range, nullptr, nullptr});
  // Joined before the report is read: the message waits in the channel, and a thread that kept
  // running would show up here.
  thread.join();
  auto got = rx.recv(std::chrono::seconds(1));
  ASSERT_TRUE(got.has_message());
  ASSERT_FALSE(got.value->has_value());
  EXPECT_EQ(got.value->error().text(), fmt::format("no free port from {} to {}", range.first, range.last));
  for (int fd : held) ::close(fd);
}

// `arguments` is inserted as it stands and must be valid JSON; the tool's name is not escaped
// either.
std::string tool_call(std::string_view name, std::string_view arguments) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})", name,
      arguments);
}

// curl posting `body` to the server as the user `uid` (through setpriv) or
// as this process's own user; prints the body, then the status on a line.
struct CurlRun {
  // The exit code of the process, not the HTTP status, which is the last line of `out`. It is -1
  // when the process could not be run.
  int status = -1;
  std::string out, err;
};
CurlRun curl_as(std::optional<uid_t> uid, std::uint16_t port, const std::string& body) {
  ProcessLaunch launch;
  // curl gets no option to fail on HTTP errors, so a 403 still exits with 0 and the tests check
  // both values. The `-w` format puts the status on a line of its own, giving output that ends in
  // "\n403". curl's limit of 30 seconds lies inside the 60 allowed for the process.
  std::vector<std::string> curl = {"curl",
                                   "-sS",
                                   "-m",
                                   "30",
                                   "-H",
                                   "Content-Type: application/json",
                                   "--data-binary",
                                   body,
                                   "-w",
                                   "\n%{http_code}",
                                   fmt::format("http://127.0.0.1:{}/mcp", port)};
  if (uid) {
    launch.program = "setpriv";
    // setpriv changes the user and group, drops the supplementary groups and then becomes curl, so
    // the socket the server looks up belongs to `uid`.
    launch.args = {fmt::format("--reuid={}", *uid), fmt::format("--regid={}", *uid), "--clear-groups"};
    launch.args.insert(launch.args.end(), curl.begin(), curl.end());
  } else {
    launch.program = "curl";
    // The program is named separately, so the first element is left out of the arguments here;
    // behind setpriv it has to stay, as the command to run.
    launch.args.assign(curl.begin() + 1, curl.end());
  }
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto ran = run_process(launch, options);
  if (!ran) return {-1, "", ran.error().text()};
  return {ran->status.exit_code, ran->stdout_bytes, ran->stderr_bytes};
}

// Another account on the machine reaches the loopback port as easily as
// the owner does; the tools act with the owner's rights, so only the
// owner's programs are served.
TEST(LocalMcpServer, ServesOnlyTheProgramsOfItsOwnUser) {
  if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "setpriv is not installed, so no other user can be played";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a program as another user here";
  testing::ConfigSandbox sandbox;
  Server server(free_range(1));
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  testing::TempDir ws;
  server.workspace->set(ws.path());
  // Any uid but 0 would do, as the test has been skipped by now unless it runs as root.
  const uid_t stranger = 65534;
  // The first two would leave a trace in the workspace if they ran. The third runs no tool and is
  // refused all the same, because the owner is checked before the request is read.
  const std::string calls[] = {
      tool_call("Verify", R"({"command":"touch marker.txt"})"),
      tool_call("MemoryRemember", R"({"text":"planted by someone else"})"),
      R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
  };
  for (const std::string& body : calls) {
    const auto refused = curl_as(stranger, port, body);
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_TRUE(refused.out.ends_with("\n403")) << body << " -> " << refused.out;
    // A foreign Host or Origin also gets 403, so the text is needed to tell that the refusal came
    // from the check of the peer's user.
    EXPECT_NE(refused.out.find("its own user's programs only"), std::string::npos) << refused.out;
  }
  EXPECT_FALSE(std::filesystem::exists(ws.path() / "marker.txt"));
  EXPECT_TRUE(load_project_memories_or_empty(ws.path()).empty());

  // The same calls from the owner work.
  const auto verified = curl_as(std::nullopt, port, calls[0]);
  // The body is the one refused above, so the caller's user is the difference that decides.
  EXPECT_TRUE(verified.out.ends_with("\n200")) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("PASS"), std::string::npos) << verified.out;
  EXPECT_TRUE(std::filesystem::exists(ws.path() / "marker.txt"));
  const auto stored = curl_as(std::nullopt, port, calls[1]);
  EXPECT_TRUE(stored.out.ends_with("\n200")) << stored.out;
  EXPECT_EQ(load_project_memories_or_empty(ws.path()).size(), 1u);
}

// A verification that waits holds a worker, not the server: other clients
// are answered meanwhile, and calls beyond the workers wait their turn.
TEST(LocalMcpServer, AnswersOtherClientsWhileAToolRuns) {
  testing::ConfigSandbox sandbox;
  LocalMcpServeOptions options;
  // With a single worker the waiting command takes up the whole capacity for tools, so the second
  // tool call must queue.
  options.tool_workers = 1;
  Server server(free_range(1), options);
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  testing::TempDir ws;
  server.workspace->set(ws.path());

  // Runs until the test lets it go.
  RawClient waiting(port);
  waiting.send_only(
      post(port, tool_call("Verify", R"({"command":"while [ ! -e go ]; do sleep 0.05; done"})")));
  RawClient queued(port);
  queued.send_only(post(port, tool_call("MemoryList", "{}")));

  // These methods run no tool and are answered on the loop itself, so the busy worker must not
  // delay them.
  for (const char* method : {"initialize", "tools/list"}) {
    RawClient other(port);
    const Reply reply = other.send(post(port, fmt::format(R"({{"id":2,"method":"{}"}})", method)));
    EXPECT_EQ(reply.status, 200u) << method;
    EXPECT_TRUE(Json::parse(reply.body).contains("result")) << reply.body;
  }
  // Both tool calls are still outstanding after the other answers.
  EXPECT_FALSE(waiting.has_answer());
  // A short wait is needed here: `MemoryList` is quick, and an answer sent wrongly could still be
  // on its way.
  EXPECT_FALSE(queued.has_answer(std::chrono::milliseconds(200)));

  ws.write("go", "");
  const Reply verified = waiting.receive();
  EXPECT_NE(result_text_of(Json::parse(verified.body)).find("PASS"), std::string::npos) << verified.body;
  EXPECT_EQ(result_text_of(Json::parse(queued.receive().body)), "No memories.");
}

// Calls that waited for a worker all get one when several end together.
TEST(LocalMcpServer, EveryWaitingCallGetsAWorker) {
  testing::ConfigSandbox sandbox;
  LocalMcpServeOptions options;
  options.tool_workers = 2;
  Server server(free_range(1), options);
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  testing::TempDir ws;
  server.workspace->set(ws.path());
  // Held by pointer because a `RawClient` closes its socket when destroyed; copies made while a
  // vector grows would close it too early.
  std::vector<std::unique_ptr<RawClient>> holding, waiting;
  for (int i = 0; i < 2; ++i) {
    holding.push_back(std::make_unique<RawClient>(port));
    holding.back()->send_only(
        post(port, tool_call("Verify", R"({"command":"while [ ! -e go ]; do sleep 0.02; done"})")));
  }
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port));
    waiting.back()->send_only(post(port, tool_call("MemoryList", "{}")));
  }
  // A full round trip after the five sends gives the loop time to take up the earlier requests
  // before the workers are released.
  RawClient other(port);
  EXPECT_EQ(other.send(post(port, R"({"id":2,"method":"initialize"})")).status, 200u);
  // One file frees both workers at nearly the same moment, with three calls waiting for two
  // places. A wake-up that got lost would leave one of the reads below blocked.
  ws.write("go", "");
  for (auto& client : holding) EXPECT_EQ(client->receive().status, 200u);
  for (auto& client : waiting) EXPECT_EQ(result_text_of(Json::parse(client->receive().body)), "No memories.");
}

// A worker left standing by an earlier call takes one call, not two: a
// quick call sent right behind a long one gets a worker of its own.
TEST(LocalMcpServer, AStandingWorkerTakesOneCallAndTheNextGetsItsOwn) {
  testing::ConfigSandbox sandbox;
  LocalMcpServeOptions options;
  options.tool_workers = 2;
  Server server(free_range(1), options);
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  testing::TempDir ws;
  server.workspace->set(ws.path());
  // Whether the idle worker has picked up the long job when the quick one arrives is a matter of
  // timing, so the sequence is repeated. With one idle thread and both jobs queued, `submit` sees
  // 2 > 1 and starts another thread.
  for (int round = 0; round < 5; ++round) {
    RawClient warm(port);
    EXPECT_EQ(result_text_of(Json::parse(warm.send(post(port, tool_call("MemoryList", "{}"))).body)),
              "No memories.");
    RawClient holding(port);
    holding.send_only(
        post(port, tool_call("Verify", R"({"command":"while [ ! -e go ]; do sleep 0.02; done"})")));
    RawClient quick(port);
    quick.send_only(post(port, tool_call("MemoryList", "{}")));
    // `go` is written after this read, so a quick call stuck behind the long one would hang here.
    EXPECT_EQ(result_text_of(Json::parse(quick.receive().body)), "No memories.") << round;
    EXPECT_FALSE(holding.has_answer());
    ws.write("go", "");
    EXPECT_EQ(holding.receive().status, 200u);
    // Without this the next round's command would find the file and end at once. The answer has
    // arrived, so the current command no longer needs it.
    std::filesystem::remove(ws.path() / "go");
  }
}

// Beyond the cap a connection waits to be accepted, and is served once
// another one ends.
TEST(LocalMcpServer, ConnectionsBeyondTheCapWaitForAFreeSlot) {
  LocalMcpServeOptions options;
  options.max_connections = 2;
  Server server(free_range(1), options);
  ASSERT_TRUE(server.report.has_value());
  const std::uint16_t port = *server.report;
  const std::string ask = post(port, R"({"id":1,"method":"initialize"})");
  auto first = std::make_unique<RawClient>(port);
  RawClient second(port);
  // Both connections are answered before the third is opened, which makes sure they are accepted
  // and counted and the cap is reached.
  EXPECT_EQ(first->send(ask).status, 200u);
  EXPECT_EQ(second.send(ask).status, 200u);
  RawClient third(port);
  ASSERT_TRUE(third.connected());
  third.send_only(ask);
  // The connection and its request sit in the kernel's queues for now; the server reads them once
  // it accepts.
  EXPECT_FALSE(third.has_answer(std::chrono::milliseconds(300)));
  // Closing the socket ends the server's wait for another request; the connection's slot is given
  // back and the accept loop wakes.
  first.reset();
  EXPECT_EQ(third.receive().status, 200u);
}

// A stop does not wait for a running tool: the call is cancelled and its
// command ended with the server.
TEST(LocalMcpServer, AStopEndsARunningCall) {
  testing::ConfigSandbox sandbox;
  auto server = std::make_unique<Server>(free_range(1));
  ASSERT_TRUE(server->report.has_value());
  const std::uint16_t port = *server->report;
  testing::TempDir ws;
  server->workspace->set(ws.path());
  RawClient waiting(port);
  waiting.send_only(post(port, tool_call("Verify", R"({"command":"touch started; sleep 120; touch late"})")));
  // The stop has to meet a command that is really running, so the test waits for the file made
  // before the sleep. The limit keeps a command that never starts from blocking the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(ws.path() / "started") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(ws.path() / "started"));
  server.reset();  // joins the server's thread
  EXPECT_TRUE(waiting.closed_by_server());
  // The shell goes on to the next command after `;` even when `sleep` is killed, so ending `sleep`
  // alone would have created this file.
  EXPECT_FALSE(std::filesystem::exists(ws.path() / "late"));
}

// The pinned SDK's client, as an outside agent started in the workspace
// would use it, against the server on a real loopback port.
TEST(LocalMcpServer, SdkClientAsAnOutsideAgent) {
  testing::ConfigSandbox sandbox;
  Server server(free_range(1));
  ASSERT_TRUE(server.report.has_value());
  testing::TempDir ws;
  ws.write(".mossvane/skills/ship/SKILL.md",
           "---\nname: Ship\ndescription: How to ship\n---\nRun the release.\n");
  Quest mission;
  mission.id = "qst_outside";
  mission.name = "Outside mission";
  ASSERT_TRUE(upsert_mission(ws.path(), mission));
  // Stored ahead of the client's calls so that listing and recall have to pick among several
  // entries.
  for (const char* other : {"tabs over spaces", "the API is versioned", "deploys run on Fridays"})
    ASSERT_TRUE(remember_memory(ws.path(), MemoryKind::Fact, other, {}));
  server.workspace->set(ws.path());

  // The results are read below by position, 0 to 13, so a call added in the middle shifts those
  // after it. Order matters for the content too: the memory stored first is what the later list
  // and searches find.
  const Json calls = Json::parse(R"([
    ["MemoryRemember", {"text": "uses pnpm", "kind": "warning", "tags": ["build", 3, "ci"]}],
    ["MemoryList", {}],
    ["MemoryRecall", {"query": "deploys Fridays"}],
    ["BrainSearch", {"query": "pnpm", "limit": 0}],
    ["BrainSearch", {"query": "pnpm", "limit": 500}],
    ["BrainSearch", {"query": "pnpm", "limit": 5.5}],
    ["BrainSearch", {"query": "pnpm", "limit": "7"}],
    ["SkillRead", {"name": "Ship"}],
    ["git_status", {}],
    ["Verify", {"command": "true"}],
    ["Verify", {"command": "false"}],
    ["MissionClaim", {"mission_id": "qst_outside"}],
    ["MissionTodos", {"todos": [{"text": "step"}]}],
    ["memoryrecall", {}]
  ])");
  ProcessLaunch launch;
  launch.program = testing::node_program().string();
  launch.args = {(testing::source_dir() / "core/src/mcp_server/testdata/sdk_client.mjs").string(),
                 local_mcp_url(*server.report),
                 (testing::test_peers_dir() / "@modelcontextprotocol/sdk").string(), calls.dump()};
  launch.working_dir = ws.path();
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto ran = run_process(launch, options);
  ASSERT_TRUE(ran) << ran.error().text();
  ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
  const Json out = Json::parse(ran->stdout_bytes);

  std::ifstream golden_file(testing::source_dir() / "core/src/mcp_server/testdata/tools_list.json");
  // The extra parentheses keep this from being parsed as a function declaration. `nlohmann::json`
  // sorts an object's members by key, so parsing both sides into it takes their order out of the
  // comparison.
  const std::string golden((std::istreambuf_iterator<char>(golden_file)), std::istreambuf_iterator<char>());
  // The client's schema parsing may reorder members; the order on the wire
  // is checked by the raw tests.
  EXPECT_EQ(nlohmann::json::parse(out.at("tools").dump()), nlohmann::json::parse(golden));
  EXPECT_TRUE(out.at("same").get<bool>());

  auto memories = load_project_memories_or_empty(ws.path());
  ASSERT_EQ(memories.size(), 4u);
  // Three memories came from the test and one from the client. Dropping the first three leaves the
  // client's at index 0, which relies on the store returning them oldest first. Its tags show that
  // the number 3 was left out of the list.
  memories.erase(memories.begin(), memories.begin() + 3);
  EXPECT_EQ(memories[0].kind, MemoryKind::Warning);
  EXPECT_EQ(memories[0].tags, (std::vector<std::string>{"build", "ci"}));
  const Json& r = out.at("calls");
  // A call that failed has no text; the marker and the raw reply then appear in the comparison
  // that fails.
  auto text = [&](std::size_t i) { return r.at(i).value("text", std::string("<error> ") + r.at(i).dump()); };
  EXPECT_EQ(text(0), "Stored memory " + memories[0].id + ".");
  const std::string list = text(1);
  EXPECT_EQ(list.substr(list.rfind('\n') + 1), "- [warning] " + memories[0].summary);
  // Four entries joined by three line breaks, with none at the end; that is also why the text
  // after the last break is the newest entry.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3);
  EXPECT_EQ(text(2), "- [fact] deploys run on Fridays");
  // Calls 3 to 6 differ in their limit alone: 0, 500, 5.5 and the string "7". None may fail or
  // hide the single match.
  for (std::size_t i = 3; i <= 6; ++i) EXPECT_EQ(text(i), "- [memory/warning] uses pnpm");
  EXPECT_EQ(text(7), "# Ship\n\nRun the release.");
  const auto stats = load_skill_stats(ws.path());
  ASSERT_EQ(stats.size(), 1u);
  // The use is recorded under the skill's folder name, not under the name "Ship" that the call
  // gave.
  EXPECT_EQ(stats[0].slug, "ship");
  EXPECT_EQ(stats[0].usage_count, 1u);
  EXPECT_NE(text(8).find("not a git repository"), std::string::npos) << text(8);
  EXPECT_NE(text(9).find("PASS"), std::string::npos) << text(9);
  // A failing command is a FAIL inside the answer, not a failed call.
  EXPECT_NE(text(10).find("FAIL"), std::string::npos) << text(10);
  EXPECT_TRUE(r.at(11).contains("text")) << r.at(11).dump();
  auto claimed = find_mission(ws.path(), "qst_outside");
  ASSERT_TRUE(claimed && claimed->claim);
  EXPECT_EQ(claimed->claim->session_id, "ses-live");
  EXPECT_EQ(claimed->claim->agent_id, "operator");
  // Each outside call is a session of its own: no claim carries over.
  EXPECT_NE(text(12).find("no mission is claimed"), std::string::npos) << text(12);
  // The missing-key default of 0 makes an unexpected success fail here instead of throwing. The
  // call differs from a known tool in letter case alone, so names are matched exactly.
  EXPECT_EQ(r.at(13).value("code", 0), -32000);
  EXPECT_NE(r.at(13).value("message", "").find("Unknown tool: memoryrecall"), std::string::npos);
}

}  // namespace
}  // namespace mossvane
