// The feedback report in the real window: from the rail's bug button an
// operator types a summary and details, captures a screenshot of the
// window and sends the report; the support service (HTTPS on loopback,
// named through the test-only switch) receives one request holding both
// texts and the PNG, and the dialog closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

TEST(FeedbackWindow, AReportWithAScreenshotReachesTheSupportServiceAndTheDialogCloses) {
  for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TlsTestServer service({"localhost"}, [](const mossvane::testing::TlsTestRequest&) {
    return mossvane::testing::TlsTestResponse{204, {}, ""};
  });
  mossvane::testing::TempDir dir;
  const fs::path ws = dir / "project";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", ws, out}) fs::create_directories(d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";
  std::ofstream(dir / "ca.pem") << service.ca_pem();

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "feedback_window_script.sh", {ws.string(), out.string()}, dir.path(), out,
      {{"MOSSVANE_TEST_SUPPORT_URL", "https://127.0.0.1:" + std::to_string(service.port()) + "/support/report"},
       {"MOSSVANE_TEST_SUPPORT_CA", (dir / "ca.pem").string()}},
      run));
  const auto requests = service.requests();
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
  mossvane::testing::TlsTestServer service({"localhost"}, [](const mossvane::testing::TlsTestRequest&) {
    return mossvane::testing::TlsTestResponse{503, {}, "down for maintenance"};
  });
  mossvane::testing::TempDir dir;
  const fs::path ws = dir / "project";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", ws, out}) fs::create_directories(d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";
  std::ofstream(dir / "ca.pem") << service.ca_pem();

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "feedback_failed_send_script.sh", {ws.string(), out.string()}, dir.path(), out,
      {{"MOSSVANE_TEST_SUPPORT_URL", "https://127.0.0.1:" + std::to_string(service.port()) + "/support/report"},
       {"MOSSVANE_TEST_SUPPORT_CA", (dir / "ca.pem").string()}},
      run));
  // One send was tried; nothing was sent again behind the operator's back.
  EXPECT_EQ(service.requests().size(), 1u) << run.log;
}

}  // namespace
