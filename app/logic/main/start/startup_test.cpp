/*
 * Runs the legacy migration, the environment switches and the window state file against real files
 * in temporary folders. The migration tests point a path environment at a temporary home, lay out
 * legacy and current folders, then compare the resulting files, tally and notice. The switch test
 * feeds a table of variables through a lookup, and the window state test writes one good state
 * followed by files that must read as none.
 */
#include "main/start/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "main/frame/window_state.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// A home folder of its own: configuration and data folders under it.
struct Home {
  testing::TempDir tmp;
  // Only HOME gets an answer, so the machine's own variables can't lead a test to real user
  // folders. The lambda keeps `this`, so a copied Home would still read the first object's folder.
  PathEnvironment env{[this](const char* name) -> std::optional<std::string> {
                        if (std::string(name) == "HOME") return (tmp.path() / "home").string();
                        return std::nullopt;
                      },
                      [] { return std::optional<std::string>(); }};
  fs::path config() const { return tmp.path() / "home/.config/mossvane"; }
  fs::path data() const { return tmp.path() / "home/.local/share/mossvane"; }
  fs::path legacy_config(const char* name) const { return tmp.path() / "home/.config" / name; }
  fs::path legacy_data(const char* name) const { return tmp.path() / "home/.local/share" / name; }
  // Parent folders are created first, so a test can lay out a nested file such as "themes/x.toml"
  // in one call.
  void write(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string read(const fs::path& p) const {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(Migration, NoLegacyFolderWritesOnlyTheMarker) {
  Home home;
  const MigrationTally tally = migrate_legacy_folders(home.env);
  EXPECT_EQ(tally.copied, 0u);
  EXPECT_EQ(tally.skipped, 0u);
  EXPECT_TRUE(tally.migrated_from.empty());
  EXPECT_EQ(migration_notice(tally), std::nullopt);
  // The marker appears even though there was nothing to migrate, so legacy folders that turn up
  // later are not picked up.
  EXPECT_TRUE(fs::exists(home.config() / kMigrationMarkerName));
  EXPECT_EQ(fs::file_size(home.config() / kMigrationMarkerName), 0u);
}

TEST(Migration, CopiesMissingFilesOnceAndSkipsExistingOnes) {
  Home home;
  home.write(home.legacy_config("fernvaleworkloft") / "settings.json", "old settings");
  home.write(home.legacy_config("fernvaleworkloft") / "themes/x.toml", "theme");
  home.write(home.legacy_config("workloft") / "settings.json", "older settings");
  home.write(home.legacy_data("workloft") / "cache/a.bin", "data");
  home.write(home.config() / "accounts.json", "mine");
  home.write(home.legacy_config("workloft") / "accounts.json", "theirs");

  const MigrationTally tally = migrate_legacy_folders(home.env);
  EXPECT_EQ(home.read(home.config() / "settings.json"), "old settings");  // the first name wins
  EXPECT_EQ(home.read(home.config() / "themes/x.toml"), "theme");
  EXPECT_EQ(home.read(home.config() / "accounts.json"), "mine");
  EXPECT_EQ(home.read(home.data() / "cache/a.bin"), "data");
  EXPECT_EQ(tally.copied, 3u);
  EXPECT_EQ(tally.skipped, 2u);  // settings.json of "workloft", accounts.json
  // The list follows the copying order. "fernvaleworkloft" has no data folder, so only its
  // configuration folder is listed, while the configuration folder of "workloft" is listed
  // although both of its files were skipped.
  EXPECT_EQ(tally.migrated_from,
            (std::vector<fs::path>{home.legacy_config("fernvaleworkloft"), home.legacy_config("workloft"),
                                   home.legacy_data("workloft")}));
  const auto notice = migration_notice(tally);
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice,
            "[mossvane] migrated 3 file(s) from the previous Mossvane config (2 already present); "
            "originals left untouched at [\"" +
                home.legacy_config("fernvaleworkloft").string() + "\", \"" +
                home.legacy_config("workloft").string() + "\", \"" + home.legacy_data("workloft").string() +
                "\"]\n");
  // The legacy folders are left as they were.
  EXPECT_EQ(home.read(home.legacy_config("workloft") / "accounts.json"), "theirs");

  // A second start is silent: the marker stops it.
  home.write(home.legacy_config("workloft") / "new.txt", "late");
  // new.txt is missing from the current folder, so a second copying pass would have brought it
  // over. Zero counts show that the run ended at the marker.
  const MigrationTally again = migrate_legacy_folders(home.env);
  EXPECT_EQ(again.copied + again.skipped, 0u);
  EXPECT_EQ(migration_notice(again), std::nullopt);
  EXPECT_FALSE(fs::exists(home.config() / "new.txt"));
}

// Covers both a link to a folder and a link to a file. Only plain.txt may arrive, hence the single
// copy counted below.
TEST(Migration, NeverFollowsLinksInsideALegacyFolder) {
  Home home;
  home.write(home.tmp.path() / "elsewhere/private.key", "secret");
  home.write(home.legacy_config("workloft") / "plain.txt", "p");
  fs::create_directory_symlink(home.tmp.path() / "elsewhere", home.legacy_config("workloft") / "linked");
  fs::create_symlink(home.tmp.path() / "elsewhere/private.key", home.legacy_config("workloft") / "key");
  const MigrationTally tally = migrate_legacy_folders(home.env);
  EXPECT_TRUE(fs::exists(home.config() / "plain.txt"));
  // `symlink_status` also sees a link that was recreated as a link, dangling or not, where a plain
  // `exists` would miss a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.config() / "linked")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.config() / "key")));
  EXPECT_EQ(tally.copied, 1u);
}

TEST(Migration, ALegacyLinkToTheCurrentFolderIsSkipped) {
  Home home;
  home.write(home.config() / "settings.json", "current");
  fs::create_directories(home.legacy_config("workloft").parent_path());
  fs::create_directory_symlink(home.config(), home.legacy_config("workloft"));
  const MigrationTally tally = migrate_legacy_folders(home.env);
  // The same-folder test ends this pair before any copying. Without it, settings.json would meet
  // itself in the current folder and be counted as skipped.
  EXPECT_EQ(tally.copied + tally.skipped, 0u);
  EXPECT_TRUE(tally.migrated_from.empty());
}

TEST(Migration, NoHomeSkipsEverything) {
  // With no variable and no fallback answered, the current folders can't be resolved, so the
  // migration returns before it reads or writes a folder.
  const PathEnvironment none{[](const char*) { return std::optional<std::string>(); },
                             [] { return std::optional<std::string>(); }};
  const MigrationTally tally = migrate_legacy_folders(none);
  EXPECT_EQ(tally.copied + tally.skipped, 0u);
}

TEST(Switches, PresentMeansOnEvenWhenEmpty) {
  struct Row {
    std::map<std::string, std::string> vars;
    bool native_chrome;
    bool persist;
  };
  // Each row gives the variables, then the expected chrome and persistence flags. Words that read
  // as off, such as "0", "no" and "false", still switch on because only presence counts.
  const Row rows[] = {
      {{}, false, false},
      {{{"MOSSVANE_NATIVE_CHROME", ""}}, true, false},
      {{{"MOSSVANE_NATIVE_CHROME", "0"}}, true, false},
      {{{"MOSSVANE_PERSIST_WINDOW", ""}}, false, true},
      {{{"MOSSVANE_NATIVE_CHROME", "no"}, {"MOSSVANE_PERSIST_WINDOW", "false"}}, true, true},
  };
  for (const Row& row : rows) {
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = row.vars.find(name);
      if (it == row.vars.end()) return std::nullopt;
      return it->second;
    };
    const WindowPlan plan = window_plan(env);
    EXPECT_EQ(plan.native_chrome, row.native_chrome);
    EXPECT_EQ(plan.persist_state, row.persist);
    // Sizes don't depend on the environment, so the plan's defaults must survive in every row.
    EXPECT_EQ(plan.width, 1200);
    EXPECT_EQ(plan.min_height, 540);
  }
}

TEST(WindowState, RoundTripsAndRejectsBadFiles) {
  testing::TempDir tmp;
  const fs::path file = tmp / "cfg" / kWindowStateFileName;
  // The file and its folder don't exist yet, and a missing file must read as none rather than
  // fail.
  EXPECT_EQ(read_window_state(file), std::nullopt);
  const WindowState state{-40, 25, 1440, 900, true};
  // Nothing has created "cfg" so far, so the write has to make the parent folder for the state to
  // come back. The negative coordinate must survive as well.
  write_window_state(file, state);
  EXPECT_EQ(read_window_state(file), state);

  // In turn: an empty file, an array in place of an object, missing keys, a zero width, a width
  // given as text, and a number where a boolean belongs.
  for (const char* bad :
       {"", "[]", "{\"x\":1}", "{\"x\":1,\"y\":2,\"width\":0,\"height\":5,\"maximized\":false}",
        "{\"x\":1,\"y\":2,\"width\":\"9\",\"height\":5,\"maximized\":false}",
        "{\"x\":1,\"y\":2,\"width\":9,\"height\":5,\"maximized\":1}"}) {
    SCOPED_TRACE(bad);
    // The literal path must name the same file as `kWindowStateFileName`. Otherwise the good state
    // written above would stay in place and be read back.
    tmp.write("cfg/window-state.json", bad);
    EXPECT_EQ(read_window_state(file), std::nullopt);
  }
}

}  // namespace
}  // namespace mossvane
