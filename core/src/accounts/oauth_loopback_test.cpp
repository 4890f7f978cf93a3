/*
 * Exercises the browser sign-in helpers: query parsing and building, PKCE values, the answer
 * pages, and the loopback wait over real sockets on 127.0.0.1. In the loopback tests the wait
 * blocks the test's own thread, so the browser's part, or the stop request, runs on a second
 * thread. `RawClient` plays the browser and collects the page, which is compared with the page
 * expected for that outcome. Several tests shorten the deadlines in `CallbackWaitOptions`, since
 * the defaults run to seconds or minutes.
 */
#include "accounts/oauth_loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "accounts/oauth.hpp"
#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/uuid.hpp"
#include "config_sandbox.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// A client that connects to the listener and sends `bytes` (nothing when
// empty), then reads the whole answer.
class RawClient {
 public:
  // The lambda copies `port` and `bytes` but writes to `answer_` through `this`, so the object
  // must stay in place until the thread is joined.
  RawClient(std::uint16_t port, std::string bytes, bool close_without_sending = false) {
    thread_ = std::thread([=, this] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return;
      }
      // Shutting down only the sending side lets the server see the end of the stream while this
      // client can still read the page.
      if (close_without_sending) {
        ::shutdown(fd, SHUT_WR);
      } else if (!bytes.empty()) {
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      }
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer_.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
    });
  }
  // Joining first makes `answer_` complete and readable without a lock. The `joinable` check lets
  // a second call return the same text.
  std::string answer() {
    if (thread_.joinable()) thread_.join();
    return answer_;
  }
  // Needed when a failed ASSERT leaves the test before `answer()` ran: destroying a joinable
  // `std::thread` terminates the process.
  ~RawClient() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::string answer_;
};

TEST(CallbackQueryParam, DecodesTheFirstExactMatch) {
  struct Row {
    std::string query, name;
    std::optional<std::string> want;
  };
  // The rows also fix the splitting rules: an empty piece between two "&" is passed over, a value
  // starts after the first "=" and may hold more of them, and a malformed escape such as "%zz" or
  // a cut-off "%4" stays as written.
  const std::vector<Row> rows = {
      {"code=abc&state=xyz", "state", "xyz"},
      {"error=a+b%21", "error", "a b!"},
      {"st%61te=x&state=y", "state", "y"},  // names compare undecoded
      {"st%61te=x", "state", std::nullopt},
      {"state=first&state=second", "state", "first"},
      {"state&code=1", "state", std::nullopt},  // a piece without "=" is skipped
      {"code=", "code", ""},
      {"v=%zz", "v", "%zz"},
      {"v=ab%4", "v", "ab%4"},
      {"v=%2F%2f", "v", "//"},
      {"v=%ff", "v", "\xEF\xBF\xBD"},  // invalid UTF-8 is replaced
      {"", "code", std::nullopt},
      {"a=1&&b=2", "b", "2"},
      {"x=a=b", "x", "a=b"},
  };
  for (const auto& r : rows) EXPECT_EQ(callback_query_param(r.query, r.name), r.want) << r.query;
}

TEST(CallbackPages, AreCompleteResponsesOfTheKnownSizes) {
  // These are bytes, not characters: the dash in the ChatGPT title takes three. Title, headline
  // and text add up to 16 + 10 + 27 = 53 bytes for xAI and 28 + 21 + 19 = 68 for ChatGPT, which is
  // the difference of 15 between the two sizes. Any change of wording moves these numbers.
  EXPECT_EQ(xai_callback_pages().success.size(), 564u);
  EXPECT_EQ(chatgpt_callback_pages().success.size(), 579u);
  for (const auto* pages : {&xai_callback_pages(), &chatgpt_callback_pages()}) {
    for (const std::string& page : {pages->success, pages->failure}) {
      // `rfind` with position 0 can match only at the very start, so this is a prefix test. The
      // headers carry no Content-Length; the end of the connection marks the end of the page.
      EXPECT_EQ(
          page.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
                     "<!doctype html>",
                     0),
          0u);
      EXPECT_EQ(page.back(), '>');  // no trailing line break
    }
  }
  EXPECT_NE(xai_callback_pages().success.find("<h1>Signed in.</h1><p>You can return to Mossvane.</p>"),
            std::string::npos);
  EXPECT_NE(chatgpt_callback_pages().success.find("<title>Mossvane \xE2\x80\x94 ChatGPT sign-in</title>"),
            std::string::npos);
  // A refused callback must not show the operator the success headline.
  EXPECT_EQ(xai_callback_pages().failure.find("Signed in"), std::string::npos);
  EXPECT_EQ(chatgpt_callback_pages().failure.find("Signed in"), std::string::npos);
}

