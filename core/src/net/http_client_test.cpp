/*
 * Runs HttpClient against a scripted HTTP server on the loopback interface and checks both ends:
 * the result the caller gets and the requests the server recorded. A typical test registers
 * routes, sends a request through a fresh client, then compares the outcome with what the server
 * saw, so routes have to be in place before the send. The URL and form encoders are checked on
 * their own, without a server. Stalls, early closes and delays are scripted, and the client's
 * limits are cut to milliseconds so that time-outs show up quickly.
 */
#include "net/http_client.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "loopback_http_server.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::BodyFraming;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScriptedEnd;
using testing::ScriptedResponse;

// ASSERT_TRUE returns without a value and so cannot be used in a function that returns one;
// EXPECT_TRUE records a failed create instead. The client is moved out of the result.
HttpClient make_client(HttpClientOptions options = {}) {
  auto c = HttpClient::create(std::move(options));
  EXPECT_TRUE(c.has_value());
  return std::move(c).value();
}

// The position of each named header in the recorded request, in order.
std::vector<std::string> header_names(const RecordedRequest& r) {
  std::vector<std::string> out;
  // Names are copied as recorded, repeats included, so an index in the result is the header's
  // place on the wire.
  for (const auto& h : r.headers) out.push_back(h.name);
  return out;
}

// A port on which nothing listens (bound then closed).
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Value initialisation leaves sin_port at zero, which makes bind pick an unused port;
  // getsockname then reads back which one it was.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // In and out parameter: it must hold the size of the buffer before getsockname is called.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port sits in the structure in network byte order, and the copy stays valid after the
  // socket is closed.
  return ntohs(a.sin_port);
}

TEST(FormEncoding, SerialisesLikeBrowsers) {
  struct Row {
    std::string in, out;
  };
  // The rows that set this encoder apart from percent_encode_component are the blank, which
  // becomes "+", the kept "*" and the encoded "~". A literal "+" must become "%2B", or it would be
  // read back as a blank.
  const std::vector<Row> rows = {
      {"abc-._*XYZ09", "abc-._*XYZ09"},
      {"a b", "a+b"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"openid profile api:access", "openid+profile+api%3Aaccess"},
      {"http://127.0.0.1:56121/callback", "http%3A%2F%2F127.0.0.1%3A56121%2Fcallback"},
      {"~!", "%7E%21"},
      {"\xc3\xa9", "%C3%A9"},
  };
  for (const auto& r : rows) EXPECT_EQ(form_urlencode_component(r.in), r.out) << r.in;
  // Only the joining "=" and "&" stay bare, and pairs keep the given order: "a b/c" turns into
  // "a+b%2Fc", while client_id stays last although it sorts first.
  EXPECT_EQ(form_urlencode({{"grant_type", "refresh_token"}, {"refresh_token", "a b/c"}, {"client_id", "x"}}),
            "grant_type=refresh_token&refresh_token=a+b%2Fc&client_id=x");
}

TEST(PercentEncoding, KeepsOnlyTheUnreservedCharacters) {
  struct Row {
    std::string in, out;
  };
  // The two-byte UTF-8 row checks that bytes above 0x7F give exactly two hex digits each, even
  // where char is signed. The last row passes its length because a string built from the bare
  // literal would end at the NUL.
  const std::vector<Row> rows = {
      {"abc-._~XYZ09", "abc-._~XYZ09"},
      {"a b+c", "a%20b%2Bc"},
      {"dance/x?y=1&z", "dance%2Fx%3Fy%3D1%26z"},
      {"*!", "%2A%21"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& r : rows) EXPECT_EQ(percent_encode_component(r.in), r.out) << r.in;
}

TEST(HttpClient, SendsHeadersInOrderWithBearerAndReadsResponse) {
  LoopbackHttpServer server;
  auto reply = ScriptedResponse::text(201, "hello", "text/plain");
  reply.headers.push_back({"X-Trace", "abc"});
  server.route("GET", "/v1/models", reply);

  // The route was registered without a query, yet this address must still reach it; the recorded
  // target keeps "?x=1".
  HttpRequest req = HttpRequest::get(server.url("/v1/models?x=1"));
  req.header("X-Second", "2")
      .header("X-First", "1")
      .bearer("tok-123")
      .header("anthropic-version", "2023-06-01");
  auto resp = make_client().send(req);
  ASSERT_TRUE(resp) << resp.error().text();
  EXPECT_EQ(resp->status, 201);
  EXPECT_TRUE(resp->is_success());
  EXPECT_EQ(resp->body, "hello");
  // The server sent "X-Trace", so this also covers the lookup without regard to case.
  EXPECT_EQ(resp->header("x-trace").value_or(""), "abc");
  EXPECT_EQ(resp->header("content-type").value_or(""), "text/plain");

  ASSERT_EQ(server.request_count(), 1u);
  const RecordedRequest got = server.requests()[0];
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/v1/models?x=1");
  EXPECT_EQ(got.header("Authorization").value_or(""), "Bearer tok-123");
  const auto names = header_names(got);
  // An absent name gives names.size(), past every real index, so a missing header on the left of
  // EXPECT_LT fails the check.
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("X-Second"), pos("X-First"));
  EXPECT_LT(pos("X-First"), pos("Authorization"));
  EXPECT_LT(pos("Authorization"), pos("anthropic-version"));
  EXPECT_FALSE(got.header("Expect").has_value());
}

