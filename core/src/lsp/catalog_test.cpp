/*
 * Checks the server table's lookups against small file trees built for the purpose: key to server,
 * program search, the workspace permission, status texts, settings flags and project roots. Tests
 * that depend on PATH or HOME use a fixture that points both into a temporary folder, so programs
 * installed on the machine cannot change a result. The fixture also drops the cached installed
 * flags on the way in and out, because they outlive a single test. Key, flag and root tests need
 * none of this and run as plain tests.
 */
#include "lsp/catalog.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "lsp/edits.hpp"
#include "temp_dir.hpp"

namespace mossvane::lsp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// PATH and HOME point into a temporary tree for the test, restored after.
class CatalogEnv : public ::testing::Test {
 protected:
  // Both variables are saved before either is overwritten, since TearDown has no other source for
  // the old values.
  void SetUp() override {
    save("PATH", path_);
    save("HOME", home_);
    ::setenv("PATH", (tmp_.path() / "bin1").c_str(), 1);
    ::setenv("HOME", (tmp_.path() / "home").c_str(), 1);
    // Installed flags up to a second old would otherwise still describe the folders of whatever
    // ran before.
    reset_lsp_installed_cache();
  }
  void TearDown() override {
    restore("PATH", path_);
    restore("HOME", home_);
    reset_lsp_installed_cache();
  }
  // Puts a stub script at a path relative to the temporary tree and returns its full path. No test
  // runs it; the lookup only has to find a regular file.
  fs::path program(const std::string& relative) {
    tmp_.write(relative, "#!/bin/sh\n");
    return tmp_.path() / relative;
  }
  // Leaves the slot empty when the variable is unset, which keeps "unset" apart from "set to an
  // empty string". The value is copied because a later setenv may invalidate the pointer getenv
  // returned.
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  // An empty slot removes the variable instead of setting it to "", so the process ends up with
  // the environment it started with.
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir tmp_;
  std::optional<std::string> path_;
  std::optional<std::string> home_;
};

TEST(LspCatalog, KeysSelectTheirServer) {
  // Extensions and language names both count as keys, in any case. A server key alone does not:
  // "clangd" and "typescript" give nothing, while "rust" passes because it is also a language
  // name. "pyyyyyy" shows that a matching beginning is not enough.
  const struct {
    const char* key;
    const char* server;  // nullptr: none
  } cases[] = {
      {"RS", "rust"},       {"Rs", "rust"},          {"rust", "rust"},      {"typescript", nullptr},
      {"clangd", nullptr},  {"javascript", nullptr}, {"", nullptr},         {"c++", "clangd"},
      {"hh", "clangd"},     {"h", "clangd"},         {"mjs", "typescript"}, {"TSX", "typescript"},
      {"py", "python"},     {"Python", "python"},    {"go", "go"},          {"md", nullptr},
      {"pyyyyyy", nullptr},
  };
  for (const auto& c : cases) {
    const auto server = lsp_server_for_language(c.key);
    if (c.server == nullptr) {
      EXPECT_FALSE(server.has_value()) << c.key;
    } else {
      ASSERT_TRUE(server.has_value()) << c.key;
      EXPECT_EQ(server->server_key, c.server) << c.key;
    }
  }
  const auto ts = lsp_server_for_language("ts");
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->command_names, std::vector<std::string>{"typescript-language-server"});
  EXPECT_EQ(ts->arguments, std::vector<std::string>{"--stdio"});
  EXPECT_TRUE(lsp_server_for_language("cpp")->arguments.empty());
}

TEST_F(CatalogEnv, ExecutableLookupFollowsPathThenHomeFolders) {
  // A folder with the command's name is no hit.
  fs::create_directories(tmp_.path() / "bin1" / "clangd");
  // HOME points at a folder with no programs yet, so the folder in bin1 is the only thing bearing
  // this name.
  EXPECT_FALSE(find_server_executable({"clangd"}));

  // A link to a regular file is.
  const fs::path real = program("elsewhere/real-clangd");
  // Removes the still empty folder, since a symlink cannot be created over an existing entry.
  fs::remove(tmp_.path() / "bin1" / "clangd");
  fs::create_symlink(real, tmp_.path() / "bin1" / "clangd");
  // The result is the link's own path in bin1, not the file it points to.
  EXPECT_EQ(find_server_executable({"clangd"}), tmp_.path() / "bin1" / "clangd");

  // PATH wins over the home folder's .cargo/bin.
  program("bin1/rust-analyzer");
  program("home/.cargo/bin/rust-analyzer");
  EXPECT_EQ(find_server_executable({"rust-analyzer"}), tmp_.path() / "bin1" / "rust-analyzer");

  // Home folders in their order: .cargo/bin, go/bin, .local/bin.
  program("home/go/bin/gopls");
  program("home/.local/bin/gopls");
  // There is no gopls in bin1 or .cargo/bin, so the two copies left decide between go/bin and
  // .local/bin.
  EXPECT_EQ(find_server_executable({"gopls"}), tmp_.path() / "home" / "go" / "bin" / "gopls");

  // Without HOME only PATH is searched.
  ::unsetenv("HOME");
  // Both copies of gopls still exist under the home folder, so only the missing variable can make
  // this lookup fail.
  EXPECT_FALSE(find_server_executable({"gopls"}));
}

