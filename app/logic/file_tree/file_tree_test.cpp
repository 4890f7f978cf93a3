// The file tree on real temporary folders: listing order and what is left
// out, the row limits, git letters and dimming, the row cache's key, cache
// trimming, reveal, creating entries (names refused, trimmed, created on
// disk, a failure as another user) and the menu with a recording opener.
#include "file_tree/file_tree.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "scoped_env.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Turns rows into plain strings, so one comparison checks order, kind and placeholders at once: a
// folder "A" becomes "A/" and a limit row hiding 250 entries becomes "more 250". Depth, path and
// dimming are not in the text, so the tests check those on the rows themselves.
std::vector<std::string> row_names(const TreeRows& rows) {
  std::vector<std::string> names;
  for (const TreeRow& row : rows) {
    switch (row.kind) {
      case TreeRowKind::Folder:
        names.push_back(row.name() + "/");
        break;
      case TreeRowKind::File:
        names.push_back(row.name());
        break;
      case TreeRowKind::NewEntry:
        names.push_back("<new>");
        break;
      case TreeRowKind::Unreadable:
        names.push_back("(unreadable)");
        break;
      case TreeRowKind::MoreEntries:
        names.push_back("more " + std::to_string(row.hidden));
        break;
    }
  }
  // A kind without a case above would add no string, so a new row kind needs its own case here or
  // the comparisons miss it.
  return names;
}

FileTreeState tree_at(const fs::path& root) {
  FileTreeState state;
  state.root = root;
  return state;
}

// The frame is a temporary, so the reference relies on the state keeping the rows alive. Take it
// again after a change that rebuilds them. Each call also counts as a rebuild or a cache hit in
// the state's statistics, which the cache test adds up.
const TreeRows& rows_of(FileTreeState& state, const StatusLetters& letters = {}) {
  return *file_tree_rows(state, letters).rows;
}

// Both .github and .env are expected in the list, so a leading dot alone does not hide an entry;
// .git is left out by its name.
TEST(FileTree, ListsFoldersFirstByCaselessNameHidingGitAndShowingAFolderLinkAsAFile) {
  TempDir dir;
  dir.write("b.txt", "");
  dir.write("a.rs", "");
  dir.write(".env", "");
  dir.write("A/inner.txt", "");
  dir.write(".git/HEAD", "");
  dir.write(".github/ci.yml", "");
  // The link points at a real folder, yet it is expected among the files, after b.txt and without
  // the slash that row_names gives a folder.
  fs::create_directory_symlink(dir / "A", dir / "link");
  FileTreeState state = tree_at(dir.path());
  EXPECT_EQ(row_names(rows_of(state)),
            (std::vector<std::string>{".github/", "A/", ".env", "a.rs", "b.txt", "link"}));

  // The link cannot be expanded: it is not a folder row.
  state.expanded.insert(dir / "link");
  // The set is edited directly, so the generation is raised by hand. Otherwise the next call could
  // answer with the rows cached before the edit.
  state.expanded.insert(dir / "A");
  ++state.generation;
  EXPECT_EQ(row_names(rows_of(state)),
            (std::vector<std::string>{".github/", "A/", "inner.txt", ".env", "a.rs", "b.txt", "link"}));
  // Rows 0 and 1 are .github/ and A/, so row 2 is inner.txt, one level below the root's own
  // entries. Its display text is the path relative to the root.
  EXPECT_EQ(rows_of(state)[2].depth, 1u);
  EXPECT_EQ(rows_of(state)[2].display(), "A/inner.txt");
}