TEST(HttpClient, PostsJsonKeepingKeyOrderAndFormBodies) {
  LoopbackHttpServer server;
  server.route("POST", "/json", ScriptedResponse::json(200, Json{{"ok", true}}));
  server.route("POST", "/form", ScriptedResponse::text(400, "bad"));
  auto client = make_client();

  Json body = Json::object();
  // Inserted before "input" on purpose: a JSON object that sorted its keys would send "input"
  // first and fail the body comparison below.
  body["model"] = "m";
  body["input"] = Json::array({"text"});
  auto r1 = client.send(HttpRequest::post(server.url("/json")).json(body));
  ASSERT_TRUE(r1) << r1.error().text();
  EXPECT_EQ(r1->body, R"({"ok":true})");

  auto r2 =
      client.send(HttpRequest::post(server.url("/form")).form({{"grant_type", "x y"}, {"code", "a&b"}}));
  ASSERT_TRUE(r2) << r2.error().text();
  EXPECT_EQ(r2->status, 400);  // a refusal is an answer, not a transport error
  EXPECT_FALSE(r2->is_success());
  EXPECT_EQ(r2->body, "bad");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"model":"m","input":["text"]})");
  EXPECT_EQ(reqs[0].header("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(reqs[1].body, "grant_type=x+y&code=a%26b");
  EXPECT_EQ(reqs[1].header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
}

TEST(HttpClient, LargeBodyIsSentWithoutWaitingForContinue) {
  LoopbackHttpServer server;
  // The reply is computed from the request, so the client learns how many body bytes really
  // arrived.
  server.route("POST", "/big", [](const RecordedRequest& r) {
    return ScriptedResponse::text(200, std::to_string(r.body.size()));
  });
  // libcurl may add "Expect: 100-continue" to a large upload by itself and hold the body back
  // until the server answers.
  const std::string big(200'000, 'x');
  auto resp = make_client().send(
      HttpRequest::post(server.url("/big")).header("Content-Type", "text/plain").json(big));
  ASSERT_TRUE(resp) << resp.error().text();
  // The JSON form of the string adds two quotes and escapes nothing, so 200,000 characters arrive
  // as 200,002 bytes.
  EXPECT_EQ(resp->body, std::to_string(big.size() + 2));
}

TEST(HttpClient, StreamsChunksAfterTheHead) {
  LoopbackHttpServer server;
  // The 20 ms delay keeps the pieces apart, so that they do not all reach the client in one read.
  auto sse = ScriptedResponse::sse({"data: one\n\n", "data: two\n\n", "data: three\n\n"}, 20ms);
  sse.headers.push_back({"x-request-id", "r1"});
  server.route("POST", "/stream", sse);

  std::vector<std::string> events;
  int head_status = 0;
  bool head_before_chunks = true;
  HttpStreamHandlers h;
  h.on_head = [&](const HttpResponseHead& head) {
    head_status = head.status;
    if (!events.empty()) head_before_chunks = false;
    EXPECT_EQ(head.header("X-Request-Id").value_or(""), "r1");
    return true;
  };
  std::string all;
  h.on_chunk = [&](std::string_view chunk) {
    // A status of zero means on_head has not run yet, so the variable doubles as the order flag.
    if (head_status == 0) head_before_chunks = false;
    events.emplace_back(chunk);
    all += chunk;
    return true;
  };
  auto head = make_client().send_streaming(HttpRequest::post(server.url("/stream")).json(Json::object()), h);
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head_status, 200);
  EXPECT_TRUE(head_before_chunks);
  // Chunk borders follow network reads, not events, so only the joined text is compared exactly.
  EXPECT_EQ(all, "data: one\n\ndata: two\n\ndata: three\n\n");
  EXPECT_GE(events.size(), 2u);  // delayed pieces arrive separately
}

TEST(HttpClient, HeadHandlerSeesErrorStatusAndCanStop) {
  LoopbackHttpServer server;
  server.route("POST", "/stream", ScriptedResponse::text(429, "slow down"));
  HttpStreamHandlers h;
  int seen = 0;
  bool chunk_called = false;
  h.on_head = [&](const HttpResponseHead& head) {
    seen = head.status;
    return false;
  };
  h.on_chunk = [&](std::string_view) {
    chunk_called = true;
    return true;
  };
  auto head = make_client().send_streaming(HttpRequest::post(server.url("/stream")), h);
  // Stopping from a handler still counts as success, unlike a stop through the token, which gives
  // operation_canceled.
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->status, 429);
  EXPECT_EQ(seen, 429);
  EXPECT_FALSE(chunk_called);
}

TEST(HttpClient, CancellingAnIdleStreamEndsItAtOnce) {
  LoopbackHttpServer server;
  ScriptedResponse r = ScriptedResponse::sse({"data: first\n\n"});
  // The server keeps the connection open after the first event, so the stream does not end by
  // itself.
  r.end = ScriptedEnd::kHang;
  server.route("GET", "/stream", r);

  std::stop_source stop;
  HttpStreamHandlers h;
  // Written by on_chunk on the test's thread and read by the canceller thread, hence atomic.
  std::atomic<bool> got_first{false};
  h.on_chunk = [&](std::string_view) {
    got_first = true;
    return true;
  };
  // send_streaming blocks this thread, so the stop has to come from another one. Waiting for the
  // first chunk makes sure that it hits a stream already running and idle, not a connection being
  // set up.
  std::thread canceller([&] {
    while (!got_first) std::this_thread::sleep_for(5ms);
    stop.request_stop();
  });
  auto head = make_client().send_streaming(HttpRequest::get(server.url("/stream")), h, stop.get_token());
  // Join before the assertions: a failing ASSERT returns at once, and destroying a thread that is
  // still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().is(std::errc::operation_canceled)) << head.error().text();
  EXPECT_NE(head.error().text().find("cancelled"), std::string::npos);
}

TEST(HttpClient, StopRequestedBeforeSendingCancels) {
  LoopbackHttpServer server;
  // The route never answers, so a client that ignored the early stop would end with timed_out
  // instead of operation_canceled.
  server.route("GET", "/x", ScriptedResponse::hang_before_head());
  std::stop_source stop;
  stop.request_stop();
  auto resp = make_client().send(HttpRequest::get(server.url("/x")), stop.get_token());
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().is(std::errc::operation_canceled));
}

