// The build cache prune on real temporary trees: targets without a cache
// tag stay untouched, the age pass keeps a file exactly 30 days old and
// deletes one a nanosecond older, a sparse 6 GiB target loses its oldest
// files down to the cap, links are neither followed nor deleted, and only
// targets inside the workspace's .mossvane/ are pruned.
#include "hub/build_cache_prune.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view bytes) {
  // Opening an ofstream does not create parent folders. The temporary stream closes at the end of
  // its statement, so a set_mtime that follows is not undone by a late flush.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A sparse file of `size` bytes with its modification time at `mtime`.
void sparse_file(const fs::path& p, off_t size, timespec mtime) {
  fs::create_directories(p.parent_path());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed ASSERT returns from this helper only; the calling test runs on, though it is marked
  // as failed.
  ASSERT_GE(fd, 0);
  // Gives the file its length without writing data, so gigabyte files need hardly any disk space.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  const timespec times[2] = {mtime, mtime};
  // Must follow ftruncate, which itself updates the modification time.
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

void set_mtime(const fs::path& p, timespec mtime) {
  const timespec times[2] = {mtime, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The nanoseconds are not zero, so a test can subtract one and still have a valid timespec.
const timespec kNow{1'800'000'000, 500'000'000};

// Even incremental state stays when the tag is missing, and no marker is written.
TEST(BuildCachePrune, LeavesAFolderWithoutCacheTagUntouched) {
  testing::TempDir t;
  write_file(t.path() / "debug/incremental/a", "xxxx");
  const PruneOutcome out = prune_target(t.path(), kNow);
  EXPECT_EQ(out.files, 0u);
  EXPECT_TRUE(fs::exists(t.path() / "debug/incremental/a"));
  EXPECT_FALSE(fs::exists(t.path() / kPruneMarkerName));
}

TEST(BuildCachePrune, DropsIncrementalStateAndSweepsArtifactsOlderThanThirtyDays) {
  testing::TempDir t;
  write_file(t.path() / "CACHEDIR.TAG", "tag");
  write_file(t.path() / "debug/incremental/state/a.bin", std::string(1024, 'a'));
  fs::create_directories(t.path() / "release/incremental");  // empty: kept, no line
  // The two sides of the cutoff: "exactly" equals it and is kept, while "older" ends in
  // 499,999,999 ns and is swept.
  const timespec exactly{kNow.tv_sec - kArtifactMaxAgeSeconds, kNow.tv_nsec};
  const timespec older{exactly.tv_sec, exactly.tv_nsec - 1};
  write_file(t.path() / "debug/deps/kept.rlib", std::string(100, 'k'));
  set_mtime(t.path() / "debug/deps/kept.rlib", exactly);
  write_file(t.path() / "release/.fingerprint/x/old", std::string(200, 'o'));
  set_mtime(t.path() / "release/.fingerprint/x/old", older);

  const PruneOutcome out = prune_target(t.path(), kNow);
  EXPECT_FALSE(fs::exists(t.path() / "debug/incremental"));
  EXPECT_TRUE(fs::exists(t.path() / "release/incremental"));
  EXPECT_TRUE(fs::exists(t.path() / "debug/deps/kept.rlib"));
  EXPECT_FALSE(fs::exists(t.path() / "release/.fingerprint/x/old"));
  EXPECT_EQ(out.files, 2u);
  // 1024 bytes of incremental state plus the 200 bytes of the swept artifact; the kept 100 bytes
  // are not in it.
  EXPECT_EQ(out.bytes, 1224u);
  EXPECT_EQ(
      out.notes,
      (std::vector<std::string>{
          "dropped debug/incremental (1.00 KB) \xE2\x80\x94 edit-cycle state, no value across worktrees",
          "swept artifacts older than 30d (200.00 B)"}));
  EXPECT_TRUE(fs::exists(t.path() / kPruneMarkerName));
  // Asked with the real clock, because the marker gets the system's time and not the kNow passed
  // to prune_target.
  EXPECT_FALSE(prune_target_due(t.path(), wall_clock_now()));
}

TEST(BuildCachePrune, CutsAnOversizedTargetOldestFirstDownToTheCap) {
  testing::TempDir t;
  write_file(t.path() / "CACHEDIR.TAG", "tag");
  const off_t gib = off_t{1} << 30;
  // 6 GiB in all (the tag's 3 bytes included) as six artifacts, the
  // oldest in "build"; none older than 30 days.
  for (int i = 0; i < 6; ++i) {
    const fs::path p = t.path() / (i < 2 ? "debug/build" : "release/deps") / ("f" + std::to_string(i));
    // Times rise with i, so f0 is the oldest. The last file is 3 bytes short to make room for the
    // tag, which puts the excess at exactly 1 GiB.
    sparse_file(p, i == 5 ? gib - 3 : gib, timespec{kNow.tv_sec - 1000 + i, 0});
  }
  const PruneOutcome out = prune_target(t.path(), kNow);
  EXPECT_FALSE(fs::exists(t.path() / "debug/build/f0"));
  // Evicting f0 brings the excess to exactly zero, so the pass must stop before the next oldest.
  EXPECT_TRUE(fs::exists(t.path() / "debug/build/f1"));
  EXPECT_EQ(out.files, 1u);
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(out.notes[0],
            "cache was over the 5.00 GB cap \xE2\x80\x94 evicted the 1 oldest artifacts (1.00 GB)");
}

TEST(BuildCachePrune, NeverFollowsOrDeletesLinks) {
  testing::TempDir t;
  testing::TempDir elsewhere;
  write_file(elsewhere.path() / "precious", "keep me");
  // One second after the epoch is far past the age limit, so only the refusal to follow links
  // keeps this file.
  set_mtime(elsewhere.path() / "precious", timespec{1, 0});
  write_file(t.path() / "CACHEDIR.TAG", "tag");
  fs::create_directories(t.path() / "debug/deps");
  fs::create_symlink(elsewhere.path() / "precious", t.path() / "debug/deps/link");
  // Here the whole artifact folder is a link, unlike the single linked file above; the incremental
  // folder below covers the first pass in the same way.
  fs::create_directory_symlink(elsewhere.path(), t.path() / "debug/build");
  fs::create_directories(t.path() / "release");
  fs::create_directory_symlink(elsewhere.path(), t.path() / "release/incremental");

  const PruneOutcome out = prune_target(t.path(), kNow);
  EXPECT_EQ(out.files, 0u);
  EXPECT_TRUE(fs::is_symlink(t.path() / "debug/deps/link"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "precious"));
}

TEST(BuildCachePrune, PrunesOnlyTargetsInsideTheWorkspaceState) {
  testing::TempDir ws;
  testing::TempDir elsewhere;
  write_file(elsewhere.path() / "CACHEDIR.TAG", "tag");
  write_file(elsewhere.path() / "debug/incremental/a", "aaaa");
  write_file(ws.path() / ".mossvane/swarm-targets/inside/CACHEDIR.TAG", "tag");
  write_file(ws.path() / ".mossvane/swarm-targets/inside/debug/incremental/b", "bbbb");
  // Listed beside the real target but resolving outside .mossvane, so it must be dropped although
  // the folder behind it has a tag and state to prune.
  fs::create_directory_symlink(elsewhere.path(), ws.path() / ".mossvane/swarm-targets/outside");

  // The expected path is canonical because real paths are returned, and the temporary folder may
  // itself lie behind a link.
  EXPECT_EQ(prunable_targets(ws.path()),
            (std::vector<fs::path>{fs::canonical(ws.path() / ".mossvane/swarm-targets/inside")}));
  const std::vector<PruneOutcome> outcomes = prune_build_cache(ws.path());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].bytes, 4u);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "debug/incremental/a"));
  // No marker either: the outside target was never handed to prune_target.
  EXPECT_FALSE(fs::exists(elsewhere.path() / kPruneMarkerName));
}

