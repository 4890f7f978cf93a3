#include "main/start/exit_watchdog.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>

namespace mossvane {
namespace {

// A close that hangs ends with a non-zero status and one line that names
// the step it hung in.
TEST(ExitWatchdog, AHungExitEndsNonZeroNamingTheStep) {
  note_exit_step("stopping the MCP servers");
  std::promise<std::pair<std::string, int>> ended;
  auto result = ended.get_future();
  auto line = std::make_shared<std::string>();
  ExitWatchdog watchdog;
  watchdog.grace = std::chrono::milliseconds(1);
  watchdog.log = [line](const std::string& text) { *line = text; };
  watchdog.end = [line, &ended](int status) { ended.set_value({*line, status}); };
  start_exit_watchdog(std::move(watchdog));
  const auto [text, status] = result.get();
  EXPECT_NE(status, 0);
  EXPECT_EQ(status, kHungExitStatus);
  EXPECT_EQ(text, "[exit] the program did not end within 0 s while stopping the MCP servers; ending it\n");
  EXPECT_EQ(hung_exit_line(kExitWatchdogGrace, "saving the conversation"),
            "[exit] the program did not end within 20 s while saving the conversation; ending it\n");
  note_exit_step("closing the window");
}

}  // namespace
}  // namespace mossvane
