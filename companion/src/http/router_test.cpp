/*
 * Runs a table of requests through one router whose three routes share an echoing handler. The
 * handler writes its parameters to a string owned by the test, so each case can compare status,
 * parameters and Allow header with the wanted outcome.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane::companion {
namespace {

PhoneRequest request(std::string method, std::string path) {
  PhoneRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  return r;
}

// The reply's status, and the parameters the handler saw (joined by "|").
struct Outcome {
  unsigned status = 0;
  std::string params;
  std::string allow;
};

TEST(Router, PathParametersMethodsAndRefusals) {
  Router router;
  std::string seen;
  const auto echo = [&seen](const PhoneRequest&, const RouteParams& params) -> RouteReply {
    seen.clear();
    // Joined with "|", the values of /avatar/a%2Fb/idle read "a/b|idle", which shows that the
    // encoded slash did not split the segment.
    for (const auto& p : params) seen += (seen.empty() ? "" : "|") + p;
    return PhoneResponse{200, {}, {}};
  };
  router.add("GET", "/avatar/{agent_id}", echo);
  router.add("GET", "/avatar/{agent_id}/{expr}", echo);
  router.add("POST", "/pair", echo);

  const struct {
    std::string method;
    std::string path;
    Outcome want;
  } cases[] = {
      {"GET", "/avatar/a%20b", {200, "a b", ""}},
      {"GET", "/avatar/a+b", {200, "a+b", ""}},
      {"GET", "/avatar/a%2Fb/idle", {200, "a/b|idle", ""}},
      {"GET", "/avatar/%e2%9c%93", {200, "\xE2\x9C\x93", ""}},
      {"GET", "/avatar/100%", {200, "100%", ""}},
      {"HEAD", "/avatar/x", {200, "x", ""}},
      {"GET", "/avatar/", {404, "", ""}},
      {"GET", "/avatar//idle", {404, "", ""}},
      {"GET", "/avatar/x/idle/more", {404, "", ""}},
      {"GET", "/avatar/%C3%28", {400, "", ""}},
      {"POST", "/avatar/x", {405, "", "GET,HEAD"}},
      {"GET", "/pair", {405, "", "POST"}},
      {"GET", "/Pair", {404, "", ""}},
  };
  for (const auto& c : cases) {
    // Without this a refused request would still show the parameters of the case before it.
    seen.clear();
    const RouteReply reply = router.route(request(c.method, c.path));
    // Null when the reply holds a session start instead; the assertion below then ends the test
    // before the pointer is used.
    const auto* response = std::get_if<PhoneResponse>(&reply);
    ASSERT_NE(response, nullptr) << c.path;
    EXPECT_EQ(response->status, c.want.status) << c.method << " " << c.path;
    EXPECT_EQ(seen, c.want.params) << c.path;
    const std::string* allow = response->header("Allow");
    EXPECT_EQ(allow ? *allow : "", c.want.allow) << c.path;
    // A 400 is left out because it carries a plain-text reason; the 404 and 405 cases must have
    // empty bodies.
    if (response->status != 200 && response->status != 400) {
      EXPECT_EQ(response->body, "") << c.path;
    }
  }
}

}  // namespace
}  // namespace mossvane::companion
