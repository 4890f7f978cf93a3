/*
 * Checks that a trust record matches only when kind, workspace and content all agree, and that a
 * trust file which cannot be parsed is set aside before a new one is written. ConfigSandbox gives
 * the tests the folder holding that file, and temporary folders serve as workspaces.
 */
#include "store/trust_store.hpp"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(TrustStore, RecordsAreKeyedByKindWorkspaceAndContent) {
  testing::ConfigSandbox config;
  testing::TempDir a, b;
  EXPECT_FALSE(is_trusted("hooks", a.path(), "aa"));
  ASSERT_TRUE(record_trust("hooks", a.path(), "aa"));
  EXPECT_TRUE(is_trusted("hooks", a.path(), "aa"));
  EXPECT_TRUE(is_trusted("hooks", a.path() / ".", "aa"));  // same folder, other spelling
  EXPECT_FALSE(is_trusted("hooks", a.path(), "bb"));
  EXPECT_FALSE(is_trusted("hooks", b.path(), "aa"));
  EXPECT_FALSE(is_trusted("command-allowlist", a.path(), "aa"));
  EXPECT_FALSE(is_trusted("hooks", a.path(), ""));

  // New content replaces the record: the old content asks again.
  ASSERT_TRUE(record_trust("hooks", a.path(), "bb"));
  EXPECT_TRUE(is_trusted("hooks", a.path(), "bb"));
  EXPECT_FALSE(is_trusted("hooks", a.path(), "aa"));

  ASSERT_TRUE(revoke_trust("hooks", a.path()));
  EXPECT_FALSE(is_trusted("hooks", a.path(), "bb"));

  struct stat st {};
  // The file is still there after its only record was revoked, so its permissions can be read; the
  // mask keeps the nine permission bits and drops the file type.
  ASSERT_EQ(::stat(config.file(kTrustFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TrustStore, UnreadableFileIsKeptAsideNotOverwritten) {
  testing::ConfigSandbox config;
  testing::TempDir a;
  std::filesystem::create_directories(config.config_dir());
  { std::ofstream(config.file(kTrustFileName)) << "{ broken"; }
  // A lookup on the broken file just answers false; the write after it must still succeed.
  EXPECT_FALSE(is_trusted("hooks", a.path(), "aa"));
  ASSERT_TRUE(record_trust("hooks", a.path(), "aa"));
  EXPECT_TRUE(is_trusted("hooks", a.path(), "aa"));
  std::ifstream bad(config.file(std::string(kTrustFileName) + ".bad"));
  std::string kept((std::istreambuf_iterator<char>(bad)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "{ broken");
}

}  // namespace
}  // namespace mossvane
