/*
 * Runs the workspace walk over small trees built in temporary folders and compares what it reports
 * with find(1) or with literal sets. Most tests go through the collecting form and check relative
 * paths, cap and cancel flag. The later ones use the visiting form, because its callback runs
 * while a folder is still open and can rename folders or plant links in the middle of a walk.
 * Listing order belongs to the file system, so results are compared as sets, or only by the order
 * that depth-first walking guarantees.
 */
#include "tools/search/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/process.hpp"
#include "temp_dir.hpp"
#include "tools/search/line_blocks.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

std::set<std::string> rels(const WalkResult& result) {
  std::set<std::string> out;
  for (const auto& e : result.entries) out.insert(e.rel);
  return out;
}

// The same listing by find(1) with the skipped names pruned below the start.
std::set<std::string> find_listing(const fs::path& root) {
  ProcessLaunch launch;
  launch.program = "find";
  // find <root> -mindepth 1 -type d ( -name N1 -o -name N2 ... ) -prune -o -type f -print0
  launch.args = {root.string(), "-mindepth", "1", "-type", "d", "("};
  // "-o" goes between names, so the first one gets none: ".git" and ".svn" become "-name .git -o
  // -name .svn".
  bool first = true;
  for (auto name : skipped_dir_names()) {
    if (!first) launch.args.push_back("-o");
    first = false;
    launch.args.push_back("-name");
    launch.args.push_back(std::string(name));
  }
  // The implied "and" binds tighter than "-o", so a folder with a skipped name is pruned and the
  // right-hand side is not tried for it. Everything else falls through to "-type f -print0".
  // "-mindepth 1" exempts the start folder from the name test, as the walk does with its scope.
  for (const char* arg : {")", "-prune", "-o", "-type", "f", "-print0"}) launch.args.push_back(arg);
  auto child = ChildProcess::spawn(launch);
  EXPECT_TRUE(child);
  if (!child) return {};
  auto result = child->collect(RunOptions{});
  EXPECT_TRUE(result.status.success()) << result.stderr_bytes;
  std::set<std::string> out;
  const std::string prefix = root.string() + "/";
  std::size_t pos = 0;
  const std::string& text = result.stdout_bytes;
  // Paths are split at NUL because a file name may contain a newline. Output without a final NUL
  // still yields its last path: `end` becomes the text size, and `pos` then lands past it and ends
  // the loop.
  while (pos < text.size()) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    std::string path = text.substr(pos, end - pos);
    // `rfind` from position 0 can match only at the start, so this is a prefix test.
    if (path.rfind(prefix, 0) == 0) path.erase(0, prefix.size());
    out.insert(path);
    pos = end + 1;
  }
  return out;
}

class Walk : public ::testing::Test {
 protected:
  // The walk canonicalises its root, so `root_` must be canonical too, or comparing entry paths
  // with `root_ / rel` would fail wherever the temporary folder is reached through a link.
  void SetUp() override { root_ = fs::canonical(tmp_.path()); }
  void file(const std::string& rel) { tmp_.write(rel, "x\n"); }
  testing::TempDir tmp_;
  fs::path root_;
};

TEST_F(Walk, ListsWhatFindListsWithTheSamePrunes) {
  file("top.txt");
  file("src/main.rs");
  file("src/deep/er/file.c");
  file("target/debug/skip.o");
  file("a/b/target/skip.o");
  file("Target/kept.txt");  // case differs: entered
  file("src/target");       // a file named like a skipped folder
  file("node_modules/pkg/index.js");
  file(".git/HEAD");
  file(".mossvane/brain/x.json");
  file(".fernvale/y");
  file("lib/vendor/v.go");
  file("lib/.hidden/h.txt");
  file(".env.example");
  // Neither side follows links: the walk drops entries that are neither regular files nor folders,
  // and find without "-L" does not count a link as "-type f".
  fs::create_directory_symlink(root_ / "src", root_ / "linked_src");
  fs::create_symlink(root_ / "top.txt", root_ / "linked_top.txt");
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");

  auto result = walk_workspace_files(root_, root_, kWalkCapSearch);
  EXPECT_FALSE(result.capped);
  EXPECT_EQ(rels(result), find_listing(root_));
  // `find_listing` takes its prunes from the same list as the walk, so a name lost from that list
  // would change both sides alike. The literal set catches that.
  EXPECT_EQ(rels(result),
            (std::set<std::string>{"top.txt", "src/main.rs", "src/deep/er/file.c", "Target/kept.txt",
                                   "src/target", "lib/.hidden/h.txt", ".env.example"}));
  for (const auto& e : result.entries) EXPECT_EQ(e.path, root_ / e.rel);
}

TEST_F(Walk, HasThirtyEightSkippedNames) {
  EXPECT_EQ(skipped_dir_names().size(), 38u);
  EXPECT_TRUE(is_skipped_dir_name("__pycache__"));
  EXPECT_FALSE(is_skipped_dir_name("Node_modules"));
}

