// The project extensions' agent tools as the model sees them, and the
// lookup of an exposed name, over real extension folders.
#include "extensions/agent_tools.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh project with one extension, whose folder name "review" differs on purpose
// from its id "review-kit": exposed names use the id, while paths and trust use the folder.
class ExtensionAgentTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Symbolic links in the temporary path are resolved, because the tests compare this root for
    // equality with paths the code returns.
    root_ = fs::canonical(dir_.path());
    // One tool for each case: a shell command, an MCP call, an action that is not an agent tool
    // (open-url), and a name that grows too long once prefixed.
    dir_.write(
        ".mossvane/extensions/review/extension.json", R"({"id": "review-kit", "name": "Review", "tools": [
      {"name": "Run Tests!", "description": "  Runs the tests. ",
       "action": {"type": "run-command", "command": "make test"}},
      {"name": "issues", "description": "Lists issues.",
       "action": {"type": "invoke-mcp", "server": "gh", "tool": "list_issues"}},
      {"name": "site", "description": "Opens the site.", "action": {"type": "open-url", "url": "https://x"}},
      {"name": ")" + std::string(60, 'n') + R"(", "description": "Too long a name.",
       "action": {"type": "run-command", "command": "true"}}]})");
  }

  std::vector<std::string> names(bool plan_mode) const {
    std::vector<std::string> out;
    for (const Json& d : build_extension_tool_definitions(root_, plan_mode))
      out.push_back(d["function"]["name"].get<std::string>());
    return out;
  }

  testing::ConfigSandbox config_;
  testing::TempDir dir_;
  fs::path root_;
};

TEST_F(ExtensionAgentTools, DefinitionsAreExactAndLeaveOutWhatCannotBeOffered) {
  const std::vector<Json> definitions = build_extension_tool_definitions(root_, false);
  // Two of the four tools remain: the open-url action and the over-long name are gone.
  ASSERT_EQ(definitions.size(), 2u);
  // The exact text also pins the key order, the trimmed description and the rewritten names:
  // "review-kit" becomes `review_kit` and "Run Tests!" becomes `Run_Tests`.
  EXPECT_EQ(definitions[0].dump(),
            R"x({"type":"function","function":{"name":"ext__review_kit__Run_Tests","description":)x"
            R"x("Runs the tests. (project extension `review-kit`)","parameters":)x"
            R"x({"type":"object","properties":{}}}})x");
  EXPECT_EQ(names(false),
            (std::vector<std::string>{"ext__review_kit__Run_Tests", "ext__review_kit__issues"}));
  // In plan mode only the MCP tool is left, since the other offered tool runs a command.
  EXPECT_EQ(names(true), std::vector<std::string>{"ext__review_kit__issues"});
  // The name over 64 characters is neither offered nor found.
  const std::string long_name = "ext__review_kit__" + std::string(60, 'n');
  // The prefix has 17 characters, so with the 60 letters the name comes to 77.
  EXPECT_FALSE(find_extension_tool(root_, long_name));
}

TEST_F(ExtensionAgentTools, LookupIsExactAfterTrimming) {
  auto found = find_extension_tool(root_, " ext__review_kit__Run_Tests \n");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::get<RunCommandAction>(found->action).command, "make test");
  // The binding points at the folder, not at a path made from the id.
  EXPECT_EQ(found->dir, root_ / ".mossvane/extensions/review");
  // Case matters in the prefix as well as in the rest of the name.
  EXPECT_FALSE(find_extension_tool(root_, "EXT__review_kit__run_tests"));
  EXPECT_FALSE(find_extension_tool(root_, "ext__review_kit__site"));
  EXPECT_EQ(
      unknown_extension_tool_text("x"),
      "Unknown tool: x. Project extensions contribute `ext__<id>__<name>` only from `.mossvane/extensions`.");
}

TEST_F(ExtensionAgentTools, TrustFollowsTheManifestBytes) {
  const ExtensionToolBinding binding = *find_extension_tool(root_, "ext__review_kit__Run_Tests");
  EXPECT_FALSE(extension_is_trusted(root_, binding));
  // The trailing slash is deliberate: the function must still find the folder's name.
  auto project = trust_extension_folder(root_ / ".mossvane/extensions/review/");
  ASSERT_TRUE(project) << project.error().text();
  EXPECT_EQ(*project, root_);
  EXPECT_TRUE(extension_is_trusted(root_, binding));
  // The id, the tool's name and its command stay the same; other bytes of the manifest change, and
  // that alone must end the trust.
  dir_.write(".mossvane/extensions/review/extension.json",
             R"({"id": "review-kit", "name": "Review", "tools": [
      {"name": "Run Tests!", "description": "Runs.", "action": {"type": "run-command", "command": "make test"}}]})");
  // Looks the tool up again, because `binding` still carries the hash of the earlier manifest.
  EXPECT_FALSE(extension_is_trusted(root_, *find_extension_tool(root_, "ext__review_kit__Run_Tests")));

  dir_.write(".mossvane/extensions/broken/extension.json", R"({"id": "b"})");
  // Column 11 is the closing brace of `{"id": "b"}`, where the parser learns that the name is
  // absent.
  EXPECT_EQ(trust_extension_folder(root_ / ".mossvane/extensions/broken").error().text(),
            (root_ / ".mossvane/extensions/broken").string() +
                " does not load: invalid extension.json: missing field `name` at line 1 column 11");
  // Rejected by the shape of the path alone; the folder does not have to exist.
  EXPECT_FALSE(trust_extension_folder(root_ / "elsewhere"));
}

}  // namespace
}  // namespace mossvane
