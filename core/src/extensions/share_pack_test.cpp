// Extension folders and share packs on disk: slugs, the starter manifest,
// packing a folder, and reading zip archives made with libzip.
#include "extensions/share_pack.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

const std::string kManifest = R"({"id": "my_ext.Hello World", "name": "Hello"})";

// Writes a zip holding the entries in order.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

TEST(ExtensionSlug, Table) {
  for (const std::string& valid : std::vector<std::string>{"ship-check", "a", "x2", std::string(64, 'a')}) {
    EXPECT_TRUE(is_valid_slug(valid)) << valid;
  }
  for (const std::string& invalid :
       std::vector<std::string>{"", "-x", "x-", "a--b", "Ship", "ship_check", std::string(65, 'a')}) {
    EXPECT_FALSE(is_valid_slug(invalid)) << invalid;
  }
  EXPECT_EQ(slugify_id_segment("Hello World"), "hello-world");
  EXPECT_EQ(slugify_id_segment("b--c"), "b--c");
  EXPECT_EQ(slugify_id_segment("caf\u00e9"), "caf-");
}

TEST(StarterManifest, KeysInOrderAndFallbacks) {
  const std::string text = starter_manifest_json("x", "  ", "");
  EXPECT_FALSE(text.ends_with("\n"));
  const Json manifest = parse_json(text).value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "version", "author", "description", "views"}));
  EXPECT_EQ(manifest["name"], "x");
  EXPECT_EQ(manifest["description"], "Starter extension. Edit extension.json and Reload.");
  EXPECT_EQ(manifest["views"][0]["title"], "x");
  EXPECT_FALSE(manifest["views"][0].contains("placement"));
  EXPECT_EQ(manifest["views"][1]["placement"], "dockable");
  EXPECT_EQ(manifest["views"][0]["tables"][0]["columns"][1]["title"], "Status");
  EXPECT_EQ(parse_json(starter_manifest_json("x", " Mine ", "d")).value()["name"], " Mine ");
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"x\",\n  \"name\": \"x\",\n  \"version\": \"0.1.0\",\n"))
      << text;
}

TEST(ExtensionFolderPack, LimitsHiddenFilesAndLinks) {
  testing::TempDir dir;
  dir.write("ext/extension.json", kManifest);
  dir.write("ext/a/b/c/file", "deep");
  dir.write("ext/.git/config", "hidden");
  dir.write("ext/.env", "SECRET=1");
  fs::create_symlink(dir / "ext/extension.json", dir / "ext/link.json");
  auto pack = collect_extension_files(dir / "ext");
  ASSERT_TRUE(pack) << pack.error().text();
  std::vector<std::string> paths;
  for (const PackFile& file : *pack) paths.push_back(file.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a/b/c/file", "extension.json"}));

  fs::create_directories(dir / "ext/a/b/c/d");
  auto deep = collect_extension_files(dir / "ext");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "extension folder nests files too deeply");

  dir.write("many/extension.json", kManifest);
  for (int i = 1; i < 64; ++i) dir.write("many/f" + std::to_string(i), "x");
  ASSERT_TRUE(collect_extension_files(dir / "many"));
  dir.write("many/f64", "x");
  EXPECT_EQ(collect_extension_files(dir / "many").error().text(), "extension has more than 64 files");

  dir.write("big/extension.json", kManifest);
  dir.write("big/exact", std::string(kPackMaxFileBytes, 'x'));
  ASSERT_TRUE(collect_extension_files(dir / "big"));
  dir.write("big/over", std::string(kPackMaxFileBytes + 1, 'x'));
  EXPECT_EQ(collect_extension_files(dir / "big").error().text(),
            (dir / "big/over").string() + " is larger than 524288 bytes");

  EXPECT_EQ(collect_extension_files(dir / "missing").error().text(),
            (dir / "missing").string() + " has no extension.json");
}

TEST(ShareZip, InstallsUnderTheTopFolderOrTheManifestId) {
  testing::TempDir dir;
  const fs::path target = dir / "extensions";
  write_zip(dir / "wrapped.zip", {{"myext/extension.json", kManifest},
                                  {"myext/views/a.md", "view"},
                                  {"other/readme.md", "x"},
                                  {"myextra/readme.md", "y"},
                                  {"myext/.hidden/x", "h"}});
  auto wrapped = import_extension_share_pack(dir / "wrapped.zip", target);
  ASSERT_TRUE(wrapped) << wrapped.error().text();
  EXPECT_EQ(*wrapped, target / "myext");
  EXPECT_EQ(dir.read("extensions/myext/extension.json"), kManifest);
  EXPECT_EQ(dir.read("extensions/myext/views/a.md"), "view");
  EXPECT_FALSE(fs::exists(target / "myext/readme.md"));
  EXPECT_FALSE(fs::exists(target / "myext/.hidden"));

  write_zip(dir / "My Pack.zip", {{"extension.json", kManifest}});
  auto flat = import_extension_share_pack(dir / "My Pack.zip", target);
  ASSERT_TRUE(flat) << flat.error().text();
  EXPECT_EQ(*flat, target / "hello-world");

  // The same pack again: never over an existing folder.
  auto again = import_extension_share_pack(dir / "My Pack.zip", target);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "destination `hello-world` already exists");

  write_zip(dir / "odd.zip", {{"extension.json", R"({"id": "x_y.b--c", "name": "n"})"}});
  EXPECT_EQ(import_extension_share_pack(dir / "odd.zip", target).value(), target / "odd");
  write_zip(dir / "Odd Name.zip", {{"extension.json", R"({"id": "x_y.b--c", "name": "n"})"}});
  EXPECT_EQ(import_extension_share_pack(dir / "Odd Name.zip", target).value(), target / "ext");
}