TEST_F(Walk, StopsAtTheCapAndSaysSo) {
  // Puts f0, f2 and f4 in d0, and f1 and f3 in d1, so the cap has to count across folders.
  for (int i = 0; i < 5; ++i) file("d" + std::to_string(i % 2) + "/f" + std::to_string(i));
  // A cap equal to the number of files is not reported as capped, since the flag is set only when
  // one more regular file turns up. With 4, the fifth file sets it.
  auto exact = walk_workspace_files(root_, root_, 5);
  EXPECT_EQ(exact.entries.size(), 5u);
  EXPECT_FALSE(exact.capped);
  auto over = walk_workspace_files(root_, root_, 4);
  EXPECT_EQ(over.entries.size(), 4u);
  EXPECT_TRUE(over.capped);
}

TEST_F(Walk, SingleFileScopeIgnoresTheCap) {
  file("src/one.rs");
  auto result = walk_workspace_files(root_ / "src/one.rs", root_, 0);
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].rel, "src/one.rs");
  EXPECT_FALSE(result.capped);
}

TEST_F(Walk, StartsInsideASkippedFolderWhenAskedTo) {
  file(".git/config");
  file(".git/objects/ab/cd");
  // The skip list is asked about sub-folders only, not about the scope itself, and `rel` still
  // starts at the root, hence the ".git/" prefix.
  auto result = walk_workspace_files(root_ / ".git", root_, 100);
  EXPECT_EQ(rels(result), (std::set<std::string>{".git/config", ".git/objects/ab/cd"}));
}

TEST_F(Walk, ResolvesAScopeGivenThroughALink) {
  file("real/inner.txt");
  fs::create_directory_symlink(root_ / "real", root_ / "alias");
  auto result = walk_workspace_files(root_ / "alias", root_, 100);
  EXPECT_EQ(rels(result), (std::set<std::string>{"real/inner.txt"}));
}

TEST_F(Walk, FilesOutsideTheRootKeepTheirWholePath) {
  testing::TempDir other;
  other.write("o.txt", "x");
  auto result = walk_workspace_files(other.path(), root_, 10);
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].rel, (fs::canonical(other.path()) / "o.txt").string());
}

TEST_F(Walk, IsDepthFirstWithEachFoldersFilesTogether) {
  file("a/1");
  file("a/2");
  file("a/sub/3");
  file("b/4");
  file("b/5");
  auto result = walk_workspace_files(root_, root_, 100);
  std::vector<std::string> order;
  for (const auto& e : result.entries) order.push_back(e.rel);
  // Gives the position in walk order. Whether "a" or "b" comes first is left open, as that depends
  // on the listing.
  auto index = [&](const std::string& rel) {
    return std::find(order.begin(), order.end(), rel) - order.begin();
  };
  EXPECT_EQ(std::abs(index("a/1") - index("a/2")), 1);
  EXPECT_EQ(std::abs(index("b/4") - index("b/5")), 1);
  // Sub-folders wait on the stack until their parent has been listed to the end, so a parent's
  // files come first.
  EXPECT_GT(index("a/sub/3"), index("a/1"));
}

TEST_F(Walk, ReplacesInvalidUtf8InRelButKeepsTheBytesInPath) {
  // The byte 0xFF cannot occur in valid UTF-8. In `rel` it becomes U+FFFD, the three bytes EF BF
  // BD.
  const std::string odd = std::string("bad\xFF") + "name.txt";
  tmp_.write(odd, "x");
  auto result = walk_workspace_files(root_, root_, 10);
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_EQ(result.entries[0].rel, "bad\xEF\xBF\xBDname.txt");
  EXPECT_EQ(result.entries[0].path.filename().string(), odd);
}

TEST_F(Walk, StopsWhenCancelled) {
  file("a/x");
  // The flag is looked at before each folder is opened, so one set beforehand stops even the root
  // from being listed.
  std::atomic<bool> cancel{true};
  auto result = walk_workspace_files(root_, root_, 10, &cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.entries.empty());
}

