/*
 * Tests path confinement against a real folder tree: a workspace "ws" beside a folder "outside"
 * that must stay out of reach. The cases go from pure text normalisation, through resolving with
 * and without links, to opening a path after the tree was changed behind the check. Refusal texts
 * are compared in full in most cases, because the tools show them unchanged.
 */
#include "store/workspace_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

TEST(NormalizePathLexically, DropsDotsWithoutTouchingTheDisk) {
  // Each row is an input and its normal form. In "/a/b/../../.." the first two ".." remove "b" and
  // "a", and the third has nothing left to remove, so the root stays.
  const std::pair<const char*, const char*> rows[] = {
      {"/w/a/./b/../c", "/w/a/c"},
      {"/w/../../x", "/x"},
      {"../x", "x"},
      {"a//b/", "a/b"},
      {"/", "/"},
      {"a/..", ""},
      {"/a/b/../../..", "/"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(normalize_path_lexically(in), fs::path(out)) << in;
}

// Builds the tree afresh for each test. tmp_ is declared first, so the folder outlives the two
// paths that point into it.
class WorkspacePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself lie behind a link; starting from its canonical form lets the
    // tests compare results with root_ directly.
    root_ = fs::canonical(tmp_.path()) / "ws";
    outside_ = fs::canonical(tmp_.path()) / "outside";
    fs::create_directories(root_ / "src");
    fs::create_directories(outside_);
    tmp_.write("ws/src/main.rs", "fn main() {}\n");
    tmp_.write("outside/secret.txt", "secret\n");
  }
  // Gives the refusal text, or "ok: " and the path when resolving succeeded, so a wrong success
  // shows in the failed comparison where it led.
  std::string resolve_error(const std::string& requested) {
    auto r = resolve_workspace_path(root_, requested);
    return r ? std::string("ok: ") + r->string() : r.error().text();
  }

  testing::TempDir tmp_;
  fs::path root_;
  fs::path outside_;
};

TEST_F(WorkspacePaths, ResolvesInsidePathsAndKeepsNamesNotYetCreated) {
  EXPECT_EQ(resolve_workspace_path(root_, "src/main.rs").value(), root_ / "src/main.rs");
  // "a" does not exist, yet this resolves: the ".." removes it from the text before the disk is
  // looked at.
  EXPECT_EQ(resolve_workspace_path(root_, "a/../src").value(), root_ / "src");
  EXPECT_EQ(resolve_workspace_path(root_, "new_dir/new_file.rs").value(), root_ / "new_dir/new_file.rs");
  EXPECT_EQ(resolve_workspace_path(root_, (root_ / "src").string()).value(), root_ / "src");
  EXPECT_EQ(resolve_workspace_path(root_, "").value(), root_);
}

TEST_F(WorkspacePaths, RefusesLexicalEscapesWithTheNormalisedPath) {
  // The refusal names the normalised path: "ws/../secrets.txt" becomes "secrets.txt" next to the
  // workspace folder.
  EXPECT_EQ(resolve_error("../secrets.txt"), "Refused: ../secrets.txt resolves outside the workspace (" +
                                                 (root_.parent_path() / "secrets.txt").string() + ").");
  EXPECT_EQ(resolve_error("/etc/passwd"),
            "Refused: /etc/passwd resolves outside the workspace (/etc/passwd).");
  EXPECT_EQ(resolve_error("a/../../x"), "Refused: a/../../x resolves outside the workspace (" +
                                            (root_.parent_path() / "x").string() + ").");
  // A sibling whose name starts with the root's name is outside too.
  EXPECT_EQ(resolve_error("../ws2/x"), "Refused: ../ws2/x resolves outside the workspace (" +
                                           (root_.parent_path() / "ws2/x").string() + ").");
}

TEST_F(WorkspacePaths, RefusesLinksThatLeadOut) {
  fs::create_directory_symlink(outside_, root_ / "docs");
  // Refused whether or not the target file exists behind the link.
  EXPECT_EQ(resolve_error("docs/secret.txt"),
            "Refused: docs/secret.txt resolves through a link outside the workspace (" +
                (outside_ / "secret.txt").string() + ").");
  // "a.md" does not exist, so the walk stops at "docs", follows it to the outside folder and puts
  // "a.md" back on the end; the refusal therefore names a file that was never there.
  EXPECT_EQ(resolve_error("docs/a.md"), "Refused: docs/a.md resolves through a link outside the workspace (" +
                                            (outside_ / "a.md").string() + ").");
  // A file link out is refused the same way.
  fs::create_symlink(outside_ / "secret.txt", root_ / "leak.txt");
  EXPECT_EQ(resolve_error("leak.txt"), "Refused: leak.txt resolves through a link outside the workspace (" +
                                           (outside_ / "secret.txt").string() + ").");
}