TEST(HttpClient, StalledServerHitsTheIdleTimeout) {
  LoopbackHttpServer server;
  server.route("POST", "/token", ScriptedResponse::hang_before_head());
  HttpClientOptions o;
  // Set on the client here; the next test sets the same limit on a single request.
  o.idle_timeout = 150ms;
  auto resp = make_client(o).send(HttpRequest::post(server.url("/token")).form({{"a", "b"}}));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().is(std::errc::timed_out)) << resp.error().text();
  EXPECT_NE(resp.error().text().find("timed out"), std::string::npos);
}

TEST(HttpClient, StalledBodyAfterTheHeadHitsTheIdleTimeout) {
  LoopbackHttpServer server;
  // The head and some body bytes do arrive, so this checks that the idle limit still applies after
  // data has been received, and that a 200 with an unfinished body is an error.
  ScriptedResponse r = ScriptedResponse::text(200, "partial");
  r.end = ScriptedEnd::kHang;
  r.framing = BodyFraming::kChunked;
  server.route("GET", "/slow", r);
  HttpRequest req = HttpRequest::get(server.url("/slow"));
  req.idle_timeout = 150ms;
  auto resp = make_client().send(req);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().is(std::errc::timed_out)) << resp.error().text();
}

TEST(HttpClient, TotalTimeoutEndsASlowRequest) {
  LoopbackHttpServer server;
  ScriptedResponse r = ScriptedResponse::text(200, "x");
  // The idle limit stays at its default of 60 s, far beyond this 5 s delay, so only the 200 ms
  // total limit can end the request in time.
  r.head_delay = 5000ms;
  server.route("GET", "/slow", r);
  HttpClientOptions o;
  o.timeout = 200ms;
  auto resp = make_client(o).send(HttpRequest::get(server.url("/slow")));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().is(std::errc::timed_out)) << resp.error().text();
}

