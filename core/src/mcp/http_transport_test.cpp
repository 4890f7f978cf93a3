/*
 * Checks MCP over HTTP at three levels. Single POSTs and short client sessions run against a
 * scripted loopback server, whose queued or routed responses set the status, headers, body and the
 * way the body ends. The reply scanner is fed by hand, so the places where a body is cut are
 * exact. Whole tool calls and listings then go through a saved config to a Node server process,
 * under limits that are put back after each test. Table tests that use a server share it between
 * rows, so a row queues its responses right before the request that consumes them.
 */
#include "mcp/http_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config_sandbox.hpp"
#include "loopback_http_server.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedResponse;

ScriptedResponse body_response(int status, std::string content_type, std::string body,
                               testing::ScriptedEnd end = testing::ScriptedEnd::kComplete) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.chunks = {{0ms, std::move(body)}};
  // A body that does not end normally is sent chunked: a Content-Length would tell the client
  // where the body stops, and the kHang row needs the reply to be recognised from its content
  // alone.
  r.framing = end == testing::ScriptedEnd::kComplete ? testing::BodyFraming::kContentLength
                                                     : testing::BodyFraming::kChunked;
  r.end = end;
  return r;
}

// A JSON reply to request 1 of exactly `size` bytes.
std::string reply_of_size(std::size_t size) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"result":{"pad":")";
  const std::string tail = R"("}})";
  // The fixed text takes 44 bytes, 41 before the padding and 3 after, so a size of 8388608 gets
  // 8388564 x's. A size below 44 would wrap the unsigned subtraction.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// For a row with `ok` set, an empty `expected` means that only success is checked, as in the row
// of exactly the limit.
struct PostCase {
  const char* name;
  ScriptedResponse response;
  bool ok;
  std::string expected;  // the failure text, or the reply's dumped result
};

// At this level a reply with a text id or no id is still handed back; mcp_http_request is what
// turns those into errors, as a later test shows. A float id is refused here already.
TEST(McpHttpPost, FindsTheReplyOrSaysWhyNot) {
  const std::string long_body(1000, 'z');
  // The limit rows sit on either side of 8388608 bytes (8 * 1024 * 1024), which is itself
  // accepted. The row left open has no blank line after its last data line, so waiting for the end
  // of the event or of the body would run into the deadline. The 401 row sends 1000 characters and
  // expects 400 of them in the error text.
  const std::vector<PostCase> cases = {
      {"json", body_response(200, "application/json", R"({"jsonrpc":"2.0","id":1,"result":{"a":1}})"), true,
       R"({"a":1})"},
      {"text id", body_response(200, "application/json", R"({"jsonrpc":"2.0","id":"x","result":2})"), true,
       "2"},
      {"no id", body_response(200, "application/json", R"({"jsonrpc":"2.0","result":3})"), true, "3"},
      {"float id", body_response(200, "application/json", R"({"jsonrpc":"2.0","id":1.0,"result":4})"), false,
       "MCP: bad JSON response"},
      {"empty", body_response(200, "application/json", ""), false, "MCP: bad JSON response"},
      {"labelled stream", body_response(200, "text/event-stream", R"({"jsonrpc":"2.0","id":1,"result":5})"),
       true, "5"},
      {"split data lines",
       body_response(
           200, "text/event-stream",
           "event: message\nid: 9\ndata: {\"jsonrpc\":\"2.0\",\n  data: \"id\":1,\"result\":6}\n\n"),
       true, "6"},
      {"notification first, stream left open",
       body_response(200, "text/event-stream",
                     "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n\ndata: "
                     "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":7}\n",
                     testing::ScriptedEnd::kHang),
       true, "7"},
      {"no trailing blank line", body_response(200, "text/event-stream", "data: {\"id\":1,\"result\":8}"),
       true, "8"},
      {"stream without the reply",
       body_response(200, "text/event-stream", "data: {\"id\":2,\"result\":8}\n\n"), false,
       "MCP: no matching JSON-RPC reply in SSE stream"},
      {"401 with a long body", body_response(401, "text/plain", long_body), false,
       "MCP HTTP 401: " + std::string(400, 'z')},
      {"exactly the limit", body_response(200, "application/json", reply_of_size(8388608)), true, ""},
      {"one byte over", body_response(200, "application/json", reply_of_size(8388609)), false,
       "MCP response too large"},
  };
  testing::LoopbackHttpServer server;
  auto http = HttpClient::create({});
  ASSERT_TRUE(http);
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(c.response);
    const auto start = std::chrono::steady_clock::now();
    // The id is passed apart from the ready-made body, and both have to be the 1 that the rows'
    // replies carry. The deadline is a point in time, not a duration, so it is computed anew for
    // each row.
    auto reply = send_mcp_http_post(
        *http, server.url("/mcp"), {}, std::nullopt, 1,
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "m"}, {"params", Json::object()}}, start + 20s);
    // A mismatch here ends the whole test, not just the row. The message reads the reply or the
    // error according to which one the result holds.
    ASSERT_EQ(reply.has_value(), c.ok) << (reply ? dump_json(reply->reply) : reply.error().text());
    if (!c.ok) {
      EXPECT_EQ(reply.error().text(), c.expected);
    } else if (!c.expected.empty()) {
      EXPECT_EQ(dump_json(reply->reply.at("result")), c.expected);
    }
  }
}

