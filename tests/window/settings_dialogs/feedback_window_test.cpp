// The feedback report in the real window: from the rail's bug button an
// operator types a summary and details, captures a screenshot of the
// window and sends the report; the support service (HTTPS on loopback,
// named through the test-only switch) receives one request holding both
// texts and the PNG, and the dialog closes. A report the service refuses
// is there again when the dialog opens once more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "tls_test_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
using mossvane::testing::TlsTestRequest;
using mossvane::testing::TlsTestResponse;

// Runs `script` against a support service on loopback that answers every
// report with `status`; the service's requests are returned.
std::vector<TlsTestRequest> report_through_the_window(WindowFixture& window, const std::string& script,
                                                      int status) {
  mossvane::testing::TlsTestServer service({"localhost"}, [status](const TlsTestRequest&) {
    return TlsTestResponse{status, {}, status == 204 ? "" : "down for maintenance"};
  });
  const auto ca = window.folder("support") / "ca.pem";
  mossvane::testing::write_test_file(ca, service.ca_pem());
  window.env("MOSSVANE_TEST_SUPPORT_URL",
             "https://127.0.0.1:" + std::to_string(service.port()) + "/support/report");
  window.env("MOSSVANE_TEST_SUPPORT_CA", ca.string());
  window.run(script);
  return service.requests();
}

TEST(FeedbackWindow, AReportWithAScreenshotReachesTheSupportServiceAndTheDialogCloses) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  const auto requests = report_through_the_window(window, "feedback_window_script.sh", 204);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(requests.size(), 1u) << window.log();
  EXPECT_EQ(requests[0].target, "/support/report");
  const auto body = mossvane::parse_json(requests[0].body);
  ASSERT_TRUE(body.has_value()) << requests[0].body.substr(0, 200);
  EXPECT_EQ((*body)["summary"], "Crash on open");
  EXPECT_EQ((*body)["description"], "It crashes when a folder opens");
  ASSERT_TRUE(body->contains("screenshot_base64"));
  const auto png = mossvane::base64_decode((*body)["screenshot_base64"].get<std::string>());
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
  // The attached picture is the file the dialog named.
  const std::string attached = file_contents(window.out() / "attached.txt");
  EXPECT_NE(attached.find("Attached file: mossvane-"), std::string::npos) << attached;
}

// A send the service refuses loses nothing: the dialog says why, and what
// was written is there again when the dialog is opened once more.
TEST(FeedbackWindow, AReportTheServiceRefusesIsStillThereWhenTheDialogOpensAgain) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract");
  WindowFixture window;
  const auto requests = report_through_the_window(window, "feedback_failed_send_script.sh", 503);
  ASSERT_FALSE(HasFatalFailure());
  // One send was tried; nothing was sent again behind the operator's back.
  EXPECT_EQ(requests.size(), 1u) << window.log();
}

}  // namespace