TEST(HttpClient, TransportFailuresAreErrorsWithUsefulTexts) {
  // The query carries a marker word so that the check below can prove it stays out of the error
  // text.
  auto refused =
      make_client().send(HttpRequest::get(fmt::format("http://127.0.0.1:{}/x?secret=1", closed_port())));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("error sending request"), std::string::npos);
  EXPECT_NE(refused.error().text().find("connection"), std::string::npos);
  EXPECT_EQ(refused.error().text().find("secret"), std::string::npos) << "query kept out of error texts";

  LoopbackHttpServer server;
  ScriptedResponse cut = ScriptedResponse::text(200, "half of it");
  cut.end = ScriptedEnd::kClose;
  server.route("GET", "/cut", cut);
  auto truncated = make_client().send(HttpRequest::get(server.url("/cut")));
  ASSERT_FALSE(truncated);
  EXPECT_NE(truncated.error().text().find("connection closed"), std::string::npos)
      << truncated.error().text();

  // libcurl can read file addresses itself, so the client has to refuse the scheme.
  auto bad_scheme = make_client().send(HttpRequest::get("file:///etc/passwd"));
  ASSERT_FALSE(bad_scheme);
}

TEST(HttpClient, StreamClosedMidBodyIsAnErrorAfterTheChunksSeen) {
  LoopbackHttpServer server;
  ScriptedResponse r = ScriptedResponse::sse({"data: a\n\n"});
  r.end = ScriptedEnd::kClose;
  server.route("GET", "/s", r);
  std::string got;
  HttpStreamHandlers h;
  h.on_chunk = [&](std::string_view c) {
    got += c;
    return true;
  };
  auto head = make_client().send_streaming(HttpRequest::get(server.url("/s")), h);
  ASSERT_FALSE(head);
  // Chunks handed over before the failure are not taken back, so a caller must expect partial data
  // followed by an error.
  EXPECT_EQ(got, "data: a\n\n");
}