// A redirect to another origin carries none of the server's configured
// headers (any of them may hold a secret) nor its session; a redirect
// within the origin keeps them.
TEST(McpHttpPost, ARedirectElsewhereDropsEveryConfiguredHeader) {
  testing::LoopbackHttpServer first;
  testing::LoopbackHttpServer other;
  auto http = HttpClient::create({});
  ASSERT_TRUE(http);
  const HttpHeaders configured = {{"X-Api-Key", "key-123"}, {"Authorization", "Bearer t"}};
  const Json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "m"}, {"params", Json::object()}};
  const std::string ok = R"({"jsonrpc":"2.0","id":1,"result":{"a":1}})";
  struct Row {
    const char* name;
    bool same_origin;
  };
  for (const Row row : {Row{"same origin", true}, Row{"other origin", false}}) {
    SCOPED_TRACE(row.name);
    testing::LoopbackHttpServer& target = row.same_origin ? first : other;
    const std::size_t seen_before = target.requests().size();
    // A 307 makes the client repeat the same method and body at the new place, which is why the
    // body is compared at the end.
    ScriptedResponse moved = body_response(307, "text/plain", "");
    moved.headers.push_back({"Location", target.url("/moved")});
    // The redirect has to be queued first: in the same-origin row both responses go into one
    // queue, and the first one queued must answer /mcp.
    first.enqueue(moved);
    target.enqueue(body_response(200, "application/json", ok));
    auto reply = send_mcp_http_post(*http, first.url("/mcp"), configured, std::string("sess-1"), 1, body,
                                    std::chrono::steady_clock::now() + 20s);
    ASSERT_TRUE(reply) << reply.error().text();
    const auto requests = target.requests();
    // Recorded requests add up over the rows. Within one origin the server sees both /mcp and
    // /moved, so the count must grow by two; the other server sees only /moved, so one is enough.
    // Without this check, `last` could be the first hop or a request that is not there.
    ASSERT_GT(requests.size(), seen_before + (row.same_origin ? 1u : 0u));
    const testing::RecordedRequest& last = requests.back();
    EXPECT_EQ(last.path, "/moved");
    EXPECT_EQ(last.header("X-Api-Key").has_value(), row.same_origin);
    EXPECT_EQ(last.header("Authorization").has_value(), row.same_origin);
    EXPECT_EQ(last.header("Mcp-Session-Id").has_value(), row.same_origin);
    EXPECT_EQ(last.body, dump_json(body));
  }
}

