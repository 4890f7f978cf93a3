// The hooks file read when it is not a file: a FIFO or a link to a device
// named ".mossvane/hooks.json" is refused at once instead of blocking the
// reader until something writes to it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <future>

#include "temp_dir.hpp"
#include "tools/hooks/hooks.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(HooksFileKinds, AFifoOrADeviceLinkIsRefusedWithoutBlocking) {
  testing::TempDir dir;
  fs::create_directories(dir / ".mossvane");
  const fs::path hooks = hooks_config_path(dir.path());
  ASSERT_EQ(::mkfifo(hooks.c_str(), 0600), 0);
  for (int round = 0; round < 2; ++round) {
    auto read = std::async(std::launch::async, [&] { return read_hooks_file(dir.path()); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Free the blocked reader before failing.
      const int fd = ::open(hooks.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      FAIL() << "the read blocked on " << (round == 0 ? "a FIFO" : "a link to /dev/zero");
    }
    auto got = read.get();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find("not a regular file"), std::string::npos) << got.error().text();
    fs::remove(hooks);
    fs::create_symlink("/dev/zero", hooks);
  }
}

}  // namespace
}  // namespace mossvane