TEST(ShareZip, RefusalsWriteNothing) {
  testing::TempDir dir;
  const fs::path target = dir / "extensions";
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"climb",
       {{"extension.json", kManifest}, {"../x", "escape"}},
       "zip contains an unsafe path (refusing to extract)"},
      {"inner-climb",
       {{"extension.json", kManifest}, {"a/../../x", "escape"}},
       "zip contains an unsafe path (refusing to extract)"},
      {"absolute",
       {{"extension.json", kManifest}, {"/etc/x", "escape"}},
       "zip contains an unsafe path (refusing to extract)"},
      {"deep", {{"extension.json", kManifest}, {"a/b/c/file", "deep"}}, "zip nests files too deeply"},
      {"two",
       {{"a/extension.json", kManifest}, {"b/extension.json", kManifest}},
       "zip has more than one extension.json"},
      {"none", {{"readme.md", "x"}}, "zip has no extension.json"},
      {"big",
       {{"extension.json", kManifest}, {"big", std::string(kPackMaxFileBytes + 1, 'x')}},
       "big is larger than 524288 bytes"},
      {"bad-manifest",
       {{"extension.json", R"({"id": "x", "id": "y", "name": "n"})"}},
       "invalid extension.json: duplicate field `id` at line 1 column 13"},
      {"blank-id",
       {{"extension.json", R"({"id": "  ", "name": "n"})"}},
       "extension.json is missing required id or name"},
  };
  for (const Row& row : rows) {
    const fs::path zip = dir / (row.name + ".zip");
    write_zip(zip, row.entries);
    auto imported = import_extension_share_pack(zip, target);
    ASSERT_FALSE(imported) << row.name;
    EXPECT_EQ(imported.error().text(), row.error) << row.name;
  }
  EXPECT_FALSE(fs::exists(target) && !fs::is_empty(target));
  EXPECT_FALSE(fs::exists(dir / "x"));

  std::vector<std::pair<std::string, std::string>> many = {{"extension.json", kManifest}};
  for (int i = 0; i < 64; ++i) many.emplace_back("f" + std::to_string(i), "x");
  write_zip(dir / "many.zip", many);
  EXPECT_EQ(import_extension_share_pack(dir / "many.zip", target).error().text(),
            "zip has more than 64 files");

  dir.write("not-a.zip", "plain text");
  EXPECT_TRUE(
      import_extension_share_pack(dir / "not-a.zip", target).error().text().starts_with("invalid zip "));
  EXPECT_TRUE(
      import_extension_share_pack(dir / "gone.zip", target).error().text().starts_with("cannot open "));
}

TEST(InstallPack, AnUnsafePathRemovesTheDestination) {
  testing::TempDir dir;
  const ExtensionPack pack = {{"extension.json", kManifest}, {"ok.md", "fine"}, {"a/../b", "escape"}};
  auto installed = install_extension_files(dir.path(), "safe", pack);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text(), "share pack contains an unsafe path");
  EXPECT_FALSE(fs::exists(dir / "safe"));
  EXPECT_EQ(install_extension_files(dir.path(), "safe", {{"readme", "x"}}).error().text(),
            "share pack is missing extension.json");
}

TEST(ExtensionInstall, AFailedInstallLeavesNothingAndARetryWorks) {
  testing::TempDir dir;
  const fs::path extensions = dir / "extensions";
  // "a" as a file and as a folder: the second write fails half way.
  const ExtensionPack broken{{"extension.json", kManifest}, {"a", "file"}, {"a/b", "under a file"}};
  auto failed = install_extension_files(extensions, "hello", broken);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("cannot create ")) << failed.error().text();
  EXPECT_TRUE(fs::is_empty(extensions));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            1);  // no staging left

  const ExtensionPack good{{"extension.json", kManifest}, {"a/b", "fine"}};
  auto installed = install_extension_files(extensions, "hello", good);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(*installed, extensions / "hello");
  EXPECT_EQ(dir.read("extensions/hello/a/b"), "fine");
  auto again = install_extension_files(extensions, "hello", good);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "destination `hello` already exists");
}

TEST(ExtensionInstall, ManifestIsCheckedWithTheStrictReader) {
  testing::TempDir dir;
  const ExtensionPack pack{{"extension.json", R"({"id": "x", "name": "X", "views": null})"}};
  auto refused = install_extension_files(dir / "extensions", "x", pack);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "invalid extension.json: invalid type: null, expected a sequence at line 1 column 35");
}

}  // namespace
}  // namespace mossvane
