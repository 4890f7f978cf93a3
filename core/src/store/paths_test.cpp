/*
 * Exercises the per-user lookups with made-up environments and the workspace functions on real
 * files in temporary folders. FakeEnv and small lambdas stand in for getenv and the password
 * database, and one test changes the real process variables and puts them back. The brain tests
 * run ensure_brain_dir as a whole, so folder creation, seeding and migration are checked together,
 * along with repeated calls and failures. The link tests also inspect the link's target, to show
 * that a refusal left it untouched.
 */
#include "store/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The library is built as a compiled toml++; match its configuration.
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include "base/time.hpp"
#include "base/uuid.hpp"
#include "file_contents.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An environment held in plain data. The functions made by env() capture this object by pointer,
// so it must outlive the PathEnvironment and must not be moved while that is in use.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  std::optional<std::string> passwd;

  PathEnvironment env() const {
    return PathEnvironment{[this](const char* name) -> std::optional<std::string> {
                             auto it = vars.find(name);
                             // Keeps an unset variable apart from one set to empty text, since
                             // both cases have their own rows below.
                             if (it == vars.end()) return std::nullopt;
                             return it->second;
                           },
                           [this] { return passwd; }};
  }
};

// Turns a path into text so that it compares by exact spelling. Two path objects compare component
// by component, which would hide a doubled separator.
std::optional<std::string> as_text(const std::optional<fs::path>& p) {
  if (!p) return std::nullopt;
  return p->string();
}

struct FolderRow {
  std::string name;
  FakeEnv env;
  // None here means that the lookup must find no folder, as opposed to an empty path.
  std::optional<std::string> config;
  std::optional<std::string> data;
  // Holds the former configuration folders; the former data folders have a test of their own.
  std::vector<std::string> legacy;
};

