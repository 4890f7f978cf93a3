// The extension list over real folders: both scopes, their merge and order,
// load errors, the view lists and the project tool list.
#include "extensions/registry.hpp"

#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The arguments are pasted in unescaped, so `id` and `name` must already be valid inside a JSON
// string unless the test wants a broken manifest. `rest` has to begin with a comma, because it
// lands between the name and the closing brace.
std::string manifest(std::string_view id, std::string_view name, std::string_view rest = "") {
  return "{\"id\": \"" + std::string(id) + "\", \"name\": \"" + std::string(name) + "\"" + std::string(rest) +
         "}";
}

// Each entry becomes "id/name", so one vector comparison checks the members of a list and their
// order together.
std::vector<std::string> names_of(const std::vector<LoadedExtension>& list) {
  std::vector<std::string> out;
  for (const LoadedExtension& e : list) out.push_back(e.manifest.id + "/" + e.manifest.name);
  return out;
}

// The global "Zed" and the project "Alpha" share the id "same", so only the project one may
// survive. Replacement also moves the entry: "Alpha" sorts before "Global", while "Zed" would come
// after it.
TEST(ExtensionRegistry, ProjectHidesGlobalWithTheSameId) {
  TempDir home;
  TempDir work;
  home.write("ext/a/extension.json", manifest("same", "Zed"));
  home.write("ext/b/extension.json", manifest("global.only", "Global"));
  work.write(".mossvane/extensions/p/extension.json", manifest("same", "Alpha"));
  ExtensionLoad load = load_all_extensions(home / "ext", work.path());
  EXPECT_EQ(names_of(load.extensions), (std::vector<std::string>{"same/Alpha", "global.only/Global"}));
  EXPECT_EQ(load.extensions[0].scope, ExtensionScope::Project);
  // The expected folder is built from the unresolved workspace path, so the loader has to join
  // names rather than return a resolved path.
  EXPECT_EQ(load.extensions[0].dir, work.path() / ".mossvane" / "extensions" / "p");
  EXPECT_TRUE(load.errors.empty());

  // Without a workspace only the global scope is listed.
  load = load_all_extensions(home / "ext", std::nullopt);
  EXPECT_EQ(names_of(load.extensions), (std::vector<std::string>{"global.only/Global", "same/Zed"}));
}

// "Alpha" and "alpha" are equal once lower-cased, so the id decides and "m.id" comes before
// "z.id". The folder names 1 to 5 differ from the expected order 3, 2, 1, 5, 4, so sorting by
// folder would fail the test.
TEST(ExtensionRegistry, OrderByLowerCasedNameThenId) {
  TempDir home;
  home.write("ext/1/extension.json", manifest("b.id", "beta"));
  home.write("ext/2/extension.json", manifest("z.id", "Alpha"));
  home.write("ext/3/extension.json", manifest("m.id", "alpha"));
  // The literal is split because "c" is a hexadecimal digit, and joined to the text before it
  // would become part of the escape.
  home.write("ext/4/extension.json", manifest("u.id",
                                              "\xC3\x89"
                                              "clair"));  // lower-cased, its é sorts after e
  home.write("ext/5/extension.json", manifest("e.id", "eclair"));
  ExtensionLoad load = load_all_extensions(home / "ext", std::nullopt);
  EXPECT_EQ(names_of(load.extensions),
            (std::vector<std::string>{"m.id/alpha", "z.id/Alpha", "b.id/beta", "e.id/eclair",
                                      "u.id/\xC3\x89"
                                      "clair"}));
}

// Loading one folder keeps both entries with the id "dup"; only the merge reduces them to one. The
// merge takes them in name order and the later one wins, so "b second" replaces "a first". The
// winner sits in folder x, before y, which shows that folder names do not decide.
TEST(ExtensionRegistry, TwoFoldersWithOneIdKeepTheLaterByName) {
  TempDir home;
  home.write("ext/x/extension.json", manifest("dup", "b second"));
  home.write("ext/y/extension.json", manifest("dup", "a first"));
  ExtensionLoad folder = load_extension_folder(home / "ext", ExtensionScope::Global);
  EXPECT_EQ(folder.extensions.size(), 2u);
  ExtensionLoad load = load_all_extensions(home / "ext", std::nullopt);
  EXPECT_EQ(names_of(load.extensions), (std::vector<std::string>{"dup/b second"}));
}

