// The feedback report in the real window: from the rail's bug button an
// operator types a summary and details, captures a screenshot of the
// window and sends the report; the support service (HTTPS on loopback,
// named through the test-only switch) receives one request holding both
// texts and the PNG, and the dialog closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "temp_dir.hpp"
#include "tls_test_server.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

// Runs `script` against a support service on loopback that answers every
// report with `status`, on a fresh profile past onboarding; the service's
// requests are returned.
std::vector<mossvane::testing::TlsTestRequest> report_through_the_window(const std::string& script, int status,
                                                                        const fs::path& home, WindowRun& run) {
  mossvane::testing::TlsTestServer service({"localhost"}, [status](const mossvane::testing::TlsTestRequest&) {
    return mossvane::testing::TlsTestResponse{status, {}, status == 204 ? "" : "down for maintenance"};
  });
  const fs::path ws = home / "project";
  const fs::path out = home / "out";
  for (const fs::path& d : {home / "home", home / "config" / "mossvane", ws, out}) fs::create_directories(d);
  std::ofstream(home / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";
  std::ofstream(home / "ca.pem") << service.ca_pem();
  mossvane::testing::run_window_script(
      script, {ws.string(), out.string()}, home, out,
      {{"MOSSVANE_TEST_SUPPORT_URL", "https://127.0.0.1:" + std::to_string(service.port()) + "/support/report"},
       {"MOSSVANE_TEST_SUPPORT_CA", (home / "ca.pem").string()}},
      run);
  return service.requests();
}

TEST(FeedbackWindow, AReportWithAScreenshotReachesTheSupportServiceAndTheDialogCloses) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  WindowRun run;
  const auto requests = report_through_the_window("feedback_window_script.sh", 204, dir.path(), run);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(requests.size(), 1u) << run.log;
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
  const std::string attached = file_contents(out / "attached.txt");
  EXPECT_NE(attached.find("Attached file: mossvane-"), std::string::npos) << attached;
}

// A send the service refuses loses nothing: the dialog says why, and what
// was written is there again when the dialog is opened once more.
TEST(FeedbackWindow, AReportTheServiceRefusesIsStillThereWhenTheDialogOpensAgain) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  WindowRun run;
  const auto requests = report_through_the_window("feedback_failed_send_script.sh", 503, dir.path(), run);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // One send was tried; nothing was sent again behind the operator's back.
  EXPECT_EQ(requests.size(), 1u) << run.log;
}

}  // namespace
