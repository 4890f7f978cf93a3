// Temporaries of a writer killed half-way, against real processes: a
// child that made its temporaries and was killed leaves nothing once the
// next writer sweeps, while a live writer's temporaries and look-alike
// names stay.
#include "store/stale_temporaries.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/fs_atomic.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Runs `make` in a child that is then killed with SIGKILL mid-way.
void in_killed_child(const std::function<void()>& make) {
  // SIGKILL cannot be caught, so the child runs no cleanup and whatever make wrote stays on disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    make();
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  // Reaping matters: until waitpid collects it, a killed child is a zombie whose id still answers
  // kill(pid, 0), and the sweep would take it as alive.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

// The stream is a temporary object, so the file is flushed and closed when the statement ends,
// before the child is killed.
void write_partial(const fs::path& path) { std::ofstream(path) << std::string(4096, 'x'); }

// Each rejected row breaks one part of the pattern: a letter in the id, no leading dot, no file
// name, id 0, a missing id, upper-case hex, a wrong word, or the other kind's name.
TEST(StaleTemporaries, NamesOfEachKind) {
  using K = TemporaryKind;
  struct Case {
    const char* name;
    K kind;
    const char* file;  // empty: not of the pattern
    pid_t pid;
  } cases[] = {
      {".notes.txt.4242.1767000000000000000.mossvane-tmp", K::EditorSave, "notes.txt", 4242},
      {".a.b.c.7.1.mossvane-tmp", K::EditorSave, "a.b.c", 7},
      {".notes.txt.42x.1.mossvane-tmp", K::EditorSave, "", 0},
      {"notes.txt.42.1.mossvane-tmp", K::EditorSave, "", 0},
      {"..42.1.mossvane-tmp", K::EditorSave, "", 0},
      {".notes.txt.0.1.mossvane-tmp", K::EditorSave, "", 0},
      {".dusk.json.restore-4242-0a1b2c3d", K::Restore, "dusk.json", 4242},
      {".dusk.json.replaced-9-deadbeef", K::Restore, "dusk.json", 9},
      {".dusk.json.restore-0a1b2c3d", K::Restore, "", 0},
      {".dusk.json.restore-4242-0A1B2C3D", K::Restore, "", 0},
      {".dusk.json.restored-4242-0a1b2c3d", K::Restore, "", 0},
      {"..restore-4242-0a1b2c3d", K::Restore, "", 0},
      {".dusk.json.restore-4242-0a1b2c3d", K::EditorSave, "", 0},
  };
  for (const Case& c : cases) {
    const auto got = temporary_name(c.name, c.kind);
    if (!*c.file) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->file, c.file);
    EXPECT_EQ(got->pid, c.pid);
  }
}

TEST(StaleTemporaries, AKilledSavesLeftoversGoAndALiveWritersStay) {
  testing::TempDir dir;
  const fs::path target = dir / "big.bin";
  // The child asks for the path itself, so that the name can carry the id of the process that
  // dies.
  in_killed_child([&] {
    if (auto tmp = atomic_temp_path(target, "", TempNameStyle::kEditorSibling)) write_partial(*tmp);
  });
  std::vector<fs::path> leftovers;
  for (const auto& e : fs::directory_iterator(dir.path())) leftovers.push_back(e.path());
  ASSERT_EQ(leftovers.size(), 1u) << "the killed child left its temporary";
  in_killed_child([&] {
    if (auto tmp = atomic_temp_path(dir / "other.bin", "", TempNameStyle::kEditorSibling)) write_partial(*tmp);
  });
  // Same target as the killed child's leftover, but made by the running test process, so the
  // process id is what tells the two apart for the sweep.
  const fs::path mine = *atomic_temp_path(target, "", TempNameStyle::kEditorSibling);
  write_partial(mine);
  fs::path other_file;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().starts_with(".other.bin.")) other_file = e.path();
  }
  ASSERT_FALSE(other_file.empty());
  const fs::path look_alike = dir / ".big.bin.tmp";
  write_partial(look_alike);

  EXPECT_EQ(remove_stale_temporaries(dir.path(), TemporaryKind::EditorSave, "big.bin"), 1u);
  EXPECT_FALSE(fs::exists(leftovers[0]));
  EXPECT_TRUE(fs::exists(mine)) << "this process is still writing it";
  EXPECT_TRUE(fs::exists(other_file)) << "another file's temporaries wait for that file's save";
  EXPECT_TRUE(fs::exists(look_alike));
  // The start-up sweep takes every file's.
  EXPECT_EQ(remove_stale_temporaries_below(dir.path(), TemporaryKind::EditorSave), 1u);
  EXPECT_FALSE(fs::exists(other_file));
  EXPECT_TRUE(fs::exists(mine));
}

// The sweep starts at the parent folder, so "themes" is reached only through the walk. The child
// leaves 50 staged files and one kept file, 51 in all.
TEST(StaleTemporaries, AKilledRestoresStagedAndKeptFilesGoBelowTheRoot) {
  testing::TempDir dir;
  fs::create_directories(dir / "themes");
  in_killed_child([&] {
    // The tag is built inside the child because it takes the id from getpid().
    const std::string tag = restore_temporary_tag("0a1b2c3d");
    for (int i = 0; i < 50; ++i)
      write_partial(dir / "themes" / (".t" + std::to_string(i) + ".json.restore-" + tag));
    write_partial(dir / "themes" / (".t0.json.replaced-" + tag));
  });
  // The child also left a staged file for "t1.json"; this one stays because its tag carries the
  // live test process's id.
  const fs::path live = dir / "themes" / (".t1.json.restore-" + restore_temporary_tag("ffffffff"));
  write_partial(live);
  EXPECT_EQ(remove_stale_temporaries_below(dir.path(), TemporaryKind::Restore), 51u);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir / "themes")) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{live});
}

TEST(StaleTemporaries, AReusedProcessIdStillCountsAsGone) {
  // Written "before" this process started: its maker cannot be us, even
  // though the id in the name is alive.
  EXPECT_FALSE(writer_gone(::getpid(), 0));
  // The parent started more than a second after time 0, so its id counts as reused.
  EXPECT_TRUE(writer_gone(::getppid(), 0));
  // 4e18 ns lies in the year 2096, after the parent's start, so the parent may still be the
  // writer.
  EXPECT_FALSE(writer_gone(::getppid(), 4'000'000'000'000'000'000LL));
}

}  // namespace
}  // namespace mossvane