// Three items must pass without an error: a manifest directly in the extensions folder, a
// subfolder without a manifest, and a plain file. The six others each give one error under their
// folder's name.
TEST(ExtensionRegistry, ErrorsAndSilentSkips) {
  TempDir home;
  TempDir work;
  home.write("ext/extension.json", manifest("top", "Top level file"));  // not in a subfolder
  home.write("ext/empty/readme.md", "no manifest");
  home.write("ext/plain-file", "x");
  home.write("ext/latin1/extension.json", "{\"id\": \"l\", \"name\": \"caf\xE9\"}");
  home.write("ext/blank/extension.json", manifest(" ", "Blank"));
  home.write("ext/broken/extension.json", "{\"id\": \"b\"}");
  // The padding alone is as long as the limit, so the JSON around it pushes the manifest over.
  home.write("ext/huge/extension.json",
             manifest("h", "H", ", \"pad\": \"" + std::string(kManifestMaxBytes, 'x') + "\""));
  // A directory named extension.json counts as a manifest that cannot be read, not as a missing
  // one.
  fs::create_directories(home / "ext" / "dir-manifest" / "extension.json");
  work.write(".mossvane/extensions/bad/extension.json", "[");
  ExtensionLoad load = load_all_extensions(home / "ext", work.path());
  EXPECT_TRUE(load.extensions.empty());
  std::map<std::string, std::string> by_label;
  // The map makes the checks independent of the order in which a folder is listed, which the file
  // system decides.
  for (const ExtensionLoadError& e : load.errors) by_label[e.label] = e.message;
  ASSERT_EQ(by_label.size(), 6u);
  EXPECT_TRUE(by_label["latin1"].starts_with("cannot read extension.json: ")) << by_label["latin1"];
  EXPECT_TRUE(by_label["dir-manifest"].starts_with("cannot read extension.json: "))
      << by_label["dir-manifest"];
  EXPECT_EQ(by_label["blank"], "extension.json is missing required id or name");
  // Column 11 is the closing brace of the 11-character text, the point where the object ends
  // without a name.
  EXPECT_EQ(by_label["broken"], "invalid extension.json: missing field `name` at line 1 column 11");
  EXPECT_EQ(by_label["huge"], "extension.json is larger than 524288 bytes");
  EXPECT_TRUE(by_label["bad"].starts_with("invalid extension.json: ")) << by_label["bad"];
  // The global folder's errors come first.
  EXPECT_EQ(load.errors.back().label, "bad");
}

// Two levels are missing here, "data" and "extensions", so the loader must create parents as well.
TEST(ExtensionRegistry, MissingGlobalFolderIsCreatedAndAnUnlistableOneIsReported) {
  TempDir home;
  ExtensionLoad load = load_all_extensions(home / "data" / "extensions", std::nullopt);
  EXPECT_TRUE(load.errors.empty());
  EXPECT_TRUE(fs::is_directory(home / "data" / "extensions"));
  home.write("locked/x/extension.json", manifest("x", "X"));
  fs::permissions(home / "locked", fs::perms::none);
  load = load_extension_folder(home / "locked", ExtensionScope::Global);
  // Access is restored before the first check that can end the test, so neither the skip nor a
  // failed assertion leaves a locked folder behind.
  fs::permissions(home / "locked", fs::perms::owner_all);
  if (::geteuid() == 0) GTEST_SKIP() << "root lists any folder";
  ASSERT_EQ(load.errors.size(), 1u);
  EXPECT_EQ(load.errors[0].label, (home / "locked").string());
  EXPECT_TRUE(load.errors[0].message.starts_with("cannot read extensions folder: "))
      << load.errors[0].message;
}