// Two limits are at work: one on the entries built for a folder, lifted by show_all_dirs, and one
// on the rows listed from the whole tree, lifted by show_all_rows.
TEST(FileTree, AFolderOf750EntriesListsFiveHundredThenAllAndTheRowsStopAtFiveHundred) {
  TempDir dir;
  // Counting from 1000 gives all names the same length, so text order is also number order: f1000
  // to f1749.
  for (int i = 0; i < 750; ++i) dir.write("big/f" + std::to_string(1000 + i), "");
  FileTreeState state = tree_at(dir.path());
  state.expanded.insert(dir / "big");
  TreeFrame frame = file_tree_rows(state, {});
  // One row for the folder, its first 500 entries and one limit row make 502. The limit row stands
  // for 750 - 500 = 250 entries, and 502 - 500 = 2 rows lie beyond the listed ones.
  ASSERT_EQ(frame.rows->size(), 1u + 500u + 1u);
  EXPECT_EQ(frame.rows->back().kind, TreeRowKind::MoreEntries);
  EXPECT_EQ(frame.rows->back().hidden, 250u);
  EXPECT_EQ(frame.rows->back().depth, 1u);
  EXPECT_EQ(frame.listed, 500u);
  EXPECT_EQ(frame.hidden, 2u);

  state.show_all_dirs.insert(dir / "big");
  ++state.generation;
  frame = file_tree_rows(state, {});
  // Without the folder limit there are 1 + 750 = 751 rows and no limit row, and 751 - 500 = 251 of
  // them are not listed. The row vector holds them all; the frame's counts alone carry the second
  // limit.
  EXPECT_EQ(frame.rows->size(), 751u);
  EXPECT_EQ(frame.hidden, 251u);
  // The generation is not raised here: this switch changes how many of the built rows are listed,
  // not the rows themselves.
  state.show_all_rows = true;
  frame = file_tree_rows(state, {});
  EXPECT_EQ(frame.listed, 751u);
  EXPECT_EQ(frame.hidden, 0u);
}

TEST(FileTree, LettersFollowTheirPrecedenceAndAnIgnoredFolderDimsAllBelowIt) {
  TempDir dir;
  dir.write("both.rs", "");
  dir.write("staged.rs", "");
  dir.write("clash.rs", "");
  dir.write("new.rs", "");
  dir.write("build/out/x.o", "");
  GitStatusSnapshot snapshot;
  snapshot.repo_root = dir.path();
  snapshot.ignored = {"build/"};
  // The two letters closing each entry follow git's status pair, the staged state and then the
  // working tree's, with '.' for no change. A file can be in several lists at once, as both.rs and
  // clash.rs are.
  snapshot.staged = {{"both.rs", {}, {}, {}, 'A', 'M'},
                     {"staged.rs", {}, {}, {}, 'A', '.'},
                     {"clash.rs", {}, {}, {}, 'M', '.'}};
  snapshot.unstaged = {{"both.rs", {}, {}, {}, 'A', 'M'},
                       {"clash.rs", {}, {}, {}, '.', 'M'},
                       {"new.rs", {}, {}, {}, '.', '?'}};
  snapshot.conflicted = {{"clash.rs", {}, {}, {}, 'U', 'U'}};
  const StatusLetters letters = build_status_letters(&snapshot, dir.path());
  // The conflict beats the other letters of clash.rs, and the working tree's M beats the staged A
  // of both.rs. An untracked '?' turns into U, and the ignored "build/" loses its slash to match
  // the path of a row.
  EXPECT_EQ(letters,
            (StatusLetters{
                {"both.rs", 'M'}, {"build", 'I'}, {"clash.rs", '!'}, {"new.rs", 'U'}, {"staged.rs", 'A'}}));

  FileTreeState state = tree_at(dir.path());
  // Both levels are unfolded to show the dimming being passed down: "build" alone has a letter,
  // yet out/ and x.o are expected dimmed as well, while both.rs beside the folder is not.
  state.expanded = {dir / "build", dir / "build/out"};
  const TreeRows& rows = rows_of(state, letters);
  ASSERT_EQ(row_names(rows), (std::vector<std::string>{"build/", "out/", "x.o", "both.rs", "clash.rs",
                                                       "new.rs", "staged.rs"}));
  EXPECT_TRUE(rows[0].ignored);
  EXPECT_TRUE(rows[1].ignored);
  EXPECT_TRUE(rows[2].ignored);
  EXPECT_FALSE(rows[3].ignored);

  // A workspace below the repository's top folder reads its own part.
  GitStatusSnapshot above;
  // With the repository's top one folder up, its paths begin with the workspace folder's name.
  // That prefix is cut to give "a.rs", and elsewhere.rs lies outside the workspace and is dropped.
  above.repo_root = dir.path().parent_path();
  above.staged = {{dir.path().filename().string() + "/a.rs", {}, {}, {}, 'A', '.'},
                  {"elsewhere.rs", {}, {}, {}, 'A', '.'}};
  EXPECT_EQ(build_status_letters(&above, dir.path()), (StatusLetters{{"a.rs", 'A'}}));
  // No snapshot at all, as outside a repository, gives no letters rather than a failure.
  EXPECT_TRUE(build_status_letters(nullptr, dir.path()).empty());
}

