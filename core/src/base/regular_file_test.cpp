/*
 * Builds a temporary directory of plain files, a FIFO, a folder and symlinks, then runs a table of
 * names through read_regular_file and compares each outcome with the expected content or error
 * code.
 */
#include "base/regular_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(RegularFile, ReadsOnlyRegularFilesAndNeverWaits) {
  testing::TempDir dir;
  dir.write("plain.json", "{}");
  dir.write("big.json", std::string(2000, 'x'));
  // Nothing opens this FIFO for writing, so a blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  fs::create_symlink("/dev/stdin", dir / "stdin.json");
  // This device never reaches end of file; expecting invalid_argument, not file_too_large, shows
  // it is refused for its type rather than its length.
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_symlink(dir / "pipe.json", dir / "to-pipe.json");
  fs::create_symlink(dir / "plain.json", dir / "to-plain.json");
  struct Row {
    const char* name;
    std::errc error;  // {} when the read succeeds
  };
  const Row rows[] = {
      {"plain.json", {}},
      {"to-plain.json", {}},
      {"pipe.json", std::errc::invalid_argument},
      {"to-pipe.json", std::errc::invalid_argument},
      {"zero.json", std::errc::invalid_argument},
      {"folder.json", std::errc::is_a_directory},
      {"missing.json", std::errc::no_such_file_or_directory},
      {"big.json", std::errc::file_too_large},
  };
  for (const Row& row : rows) {
    // With a limit of 1000, the 2-byte files fit and the 2000-byte one does not.
    const auto bytes = read_regular_file(dir / row.name, 1000);
    if (row.error == std::errc{}) {
      ASSERT_TRUE(bytes) << row.name << ": " << bytes.error().text();
      EXPECT_EQ(*bytes, "{}");
    } else {
      // Stops the test here on an unexpected success, since error() below asserts that there is no
      // value.
      ASSERT_FALSE(bytes) << row.name;
      EXPECT_TRUE(bytes.error().is(row.error)) << row.name << ": " << bytes.error().text();
    }
  }
  // Whatever the test's own standard input is, a link to it never waits.
  (void)read_regular_file(dir / "stdin.json");
}

}  // namespace
}  // namespace mossvane