TEST(HttpClient, RefusesHeaderInjection) {
  LoopbackHttpServer server;
  // A notification title, a model name or any other outside text that ends
  // up in a header value must not be able to end the header line.
  for (const std::string& value : {std::string("v\r\nX-Injected: 1"), std::string("v\rX"),
                                   std::string("v\nX"), std::string("v\0X", 3)}) {
    // The NUL value is built with its length of 3; otherwise it would shrink to "v", a valid
    // header.
    auto resp = make_client().send(HttpRequest::get(server.url("/")).header("Title", value));
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().is(std::errc::invalid_argument));
  }
  // The refusal comes before anything is sent: the server has seen no request at all.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, BodyLargerThanTheCapFails) {
  LoopbackHttpServer server;
  server.route("GET", "/big", ScriptedResponse::text(200, std::string(10'000, 'a')));
  HttpClientOptions o;
  // The 10,000 byte body is ten times the cap; the result is an error, not a body cut to 1000
  // bytes.
  o.max_body_bytes = 1000;
  auto resp = make_client(o).send(HttpRequest::get(server.url("/big")));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().is(std::errc::file_too_large));
}

TEST(HttpClient, RedirectsAreFollowedAndCredentialsStayWithTheirOrigin) {
  // Two servers on the same host differ in port, which is enough to make them different origins.
  LoopbackHttpServer a;
  LoopbackHttpServer b;
  b.route("GET", "/final", ScriptedResponse::text(200, "landed"));
  // After a 303 the POST is repeated as a GET without its body, as the recorded hop below
  // confirms.
  a.route("POST", "/start", ScriptedResponse::redirect(303, b.url("/final")));
  // A relative target, resolved against the address that sent it, so the origin stays the same and
  // the bearer token is kept.
  a.route("GET", "/same", ScriptedResponse::redirect(307, "/here"));
  a.route("GET", "/here", ScriptedResponse::text(200, "same origin"));
  auto client = make_client();

  auto r1 = client.send(HttpRequest::post(a.url("/start")).bearer("secret").form({{"k", "v"}}));
  ASSERT_TRUE(r1) << r1.error().text();
  EXPECT_EQ(r1->body, "landed");
  EXPECT_EQ(r1->url, b.url("/final"));
  ASSERT_EQ(b.request_count(), 1u);
  const auto hop = b.requests()[0];
  EXPECT_EQ(hop.method, "GET");
  EXPECT_TRUE(hop.body.empty());
  EXPECT_FALSE(hop.header("Authorization").has_value());

  auto r2 = client.send(HttpRequest::get(a.url("/same")).bearer("keep"));
  ASSERT_TRUE(r2) << r2.error().text();
  EXPECT_EQ(r2->body, "same origin");
  EXPECT_EQ(a.requests_to("/here").at(0).header("Authorization").value_or(""), "Bearer keep");
}

TEST(HttpClient, RedirectsThatMustNotBeFollowedAreReturned) {
  LoopbackHttpServer server;
  server.route("GET", "/ftp", ScriptedResponse::redirect(302, "ftp://127.0.0.1/x"));
  server.route("GET", "/loop", ScriptedResponse::redirect(302, "/loop"));
  HttpClientOptions o;
  o.max_redirects = 3;
  auto client = make_client(o);
  auto r1 = client.send(HttpRequest::get(server.url("/ftp")));
  // A redirect that is not followed is a successful result carrying the 302, not an error; the
  // same holds once the hop limit is used up.
  ASSERT_TRUE(r1) << r1.error().text();
  EXPECT_EQ(r1->status, 302);
  auto r2 = client.send(HttpRequest::get(server.url("/loop")));
  ASSERT_TRUE(r2) << r2.error().text();
  EXPECT_EQ(r2->status, 302);
  EXPECT_EQ(server.requests_to("/loop").size(), 4u);  // the first request and three hops
}

TEST(HttpClient, HttpsWithAnInMemoryAuthority) {
  LoopbackHttpServer server(LoopbackHttpServer::Options{.tls = true});
  server.route("GET", "/secure", ScriptedResponse::text(200, "tls ok"));
  // Following this redirect would fail to connect, so a returned 302 shows that the client did not
  // try.
  server.route("GET", "/down", ScriptedResponse::redirect(302, "http://127.0.0.1:1/x"));

  HttpClientOptions trusting;
  trusting.ca_pem = server.ca_pem();
  auto ok = make_client(trusting).send(HttpRequest::get(server.url("/secure")));
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->body, "tls ok");

  // https must never be downgraded to plain http by a redirect.
  auto down = make_client(trusting).send(HttpRequest::get(server.url("/down")));
  ASSERT_TRUE(down) << down.error().text();
  EXPECT_EQ(down->status, 302);

  // This client has no ca_pem and falls back on the system's authorities, which do not include the
  // test server's, so the request fails without any status.
  auto untrusted = make_client().send(HttpRequest::get(server.url("/secure")));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().text().find("error sending request"), std::string::npos);
}

TEST(HttpClient, ConcurrentRequestsOnOneClient) {
  LoopbackHttpServer server;
  // Echoing the query gives each thread its own expected body, so mixed-up responses would be
  // noticed.
  server.route("GET", "/n", [](const RecordedRequest& r) { return ScriptedResponse::text(200, r.query); });
  auto client = make_client();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives them thanks to the join.
    threads.emplace_back([&, i] {
      auto r = client.send(HttpRequest::get(server.url("/n?" + std::to_string(i))));
      if (r && r->body == std::to_string(i)) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8);
}

TEST(UrlForDisplay, DropsUserQueryAndFragment) {
  // The port and path must survive, as they tell which server and endpoint failed.
  EXPECT_EQ(url_for_display("https://u:p@example.test:8443/a/b?token=x#frag"),
            "https://example.test:8443/a/b");
}

}  // namespace
}  // namespace mossvane