TEST(FileTree, TheRowCacheRebuildsOnlyWhenItsKeyChangesAroundAnEscapedEntry) {
  TempDir dir;
  dir.write("a.txt", "");
  FileTreeState state = tree_at(dir.path());
  (void)rows_of(state);
  (void)rows_of(state);
  // The first call builds the rows and the second, with nothing changed, is answered from the
  // cache.
  EXPECT_EQ(state.stats.rebuilds, 1u);
  EXPECT_EQ(state.stats.cache_hits, 1u);

  start_new_entry(state, dir.path(), EntryKind::File);
  EXPECT_EQ(row_names(rows_of(state)), (std::vector<std::string>{"<new>", "a.txt"}));
  EXPECT_EQ(state.stats.rebuilds, 2u);
  state.pending->name = "typed";  // the name is not part of the key
  (void)rows_of(state);
  // Typing must not rebuild the list on each key press, so this call is a hit although the pending
  // name changed.
  EXPECT_EQ(state.stats.rebuilds, 2u);

  cancel_new_entry(state);  // Escape
  EXPECT_EQ(row_names(rows_of(state)), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(state.stats.rebuilds, 3u);
  (void)rows_of(state);
  EXPECT_EQ(state.stats.rebuilds, 3u);
  // The three hits are the second call of the test, the call after typing and the one just made.
  EXPECT_EQ(state.stats.cache_hits, 3u);
  EXPECT_FALSE(fs::exists(dir / "typed"));

  // A new letter changes the fingerprint; a file made outside waits for a refresh.
  (void)rows_of(state, StatusLetters{{"a.txt", 'M'}});
  EXPECT_EQ(state.stats.rebuilds, 4u);
  // The letters are the same as in the previous call, so the cached rows still answer and b.txt
  // stays unseen until refresh_file_tree.
  dir.write("b.txt", "");
  EXPECT_EQ(row_names(rows_of(state, StatusLetters{{"a.txt", 'M'}})), (std::vector<std::string>{"a.txt"}));
  refresh_file_tree(state);
  EXPECT_EQ(row_names(rows_of(state, StatusLetters{{"a.txt", 'M'}})),
            (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(FileTree, TrimmingKeepsTheRootAndExpandedFoldersAndLeavesFiveHundredTwelve) {
  // These folders need not exist: trimming works on the cache map and the expanded set alone, so
  // empty listings will do.
  FileTreeState state = tree_at("/w");
  state.dir_cache["/w"] = std::make_shared<const DirListing>();
  // The root and d100 to d698 make 600 listings. The root and the five expanded folders must
  // survive, so 506 of the other 594 stay and 88 go.
  for (int i = 0; i < 599; ++i)
    state.dir_cache["/w/d" + std::to_string(100 + i)] = std::make_shared<const DirListing>();
  for (int i = 0; i < 5; ++i) state.expanded.insert("/w/d" + std::to_string(100 + i));
  ASSERT_EQ(state.dir_cache.size(), 600u);
  trim_dir_cache(state);
  EXPECT_EQ(state.dir_cache.size(), 512u);
  EXPECT_TRUE(state.dir_cache.count("/w"));
  for (const fs::path& folder : state.expanded) EXPECT_TRUE(state.dir_cache.count(folder)) << folder;
}

TEST(FileTree, ARevealBeyondRowFiveHundredWaitsUntilEveryRowIsListed) {
  TempDir dir;
  for (int i = 0; i < 450; ++i) dir.write("a/f" + std::to_string(1000 + i), "");
  for (int i = 0; i < 100; ++i) dir.write("b/g" + std::to_string(1000 + i), "");
  FileTreeState state = tree_at(dir.path());
  // Folder b is not added to the expanded set by the test, so the focus call itself has to unfold
  // the parents of the path it selects.
  focus_file_tree_path(state, dir / "b/g1090");
  state.expanded.insert(dir / "a");
  TreeFrame frame = file_tree_rows(state, {});
  EXPECT_EQ(frame.listed, 500u);
  // The target is row 542 and 500 are listed, so there is nothing to scroll to yet. The request
  // has to stay pending, or the later frame that lists the row could not honour it.
  EXPECT_FALSE(take_reveal(state, *frame.rows, frame.listed));
  EXPECT_TRUE(state.reveal);
  EXPECT_EQ(state.selected, dir / "b/g1090");

  state.show_all_rows = true;
  frame = file_tree_rows(state, {});
  const std::optional<std::size_t> at = take_reveal(state, *frame.rows, frame.listed);
  ASSERT_TRUE(at);
  EXPECT_EQ((*frame.rows)[*at].path(), (dir / "b/g1090").string());
  // Row 0 is a/, its 450 files fill rows 1 to 450, b/ is row 451 and g1000 row 452, which puts
  // g1090 at 542. A reveal that was answered is cleared, so it happens once.
  EXPECT_EQ(*at, 1u + 450u + 1u + 90u);
  EXPECT_FALSE(state.reveal);
}

TEST(FileTreeNames, RefusalsAndAcceptedNames) {
  TempDir dir;
  // "src" is a file here, which makes the later try to create a folder of that name a clash
  // between different kinds.
  dir.write("src", "a file");
  struct Case {
    std::string name;
    std::optional<std::string> refusal;
  };
  // Reserved names are matched without regard to case or extension, but as whole names, so
  // "console.txt" passes. Messages quote the trimmed name, as " aux " shows. The explicit length 5
  // keeps the zero byte inside "nul\0l"; a plain literal would end at "nul" and test the reserved
  // name instead.
  const std::vector<Case> cases = {
      {"con.txt", "\"con.txt\" is a reserved Windows name."},
      {"Lpt9", "\"Lpt9\" is a reserved Windows name."},
      {" aux ", "\"aux\" is a reserved Windows name."},
      {"console.txt", std::nullopt},
      {"a:b", "That name contains a character Windows does not allow."},
      {"what?", "That name contains a character Windows does not allow."},
      {"x|y", "That name contains a character Windows does not allow."},
      {"a/b", "Names cannot contain slashes."},
      {"a\\b", "Names cannot contain slashes."},
      {std::string("nul\0l", 5), "Names cannot contain slashes."},
      {".", "Choose a real name, not \".\" or \"..\"."},
      {"..", "Choose a real name, not \".\" or \"..\"."},
      {"   ", "Name cannot be empty."},
      {"src", "\"src\" already exists here."},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_name_refusal(c.name, dir.path()), c.refusal) << c.name;

  // A folder named like an existing file is refused and the box stays open.
  FileTreeState state = tree_at(dir.path());
  start_new_entry(state, dir.path(), EntryKind::Folder);
  state.pending->name = "src";
  EXPECT_FALSE(commit_new_entry(state));
  EXPECT_EQ(state.error, "\"src\" already exists here.");
  ASSERT_TRUE(state.pending);
  EXPECT_EQ(state.pending->name, "src");

  // A missing parent folder is reported when the entry is started, before a name is typed.
  start_new_entry(state, dir / "nowhere", EntryKind::File);
  EXPECT_EQ(state.error, "Cannot create here: " + (dir / "nowhere").string());
}

TEST(FileTreeNames, ATrimmedNameIsCreatedSelectedAndOpenedAndAnEarlierRefusalStays) {
  TempDir dir;
  dir.write("docs/readme.txt", "");
  FileTreeState state = tree_at(dir.path());
  // Starting an entry unfolds its folder and lifts both limits, so neither the input row nor the
  // new file can fall beyond them.
  start_new_entry(state, dir / "docs", EntryKind::File);
  EXPECT_TRUE(state.expanded.count(dir / "docs"));
  EXPECT_TRUE(state.show_all_dirs.count(dir / "docs"));
  EXPECT_TRUE(state.show_all_rows);
  (void)rows_of(state);  // lists docs

  // This refusal is made on purpose: its message must still be there after the successful commit
  // below, which does not clear it.
  state.pending->name = "a:b";
  EXPECT_FALSE(commit_new_entry(state));
  state.pending->name = " notes.md ";
  const std::optional<fs::path> opened = commit_new_entry(state);
  EXPECT_EQ(opened, dir / "docs/notes.md");
  EXPECT_TRUE(fs::is_regular_file(dir / "docs/notes.md"));
  EXPECT_EQ(fs::file_size(dir / "docs/notes.md"), 0u);
  EXPECT_FALSE(state.pending);
  EXPECT_EQ(state.selected, dir / "docs/notes.md");
  EXPECT_EQ(state.reveal, dir / "docs/notes.md");
  EXPECT_EQ(state.error, "That name contains a character Windows does not allow.");
  // The folder's listing was dropped, so the new file shows at once.
  EXPECT_EQ(row_names(rows_of(state)), (std::vector<std::string>{"docs/", "notes.md", "readme.txt"}));

  // A folder is made (one level) and unfolded; nothing to open.
  start_new_entry(state, dir.path(), EntryKind::Folder);
  state.pending->name = "lib";
  // For a folder an empty result is also the answer on success, unlike the refusal of "a:b" above,
  // so the checks on disk and on the expanded set are what prove the creation.
  EXPECT_FALSE(commit_new_entry(state));
  EXPECT_TRUE(fs::is_directory(dir / "lib"));
  EXPECT_TRUE(state.expanded.count(dir / "lib"));
}

TEST(FileTreeMenu, ItemsPerRowKindAndTheirTargets) {
  TempDir dir;
  dir.write("shot.png", "");
  dir.write("index.HTML", "");
  dir.write("README.md", "");
  dir.write("src/main.rs", "");
  using I = TreeMenuItem;
  // The extension picks the opening item: the browser for HTML even in capitals, a preview besides
  // the default application for Markdown. Folders get no opening item.
  EXPECT_EQ(tree_menu_items(dir / "shot.png", false),
            (std::vector<I>{I::NewFile, I::NewFolder, I::OpenInDefaultApp, I::Reveal}));
  EXPECT_EQ(tree_menu_items(dir / "index.HTML", false),
            (std::vector<I>{I::NewFile, I::NewFolder, I::OpenInBrowser, I::Reveal}));
  EXPECT_EQ(tree_menu_items(dir / "README.md", false),
            (std::vector<I>{I::NewFile, I::NewFolder, I::OpenPreview, I::OpenInDefaultApp, I::Reveal}));
  EXPECT_EQ(tree_menu_items(dir / "src", true), (std::vector<I>{I::NewFile, I::NewFolder, I::Reveal}));
  // The space below the rows is the root's menu.
  EXPECT_EQ(tree_menu_items(dir.path(), true), (std::vector<I>{I::NewFile, I::NewFolder, I::Reveal}));
  // A file stands for the folder that holds it and a folder for itself. With nothing selected,
  // new_entry_parent falls back to the root.
  EXPECT_EQ(menu_target_folder(dir / "src/main.rs", false), dir / "src");
  EXPECT_EQ(menu_target_folder(dir / "src", true), dir / "src");
  EXPECT_EQ(menu_target_folder(dir.path(), true), dir.path());
  EXPECT_EQ(new_entry_parent(dir / "src/main.rs", false, dir.path()), dir / "src");
  EXPECT_EQ(new_entry_parent(std::nullopt, false, dir.path()), dir.path());
}

// Waits for the jobs' results and applies them.
void settle(testing::PanelTestJobs<FileTreeState>& jobs, FileTreeState& state, std::size_t expected) {
  // Results may come in over several drains, so they are summed. The outcome of the wait is
  // ignored because the assertion below catches a timeout as well as surplus results; it ends this
  // helper, not the calling test.
  std::size_t got = 0;
  (void)testing::eventually([&] {
    got += jobs.drain(state);
    return got >= expected;
  });
  ASSERT_EQ(got, expected);
}

std::vector<std::string> wait_for_lines(const fs::path& file, std::size_t n) {
  std::vector<std::string> lines;
  (void)testing::eventually([&] {
    // The file is read from its start at each try, so earlier lines must go first or they would
    // count twice. Until the opener has created the file, the stream yields no lines and the wait
    // goes on. After a timeout the caller gets what was there.
    lines.clear();
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines.size() >= n;
  });
  return lines;
}

TEST(FileTreeMenu, TheOpenerOnPathGetsTheFileTheBrowserPageAndTheRevealedFolderButNoProgram) {
  TempDir bin;
  TempDir dir;
  const fs::path record = bin / "opened.txt";
  // The script appends its first argument to the record, one line per call, so the test can read
  // exactly which paths reached the opener.
  bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The script's folder comes first in PATH so that it is found before an installed xdg-open; the
  // old value follows because the script and the jobs may need other programs.
  const std::string path = bin.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  const testing::ScopedEnv env("PATH", path.c_str());
  dir.write("shot.png", "");
  dir.write("index.html", "");
  dir.write("src/main.rs", "");
  dir.write("run.sh", "#!/bin/sh\n");
  fs::permissions(dir / "run.sh", fs::perms::owner_all);

  FileTreeState state = tree_at(dir.path());
  // A successful open is expected to clear an error left from before.
  state.error = "an older message";
  testing::PanelTestJobs<FileTreeState> jobs;
  open_in_desktop_app(jobs.jobs(), dir / "shot.png", "xdg-open");
  settle(jobs, state, 1);
  EXPECT_FALSE(state.error);
  open_in_desktop_app(jobs.jobs(), dir / "index.html", "xdg-open");
  settle(jobs, state, 1);
  reveal_in_file_manager(jobs.jobs(), dir / "src/main.rs", "xdg-open");
  settle(jobs, state, 1);
  reveal_in_file_manager(jobs.jobs(), dir / "src", "xdg-open");
  settle(jobs, state, 1);
  // Revealing main.rs passes its folder and revealing src passes src itself, which is why the same
  // path is recorded twice.
  EXPECT_EQ(wait_for_lines(record, 4),
            (std::vector<std::string>{(dir / "shot.png").string(), (dir / "index.html").string(),
                                      (dir / "src").string(), (dir / "src").string()}));

  // run.sh has its execute bit set and is refused with a message, before the opener sees it.
  open_in_desktop_app(jobs.jobs(), dir / "run.sh", "xdg-open");
  settle(jobs, state, 1);
  ASSERT_TRUE(state.error);
  EXPECT_EQ(*state.error, "Could not open " + (dir / "run.sh").string() +
                              ": Programs and libraries are not opened with the desktop's application.");

  reveal_in_file_manager(jobs.jobs(), dir / "src", (bin / "missing-opener").string());
  settle(jobs, state, 1);
  ASSERT_TRUE(state.error);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test. The system's reason after the colon is left open.
  EXPECT_EQ(state.error->rfind("Could not reveal " + (dir / "src").string() + ": ", 0), 0u) << *state.error;
  // Still four lines: neither the refused program nor the missing opener added one.
  EXPECT_EQ(wait_for_lines(record, 4).size(), 4u);
}

// Runs a program with this process's environment plus extra_env and returns its exit code. A
// failed start and an end by signal both give -1, so 0 means a normal, successful exit. The
// argument pointers borrow from args, which has to live until the call returns.
int run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The spawn call takes non-const strings, so the extra variables are copied into storage that
  // outlives it. Both pointer arrays must end with a null.
  std::vector<std::string> env_store(extra_env);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait before the child has ended; any other failure stops the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr const char* kOtherUserTreeVar = "MOSSVANE_FILE_TREE_OTHER_USER_DIR";

// Permission bits stop only another user: this part re-runs the program
// under the "nobody" ids.
TEST(FileTreeAsAnotherUser, AnUnreadableFolderAndACreationRefusedByTheSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  // The other user must be able to enter the temporary folder, hence 0755. "locked" is 0700 and
  // cannot be read by that user, while "open" is 0755 and can be read but not written.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  dir.write("locked/secret.txt", "");
  ::chmod((dir / "locked").c_str(), 0700);
  dir.write("open/a.txt", "");
  ::chmod((dir / "open").c_str(), 0755);
  // The link is resolved here, in the test process; passed on unresolved, it would name whichever
  // program opens it.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // A trial run as the other user: the build folder may be closed to that user, which says nothing
  // about the file tree, so the test is skipped then.
  if (run_child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test",
                 "-x", self},
                {}) != 0) {
    GTEST_SKIP() << "test program not executable by another user";
  }
  // The child test is disabled by its name, so it takes both the flag that allows such tests and a
  // filter that picks it alone. Its exit code carries the result of its checks.
  const int rc =
      run_child({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                 "--gtest_also_run_disabled_tests", "--gtest_filter=FileTreeAsAnotherUser.DISABLED_Child"},
                {std::string(kOtherUserTreeVar) + "=" + dir.path().string()});
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(dir / "open/new.txt"));
}

// The prefix keeps this out of ordinary runs, and without the variable it skips itself even when
// disabled tests are asked for.
TEST(FileTreeAsAnotherUser, DISABLED_Child) {
  const char* dir_text = std::getenv(kOtherUserTreeVar);
  if (!dir_text) GTEST_SKIP() << "runs only as the child of the test above";
  const fs::path dir = dir_text;
  // Root may read the locked folder and write to the open one, so the checks below would mean
  // nothing under its id.
  ASSERT_NE(::geteuid(), 0u);
  FileTreeState state = tree_at(dir);
  state.expanded = {dir / "locked", dir / "open"};
  // A folder that cannot be read keeps its own row and gets a placeholder one level below it, and
  // its neighbour is listed as usual.
  EXPECT_EQ(row_names(rows_of(state)),
            (std::vector<std::string>{"locked/", "(unreadable)", "open/", "a.txt"}));
  EXPECT_EQ(rows_of(state)[1].depth, 1u);

  start_new_entry(state, dir / "open", EntryKind::File);
  state.pending->name = "new.txt";
  // The name passes the checks and the system refuses the creation. As with a refused name, the
  // box stays open for another try.
  EXPECT_FALSE(commit_new_entry(state));
  EXPECT_EQ(state.error, "Could not create " + (dir / "open/new.txt").string() + ": Permission denied");
  EXPECT_TRUE(state.pending);
}

}  // namespace
}  // namespace mossvane
