// The look around a command against real git and real files: a first look
// around a command that does nothing starts the watch, the operator's own
// changes land between commands, and the second command's look must tell
// exactly what that command changed.
#include "git/checkout_look.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/process.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;

// Runs the command through `bash -c` with the folder as working directory, so the rows can use
// redirections, `&&` and `$$`. A failed ASSERT returns only from this helper: the calling test
// records the failure and goes on.
void sh(const fs::path& folder, const std::string& command) {
  ProcessLaunch launch;
  launch.program = "bash";
  launch.args = {"-c", command};
  launch.working_dir = folder;
  // `git commit` needs an author and a committer; set here, the rows don't depend on the git
  // configuration of the machine.
  launch.set_env = {{"GIT_AUTHOR_NAME", "T"},
                    {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
                    {"GIT_COMMITTER_NAME", "T"},
                    {"GIT_COMMITTER_EMAIL", "t@example.invalid"}};
  const auto ran = run_process(launch);
  ASSERT_TRUE(ran.has_value()) << command;
  ASSERT_EQ(ran->status.exit_code, 0) << command << ": " << ran->stderr_bytes;
}

// The order of `changed_since` is no part of what is tested, so the answers are sorted before
// comparing.
std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(CheckoutLook, TellsWhatTheCommandChangedAndNothingTheOperatorChangedBeforeIt) {
  struct Row {
    const char* label;
    const char* before_command;  // the operator's, between the two commands
    const char* command;
    // Compared with a sorted answer, so written in byte order: `a/b/h.txt` comes before `a/g.txt`.
    std::vector<std::string> changed;
  };
  // A row's answer can come from different places. A discarded operator's edit shows because
  // kept.txt is in the listing before and not after. The committed made.txt is uncommitted in
  // neither look, so only the two differing heads can tell of it.
  const Row rows[] = {
      {"changes nothing", "true", "true", {}},
      {"writes a file and commits it",
       "true",
       "printf 'new\\n' > made.txt && git add made.txt && git commit -qm made",
       {"made.txt"}},
      {"commits an edit and leaves another uncommitted",
       "true",
       "printf 'two\\n' >> kept.txt && git commit -qam edit && printf 'x\\n' > loose.txt",
       {"kept.txt", "loose.txt"}},
      {"edits a file, then puts it back",
       "true",
       "printf 'two\\n' >> kept.txt && git checkout -q -- kept.txt",
       {}},
      {"touches a tracked file without changing it", "true", "touch kept.txt", {}},
      {"an operator's edit before it, the command reads only",
       "printf 'mine\\n' >> kept.txt && echo u > u.txt",
       "cat kept.txt u.txt && ls",
       {}},
      {"changes again a file the operator changed",
       "printf 'mine\\n' >> kept.txt",
       "printf 'more\\n' >> kept.txt",
       {"kept.txt"}},
      {"discards the operator's uncommitted edit",
       "printf 'mine\\n' >> kept.txt",
       "git checkout -q -- kept.txt",
       {"kept.txt"}},
      {"deletes an untracked scratch folder",
       "mkdir build_tmp && printf 'x' > build_tmp/scratch.o",
       "rm -rf ./build_tmp",
       {"build_tmp/scratch.o"}},
      {"makes nested folders with files at once",
       "true",
       "mkdir -p a/b/c && echo f > a/b/c/f.txt && echo g > a/g.txt && echo h > a/b/h.txt",
       {"a/b/c/f.txt", "a/b/h.txt", "a/g.txt"}},
      {"moves an untracked folder out of the checkout",
       "mkdir stuff && echo x > stuff/x.txt",
       "mv stuff ../moved-out-$$ && rm -rf ../moved-out-$$",
       {"stuff/x.txt"}},
      {"moves an untracked folder within the checkout",
       "mkdir -p stuff/in && echo x > stuff/in/x.txt",
       "mv stuff other && echo y > other/in/y.txt",
       {"other/in/x.txt", "other/in/y.txt", "stuff/in/x.txt"}},
      {"renames a tracked file", "true", "mv kept.txt moved.txt", {"kept.txt", "moved.txt"}},
      {"writes only what the checkout ignores",
       "printf 'build/\\n' > .gitignore",
       "mkdir -p build/obj && echo o > build/obj/a.o",
       {}},
      {"writes an accented name", "true", "echo new > \xc3\xa9.txt", {"\xc3\xa9.txt"}},
      {"changes again an untracked name with quotes",
       "echo zero > 'say \"hi\".txt'",
       "echo more >> 'say \"hi\".txt'",
       {"say \"hi\".txt"}},
      {"changes a tracked name with a space",
       "echo one > 'a b.txt' && git add 'a b.txt' && git commit -qm ab",
       "echo more >> 'a b.txt'",
       {"a b.txt"}},
      {"writes the product's own folder",
       "true",
       "mkdir -p .mossvane && echo '{}' > .mossvane/state.json",
       {}},
  };
  // Each row gets a repository of its own, so no row's files or watches reach the next.
  for (const Row& row : rows) {
    GitTestRepo repo;
    repo.write("kept.txt", "one\n");
    repo.commit_all("files");
    {
      // Without this look the one after the operator's command would be the first, reading
      // everything afresh, and the refresh from touched paths would go untested.
      std::optional<CheckoutLook> warm = CheckoutLook::before(repo.path());
      ASSERT_TRUE(warm.has_value()) << row.label;
      // The whole read is meant to give the same answers, so a row could pass without the watch
      // ever being used; this rules that out. It needs inotify watches to be available to the user
      // running the test.
      EXPECT_TRUE(warm->watched()) << row.label;
      const auto nothing = warm->changed_since();
      ASSERT_TRUE(nothing.has_value()) << row.label;
      EXPECT_TRUE(nothing->empty()) << row.label;
    }
    // No window is open here, so what this touches only marks the listing stale; the next `before`
    // drains those events and refreshes the listing before it opens its window.
    sh(repo.path(), row.before_command);
    std::optional<CheckoutLook> look = CheckoutLook::before(repo.path());
    ASSERT_TRUE(look.has_value()) << row.label;
    sh(repo.path(), row.command);
    // The command's events are read only now. For the nested folders the root's watch reported
    // just `a`, and walking it finds the three files.
    const std::optional<std::vector<std::string>> changed = look->changed_since();
    ASSERT_TRUE(changed.has_value()) << row.label;
    EXPECT_EQ(sorted(*changed), row.changed) << row.label;

    // The next command starts from what this one left.
    std::optional<CheckoutLook> next = CheckoutLook::before(repo.path());
    ASSERT_TRUE(next.has_value()) << row.label;
    const auto after_next = next->changed_since();
    ASSERT_TRUE(after_next.has_value()) << row.label;
    EXPECT_TRUE(after_next->empty()) << row.label;
  }
}

// Two runs' commands between their looks at once: each tells what was
// changed while it ran, the other's earlier change left out.
TEST(CheckoutLook, OverlappingCommandsEachTellWhatChangedWhileTheyRan) {
  GitTestRepo repo;
  std::optional<CheckoutLook> first = CheckoutLook::before(repo.path());
  ASSERT_TRUE(first.has_value());
  sh(repo.path(), "echo a > a.txt");
  // `before` drains first, so a.txt is put down to the first window alone. With that window open
  // the listing isn't refreshed and still lacks a.txt.
  std::optional<CheckoutLook> second = CheckoutLook::before(repo.path());
  ASSERT_TRUE(second.has_value());
  sh(repo.path(), "echo b > b.txt");
  // Two windows are open, so this look leaves the listing as it is: the first still has to compare
  // against it.
  const auto second_changed = second->changed_since();
  ASSERT_TRUE(second_changed.has_value());
  EXPECT_EQ(sorted(*second_changed), std::vector<std::string>{"b.txt"});
  const auto first_changed = first->changed_since();
  ASSERT_TRUE(first_changed.has_value());
  EXPECT_EQ(sorted(*first_changed), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A workspace inside a repository sees changes anywhere in the repository
// through git's status; a checkout removed and made again under the same
// name is watched afresh.
TEST(CheckoutLook, AFolderInsideARepositoryAndACheckoutMadeAgainAreStillRight) {
  GitTestRepo repo;
  repo.write("sub/inner.txt", "one\n");
  repo.commit_all("sub");
  std::optional<CheckoutLook> inner = CheckoutLook::before(repo / "sub");
  ASSERT_TRUE(inner.has_value());
  // Git names the repository's folder as the top, not `sub`, so both looks read the whole status
  // and paths come out relative to the repository.
  EXPECT_FALSE(inner->watched());
  sh(repo.path(), "echo two >> sub/inner.txt");
  const auto inner_changed = inner->changed_since();
  ASSERT_TRUE(inner_changed.has_value());
  EXPECT_EQ(*inner_changed, std::vector<std::string>{"sub/inner.txt"});

  const fs::path root = repo.path();
  { ASSERT_TRUE(CheckoutLook::before(root)->changed_since().has_value()); }
  // The look just above left a watch on this root in the registry; its removal is noticed only
  // when the next `before` drains the events.
  fs::remove_all(root);
  fs::create_directories(root);
  sh(root, "git init -q && echo x > x.txt && git add x.txt && git commit -qm x");
  // Two rounds take two paths: the first finds the old watch, learns that its root is gone and
  // reads the whole status; the second drops that watch and starts a new one. y.txt, still
  // uncommitted, must not show in the second.
  for (const char* write : {"echo y > y.txt", "echo z > z.txt"}) {
    std::optional<CheckoutLook> look = CheckoutLook::before(root);
    ASSERT_TRUE(look.has_value()) << write;
    sh(root, write);
    const auto changed = look->changed_since();
    ASSERT_TRUE(changed.has_value()) << write;
    // `echo y > ` is nine characters long, so the rest is the file name.
    EXPECT_EQ(*changed, std::vector<std::string>{std::string(write).substr(9)}) << write;
  }

  testing::TempDir plain;
  EXPECT_FALSE(CheckoutLook::before(plain.path()).has_value());
}

}  // namespace
}  // namespace mossvane
