/*
 * Drives the loopback receiver of an OAuth redirect end to end over real TCP sockets. Where
 * requests are sent, a second thread plays the browser and writes raw HTTP bytes to the bound port
 * while the test thread blocks in wait_for_oauth_callback, so both sides have to run at once. The
 * listeners are bound before that thread starts, so a connection made before the wait begins
 * queues up instead of being refused. Listeners are moved into the wait, so a further sign-in has
 * to bind again.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mcp/oauth_sign_in.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Sends raw bytes to the callback port and returns the whole answer.
std::string send_raw(std::uint16_t port, const std::string& bytes, bool wait_answer = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // The receiver shuts its side down after the page, so a return of 0 is the normal end. An error
  // ends the loop too and keeps what had arrived.
  while (wait_answer) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The closing blank line completes the header, so the receiver can answer at once instead of
// waiting out its connection deadline.
std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

struct CallbackCase {
  const char* name;
  std::vector<std::string> requests;  // sent one after the other
  bool ok;
  std::string expected;               // the code or the failure text
  std::vector<bool> signed_in_pages;  // which requests were told "Signed in."
};

// The last request of a case settles the sign-in; those before it must be answered and leave the
// wait running. In "a%2Bb+c" the %2B decodes to a plus and the bare plus to a space, which gives
// "a+b c".
TEST(McpOAuthCallback, AnswersEveryRequestAndActsOnlyOnItsOwnRedirect) {
  const std::string post_body = "code=posted&state=S";
  const std::vector<CallbackCase> cases = {
      {"favicon first", {get("/favicon.ico"), get("/callback?code=abc&state=S")}, true, "abc", {false, true}},
      {"empty code ignored",
       {get("/callback?state=S&code="), get("/x?code=a%2Bb+c&state=S")},
       true,
       "a+b c",
       {false, true}},
      {"wrong state", {get("/callback?code=abc&state=T")}, false, "state parameter mismatch", {false}},
      {"error of another sign-in ignored",
       {get("/callback?error=access_denied&state=T"), get("/callback?error=access_denied&state=S")},
       false,
       "OAuth error: access_denied",
       {false, false}},
      {"code in a form body",
       {"POST /callback? HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(post_body.size()) + "\r\n\r\n" + post_body},
       true,
       "posted",
       {true}},
  };
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto listeners = bind_oauth_callback_listeners();
    ASSERT_TRUE(listeners) << listeners.error().text();
    const std::uint16_t port = listeners->port;
    std::vector<std::string> answers;
    std::thread browser([&] {
      for (const std::string& request : c.requests) answers.push_back(send_raw(port, request));
    });
    McpSignInTimings timings;
    // Bounds a broken case: without a deciding request the wait returns the time-out text and the
    // comparison fails.
    timings.callback_deadline = 5s;
    auto code = wait_for_oauth_callback(std::move(*listeners), "S", nullptr, timings);
    // Joined before the assertions, because a fatal one returns from the test and destroying a
    // joinable thread terminates the process. The join also makes answers readable here.
    browser.join();
    ASSERT_EQ(code.has_value(), c.ok) << (code ? *code : code.error().text());
    EXPECT_EQ(code ? *code : code.error().text(), c.expected);
    ASSERT_EQ(answers.size(), c.signed_in_pages.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // Ignored and failed requests get status 200 as well, so only the heading tells the two
      // pages apart.
      EXPECT_EQ(answers[i].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
      EXPECT_EQ(answers[i].find("<h1>Signed in.</h1>") != std::string::npos, c.signed_in_pages[i]) << i;
    }
  }
}

// The first connection sends nothing and occupies the receiver for its 300 ms; the real redirect
// arrives after about 100 ms, queues, and is served next. The 3 s bound shows that the silent peer
// did not use up the 10 s deadline.
TEST(McpOAuthCallback, ASilentConnectionDoesNotHoldTheSignIn) {
  auto listeners = bind_oauth_callback_listeners();
  ASSERT_TRUE(listeners);
  const std::uint16_t port = listeners->port;
  std::thread browser([port] {
    std::thread silent([port] { send_raw(port, "", true); });
    std::this_thread::sleep_for(100ms);
    send_raw(port, get("/callback?code=late&state=S"));
    silent.join();
  });
  McpSignInTimings timings;
  timings.callback_deadline = 10s;
  timings.connection_deadline = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto code = wait_for_oauth_callback(std::move(*listeners), "S", nullptr, timings);
  browser.join();
  ASSERT_TRUE(code) << code.error().text();
  EXPECT_EQ(*code, "late");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(McpOAuthCallback, CancelAndTimeOut) {
  std::atomic<bool> cancel{true};
  auto listeners = bind_oauth_callback_listeners();
  ASSERT_TRUE(listeners);
  // The flag is already set, so the wait returns before it accepts a connection.
  auto cancelled = wait_for_oauth_callback(std::move(*listeners), "S", &cancel);
  EXPECT_EQ(cancelled.error().text(), "Sign-in cancelled.");

  listeners = bind_oauth_callback_listeners();
  ASSERT_TRUE(listeners);
  McpSignInTimings timings;
  timings.callback_deadline = 100ms;
  auto timed_out = wait_for_oauth_callback(std::move(*listeners), "S", nullptr, timings);
  EXPECT_EQ(timed_out.error().text(), "Sign-in timed out waiting for the browser.");
}

}  // namespace
}  // namespace mossvane