TEST_F(WorkspacePaths, FollowsLinksThatStayInside) {
  fs::create_directory_symlink(root_ / "src", root_ / "alias");
  EXPECT_EQ(resolve_workspace_path(root_, "alias/main.rs").value(), root_ / "src/main.rs");
  // Neither "new" nor "deeper.rs" exists; "alias" is the deepest part found, it resolves to "src",
  // and both names are added to it in order.
  EXPECT_EQ(resolve_workspace_path(root_, "alias/new/deeper.rs").value(), root_ / "src/new/deeper.rs");
}

// In these cases the text of the path stays inside the workspace, so the lexical check passes and
// the refusal comes from a later step.
TEST_F(WorkspacePaths, RefusesDanglingLinksAndUnresolvableParts) {
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  // The target would lie inside the workspace, but lstat finds the link itself and canonicalising
  // it then fails.
  EXPECT_EQ(resolve_error("dangling"),
            "Refused: cannot resolve dangling safely within the workspace: No such file or directory");
  // Below a dangling link the deepest existing part is still the link.
  EXPECT_EQ(resolve_error("dangling/x.rs"),
            "Refused: cannot resolve dangling/x.rs safely within the workspace: No such file or directory");
  // A NUL byte would cut the path short in the system calls.
  EXPECT_EQ(resolve_error(std::string("src/main.rs\0/../x", 17)),
            std::string("Refused: cannot resolve src/main.rs\0/../x", 41) +
                " safely within the workspace: Invalid argument");
  // A regular file used as a folder.
  EXPECT_EQ(resolve_error("src/main.rs/x"),
            "Refused: cannot resolve src/main.rs/x safely within the workspace: Not a directory");
}

// Without an existing root there is no canonical boundary to compare with, so even a harmless name
// is refused.
TEST_F(WorkspacePaths, RefusesEverythingWhenTheRootIsMissing) {
  fs::path missing = root_ / "nope";
  auto r = resolve_workspace_path(missing, "a.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Refused: cannot establish the workspace boundary at " + missing.string() +
                                  ": No such file or directory");
  // The lexical test still comes first.
  auto out = resolve_workspace_path(missing, "../../x");
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find("resolves outside the workspace"), std::string::npos);
}

// Each swap happens between resolving and opening, which is the gap that the walk by components
// has to cover.
TEST_F(WorkspacePaths, OpenResolvedPathNeverFollowsALink) {
  auto target = resolve_workspace_path(root_, "src/new.txt").value();
  auto fd = open_resolved_path(target, O_WRONLY | O_CREAT | O_TRUNC, 0600, false);
  ASSERT_TRUE(fd) << fd.error().text();
  ASSERT_EQ(::write(*fd, "x", 1), 1);
  ::close(*fd);
  EXPECT_EQ(tmp_.read("ws/src/new.txt"), "x");

  // The checked path's last component is swapped for a link afterwards.
  auto checked = resolve_workspace_path(root_, "src/swap.txt").value();
  fs::create_symlink(outside_ / "secret.txt", root_ / "src/swap.txt");
  auto swapped = open_resolved_path(checked, O_WRONLY | O_TRUNC, 0600, false);
  ASSERT_FALSE(swapped);
  // O_NOFOLLOW on the last component makes the open fail with ELOOP, and O_TRUNC never reaches the
  // file behind the link.
  EXPECT_EQ(swapped.error().code.value(), ELOOP);

  // A folder on the way is swapped for a link.
  auto deep = resolve_workspace_path(root_, "sub/deep.txt").value();
  // "sub" was missing when the path was resolved, so it was kept as a plain name; now the same
  // name is a link to the outside folder.
  fs::create_directory_symlink(outside_, root_ / "sub");
  // Parent creation is on, but it starts only on ENOENT; the link is there, so the open of "sub"
  // fails and nothing is created.
  auto through = open_resolved_path(deep, O_WRONLY | O_CREAT, 0600, true);
  ASSERT_FALSE(through);
  EXPECT_TRUE(through.error().code.value() == ENOTDIR || through.error().code.value() == ELOOP);
  EXPECT_FALSE(fs::exists(outside_ / "deep.txt"));
  EXPECT_EQ(tmp_.read("outside/secret.txt"), "secret\n");

  // Missing folders are made when asked.
  auto nested = resolve_workspace_path(root_, "a/b/c.txt").value();
  // Both "a" and "a/b" are missing; each is made and then opened before the walk goes on to the
  // next name.
  auto made = open_resolved_path(nested, O_WRONLY | O_CREAT, 0600, true);
  ASSERT_TRUE(made) << made.error().text();
  ::close(*made);
  EXPECT_TRUE(fs::is_regular_file(root_ / "a/b/c.txt"));
}
}  // namespace
}  // namespace mossvane