// Runs each row through the configuration, data, legacy and file lookups, so the way they share
// one home and XDG rule is checked for the same input. The row with absolute XDG folders but no
// home expects none, because the home is required first.
TEST(PerUserFolders, FollowHomeAndXdgRules) {
  const std::vector<FolderRow> rows = {
      {"home only",
       {{{"HOME", "/h"}}, "/pw"},
       "/h/.config/mossvane",
       "/h/.local/share/mossvane",
       {"/h/.config/fernvaleworkloft", "/h/.config/workloft"}},
      {"empty HOME falls back to the password database",
       {{{"HOME", ""}}, "/pw"},
       "/pw/.config/mossvane",
       "/pw/.local/share/mossvane",
       {"/pw/.config/fernvaleworkloft", "/pw/.config/workloft"}},
      {"unset HOME falls back to the password database",
       {{}, "/pw"},
       "/pw/.config/mossvane",
       "/pw/.local/share/mossvane",
       {"/pw/.config/fernvaleworkloft", "/pw/.config/workloft"}},
      {"no home at all", {{}, std::nullopt}, std::nullopt, std::nullopt, {}},
      {"empty password home", {{{"HOME", ""}}, ""}, std::nullopt, std::nullopt, {}},
      {"absolute XDG folders without any home",
       {{{"XDG_CONFIG_HOME", "/x/c"}, {"XDG_DATA_HOME", "/x/d"}}, std::nullopt},
       std::nullopt,
       std::nullopt,
       {}},
      {"absolute XDG folders",
       {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x/c"}, {"XDG_DATA_HOME", "/x/d"}}, std::nullopt},
       "/x/c/mossvane",
       "/x/d/mossvane",
       {"/x/c/fernvaleworkloft", "/x/c/workloft"}},
      {"relative XDG folders are ignored",
       {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel/c"}, {"XDG_DATA_HOME", "./d"}}, std::nullopt},
       "/h/.config/mossvane",
       "/h/.local/share/mossvane",
       {"/h/.config/fernvaleworkloft", "/h/.config/workloft"}},
      {"empty XDG folders are ignored",
       {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}}, std::nullopt},
       "/h/.config/mossvane",
       "/h/.local/share/mossvane",
       {"/h/.config/fernvaleworkloft", "/h/.config/workloft"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The row lives in the vector for the whole loop, which keeps the pointer captured by env()
    // valid.
    const PathEnvironment env = row.env.env();
    EXPECT_EQ(as_text(app_config_dir(env)), row.config);
    EXPECT_EQ(as_text(app_data_dir(env)), row.data);
    std::vector<std::string> legacy;
    for (const auto& p : legacy_config_dirs(env)) legacy.push_back(p.string());
    EXPECT_EQ(legacy, row.legacy);
    const auto settings = config_file_path("settings.json", env);
    // The file path must exist exactly when the configuration folder does, so a row without a home
    // also checks that no bare file name is returned.
    if (row.config) {
      EXPECT_EQ(as_text(settings), *row.config + "/settings.json");
    } else {
      EXPECT_FALSE(settings.has_value());
    }
  }
}

TEST(PerUserFolders, LegacyFolderEqualToCurrentIsLeftOut) {
  // "Mossvane" folds to "/c/mossvane", equals the current folder and is dropped. The space in
  // "work loft" and the tab in the last name vanish, and the two remaining folders keep their
  // given order.
  const auto dirs =
      legacy_config_dirs_for("/c", {"Mossvane", "work loft", "Fernvale\tWorkloft"}, "/c/mossvane");
  EXPECT_EQ(dirs, (std::vector<fs::path>{"/c/workloft", "/c/fernvaleworkloft"}));
  // White space at either end goes as well as inside the name.
  EXPECT_EQ(app_folder_name(" Mossvane \n"), "mossvane");
}

TEST(PerUserFolders, LegacyDataFoldersFollowTheDataHome) {
  // Compares as text, for the same reason as as_text above.
  const auto names = [](const std::vector<fs::path>& dirs) {
    std::vector<std::string> out;
    for (const auto& d : dirs) out.push_back(d.string());
    return out;
  };
  // Captures nothing, so unlike FakeEnv this environment has no lifetime to respect.
  const PathEnvironment home{[](const char* name) -> std::optional<std::string> {
                               if (std::string(name) == "HOME") return "/h";
                               return std::nullopt;
                             },
                             [] { return std::optional<std::string>(); }};
  EXPECT_EQ(names(legacy_data_dirs(home)),
            (std::vector<std::string>{"/h/.local/share/fernvaleworkloft", "/h/.local/share/workloft"}));
  // HOME must be set here too, because the data home is none without it even when XDG_DATA_HOME is
  // absolute.
  const PathEnvironment xdg{[](const char* name) -> std::optional<std::string> {
                              if (std::string(name) == "HOME") return "/h";
                              if (std::string(name) == "XDG_DATA_HOME") return "/x/d";
                              return std::nullopt;
                            },
                            [] { return std::optional<std::string>(); }};
  EXPECT_EQ(names(legacy_data_dirs(xdg)),
            (std::vector<std::string>{"/x/d/fernvaleworkloft", "/x/d/workloft"}));
  // Neither source gives a home, so the list is empty and holds no paths relative to nothing.
  const PathEnvironment none{[](const char*) { return std::optional<std::string>(); },
                             [] { return std::optional<std::string>(); }};
  EXPECT_TRUE(legacy_data_dirs(none).empty());
}

TEST(PerUserFolders, ReadTheProcessEnvironment) {
  // Single-threaded here: setenv is safe while no other thread reads.
  struct Saved {
    const char* name;
    // An owned copy, because the setenv calls below may invalidate the text getenv pointed to.
    // None records that the variable was unset, so it is removed again and not set to empty.
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  ::setenv("HOME", "/env-home", 1);
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("XDG_DATA_HOME", "/env-data", 1);
  // Both lookups run while the changed variables are in place, and the checks wait until the old
  // values are back.
  const auto config = app_config_dir();
  const auto data = app_data_dir();
  for (const auto& s : saved) {
    if (s.value) {
      ::setenv(s.name, s.value->c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
  // The relative XDG_CONFIG_HOME is passed over in favour of HOME, while the absolute
  // XDG_DATA_HOME is taken.
  EXPECT_EQ(as_text(config), "/env-home/.config/mossvane");
  EXPECT_EQ(as_text(data), "/env-data/mossvane");
  // The password database's entry of the real user id.
  const struct passwd* pw = ::getpwuid(::getuid());
  // passwd_home is called directly, so HOME plays no part. The expected value comes from the same
  // database through the simpler getpwuid.
  EXPECT_EQ(process_environment().passwd_home(), pw ? std::optional<std::string>(pw->pw_dir) : std::nullopt);
}

TEST(BrainDir, IsPurePathArithmetic) {
  TempDir dir;
  EXPECT_EQ(brain_dir(dir / "ws"), dir / "ws" / ".mossvane" / "brain");
  // Building the path must not create even the workspace folder.
  EXPECT_FALSE(fs::exists(dir / "ws"));
}

using testing::file_contents;

// Fixes the exact text for plain values, then checks awkward ones by parsing the result back,
// which leaves the choice of escape form open.
TEST(BrainManifestToml, KeepsFieldOrderAndEscapesText) {
  BrainManifest m;
  m.brain_id = "0b7b0c7e-8c1d-4c5e-9f3a-2d6e1f4a5b6c";
  m.created_at = "2026-03-05T14:07:09.123Z";
  EXPECT_EQ(brain_manifest_toml(m),
            "schema_version = 1\n"
            "brain_id = \"0b7b0c7e-8c1d-4c5e-9f3a-2d6e1f4a5b6c\"\n"
            "owner = \"\"\n"
            "embedding_model = \"deterministic-384-v1\"\n"
            "created_at = \"2026-03-05T14:07:09.123Z\"\n");

  // Covers a quote, a backslash, a newline, a tab, the control bytes 0x01, 0x1f and 0x7f, and
  // UTF-8 characters of two and four bytes.
  m.owner = "Ada \"the\" \\ Lovelace\n\ttab\x01\x1f\x7f caf\xc3\xa9 \xf0\x9f\x8c\xbf";
  const std::string text = brain_manifest_toml(m);
  toml::table parsed;
  ASSERT_NO_THROW(parsed = toml::parse(text));
  EXPECT_EQ(parsed["owner"].value<std::string>(), m.owner);
  EXPECT_EQ(parsed["schema_version"].value<int64_t>(), 1);
}

// Checks the first run in detail, then a second run against the files the first one left.
TEST(EnsureBrainDir, CreatesTheLayoutOnceAndChangesNothingAfter) {
  TempDir dir;
  // The parent "fresh" is missing as well, so the call has to create the whole chain down to the
  // brain folder.
  const fs::path root = dir / "fresh" / "workspace";
  ASSERT_TRUE(ensure_brain_dir(root));
  const fs::path brain = root / ".mossvane" / "brain";
  for (const char* sub : {"agents", "skills", "artifacts", "threads", ".index"}) {
    EXPECT_TRUE(fs::is_directory(brain / sub)) << sub;
  }
  const std::string gitignore = file_contents(brain / ".gitignore");
  EXPECT_EQ(gitignore, "# Derived, rebuildable from the text bundle. Do not commit.\n.index/\n");
  // The comment line has 60 bytes with its newline and ".index/" has 8 with its own, which makes
  // 68.
  EXPECT_EQ(gitignore.size(), 68u);

  const std::string manifest = file_contents(brain / "brain.toml");
  std::vector<std::string> keys;
  std::istringstream lines(manifest);
  // Takes the text before the first " = " of each line. The order is read from the raw text
  // because a parsed table sorts its keys and would hide a change.
  for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find(" = ")));
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "brain_id", "owner", "embedding_model",
                                            "created_at"}));
  toml::table parsed;
  ASSERT_NO_THROW(parsed = toml::parse(manifest));
  EXPECT_EQ(parsed["schema_version"].value<int64_t>(), 1);
  const auto id = parsed["brain_id"].value<std::string>().value_or("");
  EXPECT_TRUE(looks_like_uuid(id)) << id;
  // The version digit opens the third group: 8 digits, a hyphen, 4 digits and a hyphen put it at
  // index 14.
  EXPECT_EQ(id[14], '4');
  // Comparing the id with its lower-cased copy shows that it has no upper-case letters.
  EXPECT_EQ(id, [&] {
    std::string lower = id;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());
  EXPECT_EQ(parsed["owner"].value<std::string>(), "");
  EXPECT_EQ(parsed["embedding_model"].value<std::string>(), "deterministic-384-v1");
  const auto created = parsed["created_at"].value<std::string>().value_or("");
  EXPECT_TRUE(parse_rfc3339(created).has_value()) << created;
  // Requires exactly three fraction digits and a "Z", which is narrower than what RFC 3339 allows.
  EXPECT_THAT(created, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z"));
  EXPECT_FALSE(fs::exists(brain / "memories.json"));

  // A second run keeps everything, including an edited .gitignore.
  { std::ofstream(brain / ".gitignore", std::ios::trunc) << "custom\n"; }
  // An unchanged manifest proves that no new id or time was written, and the edited ignore file
  // shows that presence counts and not content.
  ASSERT_TRUE(ensure_brain_dir(root));
  EXPECT_EQ(file_contents(brain / "brain.toml"), manifest);
  EXPECT_EQ(file_contents(brain / ".gitignore"), "custom\n");
}

// Covers two positions of a link: the state folder itself, which is refused, and a seed file's
// name, which is left as it is while the call succeeds.
TEST(EnsureBrainDir, NeverWritesThroughSymbolicLinks) {
  TempDir dir;
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);

  // A workspace whose .mossvane points elsewhere is refused.
  const fs::path linked = dir / "linked";
  fs::create_directories(linked);
  fs::create_directory_symlink(outside, linked / ".mossvane");
  Status st = ensure_brain_dir(linked);
  ASSERT_FALSE(st);
  // Compared with the portable condition, which ELOOP in the system category maps to.
  EXPECT_TRUE(st.error().code == std::errc::too_many_symbolic_link_levels) << st.error().text();
  // An empty target shows that the refusal came before any folder was made through the link.
  EXPECT_TRUE(fs::is_empty(outside));

  // A dangling link where a seed file belongs is not followed.
  const fs::path root = dir / "ws";
  fs::create_directories(root / ".mossvane" / "brain");
  // The link's target does not exist, so the stat check reports the manifest as missing and the
  // seed write is attempted. The exclusive open then fails with EEXIST, which counts as success.
  fs::create_symlink(outside / "planted.toml", root / ".mossvane" / "brain" / "brain.toml");
  ASSERT_TRUE(ensure_brain_dir(root));
  EXPECT_FALSE(fs::exists(outside / "planted.toml"));
  // The other seed is written as usual beside the link.
  EXPECT_TRUE(fs::exists(root / ".mossvane" / "brain" / ".gitignore"));
}

TEST(EnsureBrainDir, ReturnsTheFirstError) {
  TempDir dir;
  dir.write("file", "not a folder");
  // The root is a plain file, so lstat below it fails and the link check passes; the error comes
  // from create_directories.
  Status st = ensure_brain_dir(dir / "file");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code.category(), std::system_category());

  // The brain folder exists but "skills" is a file: the earlier sub-folder
  // stays created, the later ones are not attempted.
  const fs::path root = dir / "ws";
  // Sub-folders are made in the order agents, skills, artifacts, so a file named "skills" stops
  // the run after the first. Seeds follow the folders, so "brain.toml" is missing too.
  dir.write("ws/.mossvane/brain/skills", "x");
  st = ensure_brain_dir(root);
  ASSERT_FALSE(st);
  EXPECT_TRUE(fs::is_directory(root / ".mossvane" / "brain" / "agents"));
  EXPECT_FALSE(fs::exists(root / ".mossvane" / "brain" / "artifacts"));
  EXPECT_FALSE(fs::exists(root / ".mossvane" / "brain" / "brain.toml"));
}

// One starting state of the old and new memory files, with the state expected after a single run.
struct MigrateRow {
  std::string name;
  std::map<std::string, std::string> files;  // relative to .mossvane; "/" ending = folder
  bool succeeds;
  std::map<std::string, std::optional<std::string>> expect;  // none = must not exist
};

// Goes through ensure_brain_dir, so it also shows which migration failures reach its caller. A
// failed rename does not: the row puts a non-empty folder at the target name and still expects
// success. A failed read does: a folder under the old file's name passes the existence check but
// cannot be read as a file.
TEST(MigrateProjectMemories, MovesTheOldFileOnce) {
  const std::vector<MigrateRow> rows = {
      {"neither file", {}, true, {{"brain/memories.json", std::nullopt}}},
      {"only the old file",
       {{"project-memories.json", "[old]"}},
       true,
       {{"brain/memories.json", "[old]"},
        {"project-memories.json", std::nullopt},
        {"project-memories.json.migrated", "[old]"}}},
      {"both files",
       {{"project-memories.json", "[old]"}, {"brain/memories.json", "[new]"}},
       true,
       {{"brain/memories.json", "[new]"},
        {"project-memories.json", "[old]"},
        {"project-memories.json.migrated", std::nullopt}}},
      {"only the brain file", {{"brain/memories.json", "[new]"}}, true, {{"brain/memories.json", "[new]"}}},
      {"the move fails",
       {{"project-memories.json", "[old]"}, {"project-memories.json.migrated/keep", "x"}},
       true,
       {{"brain/memories.json", "[old]"}, {"project-memories.json", "[old]"}}},
      {"the copy fails",
       {{"project-memories.json/inside", "x"}},
       false,
       {{"brain/memories.json", std::nullopt}, {"project-memories.json/inside", "x"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path root = dir / "ws";
    // Made before the row's files, so the row with no files also starts with a brain folder in
    // place.
    fs::create_directories(root / ".mossvane" / "brain");
    for (const auto& [rel, content] : row.files) dir.write("ws/.mossvane/" + rel, content);

    Status st = ensure_brain_dir(root);
    // The error text is read only on failure, since a successful Status holds no error.
    EXPECT_EQ(st.has_value(), row.succeeds) << (st ? "" : st.error().text());
    for (const auto& [rel, content] : row.expect) {
      const fs::path p = root / ".mossvane" / rel;
      // Existing files are compared by content, which tells "[old]" copied over from "[new]" left
      // alone.
      if (content) {
        EXPECT_EQ(file_contents(p), *content) << rel;
      } else {
        EXPECT_FALSE(fs::exists(p)) << rel;
      }
    }
    // Whatever the outcome, no ".tmp" entry may stay behind in the brain folder.
    EXPECT_FALSE(fs::exists(root / ".mossvane" / "brain" / ".tmp"));
  }
}

// Once the copy exists, the leftover old file must stay unused, even if it changes later.
TEST(MigrateProjectMemories, AfterAFailedMoveTheNextCallDoesNothing) {
  TempDir dir;
  const fs::path root = dir / "ws";
  dir.write("ws/.mossvane/project-memories.json", "[old]");
  dir.write("ws/.mossvane/project-memories.json.migrated/keep", "x");
  const fs::path brain = brain_dir(root);
  fs::create_directories(brain);
  // The rename fails on the non-empty folder, yet the call succeeds because the copy is already in
  // place.
  ASSERT_TRUE(migrate_project_memories(root, brain));
  EXPECT_EQ(file_contents(brain / "memories.json"), "[old]");
  dir.write("ws/.mossvane/project-memories.json", "[changed later]");
  // With the obstacle gone a rename would now work. The old file staying under its own name
  // therefore shows that the second call stopped at the existing "memories.json".
  fs::remove_all(root / ".mossvane" / "project-memories.json.migrated");
  ASSERT_TRUE(migrate_project_memories(root, brain));
  EXPECT_EQ(file_contents(brain / "memories.json"), "[old]");
  EXPECT_TRUE(fs::exists(root / ".mossvane" / "project-memories.json"));
  EXPECT_FALSE(fs::exists(root / ".mossvane" / "project-memories.json.migrated"));
}

// Goes from nothing at all, through plain files under both names, to a mix of folders and links.
TEST(ListSwarmTargets, ListsFoldersOnlyFollowingLinks) {
  TempDir dir;
  const fs::path root = dir / "ws";
  const fs::path state = root / ".mossvane";
  EXPECT_TRUE(list_swarm_targets(root).empty());  // nothing there at all

  fs::create_directories(state);
  // A plain file under either name is passed over: the first is not a folder, and the second
  // cannot be opened as a listing.
  dir.write("ws/.mossvane/swarm-target", "plain file");
  EXPECT_TRUE(list_swarm_targets(root).empty());
  dir.write("ws/.mossvane/swarm-targets", "plain file too");
  EXPECT_TRUE(list_swarm_targets(root).empty());

  fs::remove(state / "swarm-target");
  fs::remove(state / "swarm-targets");
  fs::create_directories(dir / "elsewhere" / "cache");
  dir.write("elsewhere/file", "x");
  // A link to a folder counts as one, both here and for "linked-dir" below.
  fs::create_directory_symlink(dir / "elsewhere" / "cache", state / "swarm-target");
  fs::create_directories(state / "swarm-targets" / "a");
  fs::create_directories(state / "swarm-targets" / "b");
  dir.write("ws/.mossvane/swarm-targets/plain", "x");
  fs::create_directory_symlink(dir / "elsewhere" / "cache", state / "swarm-targets" / "linked-dir");
  fs::create_symlink(dir / "elsewhere" / "file", state / "swarm-targets" / "linked-file");
  // A link whose target is missing has no folder behind it, so it must be skipped without ending
  // the listing.
  fs::create_symlink(dir / "elsewhere" / "gone", state / "swarm-targets" / "dangling");

  const auto got = list_swarm_targets(root);
  ASSERT_FALSE(got.empty());
  // The single folder comes first whatever order the listing below it has.
  EXPECT_EQ(got.front(), state / "swarm-target");
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < got.size(); ++i) rest.push_back(got[i].filename().string());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"a", "b", "linked-dir"}));
}