// A session id is sent from the request after the one whose response carried it, and a newer id
// replaces it. The third response carries none, so the fourth request still sends "second".
TEST(McpHttpPost, ErrorMembersFailTheRequestAndSessionIdsRotate) {
  testing::LoopbackHttpServer server;
  int served = 0;
  server.route("POST", "/mcp", [&](const testing::RecordedRequest& request) {
    const Json body = parse_json(request.body).value();
    ++served;
    ScriptedResponse r =
        ScriptedResponse::json(200, Json{{"jsonrpc", "2.0"}, {"id", body["id"]}, {"result", {}}});
    if (served == 1) r.headers.push_back({"Mcp-Session-Id", "first"});
    if (served == 2) r.headers.push_back({"Mcp-Session-Id", "second"});
    // The fourth reply has both a null `error` and a `result`. The mere presence of `error` fails
    // the request, and with no message to quote the text is just "error".
    if (served == 4)
      r = ScriptedResponse::json(200, parse_json(R"({"id":4,"error":null,"result":1})").value());
    return r;
  });
  McpServerConfig config;
  config.name = "scripted";
  config.transport = McpTransport::Http;
  // The blanks around the URL have to be dropped for the requests to reach the server.
  config.url = " " + server.url("/mcp") + " ";
  config.headers = {{"X-Team", "blue"}};
  auto client = open_mcp_http_client(config);
  ASSERT_TRUE(client) << client.error().text();
  ASSERT_TRUE(mcp_http_request(*client, "initialize", mcp_initialize_params()));
  ASSERT_TRUE(mcp_http_request(*client, "a", Json::object()));
  ASSERT_TRUE(mcp_http_request(*client, "b", Json::object()));
  auto failed = mcp_http_request(*client, "c", Json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "MCP 'c': error");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("Mcp-Session-Id"), std::nullopt);
  EXPECT_EQ(requests[1].header("Mcp-Session-Id"), "first");
  EXPECT_EQ(requests[2].header("Mcp-Session-Id"), "second");
  EXPECT_EQ(requests[3].header("Mcp-Session-Id"), "second");
  EXPECT_EQ(requests[0].header("Accept"), "application/json, text/event-stream");
  EXPECT_EQ(requests[0].header("X-Team"), "blue");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Ids count up from 1 within a client, so the third request has id 3. The comparison is of text,
  // so it also fixes the order of the members.
  EXPECT_EQ(requests[2].body, R"({"jsonrpc":"2.0","id":3,"method":"b","params":{}})");
}

