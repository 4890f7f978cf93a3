// The desktop opener hands only safe targets to the opener program, as one
// argument, and refuses programs whatever they are called.
#include "base/desktop_open.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Runs the text checks alone: no file is created, and the paths in the rows need not exist.
TEST(DesktopOpen, ChecksTargetsBySchemeNameAndExtension) {
  struct Row {
    const char* target;
    bool allowed;
  };
  const Row rows[] = {
      {"https://example.com/a?b=c", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"/home/op/report.pdf", true},
      {"notes/readme.md", true},
      {"", false},
      {"-n", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"smb://host/share", false},
      {"/tmp/tool.exe", false},
      {"/usr/lib/libc.SO", false},
      {"lib.dylib", false},
      {"firmware.bin", false},
      {"App.AppImage", false},
      {"launcher.desktop", false},
      {"setup.dll", false},
      {"/usr/lib/libfoo.so.6", false},
      {"libbar.SO.1.2", false},
      {"notes.solution", true},
      {"mailto:a@example.com?subject=Hi&body=x", true},
      {"mailto:a@example.com?attach=/home/op/.ssh/id_rsa", false},
      {"mailto:a@example.com?subject=x&ATTACHMENT=%2Fetc%2Fshadow", false},
      {"mailto:a@example.com?%61ttach=/etc/passwd", false},
      {"MAILTO:a@example.com?body=x&Attach", false},
  };
  // The target is streamed into the message so that a failing row can be told from the others.
  for (const Row& row : rows) {
    EXPECT_EQ(check_desktop_target(row.target).has_value(), row.allowed) << row.target;
  }
}

// Replaces the real opener with a shell script that records how it was called, so the tests can
// see the exact arguments and nothing opens on the desktop.
class DesktopOpenRun : public ::testing::Test {
 protected:
  void SetUp() override {
    opener_ = (dir_ / "opener").string();
    // The script writes two lines to "seen": the number of arguments, then the first argument. The
    // temporary stream closes at the end of the statement, which matters because Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (dir_ / "seen").string()
                           << "\"\n";
    ::chmod(opener_.c_str(), 0755);
  }

  // What the opener was given, waiting a bounded time for it to run.
  std::string seen() {
    // The opener is detached and nobody waits for it, so its output has to be polled for. On a
    // timeout the empty result makes the caller's comparison fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(dir_ / "seen");
      std::stringstream text;
      text << in.rdbuf();
      // The shell creates the file before printf fills it, so a read may come too early; only a
      // second newline proves that both lines are there. With no newline at all, npos + 1 wraps to
      // 0 and the search still finds nothing.
      if (text.str().find('\n', text.str().find('\n') + 1) != std::string::npos) return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  testing::TempDir dir_;
  std::string opener_;
};

TEST_F(DesktopOpenRun, PassesAFileAsOneArgument) {
  // The spaces and the semicolon would split or end the command if a shell ever parsed the name.
  const std::string doc = (dir_ / "my report; rm -rf x.pdf").string();
  std::ofstream(doc) << "%PDF";
  ASSERT_TRUE(open_with_desktop_now(doc, opener_).has_value());
  // A count of 1 shows that the name arrived whole, as a single argument.
  EXPECT_EQ(seen(), "1\n" + doc + "\n");
}

TEST_F(DesktopOpenRun, RefusesAFileWithAnExecuteBitWhateverItsName) {
  // The name passes the extension rule, so only the owner's execute bit in mode 0700 can cause the
  // refusal.
  const std::string script = (dir_ / "notes.txt").string();
  std::ofstream(script) << "#!/bin/sh\n";
  ::chmod(script.c_str(), 0700);
  const Status refused = open_with_desktop_now(script, opener_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("Programs"), std::string::npos);
  // No wait is needed: the refusal returns before anything is spawned.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "seen"));
}

TEST_F(DesktopOpenRun, ReportsAMissingFileAndAMissingOpener) {
  EXPECT_FALSE(open_with_desktop_now((dir_ / "gone.pdf").string(), opener_).has_value());
  const std::string doc = (dir_ / "a.pdf").string();
  std::ofstream(doc) << "x";
  // The document exists and has no execute bit, so the call gets as far as the spawn, and the
  // failure comes from the opener's path.
  const Status missing = open_with_desktop_now(doc, (dir_ / "no-such-opener").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().text().find("not installed"), std::string::npos);
}

TEST_F(DesktopOpenRun, TheOwnedJobReportsItsOutcomeBeforeItIsJoined) {
  const std::string doc = (dir_ / "a.pdf").string();
  std::ofstream(doc) << "x";
  std::optional<Status> started;
  std::optional<Status> refused;
  {
    // Leaving the inner block joins both threads. That makes it correct to read the two optionals
    // afterwards without a lock, and it is why they are declared outside the block.
    std::jthread first = open_with_desktop(
        doc, [&](Status s) { started = std::move(s); }, opener_);
    // The name alone is refused, before any stat, so this file need not exist.
    std::jthread second = open_with_desktop(
        "tool.exe", [&](Status s) { refused = std::move(s); }, opener_);
  }
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(started->has_value());
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(seen(), "1\n" + doc + "\n");
}

}  // namespace
}  // namespace mossvane