TEST_F(CatalogEnv, EmptyAndRelativePathEntriesAreSkipped) {
  // A program in the current folder must not be found through "" or ".".
  program("cwd/pyright-langserver");
  // The current folder belongs to the whole process, so it is put back at the end. The checks in
  // between are EXPECTs, which carry on after a failure; an ASSERT would return before the
  // restore.
  const fs::path before = fs::current_path();
  fs::current_path(tmp_.path() / "cwd");
  ::setenv("PATH", (":.:cwd::" + (tmp_.path() / "bin1").string()).c_str(), 1);
  // PATH now splits into five entries: empty, ".", "cwd", empty and bin1. Only bin1 is absolute,
  // and it does not hold the program yet.
  EXPECT_FALSE(find_server_executable({"pyright-langserver"}));
  // With bin1 last in PATH, a hit here proves that the bad entries are passed over and do not end
  // the search.
  program("bin1/pyright-langserver");
  EXPECT_EQ(find_server_executable({"pyright-langserver"}), tmp_.path() / "bin1" / "pyright-langserver");
  fs::current_path(before);
}

TEST_F(CatalogEnv, WorkspaceExecutablesNeedPermission) {
  const fs::path root = tmp_.path() / "ws";
  const fs::path inside = program("ws/node_modules/.bin/typescript-language-server");
  const fs::path outside = program("bin1/typescript-language-server");
  // A link outside the root that resolves into it.
  fs::create_symlink(inside, tmp_.path() / "bin1" / "sneaky");
  // A link inside the root that resolves outside it still lies in the root.
  fs::create_symlink(outside, root / "linked-out");

  // The last case goes through "sub", which is never created, so the refusal must not depend on
  // the system being able to open the path as written.
  const struct {
    fs::path exe;
    bool allow;
    bool expected;
  } cases[] = {
      {inside, false, false},
      {inside, true, true},
      {outside, false, true},
      {tmp_.path() / "bin1" / "sneaky", false, false},
      {root / "linked-out", false, false},
      {root / "sub" / ".." / "node_modules" / ".bin" / "typescript-language-server", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_executable_allowed(c.exe, root, c.allow), c.expected) << c.exe << " allow=" << c.allow;
  }
}

TEST_F(CatalogEnv, StatusAndHelpTexts) {
  // All programs are in place before the first status call. That call may fill the one-second
  // cache, and a program added afterwards could still be reported as missing.
  program("bin1/clangd");
  fs::create_directories(tmp_.path() / "ws" / "node_modules" / ".bin");
  program("ws/node_modules/.bin/pyright-langserver");

  EditorLspSettings settings;
  settings.rust = false;
  program("bin1/rust-analyzer");

  const auto cpp = lsp_status_for_file("cpp", settings);
  ASSERT_TRUE(cpp);
  EXPECT_EQ(cpp->status, "Completions, diagnostics, navigation, format");
  EXPECT_TRUE(cpp->installed);
  EXPECT_TRUE(cpp->enabled);
  // rfind with position 0 can only match at the very start, so this is a prefix check.
  EXPECT_EQ(cpp->help.rfind("Mossvane talks to language servers", 0), 0u);

  // Installed only inside a workspace: Missing.
  const auto py = lsp_status_for_file("py", settings);
  ASSERT_TRUE(py);
  EXPECT_EQ(py->status, "Missing");
  // What is missing is the server program, not the language.
  EXPECT_EQ(py->help, "Python language server (pyright-langserver) not on PATH. Install: npm i -g pyright");

  // Off even though installed.
  const auto rs = lsp_status_for_file("rs", settings);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->status, "Off");
  EXPECT_TRUE(rs->installed);
  EXPECT_EQ(rs->help, "Rust disabled in Settings \u2192 Editor.");

  EXPECT_FALSE(lsp_status_for_file("md", settings));

  const auto rows = lsp_server_rows();
  // An ASSERT, because the fixed indexes up to 4 below would read past the end of a shorter table.
  ASSERT_EQ(rows.size(), 5u);
  const char* keys[] = {"rust", "typescript", "python", "go", "clangd"};
  const char* samples[] = {"rs", "ts", "py", "go", "cpp"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].server_key, keys[i]);
    EXPECT_EQ(rows[i].sample_extension, samples[i]);
  }
  EXPECT_EQ(rows[1].display_name, "TypeScript / JavaScript");
  EXPECT_EQ(rows[4].display_name, "C / C++");
  EXPECT_TRUE(rows[4].installed);
  EXPECT_FALSE(rows[2].installed);
  EXPECT_NE(rows[3].install_hint.find("go install"), std::string::npos);
  const char* commands[] = {"rust-analyzer", "typescript-language-server", "pyright-langserver", "gopls",
                            "clangd"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].command, commands[i]);
}