TEST(BuildCachePrune, TheJobPrunesOnlyWhenATargetIsDueAndAnswersEitherWay) {
  testing::TempDir ws;
  const fs::path target = ws.path() / ".mossvane/swarm-target";
  write_file(target / "CACHEDIR.TAG", "tag");
  write_file(target / "debug/incremental/b", "bbbb");
  auto slot = std::make_shared<ResultSlot<std::optional<std::vector<PruneOutcome>>>>();

  // A fresh marker: nothing due, nothing touched, and the answer says so.
  write_file(target / kPruneMarkerName, "");
  run_build_cache_prune(ws.path(), slot, nullptr);
  const auto idle = slot->take();
  // The outer optional says that an answer arrived; the inner one, empty here, says that nothing
  // was due.
  ASSERT_TRUE(idle);
  EXPECT_FALSE(*idle);
  EXPECT_TRUE(fs::exists(target / "debug/incremental/b"));

  // No marker: due, pruned, and the outcome comes back.
  fs::remove(target / kPruneMarkerName);
  run_build_cache_prune(ws.path(), slot, nullptr);
  const auto pruned = slot->take();
  ASSERT_TRUE(pruned && *pruned);
  // One outcome, for the single target; its 4 bytes are the "bbbb" written above.
  ASSERT_EQ((*pruned)->size(), 1u);
  EXPECT_EQ((**pruned)[0].bytes, 4u);
  EXPECT_FALSE(fs::exists(target / "debug/incremental/b"));
  EXPECT_TRUE(fs::exists(target / kPruneMarkerName));
}

TEST(BuildCachePrune, AMarkerIsDueWhenMissingFutureOrAWeekOld) {
  testing::TempDir t;
  EXPECT_TRUE(prune_target_due(t.path(), kNow));
  write_file(t.path() / kPruneMarkerName, "");
  // Exactly 604,800 seconds old is the last age that is not due; one second more, below, tips it
  // over.
  set_mtime(t.path() / kPruneMarkerName, timespec{kNow.tv_sec - kPruneIntervalSeconds, 0});
  EXPECT_FALSE(prune_target_due(t.path(), kNow));
  set_mtime(t.path() / kPruneMarkerName, timespec{kNow.tv_sec - kPruneIntervalSeconds - 1, 0});
  EXPECT_TRUE(prune_target_due(t.path(), kNow));
  // A minute ahead of kNow, as after a clock that was set back.
  set_mtime(t.path() / kPruneMarkerName, timespec{kNow.tv_sec + 60, 0});
  EXPECT_TRUE(prune_target_due(t.path(), kNow));
}

}  // namespace
}  // namespace mossvane