TEST(Pkce, VerifierChallengeAndStateHaveTheirShapes) {
  const PkceValues a = make_pkce_values();
  const PkceValues b = make_pkce_values();
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding. A
  // SHA-256 digest is also 32 bytes, hence the same length for the challenge.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_TRUE(looks_like_uuid(a.state));
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_NE(a.state, b.state);
  // The digest covers the 43 characters of the verifier, not the 32 random bytes behind them.
  const auto digest = sha256(a.verifier);
  EXPECT_EQ(a.challenge, base64url_encode(std::span<const std::uint8_t>(digest.data(), digest.size())));
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AppendQueryParams, KeepsExistingQueryAndFragment) {
  const std::vector<std::pair<std::string, std::string>> p = {{"a", "x y"}, {"b", "1/2"}};
  EXPECT_EQ(*append_query_params("https://h.test/auth", p), "https://h.test/auth?a=x+y&b=1%2F2");
  EXPECT_EQ(*append_query_params("https://h.test/auth?tenant=t", p),
            "https://h.test/auth?tenant=t&a=x+y&b=1%2F2");
  // A bare "?" has an empty query behind it, so no "&" may precede the first pair.
  EXPECT_EQ(*append_query_params("https://h.test/auth?", p), "https://h.test/auth?a=x+y&b=1%2F2");
  EXPECT_EQ(*append_query_params("https://h.test/auth#f", p), "https://h.test/auth?a=x+y&b=1%2F2#f");
  EXPECT_FALSE(append_query_params("not a url", p));
  EXPECT_FALSE(append_query_params("ftp://h.test/x", p));
}

class LoopbackCallbackTest : public ::testing::Test {
 protected:
  // Port 0 gives the test a free port, so it does not depend on a fixed one being unused.
  LoopbackListener listen() {
    auto l = LoopbackListener::bind(0);
    EXPECT_TRUE(l) << l.error().text();
    return std::move(l).value();
  }
  testing::ConfigSandbox sandbox_;
};

TEST_F(LoopbackCallbackTest, RequestLinesDecideTheOutcomeAndThePage) {
  struct Row {
    std::string request;
    bool ok;
    std::string want;  // the code, or the failure text
  };
  // A request without a query has no state, so it fails as a mismatch before the code is looked
  // at. The state comparison is case-sensitive: "s" does not match "S".
  const std::vector<Row> rows = {
      {"GET /callback?code=c1&state=S HTTP/1.1\r\nHost: x\r\n\r\n", true, "c1"},
      {"GET /favicon.ico?state=S&code=c2 HTTP/1.1\r\n\r\n", true, "c2"},  // any path will do
      {"GET /callback HTTP/1.1\r\n\r\n", false, "state parameter mismatch"},
      {"GET /callback?error=access_denied&state=wrong HTTP/1.1\r\n\r\n", false, "OAuth error: access_denied"},
      {"GET /callback?error=a+b%21 HTTP/1.1\r\n\r\n", false, "OAuth error: a b!"},
      {"GET /callback?state=S&code= HTTP/1.1\r\n\r\n", false, "no code in callback"},
      {"GET /callback?state=S HTTP/1.1\r\n\r\n", false, "no code in callback"},
      {"GET /callback?state=s&code=c HTTP/1.1\r\n\r\n", false, "state parameter mismatch"},
      {"GET /callback?code=c&state=S\n", true, "c"},  // a bare line feed ends the line too
      {"garbage", false, "state parameter mismatch"},
  };
  // The wait closes its listener on return, so a new one is bound for each row.
  for (const auto& r : rows) {
    LoopbackListener l = listen();
    RawClient client(l.port(), r.request);
    CallbackWaitOptions o;
    o.read_deadline = 200ms;  // "garbage" never ends its line
    auto got = await_loopback_callback(std::move(l), "S", xai_callback_pages(), false, o);
    const std::string page = client.answer();
    if (r.ok) {
      ASSERT_TRUE(got) << r.request << got.error().text();
      EXPECT_EQ(*got, r.want);
      EXPECT_EQ(page, xai_callback_pages().success);
    } else {
      ASSERT_FALSE(got) << r.request;
      EXPECT_EQ(got.error().text(), r.want) << r.request;
      EXPECT_EQ(page, xai_callback_pages().failure) << r.request;
    }
  }
}