// The flags go by server key only: "cpp" selects clangd as a language but is no server key, so it
// counts as off, like an unknown key.
TEST(LspCatalog, SettingsFlagsByKey) {
  EditorLspSettings settings;
  settings.go = false;
  EXPECT_FALSE(lsp_server_enabled(settings, "go"));
  EXPECT_TRUE(lsp_server_enabled(settings, "clangd"));
  EXPECT_FALSE(lsp_server_enabled(settings, "cpp"));
  EXPECT_FALSE(lsp_server_enabled(settings, "java"));
}

// ---- roots

TEST(LspRoot, MarkersDecideTheRoot) {
  // For TypeScript and JavaScript the kind of marker outranks distance: tsconfig or jsconfig, then
  // package.json, then .git. In the first case package.json is one folder above the file and
  // tsconfig two, yet the root is "a". For the other languages the nearest marker wins, whichever
  // it is.
  const struct {
    const char* name;
    std::vector<std::string> markers;  // relative paths created (a trailing "/" makes a folder)
    const char* language;
    const char* file;
    const char* expected_root;  // relative to t; nullptr: no root
  } cases[] = {
      {"tsconfig wins over a nearer package.json",
       {"a/tsconfig.json", "a/b/package.json"},
       "ts",
       "a/b/c/x.ts",
       "a"},
      {"package.json wins over a nearer .git",
       {"a/b/package.json", "a/b/c/.git/"},
       "ts",
       "a/b/c/x.ts",
       "a/b"},
      {"nearest .git without package.json", {"a/b/c/.git/"}, "js", "a/b/c/d/x.js", "a/b/c"},
      {"jsconfig counts like tsconfig", {"a/jsconfig.json", "a/b/package.json"}, "TSX", "a/b/x.tsx", "a"},
      {"nearest marker wins for rust", {"a/Cargo.toml", "a/src/.git/"}, "rs", "a/src/main.rs", "a/src"},
      {"compile_commands for clangd", {"p/compile_commands.json"}, "cpp", "p/src/x.cpp", "p"},
      {"pyproject for python", {"p/pyproject.toml"}, "python", "p/pkg/m.py", "p"},
      {"no marker: the file's folder", {}, "go", "lone/x.go", "lone"},
      {"no server: no root", {"a/.git/"}, "md", "a/x.md", nullptr},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the markers of one case from deciding the root of the
    // next.
    TempDir case_dir;
    const fs::path base = case_dir.path();
    for (const auto& m : c.markers) {
      if (m.back() == '/') {
        fs::create_directories(base / m);
      } else {
        // The same content serves every marker, Cargo.toml included, as only the file's presence
        // matters.
        case_dir.write(m, "{}");
      }
    }
    // Only the folder is created; the source file itself never exists, so the root must be found
    // from its path alone.
    fs::create_directories((base / c.file).parent_path());
    const auto root = find_lsp_root(c.language, base / c.file);
    if (c.expected_root == nullptr) {
      EXPECT_FALSE(root) << c.name;
      // Without a root there is nothing to dereference in the checks below.
      continue;
    }
    ASSERT_TRUE(root) << c.name;
    EXPECT_EQ(root->root_path, base / c.expected_root) << c.name;
    EXPECT_EQ(root->root_uri, path_to_uri(base / c.expected_root)) << c.name;
    EXPECT_EQ(root->server_key, lsp_server_for_language(c.language)->server_key) << c.name;
  }
}

}  // namespace
}  // namespace mossvane::lsp
