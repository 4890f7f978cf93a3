// ExtCreate and ExtInstall through the tool gate, in a workspace and a
// per-user data folder of their own.
#include "tools/product/ext_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config_sandbox.hpp"
#include "extensions/share_pack.hpp"
#include "temp_dir.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Points XDG_DATA_HOME at a temporary folder for each test, so the per-user extensions folder
// never resolves to the real one. All calls in a test share one context and one workspace, so
// later steps see the files earlier steps made.
class ExtTools : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so `data_` already has a path. The old value
  // must be read before setenv replaces it.
  ExtTools() {
    if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_data_home_ = saved;
    ::setenv("XDG_DATA_HOME", (data_.path() / "share").c_str(), 1);
  }
  // A variable that was unset is unset again and not left as an empty string, which other code
  // could read differently.
  ~ExtTools() override {
    if (saved_data_home_) {
      ::setenv("XDG_DATA_HOME", saved_data_home_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  // Goes through execute_tool and not the tool bodies directly, so the tests cover the route a run
  // takes.
  ToolResult call(const std::string& name, const Json& arguments) {
    return execute_tool(name, arguments, context_);
  }
  // What the tool gate records when the operator approves the next call.
  void approve(const std::string& tool) {
    // The grant is tied to a call id and a tool name, so the id must be current in the context
    // before the tool runs. Each approval gets a fresh id, starting at "call-1".
    const std::string id = "call-" + std::to_string(++calls_);
    context_.current_call_id->set(id);
    grant_app_tool_approval(context_, id, tool);
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir data_;
  testing::TempDir dir_;
  // Built from `dir_`, which must therefore stay declared above it.
  ToolContext context_ = headless_tool_context(dir_.path(), kSandboxAdvisory);
  std::optional<std::string> saved_data_home_;
  int calls_ = 0;
};

// Runs the scopes, the approval and the refusals in one workspace, so the slugs differ from step
// to step to avoid clashes.
TEST_F(ExtTools, CreateInTheProjectOrThePerUserFolder) {
  // No scope is given, which means the project folder.
  const ToolResult project = call("ExtCreate", Json{{"slug", "ship-check"}, {"name", "Ship check"}});
  ASSERT_TRUE(project.ok) << project.text;
  const fs::path made = project_extensions_dir(dir_.path()) / "ship-check";
  EXPECT_EQ(project.text, "Created extension `ship-check` at " + made.string() +
                              ". Reload Extensions (or wait for the watcher) to see it.");
  const Json manifest = parse_json(dir_.read(".mossvane/extensions/ship-check/extension.json")).value();
  EXPECT_EQ(manifest["id"], "dev.local.ship-check");
  EXPECT_EQ(manifest["name"], "Ship check");

  // The per-user folder reaches every project: only a call the operator
  // approved writes there.
  const ToolResult unapproved = call("ExtCreate", Json{{"slug", "mine"}, {"scope", " Global "}});
  EXPECT_FALSE(unapproved.ok);
  EXPECT_TRUE(unapproved.text.starts_with("[denied] ExtCreate brings code onto this machine"))
      << unapproved.text;
  ASSERT_TRUE(global_extensions_dir().has_value());
  // The refusal must come before any write, so the folder has to be absent and not merely empty.
  EXPECT_FALSE(fs::exists(*global_extensions_dir() / "mine"));
  approve("ExtCreate");
  const ToolResult global = call("ExtCreate", Json{{"slug", "mine"}, {"scope", " Global "}});
  ASSERT_TRUE(global.ok) << global.text;
  ASSERT_TRUE(global_extensions_dir().has_value());
  // Guards the fixture itself: it fails if the per-user folder lies outside the temporary data
  // folder.
  EXPECT_TRUE(global_extensions_dir()->string().starts_with(data_.path().string()));
  EXPECT_TRUE(fs::is_regular_file(*global_extensions_dir() / "mine/extension.json"));
  // A scope picks one folder, so the global extension must not turn up in the project as well.
  EXPECT_FALSE(fs::exists(project_extensions_dir(dir_.path()) / "mine"));

  EXPECT_EQ(call("ExtCreate", Json{{"slug", "x"}, {"scope", "Team"}}).text,
            "scope must be \"project\" or \"global\" (got team)");
  // Unlike the scope, the slug is not lowercased for the caller: "Ship" is refused.
  EXPECT_EQ(call("ExtCreate", Json{{"slug", "Ship"}}).text,
            "slug must be lowercase letters, digits, and hyphens (e.g. `ship-check`)");
  EXPECT_EQ(call("ExtCreate", Json{{"name", "x"}}).text, "ExtCreate: missing slug");

  // An existing folder is left exactly as it was.
  dir_.write(".mossvane/extensions/taken/notes.md", "mine");
  EXPECT_EQ(call("ExtCreate", Json{{"slug", "taken"}}).text, "extension folder `taken` already exists");
  EXPECT_EQ(dir_.read(".mossvane/extensions/taken/notes.md"), "mine");
  EXPECT_FALSE(fs::exists(dir_ / ".mossvane/extensions/taken/extension.json"));
}

// Covers sources inside and outside the workspace, then the error texts, then a linked target
// folder. Outside sources do install once the call is approved.
TEST_F(ExtTools, InstallFromAFolderInsideTheWorkFolderOnly) {
  dir_.write("src/hello/extension.json", R"({"id": "dev.hello", "name": "Hello"})");
  dir_.write("src/hello/views/main.md", "view");
  const ToolResult installed = call("ExtInstall", Json{{"source", "src/hello"}});
  ASSERT_TRUE(installed.ok) << installed.text;
  const fs::path destination = project_extensions_dir(dir_.path()) / "hello";
  EXPECT_EQ(installed.text, "Installed extension from `src/hello` to " + destination.string() +
                                ". Reload Extensions (or wait for the watcher) to see it.");
  // A nested file shows that the whole folder is copied, not just its manifest.
  EXPECT_EQ(dir_.read(".mossvane/extensions/hello/views/main.md"), "view");

  testing::TempDir outside;
  outside.write("ext/extension.json", R"({"id": "dev.out", "name": "Out"})");
  // This relative path reaches the other folder only because both temporary folders share a
  // parent.
  const std::string climb = "../" + outside.path().filename().string() + "/ext";
  // A source outside the workspace, named either way, installs only with
  // the operator's approval of the call.
  for (const std::string& named : {climb, (outside / "ext").string()}) {
    const ToolResult refused = call("ExtInstall", Json{{"source", named}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.text.starts_with("[denied] ExtInstall brings code onto this machine"))
        << refused.text;
    // "ext" is the name the install would have used, taken from the source's last component.
    EXPECT_FALSE(fs::exists(project_extensions_dir(dir_.path()) / "ext"));
  }
  approve("ExtInstall");
  // The same absolute path was refused in the loop above, so the grant is the only difference.
  ASSERT_TRUE(call("ExtInstall", Json{{"source", (outside / "ext").string()}}).ok);
  EXPECT_TRUE(fs::exists(project_extensions_dir(dir_.path()) / "ext" / "extension.json"));

  // `src` exists and has an extension one level down, but the search does not descend into
  // subfolders.
  EXPECT_EQ(
      call("ExtInstall", Json{{"source", "src"}}).text,
      "ExtInstall: " + (dir_ / "src").string() + " has no extension.json (and is not a .zip share-pack)");
  EXPECT_EQ(call("ExtInstall", Json::object()).text, "ExtInstall: missing source");
  // The source is valid and inside the workspace, so the call passes the approval check and fails
  // on the scope.
  EXPECT_EQ(call("ExtInstall", Json{{"source", "src/hello"}, {"scope", "team"}}).text,
            "scope must be \"project\" or \"global\" (got team)");
  // A linked extensions folder is never written through.
  testing::TempDir elsewhere;
  // The real folder has to go first, since a link cannot be created over an existing entry.
  fs::remove_all(project_extensions_dir(dir_.path()));
  fs::create_directory_symlink(elsewhere.path(), project_extensions_dir(dir_.path()));
  const ToolResult linked = call("ExtCreate", Json{{"slug", "fresh"}});
  EXPECT_EQ(linked.text, "Refused: " + project_extensions_dir(dir_.path()).string() + " is a symbolic link.");
  // An empty target shows that the refusal came before the write and not after it.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace mossvane