TEST_F(LoopbackCallbackTest, APortProbeIsTheOneRequest) {
  LoopbackListener l = listen();
  // The end of the stream without any bytes counts as an empty request, not as silence. It is
  // therefore answered with the failure page and ends the wait, because an empty request has no
  // state.
  RawClient probe(l.port(), "", /*close_without_sending=*/true);
  auto got = await_loopback_callback(std::move(l), "S", xai_callback_pages(), false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "state parameter mismatch");
  EXPECT_EQ(probe.answer(), xai_callback_pages().failure);
}

TEST_F(LoopbackCallbackTest, ASilentConnectionDoesNotBlockTheSignIn) {
  LoopbackListener l = listen();
  // Read now, because the listener is moved into the wait below.
  const std::uint16_t port = l.port();
  CallbackWaitOptions o;
  // The silent socket connects first and is dropped after about 100 ms. The real request starts at
  // about 200 ms, when the loop is accepting again.
  o.read_deadline = 100ms;
  // A connection that never sends (kept open by this socket), then the real
  // browser request.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::thread late([port] {
    std::this_thread::sleep_for(200ms);
    RawClient c(port, "GET /callback?state=S&code=real HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.answer(), xai_callback_pages().success);
  });
  auto got = await_loopback_callback(std::move(l), "S", xai_callback_pages(), false, o);
  // Joined ahead of the ASSERT, which leaves the test on failure and would otherwise destroy a
  // running thread.
  late.join();
  ::close(silent);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "real");
}

TEST_F(LoopbackCallbackTest, OversizedRequestLineIsCutAt8192Bytes) {
  LoopbackListener l = listen();
  // The part up to "pad=" is 33 bytes, so the 8192 bytes read hold state, code and at most 8159 of
  // the pad. The whole request is 20046 bytes; the 11854 left over are below the 64 KiB drain
  // limit, so the client can still get the full page.
  std::string request = "GET /callback?state=S&code=c&pad=" + std::string(20'000, 'p') + " HTTP/1.1\r\n\r\n";
  RawClient client(l.port(), request);
  auto got = await_loopback_callback(std::move(l), "S", xai_callback_pages(), false);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "c");
  // The pad parameter was cut: whatever came after 8192 bytes was never read.
  EXPECT_EQ(client.answer(), xai_callback_pages().success);
}

TEST_F(LoopbackCallbackTest, TimesOutAndFreesThePort) {
  LoopbackListener l = listen();
  const std::uint16_t port = l.port();
  CallbackWaitOptions o;
  o.deadline = 100ms;
  // Passing `true` for `log` is what produces the line checked at the end.
  auto got = await_loopback_callback(std::move(l), "S", xai_callback_pages(), true, o);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Sign-in timed out waiting for the browser.");
  // The timeout path has no explicit close, so this bind shows that the listener's destructor
  // released the port.
  auto again = LoopbackListener::bind(port);
  EXPECT_TRUE(again) << "the port is free again";

  std::ifstream log(sandbox_.file("oauth-debug.log"));
  std::string line;
  std::getline(log, line);
  // The line begins with a time that varies, so only the part after it is searched for.
  EXPECT_NE(line.find(" grok-oauth timed out waiting for callback"), std::string::npos) << line;
}

TEST_F(LoopbackCallbackTest, StopEndsTheWait) {
  LoopbackListener l = listen();
  std::stop_source stop;
  CallbackWaitOptions o;
  // The deadline keeps its default of five minutes, so a prompt return can only come from the stop
  // request.
  o.stop = stop.get_token();
  std::thread t([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  auto got = await_loopback_callback(std::move(l), "S", xai_callback_pages(), false, o);
  t.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Sign-in cancelled.");
}

TEST_F(LoopbackCallbackTest, BusyPortIsReportedByBind) {
  LoopbackListener first = listen();
  // `first` is still alive and holds the port, which is what makes this bind fail.
  auto second = LoopbackListener::bind(first.port());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is(std::errc::address_in_use)) << second.error().text();
}

TEST(DesktopUrlOpener, RefusesAnythingButWebAddresses) {
  for (const char* target : {"-n", "file:///etc/passwd", "javascript:alert(1)", "--help https://x"}) {
    EXPECT_FALSE(open_url_in_desktop_browser(target)) << target;
  }
}

}  // namespace
}  // namespace mossvane