// Two ways out of the workspace are tried: ".mossvane" itself as a link, and a real ".mossvane"
// whose "extensions" is a link to another tree.
TEST(ExtensionRegistry, LinkedOrEscapingProjectFolderIsNotRead) {
  TempDir outside;
  TempDir work;
  outside.write(".mossvane/extensions/e/extension.json", manifest("evil", "Evil"));
  fs::create_directory_symlink(outside / ".mossvane", work / ".mossvane");
  EXPECT_FALSE(readable_project_extensions_dir(work.path()));
  EXPECT_TRUE(load_all_extensions(std::nullopt, work.path()).extensions.empty());

  TempDir other;
  fs::create_directories(other / ".mossvane");
  fs::create_directory_symlink(outside / ".mossvane" / "extensions", other / ".mossvane" / "extensions");
  EXPECT_FALSE(readable_project_extensions_dir(other.path()));
  // The same target is accepted when it is reached through its own root, so the refusals above
  // come from the links and not from the folder's content.
  EXPECT_TRUE(readable_project_extensions_dir(outside.path()));
}

TEST(ExtensionRegistry, LinkedExtensionSubfoldersAreReportedNotLoaded) {
  TempDir outside;
  TempDir home;
  TempDir work;
  // The linked manifest declares a usable tool. Without it, the empty tool list at the end would
  // prove nothing about links.
  outside.write("evil/extension.json", manifest("evil", "Evil",
                                                R"(, "tools": [{"name": "t", "description": "d",)"
                                                R"( "action": {"type": "run-command", "command": "ls"}}])"));
  home.write("ext/real/extension.json", manifest("real", "Real"));
  fs::create_directory_symlink(outside / "evil", home / "ext" / "linked");
  work.write(".mossvane/extensions/kept/extension.json", manifest("kept", "Kept"));
  fs::create_directory_symlink(outside / "evil", work / ".mossvane" / "extensions" / "linked");

  const ExtensionLoad load = load_all_extensions(home / "ext", work.path());
  EXPECT_EQ(names_of(load.extensions), (std::vector<std::string>{"kept/Kept", "real/Real"}));
  // The two errors are equal because an error carries no scope: one comes from the global folder
  // and one from the project folder.
  EXPECT_EQ(load.errors, (std::vector<ExtensionLoadError>{{"linked", std::string(kExtensionFolderIsLink)},
                                                          {"linked", std::string(kExtensionFolderIsLink)}}));
  EXPECT_TRUE(list_project_extension_tools(work.path()).empty());
}

// A view without a placement counts as a panel, "float" counts as dockable, and a title of spaces
// removes the view from both lists.
TEST(ExtensionRegistry, ViewListsFollowPlacementBlanksAndTheDisabledList) {
  TempDir home;
  home.write("ext/a/extension.json", manifest("a", "A", R"(, "views": [
      {"id": "side", "title": "Side"}, {"id": "dock", "title": "Dock", "placement": "float"},
      {"id": "blank", "title": "  "}])"));
  home.write("ext/b/extension.json", manifest("b", "B", R"(, "views": [{"id": "v", "title": "V"}])"));
  ExtensionLoad load = load_all_extensions(home / "ext", std::nullopt);
  // The views point into `load.extensions`, so `load` must stay alive and unchanged while they are
  // read.
  auto ids = [](const std::vector<EnabledView>& views) {
    std::vector<std::string> out;
    for (const EnabledView& v : views) out.push_back(v.extension->manifest.id + ":" + v.view->id);
    return out;
  };
  EXPECT_EQ(ids(enabled_extension_views(load.extensions, {})), (std::vector<std::string>{"a:side", "b:v"}));
  EXPECT_EQ(ids(enabled_dockable_views(load.extensions, {})), (std::vector<std::string>{"a:dock"}));
  EXPECT_EQ(ids(enabled_extension_views(load.extensions, {"a"})), (std::vector<std::string>{"b:v"}));
  EXPECT_TRUE(enabled_dockable_views(load.extensions, {"a"}).empty());
  EXPECT_EQ(load.extensions.size(), 2u);  // disabled still listed
  EXPECT_FALSE(extension_enabled("a", {"a"}));
  // Neither entry matches, since ids are compared without folding case or trimming spaces.
  EXPECT_TRUE(extension_enabled("a", {"A", " a"}));
}

