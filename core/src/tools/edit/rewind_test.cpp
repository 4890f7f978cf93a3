/*
 * Runs `restore_rewind_files` against real temporary folders and checks both the files left on
 * disk and the checkpoints requested on the way. The fixture's saver takes the place of the
 * checkpoint store: it notes each request together with the file's bytes at that moment, which
 * lets a test prove that checkpoints come before writes. The counter test passes the real
 * `save_checkpoint` instead, because the counter is compared with the sequence numbers of the
 * store.
 */
#include "tools/edit/rewind.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "temp_dir.hpp"
#include "tools/edit/checkpoints.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error, so `on_disk` proves
// something only when it is compared with non-empty text.
std::string read_checkpointed_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Checkpoint {
  std::string session;
  std::string path;
  std::string text;
  std::string on_disk;  // what the file held when the checkpoint was taken
};

class RewindTest : public ::testing::Test {
 protected:
  // The callable captures `this`, so it must not outlive the fixture. It records the request
  // before it fails, so each test that expects success also shows that a failed checkpoint does
  // not stop a restore.
  CheckpointSaver saver() {
    return [this](const fs::path& root, const std::string& session, const std::string& rel,
                  const std::string& text) -> Result<std::uint64_t> {
      checkpoints.push_back({session, rel, text, read_checkpointed_file(root / rel)});
      return fail_text("checkpoint store is full");  // ignored by the restore
    };
  }
  testing::TempDir dir;
  std::vector<Checkpoint> checkpoints;
};

TEST_F(RewindTest, RecreatesMissingFoldersAndCheckpointsOnlyExistingFiles) {
  dir.write("src/main.rs", "fn main() { new }\n");
  const RewindFileSet files = {
      {"src/main.rs", "fn main() { old }\n"},
      {"gone/deep/lib.rs", "pub fn lib() {}\n"},
  };
  ASSERT_TRUE(restore_rewind_files(dir.path(), dir.path(), "sess-1", files, saver()));
  EXPECT_EQ(dir.read("src/main.rs"), "fn main() { old }\n");
  EXPECT_EQ(dir.read("gone/deep/lib.rs"), "pub fn lib() {}\n");
  // `gone/deep/lib.rs` had no earlier content to save, so two restored files give one checkpoint.
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_EQ(checkpoints[0].session, "sess-1");
  EXPECT_EQ(checkpoints[0].path, "src/main.rs");
  EXPECT_EQ(checkpoints[0].text, "fn main() { new }\n");
}

TEST_F(RewindTest, FailureStopsButKeepsEarlierWritesAndCheckpointsCameFirst) {
  dir.write("a.txt", "a now");
  dir.write("c.txt", "c now");
  fs::create_directories(dir.path() / "b.txt");  // a folder where a file must go
  // The entry that fails sits in the middle: `a.txt` shows that a finished write is kept, `c.txt`
  // that nothing after the failure is written.
  const RewindFileSet files = {{"a.txt", "a then"}, {"b.txt", "b then"}, {"c.txt", "c then"}};

  auto status = restore_rewind_files(dir.path(), dir.path(), "s", files, saver());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), std::error_code(EISDIR, std::system_category()).message());
  EXPECT_EQ(dir.read("a.txt"), "a then");
  EXPECT_EQ(dir.read("c.txt"), "c now");
  // `c.txt` has a checkpoint although it was never rewritten, so all checkpoints are taken in a
  // pass before the first write. The folder `b.txt` gets none.
  ASSERT_EQ(checkpoints.size(), 2u);
  EXPECT_EQ(checkpoints[0].path, "a.txt");
  EXPECT_EQ(checkpoints[0].on_disk, "a now");  // taken before any write
  EXPECT_EQ(checkpoints[1].path, "c.txt");
  EXPECT_EQ(checkpoints[1].on_disk, "c now");
}

TEST_F(RewindTest, RefusesPathsThatLeaveTheWorkspace) {
  testing::TempDir outside;
  outside.write("victim.txt", "keep me");
  fs::create_directory_symlink(outside.path(), dir.path() / "escape");
  dir.write("ok.txt", "current");

  // Climbing out directly, climbing out after a step inside, an absolute path, a link to an
  // existing and to a missing target, an empty path, and a NUL inside the name. The explicit
  // length 8 keeps the bytes after the NUL, which a plain literal would lose.
  const std::vector<std::string> bad = {
      "../victim.txt",
      "a/../../victim.txt",
      (outside.path() / "victim.txt").string(),
      "escape/victim.txt",
      "escape/new/file.txt",
      "",
      std::string("nul\0byte", 8),
  };
  for (const auto& path : bad) {
    checkpoints.clear();
    // A valid entry goes ahead of each bad one: `ok.txt` staying unchanged shows that the whole
    // set is checked before anything is saved or written.
    const RewindFileSet files = {{"ok.txt", "rewound"}, {path, "owned"}};
    auto status = restore_rewind_files(dir.path(), dir.path(), "s", files, saver());
    ASSERT_FALSE(status) << path;
    EXPECT_EQ(status.error().text().rfind("Refused: ", 0), 0u) << status.error().text();
    EXPECT_TRUE(checkpoints.empty()) << path;
    EXPECT_EQ(dir.read("ok.txt"), "current") << path;
  }
  EXPECT_EQ(outside.read("victim.txt"), "keep me");
  // The folder would exist if missing parents were created through the link before the path was
  // refused.
  EXPECT_FALSE(fs::exists(outside.path() / "new"));
}

TEST_F(RewindTest, LinkInsideTheWorkspaceIsFollowedNotReplaced) {
  dir.write("real/target.txt", "now");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
  ASSERT_TRUE(restore_rewind_files(dir.path(), dir.path(), "s", {{"alias/target.txt", "then"}}, saver()));
  // Reading through the real folder is what tells the cases apart: had `alias` been replaced by a
  // new folder, this file would still hold "now".
  EXPECT_EQ(dir.read("real/target.txt"), "then");
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_EQ(checkpoints[0].text, "now");
}

}  // namespace
// The checkpoints a rewind saves raise the conversation's counter, so a
// prompt sent after it records a watermark above them.
TEST_F(RewindTest, SavedCheckpointsRaiseTheCounter) {
  dir.write("a.txt", "now\n");
  dir.write("b.txt", "now\n");
  std::atomic<std::uint64_t> counter = 0;
  const CheckpointSaver real = [](const fs::path& root, const std::string& session, const std::string& rel,
                                  const std::string& text) {
    return save_checkpoint(root, session, rel, text);
  };
  ASSERT_TRUE(restore_rewind_files(dir.path(), dir.path(), "s", {{"a.txt", "then\n"}, {"b.txt", "then\n"}},
                                   real, &counter));
  EXPECT_EQ(counter.load(), latest_checkpoint_seq(dir.path(), "s"));
  EXPECT_EQ(counter.load(), 2u);
  ASSERT_TRUE(save_checkpoint(dir.path(), "s", "a.txt", "x"));
  ASSERT_TRUE(restore_rewind_files(dir.path(), dir.path(), "s", {{"a.txt", "y\n"}}, real, &counter));
  // The direct save takes number 3 without touching the counter, and the restore's own checkpoint
  // takes 4. The counter therefore follows the stored number; adding one per checkpoint would give
  // 3.
  EXPECT_EQ(counter.load(), 4u);
}

}  // namespace mossvane