// Each row opens a new client, whose initialize takes id 1, so the call under test is request 2
// and the rows' replies are written for that id.
TEST(McpHttpPost, RepliesThatAnswerNoRequestOrNothingAreErrorsAtOnce) {
  struct Row {
    const char* name;
    std::string body;
    std::string error;
  };
  // The nesting row is well-formed, with 80,000 brackets opened and closed again, so it is the
  // depth that has to be refused. It must come back as an ordinary error and not exhaust the
  // stack.
  const Row rows[] = {
      {"neither result nor error", R"({"jsonrpc":"2.0","id":2})", ""},
      {"id null", R"({"jsonrpc":"2.0","id":null,"result":{}})", "MCP 'm': the reply has `id` null"},
      {"id null with an error", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
       "MCP 'm': reply with `id` null: Parse error"},
      {"string id", R"({"jsonrpc":"2.0","id":"x","result":{}})",
       "MCP 'm': the reply's `id` \"x\" does not answer request 2"},
      {"no id", R"({"jsonrpc":"2.0","result":{}})", "MCP 'm': the reply has no `id`"},
      {"a nesting bomb", R"({"jsonrpc":"2.0","id":2,"result":)" + std::string(80'000, '[') +
                             std::string(80'000, ']') + "}", "MCP: bad JSON response"},
  };
  testing::LoopbackHttpServer server;
  McpServerConfig config;
  config.name = "hostile";
  config.transport = McpTransport::Http;
  config.url = server.url("/mcp");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.enqueue(body_response(200, "application/json", R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    server.enqueue(body_response(200, "application/json", row.body));
    auto client = open_mcp_http_client(config);
    ASSERT_TRUE(client) << client.error().text();
    ASSERT_TRUE(mcp_http_request(*client, "initialize", mcp_initialize_params()));
    const auto start = std::chrono::steady_clock::now();
    auto failed = mcp_http_request(*client, "m", Json::object());
    ASSERT_FALSE(failed) << dump_json(*failed);
    // Tells a refusal made on reading the reply from one that comes of waiting out a long timeout;
    // the client's `timeout` member starts at 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    if (row.error.empty()) {
      EXPECT_EQ(failed.error().text(), "MCP 'm': the reply has neither `result` nor `error`");
    } else {
      EXPECT_EQ(failed.error().text(), row.error);
    }
  }
}

// A reply cut into many small chunks, each ending in "}", as a body and as
// an event: found once it is whole, with every item.
TEST(McpReplyScanner, FindsAReplyCutIntoManyChunksOnlyWhenWhole) {
  std::string items;
  // Each item ends in a brace, so the loop below makes over 20,000 chunks, and a scanner that
  // parsed the whole buffer at each of them would do quadratic work.
  for (int i = 0; i < 20'000; ++i) items += (i ? "," : "") + std::string(R"({"i":)") + std::to_string(i) + "}";
  const std::string reply = R"({"jsonrpc":"2.0","id":7,"result":{"items":[)" + items + "]}}";
  for (const bool event_stream : {false, true}) {
    SCOPED_TRACE(event_stream ? "event stream" : "json body");
    const std::string body = event_stream ? "event: message\ndata: " + reply + "\n\n" : reply;
    McpReplyScanner scanner(7, event_stream);
    std::optional<Json> found;
    std::size_t at = 0;
    std::size_t found_at = 0;
    while (at < body.size() && !found) {
      // A chunk runs through the next brace, or to the end of the body when none is left. The
      // first one ends with {"i":0} and the second is ,{"i":1}.
      std::size_t next = body.find('}', at);
      next = next == std::string::npos ? body.size() : next + 1;
      found = scanner.feed(std::string_view(body).substr(at, next - at));
      at = next;
      found_at = at;
    }
    ASSERT_TRUE(found);
    // `found_at` counts the bytes fed so far, so a reply reported before its last byte had arrived
    // fails here.
    EXPECT_GE(found_at, body.find(reply) + reply.size());
    EXPECT_EQ(found->at("result").at("items").size(), 20'000u);
  }
  // A reply whose strings hold braces and quotes closes only at its end.
  McpReplyScanner tricky(1, false);
  // Two braces are open here and the string holds two closing ones, so a count that ignored
  // strings would reach zero at the end of this chunk. The escaped quote must not end the string
  // either.
  EXPECT_FALSE(tricky.feed(R"({"jsonrpc":"2.0","id":1,"result":{"t":"}\"}")"));
  EXPECT_FALSE(tricky.feed(R"(,"u":"]]}}"})"));
  const auto whole = tricky.feed("}");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->at("result").at("u"), "]]}}");
}

// The body's UTF-8 is judged as chunks arrive, so a character cut between
// chunks must still read as itself, and a fault anywhere must still be
// mended, whatever the cuts.
TEST(McpReplyScanner, JudgesUtf8AcrossChunkCuts) {
  struct Row {
    const char* what;
    std::string text;  // the result's "t"
    std::string want;
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  // Faulty bytes become U+FFFD (EF BF BD). The cut sequence E2 82 yields one such character, not
  // two, and mending the lone F0 must leave the quote after it in place, or the string would not
  // close.
  const Row rows[] = {
      {"characters of two to four bytes", "a\xC3\xA9" + euro + smile + "z", "a\xC3\xA9" + euro + smile + "z"},
      {"a stray byte", "a\xFFz", "a\xEF\xBF\xBDz"},
      {"a cut sequence", "a\xE2\x82z", "a\xEF\xBF\xBDz"},
      {"a lead byte at the end of the text", "a\xF0", "a\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) {
    const std::string body = R"({"jsonrpc":"2.0","id":3,"result":{"t":")" + row.text + R"("}})";
    // A step of 1 cuts inside every multi-byte character, while 1000 is longer than the body and
    // feeds it in one piece.
    for (const std::size_t step : {1u, 2u, 3u, 5u, 1000u}) {
      McpReplyScanner scanner(3, false);
      std::optional<Json> found;
      for (std::size_t at = 0; at < body.size() && !found; at += step) {
        found = scanner.feed(std::string_view(body).substr(at, step));
      }
      ASSERT_TRUE(found) << row.what << ", step " << step;
      EXPECT_EQ(found->at("result").at("t"), row.want) << row.what << ", step " << step;
    }
  }
}

class EverythingHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing::everything_server_js())) << "run scripts/install-deps";
    saved_ = mcp_limits();
    port_ = testing::free_loopback_port();
    peer_ = testing::start_everything_http(port_);
    ASSERT_TRUE(peer_->ready());
    config_.name = "remote";
    config_.transport = McpTransport::Http;
    config_.url = "http://127.0.0.1:" + std::to_string(port_) + "/mcp";
    // call() passes only the folder and the tool's full name, so the server has to be found in the
    // saved config.
    ASSERT_TRUE(save_mcp_config(dir_.path(), {config_}));
  }
  void TearDown() override {
    // The limits belong to the process, not to the fixture, so a test that shortens them would
    // otherwise affect the ones after it.
    shutdown_mcp_clients();
    set_mcp_limits(saved_);
  }
  McpOutcome call(const std::string& tool, const Json& arguments, const std::atomic<bool>* cancel = nullptr) {
    // The full name carries the server: "echo" becomes "mcp__remote__echo", where "remote" has to
    // match the name in `config_`. A null `cancel` leaves the call without an early stop.
    return call_mcp_tool(dir_.path(), "mcp__remote__" + tool, arguments, cancel);
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testing::NodeServer> peer_;
  McpServerConfig config_;
  McpLimits saved_;
};