// Only ASCII letters and digits survive. The four bytes of two accented letters form one run, so
// they give one "_" between x and y, and alone they leave nothing. An underscore in the input is
// treated like any other separator, which is why "___" gives no name.
TEST(ExtensionRegistry, SanitizeToolNameParts) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"My Tool!", "My_Tool"},
      {" a--b__c ", "a_b_c"},
      {"team.tools.hello", "team_tools_hello"},
      {"___", std::nullopt},
      {"\xC3\xA9\xC3\xA8", std::nullopt},
      {"x\xC3\xA9\xC3\xA8y", "x_y"},
      {"!!!", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitize_tool_name_part(text), expected) << text;
}

// Eight declared tools must shrink to three. "My  Tool" is dropped because it gives the same
// exposed name as "My Tool!"; "!!!" has no usable name, "open-url" is no agent action, and a
// command of spaces counts as no command. The array form of "invoke-mcp" is accepted like the
// object form.
TEST(ExtensionRegistry, ProjectToolList) {
  TempDir home;
  TempDir work;
  const std::string tools = R"(, "tools": [
      {"name": "My Tool!", "description": " Runs ls ", "action": {"type": "run-command", "command": "ls"}},
      {"name": "My  Tool", "description": "same exposed name", "action": {"type": "run-command", "command": "pwd"}},
      {"name": "blank", "description": " ", "action": {"type": "run-command", "command": "ls"}},
      {"name": "blank", "description": "later one", "action": {"type": "run-command", "command": "ls"}},
      {"name": "!!!", "description": "d", "action": {"type": "run-command", "command": "ls"}},
      {"name": "url", "description": "d", "action": {"type": "open-url", "url": "https://x"}},
      {"name": "spaces", "description": "d", "action": {"type": "run-command", "command": "  "}},
      {"name": "mcp", "description": "d", "action": ["invoke-mcp", "srv", "t"]}])";
  const std::string text = manifest("team.tools", "Tools", tools);
  work.write(".mossvane/extensions/t/extension.json", text);
  work.write(".mossvane/extensions/broken/extension.json", "{");
  // These tools lie outside any ".mossvane" folder, so listing `home` as a workspace must find
  // none of them.
  home.write("ext/g/extension.json", manifest("global.tools", "G", tools));

  EXPECT_TRUE(list_project_extension_tools(home.path()).empty());  // no project folder
  const auto bindings = list_project_extension_tools(work.path());
  // The broken neighbour folder does not stop the listing; the manifest beside it still gives its
  // tools.
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].name, "ext__team_tools__My_Tool");
  EXPECT_EQ(bindings[0].tool_name, "My Tool!");
  EXPECT_EQ(bindings[0].description, "Runs ls");
  EXPECT_EQ(bindings[0].extension_id, "team.tools");
  EXPECT_EQ(bindings[0].action, ExtAction{RunCommandAction{"ls"}});
  EXPECT_EQ(bindings[0].dir, work.path() / ".mossvane" / "extensions" / "t");
  // The hash is taken over the exact text written to disk, so any change of the bytes before
  // hashing would show here.
  EXPECT_EQ(bindings[0].manifest_sha256, sha256_hex(text));
  // The blank description did not claim the name its later namesake uses.
  EXPECT_EQ(bindings[1].name, "ext__team_tools__blank");
  EXPECT_EQ(bindings[1].description, "later one");
  EXPECT_EQ(bindings[2].name, "ext__team_tools__mcp");
}

}  // namespace
}  // namespace mossvane