// A file is opened in the folder the walk listed: renaming that folder and
// putting a link to somewhere else at its name mid-walk neither loses the
// folder's files nor sends the reads through the link, and a file swapped
// for a link after it was listed is refused.
TEST_F(Walk, FilesOpenInTheListedFolderWhateverHappensToItsPath) {
  for (int i = 0; i < 4; ++i) tmp_.write("a/f" + std::to_string(i), "inside " + std::to_string(i) + "\n");
  testing::TempDir elsewhere;
  for (int i = 0; i < 4; ++i) elsewhere.write("f" + std::to_string(i), "outside\n");
  elsewhere.write("secret", "outside\n");

  LineBlockReader reader(1024);
  std::string swapped;  // the file replaced by a link before it was opened
  std::map<std::string, std::string> read;
  std::set<std::string> refused;
  const WalkSummary summary = walk_workspace_files_at(root_, root_, 100, [&](const WalkFile& file) {
    EXPECT_EQ(file.path(), root_ / "a" / std::string(file.name));
    // Only the first visit does the swap, whichever file the listing gives first. The removal goes
    // through "moved" because "a" already leads elsewhere by then, while `symlinkat` reaches the
    // renamed folder through its open descriptor.
    if (swapped.empty()) {
      swapped = file.rel();
      fs::rename(root_ / "a", root_ / "moved");
      fs::create_directory_symlink(elsewhere.path(), root_ / "a");
      fs::remove(root_ / "moved" / std::string(file.name));
      EXPECT_EQ(::symlinkat((elsewhere.path() / "secret").c_str(), file.dir_fd, file.open_name), 0);
    }
    std::string block;
    if (reader.open_listed(file.dir_fd, file.open_name) && reader.next(block)) {
      read[file.rel()] = block;
    } else {
      refused.insert(file.rel());
    }
    return true;
  });
  EXPECT_FALSE(summary.capped);
  EXPECT_FALSE(summary.cancelled);
  EXPECT_EQ(refused, std::set<std::string>{swapped});
  ASSERT_EQ(read.size(), 3u);
  // For "a/f2", `substr(3)` leaves "2", so the text must be "inside 2". A read through the link
  // would have given "outside".
  for (const auto& [rel, text] : read) EXPECT_EQ(text, "inside " + rel.substr(3) + "\n") << rel;
}

TEST_F(Walk, AFolderSwappedForALinkAfterItWasListedIsNotEntered) {
  file("top.txt");
  file("sub/inner.txt");
  testing::TempDir elsewhere;
  elsewhere.write("outside.txt", "x\n");
  std::set<std::string> seen;
  walk_workspace_files_at(root_, root_, 100, [&](const WalkFile& f) {
    // The root is listed whole before "sub" is opened.
    if (f.rel() == "top.txt") {
      fs::rename(root_ / "sub", root_ / "moved");
      fs::create_directory_symlink(elsewhere.path(), root_ / "sub");
    }
    seen.insert(f.rel());
    return true;
  });
  // "sub" is opened with O_NOFOLLOW, which fails on the link, so neither outside.txt nor inner.txt
  // is seen.
  EXPECT_EQ(seen, std::set<std::string>{"top.txt"});
}

// Sub-folders are opened in the folder they were listed in, so a folder
// renamed mid-walk still has its sub-folders walked, under the names the
// walk listed.
TEST_F(Walk, AFolderRenamedMidWalkKeepsItsSubFolders) {
  file("a/top.txt");
  file("a/b/c/deep.txt");
  std::set<std::string> seen;
  walk_workspace_files_at(root_, root_, 100, [&](const WalkFile& f) {
    // "b" is opened relative to the kept descriptor of its parent, which survives the rename. The
    // reported prefix was built at listing time and still says "a/".
    if (f.rel() == "a/top.txt") fs::rename(root_ / "a", root_ / "renamed");
    seen.insert(f.rel());
    return true;
  });
  EXPECT_EQ(seen, (std::set<std::string>{"a/top.txt", "a/b/c/deep.txt"}));
}

TEST_F(Walk, VisitingFormCountsItsCapAndStopsWhenAsked) {
  for (int i = 0; i < 5; ++i) file("d" + std::to_string(i % 2) + "/f" + std::to_string(i));
  std::size_t seen = 0;
  // Returns true for the first two files and false for the third, so the visitor ends the walk
  // with `seen` at 3 and the cap untouched.
  const auto count = [&](const WalkFile&) { return ++seen < 3; };
  const WalkSummary stopped = walk_workspace_files_at(root_, root_, 100, count);
  EXPECT_EQ(seen, 3u);
  EXPECT_FALSE(stopped.capped);
  seen = 0;
  const WalkSummary capped =
      walk_workspace_files_at(root_, root_, 2, [&](const WalkFile&) { return ++seen > 0; });
  // The third file meets the cap before the visitor is called, so `seen` stays at 2.
  EXPECT_EQ(seen, 2u);
  EXPECT_TRUE(capped.capped);
  seen = 0;
  const WalkSummary single = walk_workspace_files_at(root_ / "d0/f0", root_, 0, [&](const WalkFile& file) {
    EXPECT_EQ(file.rel(), "d0/f0");
    EXPECT_EQ(file.path(), root_ / "d0/f0");
    return ++seen > 0;
  });
  EXPECT_EQ(seen, 1u);
  EXPECT_FALSE(single.capped);
}

TEST_F(Walk, MissingScopeGivesNothing) {
  // The path cannot be canonicalised and is used unchanged. Opening it then fails, which leaves
  // the walk nothing to do and ends it normally.
  auto result = walk_workspace_files(root_ / "missing", root_, 10);
  EXPECT_TRUE(result.entries.empty());
  EXPECT_FALSE(result.capped);
}

}  // namespace
}  // namespace mossvane