TEST_F(EverythingHttpTest, CallsAndListsOverStreamableHttp) {
  EXPECT_EQ(call("echo", {{"message", "over http"}}), McpOutcome::success("Echo: over http"));
  const McpOutcome sum = call("get-sum", {{"a", 1}, {"b", 2}});
  ASSERT_TRUE(sum.ok) << sum;
  EXPECT_NE(sum.text.find('3'), std::string::npos);
  const McpOutcome image = call("get-tiny-image", Json::object());
  ASSERT_TRUE(image.ok) << image;
  EXPECT_EQ(image.text.find("iVBOR"), std::string::npos);
  // The entry for a running call must be gone by the time the call returns.
  EXPECT_FALSE(mcp_client_manager().http_calls_in_flight.contains({dir_.path(), "remote"}));

  auto tools = list_mcp_server_tools(dir_.path(), config_);
  ASSERT_TRUE(tools) << tools.error().text();
  ASSERT_FALSE(tools->empty());
  EXPECT_EQ((*tools)[0].server, "remote");
}

TEST_F(EverythingHttpTest, ALongToolIsCutByTheDeadlineAndByStop) {
  McpLimits limits = saved_;
  limits.request_timeout = 1500ms;
  limits.tick = 50ms;
  set_mcp_limits(limits);
  const Json slow = {{"duration", 30}, {"steps", 3}};
  auto start = std::chrono::steady_clock::now();
  const McpOutcome timed_out = call("trigger-long-running-operation", slow);
  EXPECT_FALSE(timed_out.ok);
  // Either text counts as a timeout, so the test does not depend on which of them is produced.
  EXPECT_TRUE(timed_out.text == "MCP 'tools/call' timed out" || timed_out.text == "MCP request timed out")
      << timed_out;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(500ms);
    cancel = true;
  });
  start = std::chrono::steady_clock::now();
  // The watcher looks up to 40 times, 10 ms apart, so it covers about the first 400 ms of the
  // call, before the stop at 500 ms. It ends at the first sighting.
  std::atomic<bool> counted{false};
  std::thread watcher([&] {
    for (int i = 0; i < 40 && !counted; ++i) {
      counted = mcp_client_manager().http_calls_in_flight.contains({dir_.path(), "remote"});
      std::this_thread::sleep_for(10ms);
    }
  });
  const McpOutcome cancelled = call("trigger-long-running-operation", slow, &cancel);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Both threads use locals by reference, and destroying a joinable thread would end the process,
  // so they are joined before any check.
  stopper.join();
  watcher.join();
  EXPECT_TRUE(counted.load());
  EXPECT_EQ(cancelled, McpOutcome::failure(std::string(kMcpCancelledText)));
  // Stop is raised at about 500 ms, which leaves some 400 ms to notice it. The bound lies below
  // the 1500 ms request timeout, so a call ended by its deadline would fail here.
  EXPECT_LT(waited, 900ms);
  EXPECT_FALSE(mcp_client_manager().http_calls_in_flight.contains({dir_.path(), "remote"}));
}

}  // namespace
}  // namespace mossvane
