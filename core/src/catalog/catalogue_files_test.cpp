// Checks of the whole serialised catalogue against files: a golden copy that
// pins every text and the key order the providers receive, and a real JSON
// Schema validator (ajv, run under node) for every parameters schema.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "checkout_paths.hpp"
#include "catalog/defs.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

fs::path repo_root() { return mossvane::testing::source_dir(); }

// The folder of this source file.
fs::path source_dir() { return repo_root() / "core" / "src" / "catalog"; }

// Every definition the catalogue can offer, in catalogue order, then LoadTools.
Json full_catalogue() {
  // Deferred tools are unlocked and plan mode is off, so neither the cut nor the filter removes an
  // entry. An unlocked catalogue leaves out LoadTools, which is why it is appended by hand.
  Json all = build_core_tool_definitions({true, true, false}, false);
  all.push_back(load_tools_definition());
  return all;
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line endings as they are on disk, since the golden comparison is byte for
  // byte. A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes one shell word of the text. A quote inside closes the string, adds an escaped quote and
// reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

TEST(CatalogueFiles, MatchesTheGoldenCopy) {
  fs::path dir = source_dir();
  ASSERT_FALSE(dir.empty()) << "cannot locate the test's source folder";
  fs::path golden = dir / "testdata" / "tool_catalogue.golden.json";
  std::string actual = dump_json(full_catalogue(), 2) + "\n";

  // An update run ends as skipped, so rewriting the copy is not reported as a successful
  // comparison.
  if (const char* update = std::getenv("MOSSVANE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << golden;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; run with MOSSVANE_UPDATE_GOLDEN=1 to create it";
  std::string expected = read_file(golden);
  if (expected == actual) return;

  // Point at the first differing line rather than dumping 100 KB.
  std::istringstream a(actual), e(expected);
  std::string la, le;
  int line = 0;
  while (true) {
    ++line;
    bool more_a = static_cast<bool>(std::getline(a, la));
    bool more_e = static_cast<bool>(std::getline(e, le));
    // Both texts ended without a differing line, so the difference is one getline hides, such as a
    // missing final newline.
    if (!more_a && !more_e) break;
    // The second test catches a text that ended early while the other still has an empty line,
    // where la and le can be equal.
    if (la != le || more_a != more_e) {
      ADD_FAILURE()
          << "catalogue differs from " << golden << " at line " << line << "\n  golden: " << le
          << "\n  actual: " << la
          << "\nIf the change is intended, rerun with MOSSVANE_UPDATE_GOLDEN=1 and review the diff.";
      return;
    }
  }
  ADD_FAILURE() << "catalogue differs from " << golden << " in line endings";
}

TEST(CatalogueFiles, EverySchemaPassesAjv) {
  fs::path root = repo_root();
  ASSERT_FALSE(root.empty()) << "cannot locate the repository";
  ASSERT_TRUE(fs::exists(root / "third_party" / "test-peers" / "node_modules" / "ajv" / "package.json"))
      << "the pinned JSON Schema validator is not installed: run scripts/install-deps";
  ASSERT_EQ(std::system("command -v node >/dev/null 2>&1"), 0)
      << "node is not installed: run scripts/install-deps";

  testing::TempDir tmp;
  fs::path dump = tmp / "catalogue.json";
  // The temporary stream closes at the end of the statement, so the file is complete before node
  // opens it.
  std::ofstream(dump, std::ios::binary) << dump_json(full_catalogue());

  // Standard error joins the pipe so that node's own messages appear in a failure report.
  std::string command = "node " + shell_quote((source_dir() / "testdata" / "validate_schemas.js").string()) +
                        " " + shell_quote(root.string()) + " " + shell_quote(dump.string()) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  // The exit code is meaningful only after a normal exit, so this check has to come first.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // 48 core tools, 53 product tools and LoadTools make 102. The count catches a script that
  // succeeds after checking too few.
  EXPECT_NE(output.find("validated 102 schemas"), std::string::npos) << output;
}

}  // namespace
}  // namespace mossvane
