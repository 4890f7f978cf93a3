/*
 * Runs the tool through execute_tool on small files in a temporary directory and compares the
 * returned text, mostly in full, so a change of wording or spacing shows up here. The cases cover
 * ranking, ties, both limits, the empty result and a refused path. A last test calls the name
 * helper directly.
 */
#include "tools/code/repo_map.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Repeats the note that the tool keeps in an anonymous namespace, so the two texts have to change
// together.
constexpr std::string_view kTruncated =
    "\n…(truncated — narrow with `path`, or raise `max_files`/`max_chars`.)";

// GoogleTest builds a new fixture object for each test, so no test sees files written by another.
class RepoMapTool : public ::testing::Test {
 protected:
  ToolResult run(const Json& arguments) {
    // Through the gate: the body is registered under its canonical name.
    return execute_tool("RepoMap", arguments, headless_tool_context(dir_.path(), kSandboxOff));
  }
  TempDir dir_;
};

// The two users tie on rank and symbol count, so their path decides. Writing user2.rs first shows
// that creation order does not matter.
TEST_F(RepoMapTool, FilesNamedElsewhereRankFirst) {
  dir_.write("core.rs", "pub struct Engine {\n}\n");
  dir_.write("user2.rs", "fn use_two() {\n  Engine;\n}\n");
  dir_.write("user1.rs", "fn use_one() {\n  let e = Engine::new();\n}\n");
  dir_.write("README.md", "# not a source file\n");
  ToolResult result = run(Json::object());
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text,
            "Repo map — 3 source file(s) with symbols (ranked by reference graph):\n"
            "\ncore.rs\n  pub struct Engine\n"
            "\nuser1.rs\n  fn use_one()\n"
            "\nuser2.rs\n  fn use_two()\n");

  // Zero is raised to one file. The heading still counts all three, and the note appears because 1
  // < 3.
  ToolResult one = run(Json{{"max_files", 0}});
  EXPECT_EQ(one.text,
            "Repo map — 3 source file(s) with symbols (ranked by reference graph):\n"
            "\ncore.rs\n  pub struct Engine\n" +
                std::string(kTruncated));
  EXPECT_EQ(run(Json{{"max_files", -5}}).text, one.text);
}

TEST_F(RepoMapTool, SharedNamesMakeNoEdgesAndTiesGoBySymbolsThenPath) {
  // Both declare Config, so the file that mentions Config lifts neither.
  dir_.write("b.py", "class Config:\n    pass\n");
  dir_.write("a.py", "class Config:\n    pass\n");
  dir_.write("z.py", "def use_it():\n    return Config()\ndef other():\n    pass\n");
  ToolResult result = run(Json::object());
  EXPECT_EQ(result.text,
            "Repo map — 3 source file(s) with symbols (ranked by reference graph):\n"
            "\nz.py\n  def use_it()\n  def other()\n"
            "\na.py\n  class Config\n"
            "\nb.py\n  class Config\n");
}

// Fifteen listed lines with 100-letter names would need about 1600 bytes, well over 500, so only
// the heading and the note remain.
TEST_F(RepoMapTool, BudgetCutsBeforeABlockThatDoesNotFit) {
  std::string big;
  for (int i = 0; i < 20; ++i) big += "fn " + std::string(100, static_cast<char>('a' + i)) + "() {\n}\n";
  dir_.write("big.rs", big);
  ToolResult result = run(Json{{"max_chars", 10}});  // raised to 500
  EXPECT_EQ(result.text, "Repo map — 1 source file(s) with symbols (ranked by reference graph):\n" +
                             std::string(kTruncated));
}

// Numbering starts at f0, so f14 is the fifteenth line and f15 the first one left out.
TEST_F(RepoMapTool, OnlyFifteenLinesPerFile) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += "fn f" + std::to_string(i) + "() {\n}\n";
  dir_.write("m.rs", many);
  ToolResult result = run(Json::object());
  EXPECT_NE(result.text.find("  fn f14()\n"), std::string::npos);
  EXPECT_EQ(result.text.find("fn f15()"), std::string::npos);
}

TEST_F(RepoMapTool, EmptyScopeSaysSoAndAddsTheCapNoteOnlyWhenCapped) {
  dir_.write("src/readme.txt", "nothing");
  EXPECT_EQ(run(Json{{"path", "src"}}).text,
            "RepoMap: no recognizable source symbols found. Try a different `path`, or use Glob/Grep.");
  // None of these files has symbols, so the message is the same as above and only the cap note is
  // added.
  for (int i = 0; i < 4001; ++i) dir_.write("many/f" + std::to_string(i) + ".txt", "");
  ToolResult capped = run(Json{{"path", "many"}});
  EXPECT_TRUE(capped.ok);
  EXPECT_EQ(capped.text,
            "RepoMap: no recognizable source symbols found. Try a different `path`, or use Glob/Grep." +
                std::string(kWalkCapNote));
}

TEST_F(RepoMapTool, PathOutsideTheWorkspaceIsRefused) {
  ToolResult result = run(Json{{"path", "../elsewhere"}});
  EXPECT_FALSE(result.ok);
  // rfind with position 0 is a prefix test, which leaves the rest of the refusal text free.
  EXPECT_EQ(result.text.rfind("Refused: ../elsewhere resolves outside the workspace", 0), 0u) << result.text;
}

// "impl Display for Token" gives the first name, not the type after "for". "Ab" is too short at
// two bytes, and upper-case keywords are still skipped.
TEST(RepoMap, DeclaredNames) {
  EXPECT_EQ(repo_map_declared_name("pub fn parse_args(x: u8)"), "parse_args");
  EXPECT_EQ(repo_map_declared_name("impl Display for Token"), "Display");
  EXPECT_EQ(repo_map_declared_name("class Ab"), "");
  EXPECT_EQ(repo_map_declared_name("PUB STRUCT Thing"), "Thing");
  EXPECT_EQ(repo_map_keywords().size(), 48u);
}

}  // namespace
}  // namespace mossvane