// Folders for conversation text: made 0700, and no step inside ".mossvane"
// may be a link (a repository could point it at any folder of the operator).
TEST(PrivateStateDir, MakesPrivateFoldersAndRefusesEveryLinkedStep) {
  {
    // None of the three levels exists yet, so one call must create each of them as 0700.
    TempDir dir;
    const auto target = dir.path() / ".mossvane" / "cache" / "history";
    ASSERT_TRUE(ensure_private_state_dir(dir.path(), target).has_value());
    for (const auto& folder : {dir.path() / ".mossvane", dir.path() / ".mossvane" / "cache", target}) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      // The mask drops the file type bits that st_mode also carries.
      EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // An existing folder keeps its mode unless asked to narrow it.
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    // The same call as before on a folder that now has 0755: with the default KeepMode the mode
    // must survive.
    ASSERT_TRUE(ensure_private_state_dir(dir.path(), target).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_TRUE(ensure_private_state_dir(dir.path(), target, PrivateLeaf::Narrow).has_value());
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Puts the link at each depth in turn, so a check of the first or the last step alone would not
  // pass.
  for (const char* linked : {".mossvane", ".mossvane/cache", ".mossvane/cache/history"}) {
    TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Set to 0755 so that a mode change made through the link would be visible at the end.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    const auto root = dir.path() / "project";
    // Makes real folders above the link. For ".mossvane/cache" that is project/.mossvane, so the
    // walk gets as far as the linked step before it is refused.
    fs::create_directories((root / linked).parent_path());
    fs::create_directory_symlink(elsewhere, root / linked);
    // Narrow is asked for on purpose: the refusal must also come before the mode of the link's
    // target is touched.
    auto made = ensure_private_state_dir(root, root / ".mossvane" / "cache" / "history", PrivateLeaf::Narrow);
    ASSERT_FALSE(made.has_value()) << linked;
    // Compares value and category exactly, so another error that happened to stop the call would
    // not pass.
    EXPECT_EQ(made.error().code, std::error_code(ELOOP, std::system_category())) << linked;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << linked;
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << linked;
  }
}

}  // namespace
}  // namespace mossvane
