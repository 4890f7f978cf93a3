// Extension folders and share packs on disk: slugs, the starter manifest,
// packing a folder, writing share-pack zips, and reading zip archives made
// with python3's zipfile.
#include "extensions/share_pack.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/process.hpp"
#include "extensions/manifest.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Runs the slug rules, the starter manifest, folder packing, zip reading and writing, and
// installs, mostly against real files in temporary folders. Archives for the import tests come
// from python3's zipfile through write_zip, while the export tests go from folder to zip and back.
// Refusals are pinned both by their error text and by what is left on disk afterwards. The last
// two tests are a pair: the first starts this program again as another user and hands it a folder
// through an environment variable, and the second acts on the permissions it finds there.
const std::string kManifest = R"({"id": "my_ext.Hello World", "name": "Hello"})";

// Writes a zip with python3's zipfile, one deflated entry per pair in
// order. `understated` names an entry whose stated size is patched down to
// 1 byte in both headers after writing.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
               const std::string& understated = "") {
  // The output path is argv[1] and the entries arrive as JSON on stdin. To understate a size, the
  // script finds the end record, takes the central directory offset at byte 16 and walks the
  // headers, each 46 fixed bytes plus name, extra and comment. It sets the uncompressed size to 1
  // at offset 24 of the central header and at offset 22 of the local one. The compressed size and
  // data stay as they were, so the entry still inflates to its full length.
  static const char* kScript = R"(
import json, struct, sys, zipfile
out, wanted = sys.argv[1], json.load(sys.stdin)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in wanted["entries"]:
        z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), text.encode(), zipfile.ZIP_DEFLATED)
if wanted["understated"]:
    data = bytearray(open(out, "rb").read())
    at = struct.unpack_from("<I", data, data.rfind(b"PK\x05\x06") + 16)[0]
    while data[at:at + 4] == b"PK\x01\x02":
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        if data[at + 46:at + 46 + name_len].decode() == wanted["understated"]:
            struct.pack_into("<I", data, at + 24, 1)
            struct.pack_into("<I", data, local + 22, 1)
        at += 46 + name_len + extra_len + comment_len
    open(out, "wb").write(bytes(data))
)";
  Json wanted = Json::object();
  wanted["entries"] = Json::array();
  // A list of pairs rather than an object keeps the entries in the caller's order, which the
  // both.zip case depends on.
  for (const auto& [name, bytes] : entries) wanted["entries"].push_back(Json::array({name, bytes}));
  wanted["understated"] = understated;
  ProcessLaunch launch;
  launch.program = "python3";
  launch.args = {"-c", kScript, path.string()};
  // Entry contents go through stdin because Linux caps the length of a single argument, and the
  // largest entry here is over 512 KiB.
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = wanted.dump();
  auto ran = run_process(launch);
  // A failed ASSERT returns only from this helper, so the calling test carries on and then fails
  // on the absent or incomplete zip.
  ASSERT_TRUE(ran) << ran.error().text();
  ASSERT_EQ(ran->status.exit_code, 0) << ran->stderr_bytes;
}

TEST(ExtensionSlug, Table) {
  // 64 bytes is the longest slug accepted; the 65-byte string below is the first length refused.
  for (const std::string& valid : std::vector<std::string>{"ship-check", "a", "x2", std::string(64, 'a')}) {
    EXPECT_TRUE(is_valid_slug(valid)) << valid;
  }
  // Each text breaks one rule: empty, leading hyphen, trailing hyphen, doubled hyphen, capital
  // letter, underscore, and one byte too long.
  for (const std::string& invalid :
       std::vector<std::string>{"", "-x", "x-", "a--b", "Ship", "ship_check", std::string(65, 'a')}) {
    EXPECT_FALSE(is_valid_slug(invalid)) << invalid;
  }
  EXPECT_EQ(slugify_id_segment("Hello World"), "hello-world");
  // Hyphens are not collapsed, so the result of slugify_id_segment can still fail is_valid_slug
  // and has to be checked before it names a folder.
  EXPECT_EQ(slugify_id_segment("b--c"), "b--c");
  // The accented letter is two bytes in UTF-8 but becomes a single hyphen, so the replacement goes
  // by character and not by byte.
  EXPECT_EQ(slugify_id_segment("caf\u00e9"), "caf-");
}

TEST(StarterManifest, ExactText) {
  // The whole text is compared, so a change to key order, indent or wording in the starter has to
  // be made here too. With no name given, the id "x" fills the name and both view titles.
  const std::string expected = R"({
  "id": "x",
  "name": "x",
  "version": "0.1.0",
  "author": "you",
  "description": "Starter extension. Edit extension.json and Reload.",
  "views": [
    {
      "id": "main",
      "title": "x",
      "icon": "puzzle",
      "body": "Edit this extension.json. Reload picks up changes. Samples installs Hello and Pulse.",
      "cards": [
        {
          "title": "Getting started",
          "icon": "sparkle",
          "body": "Bind a live source or add actions. Tables, forms, and trees are in the component catalog."
        }
      ],
      "tables": [
        {
          "title": "Example table",
          "columns": [
            {
              "id": "name",
              "title": "Name"
            },
            {
              "id": "status",
              "title": "Status"
            }
          ],
          "items": [
            {
              "name": "hello",
              "status": "ready"
            }
          ]
        }
      ],
      "actions": [
        {
          "title": "Open AGENTS.md",
          "action": {
            "type": "open-path",
            "path": "AGENTS.md"
          }
        }
      ]
    },
    {
      "id": "float",
      "title": "x",
      "icon": "puzzle",
      "placement": "dockable",
      "body": "This is a Dockable — attach it to the agent seam or drag it free.",
      "cards": [
        {
          "title": "Not a side panel",
          "icon": "sparkle",
          "body": "Set placement to dockable on a view in extension.json."
        }
      ]
    }
  ]
})";
  EXPECT_EQ(starter_manifest_json("x", "", ""), expected);
  // A name of spaces alone counts as blank and gives the same text as an empty one.
  EXPECT_EQ(starter_manifest_json("x", "  ", ""), expected);
  const Json mine = parse_json(starter_manifest_json("x", " Mine ", "d")).value();
  // Blankness is only a test: a name with other characters keeps its surrounding spaces, here and
  // in the view titles.
  EXPECT_EQ(mine["name"], " Mine ");
  EXPECT_EQ(mine["views"][1]["title"], " Mine ");
  EXPECT_EQ(mine["description"], "d");
  // The starter is a manifest the strict reader accepts.
  auto read = deserialize_extension_manifest(expected);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->views.size(), 2u);
}

TEST(UntitledName, FirstFreeNameAmongFoldersAndFiles) {
  testing::TempDir dir;
  EXPECT_EQ(unique_untitled_name(dir.path()), "untitled");
  fs::create_directory(dir / "untitled");
  EXPECT_EQ(unique_untitled_name(dir.path()), "untitled-2");
  fs::create_directory(dir / "untitled-2");
  // With "untitled" and "untitled-2" taken by folders and "untitled-3" by a file, the next free
  // name is "untitled-4".
  dir.write("untitled-3", "a file counts too");
  EXPECT_EQ(unique_untitled_name(dir.path()), "untitled-4");
  // The link points at nothing, so a check that follows links would call the name free. The link
  // itself occupies the name, and the search must move on to "untitled-5".
  fs::create_symlink(dir / "nowhere", dir / "untitled-4");
  EXPECT_EQ(unique_untitled_name(dir.path()), "untitled-5");
}

TEST(ExtensionFolderPack, LimitsHiddenFilesAndLinks) {
  testing::TempDir dir;
  dir.write("ext/extension.json", kManifest);
  // Three folders above the file is the deepest layout the collector takes.
  dir.write("ext/a/b/c/file", "deep");
  dir.write("ext/.git/config", "hidden");
  dir.write("ext/.env", "SECRET=1");
  fs::create_symlink(dir / "ext/extension.json", dir / "ext/link.json");
  auto pack = collect_extension_files(dir / "ext");
  ASSERT_TRUE(pack) << pack.error().text();
  std::vector<std::string> paths;
  for (const PackFile& file : *pack) paths.push_back(file.path);
  // Directory iteration has no fixed order, so the paths are sorted before they are compared.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a/b/c/file", "extension.json"}));

  // The fourth folder level is empty, yet it is enough to refuse the folder: depth is judged by
  // the folders met, not by the files packed.
  fs::create_directories(dir / "ext/a/b/c/d");
  auto deep = collect_extension_files(dir / "ext");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "extension folder nests files too deeply");

  dir.write("many/extension.json", kManifest);
  // 63 files plus the manifest make exactly 64, the limit; "f64" below is the 65th.
  for (int i = 1; i < 64; ++i) dir.write("many/f" + std::to_string(i), "x");
  ASSERT_TRUE(collect_extension_files(dir / "many"));
  dir.write("many/f64", "x");
  EXPECT_EQ(collect_extension_files(dir / "many").error().text(), "extension has more than 64 files");

  dir.write("big/extension.json", kManifest);
  // A file of exactly 524288 bytes still passes, and one more byte is refused. The collector's
  // message gives the full path on disk, whereas the zip reader names only the entry.
  dir.write("big/exact", std::string(kPackMaxFileBytes, 'x'));
  ASSERT_TRUE(collect_extension_files(dir / "big"));
  dir.write("big/over", std::string(kPackMaxFileBytes + 1, 'x'));
  EXPECT_EQ(collect_extension_files(dir / "big").error().text(),
            (dir / "big/over").string() + " is larger than 524288 bytes");

  // A folder that does not exist gets the same error as one without a manifest, not a separate
  // "not found" text.
  EXPECT_EQ(collect_extension_files(dir / "missing").error().text(),
            (dir / "missing").string() + " has no extension.json");
}

TEST(ShareZip, InstallsUnderTheTopFolderOrTheManifestId) {
  testing::TempDir dir;
  const fs::path target = dir / "extensions";
  // The only manifest lies in "myext", so that folder is taken as the wrapper and its name is
  // stripped from the paths. "other" lies outside it, and "myextra" merely starts with the same
  // letters.
  write_zip(dir / "wrapped.zip", {{"myext/extension.json", kManifest},
                                  {"myext/views/a.md", "view"},
                                  {"other/readme.md", "x"},
                                  {"myextra/readme.md", "y"},
                                  {"myext/.hidden/x", "h"}});
  auto wrapped = read_share_pack_zip(dir / "wrapped.zip", target);
  ASSERT_TRUE(wrapped) << wrapped.error().text();
  // The folder takes the wrapper's name, although "wrapped" from the zip's own name would also be
  // a valid slug.
  EXPECT_EQ(*wrapped, target / "myext");
  EXPECT_EQ(dir.read("extensions/myext/extension.json"), kManifest);
  EXPECT_EQ(dir.read("extensions/myext/views/a.md"), "view");
  // "other/readme.md" would land here if the first path segment were stripped from entries outside
  // the wrapper as well.
  EXPECT_FALSE(fs::exists(target / "myext/readme.md"));
  EXPECT_FALSE(fs::exists(target / "myext/.hidden"));

  // "My Pack" has capitals and a space, so it is no valid slug. The name then comes from the
  // manifest id "my_ext.Hello World": its last segment is "Hello World", which slugifies to
  // "hello-world".
  write_zip(dir / "My Pack.zip", {{"extension.json", kManifest}});
  auto flat = read_share_pack_zip(dir / "My Pack.zip", target);
  ASSERT_TRUE(flat) << flat.error().text();
  EXPECT_EQ(*flat, target / "hello-world");

  // The same pack again: never over an existing folder.
  auto again = read_share_pack_zip(dir / "My Pack.zip", target);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "destination `hello-world` already exists");

  // A manifest at the root makes the archive unwrapped even though a nested one comes first in
  // entry order. The "a" folder is then kept as ordinary content, and the zip's name "both" is
  // used instead of the id "root".
  write_zip(dir / "both.zip", {{"a/extension.json", R"({"id": "a", "name": "A"})"},
                               {"extension.json", R"({"id": "root", "name": "Root"})"}});
  auto both = read_share_pack_zip(dir / "both.zip", target);
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_EQ(*both, target / "both");
  EXPECT_EQ(dir.read("extensions/both/extension.json"), R"({"id": "root", "name": "Root"})");
  EXPECT_EQ(dir.read("extensions/both/a/extension.json"), R"({"id": "a", "name": "A"})");

  write_zip(dir / "odd.zip", {{"extension.json", R"({"id": "x_y.b--c", "name": "n"})"}});
  EXPECT_EQ(read_share_pack_zip(dir / "odd.zip", target).value(), target / "odd");
  // Both candidates fail here: "Odd Name" is no slug, and "b--c" keeps its double hyphen through
  // slugify_id_segment. That leaves the fixed name "ext". In odd.zip above, the same id did not
  // matter because "odd" was already valid.
  write_zip(dir / "Odd Name.zip", {{"extension.json", R"({"id": "x_y.b--c", "name": "n"})"}});
  EXPECT_EQ(read_share_pack_zip(dir / "Odd Name.zip", target).value(), target / "ext");
}

TEST(ShareZip, RefusalsWriteNothing) {
  testing::TempDir dir;
  const fs::path target = dir / "extensions";
  // The row name doubles as the zip's file name and as the label on a failed check.
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string error;
  };
  // Most rows pair a good manifest with one bad entry, so the refusal must come from that entry.
  // "a/../../x" goes down one folder and up two, ending outside. In "deep", three folders are too
  // many for a zip, though the folder collector allows them. The "understated" entry holds 100
  // bytes but claims 1. In "bad-manifest", column 13 is where the second "id" key begins.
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
      {"understated",
       {{"extension.json", kManifest}, {"notes.md", std::string(100, 'n')}},
       "cannot read notes.md from zip: the entry is longer than its stated size"},
      {"bad-manifest",
       {{"extension.json", R"({"id": "x", "id": "y", "name": "n"})"}},
       "invalid extension.json: duplicate field `id` at line 1 column 13"},
      {"blank-id",
       {{"extension.json", R"({"id": "  ", "name": "n"})"}},
       "extension.json is missing required id or name"},
  };
  for (const Row& row : rows) {
    const fs::path zip = dir / (row.name + ".zip");
    // Only the "understated" row gets its headers patched; an empty name turns the patching off in
    // the script.
    write_zip(zip, row.entries, row.name == "understated" ? "notes.md" : "");
    auto imported = read_share_pack_zip(zip, target);
    ASSERT_FALSE(imported) << row.name;
    EXPECT_EQ(imported.error().text(), row.error) << row.name;
  }
  // The extensions folder may or may not have been created, but it must hold nothing. The
  // existence test comes first because is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(target) && !fs::is_empty(target));
  // This is where "../x" would land if it were resolved from the extensions folder.
  EXPECT_FALSE(fs::exists(dir / "x"));

  std::vector<std::pair<std::string, std::string>> many = {{"extension.json", kManifest}};
  // The manifest plus 64 files makes 65 entries, one over the limit.
  for (int i = 0; i < 64; ++i) many.emplace_back("f" + std::to_string(i), "x");
  write_zip(dir / "many.zip", many);
  EXPECT_EQ(read_share_pack_zip(dir / "many.zip", target).error().text(), "zip has more than 64 files");

  dir.write("not-a.zip", "plain text");
  // An archive that opens but cannot be parsed and one that cannot be opened get different errors;
  // only the beginnings are compared.
  EXPECT_TRUE(read_share_pack_zip(dir / "not-a.zip", target).error().text().starts_with("invalid zip "));
  EXPECT_TRUE(read_share_pack_zip(dir / "gone.zip", target).error().text().starts_with("cannot open "));
}

TEST(InstallPack, AnUnsafePathRemovesTheDestination) {
  testing::TempDir dir;
  // The pack is handed over directly, without the zip reader's path checks, so the installer has
  // to check paths itself. The bad path comes last, after two files that are fine.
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
  // The extensions folder itself stays behind after the failure, but empty.
  EXPECT_TRUE(fs::is_empty(extensions));
  // Staging happens beside the extensions folder, so a leftover would show up as a second entry
  // here.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            1);  // no staging left

  const ExtensionPack good{{"extension.json", kManifest}, {"a/b", "fine"}};
  // Reusing the name "hello" shows that the failed attempt does not block it; the third call then
  // meets the finished folder and is refused.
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
  // An explicit null is refused although "views" may be left out, as kManifest does. Column 35 is
  // where the null starts.
  const ExtensionPack pack{{"extension.json", R"({"id": "x", "name": "X", "views": null})"}};
  auto refused = install_extension_files(dir / "extensions", "x", pack);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "invalid extension.json: invalid type: null, expected a sequence at line 1 column 35");
}

TEST(ShareZip, ExportAndReinstallGiveTheSameFiles) {
  testing::TempDir dir;
  dir.write("kit/extension.json", kManifest);
  dir.write("kit/views/a.md", "view a");
  // The non-ASCII name is there to exercise the UTF-8 name flag checked below.
  dir.write("kit/caf\u00e9.md", "accented name");
  auto pack = collect_extension_files(dir / "kit");
  ASSERT_TRUE(pack) << pack.error().text();
  ASSERT_TRUE(write_share_pack_zip(*pack, dir / "kit.zip"));
  EXPECT_FALSE(write_share_pack_zip(*pack, dir / "kit.zip")) << "an existing zip is never replaced";

  // python3's zipfile sees what a share pack promises of each entry.
  ProcessLaunch list;
  list.program = "python3";
  list.args = {"-c",
               "import sys, zipfile\n"
               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
               "    print(i.filename, i.compress_type, i.date_time[:3], oct(i.external_attr >> 16), "
               "i.flag_bits & 0x800)",
               (dir / "kit.zip").string()};
  auto listed = run_process(list);
  ASSERT_TRUE(listed);
  std::string expected;
  // The expected lines follow the pack's own order, which also proves that the entries are written
  // in that order. Each line says method 8 (deflate), the 1980 date and a regular file of mode
  // 0644.
  for (const PackFile& file : *pack) {
    // 0xC3 is the first UTF-8 byte of the accented letter. Only that entry should carry flag
    // 0x800, printed as 2048, which marks a UTF-8 name.
    const bool ascii = file.path.find('\xc3') == std::string::npos;
    expected += fmt::format("{} 8 (1980, 1, 1) 0o100644 {}\n", file.path, ascii ? 0 : 2048);
  }
  EXPECT_EQ(listed->stdout_bytes, expected) << listed->stderr_bytes;

  auto installed = read_share_pack_zip(dir / "kit.zip", dir / "extensions");
  ASSERT_TRUE(installed) << installed.error().text();
  auto again = collect_extension_files(*installed);
  ASSERT_TRUE(again) << again.error().text();
  // Takes the pack by value, so sorting leaves the original order alone. The two packs come from
  // separate directory walks, whose orders may differ.
  const auto sorted = [](ExtensionPack files) {
    std::sort(files.begin(), files.end(),
              [](const PackFile& a, const PackFile& b) { return a.path < b.path; });
    return files;
  };
  EXPECT_EQ(sorted(*again), sorted(*pack));

  // Three folders deep packs, but the zip import refuses it.
  dir.write("kit/a/b/c/deep.md", "deep");
  auto deep = collect_extension_files(dir / "kit");
  ASSERT_TRUE(deep);
  ASSERT_TRUE(write_share_pack_zip(*deep, dir / "deep.zip"));
  EXPECT_EQ(read_share_pack_zip(dir / "deep.zip", dir / "other").error().text(),
            "zip nests files too deeply");
}

std::string file_text(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so compare the result only with
  // non-empty text.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  // Hidden names are listed too, so a leftover temporary file shows up whatever it is called.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ShareExport, ReplacesAnOlderFileAndCreatesMissingParents) {
  testing::TempDir dir;
  dir.write("kit/extension.json", kManifest);
  dir.write("kit/notes.md", "notes");
  dir.write("out/kit.zip", "an older share-pack");
  ASSERT_TRUE(export_share_pack(dir / "kit", dir / "out/kit.zip"));
  // The older "kit.zip" was plain text, so a successful import proves that its content was
  // replaced.
  auto installed = read_share_pack_zip(dir / "out/kit.zip", dir / "installed");
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(file_text(*installed / "notes.md"), "notes");
  EXPECT_EQ(folder_names(dir / "out"), (std::vector<std::string>{"kit.zip"})) << "no temporary file is left";

  const fs::path nested = dir / "not/yet/there/kit.zip";
  ASSERT_TRUE(export_share_pack(dir / "kit", nested));
  EXPECT_TRUE(fs::is_regular_file(nested));
}

TEST(ShareExport, FailuresNameTheChosenPathAndWriteNothing) {
  testing::TempDir dir;
  dir.write("bare/readme.md", "no manifest here");
  dir.write("kit/extension.json", kManifest);
  dir.write("blocker", "a file where a folder should be");
  // The collector's error must pass through unchanged, and no zip may appear.
  EXPECT_EQ(export_share_pack(dir / "bare", dir / "bare.zip").error().text(),
            collect_extension_files(dir / "bare").error().text());
  EXPECT_FALSE(fs::exists(dir / "bare.zip"));
  // "blocker" is a file, so "blocker/sub" cannot be made; the error names that parent folder and
  // not the zip.
  const Status blocked = export_share_pack(dir / "kit", dir / "blocker/sub/kit.zip");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("cannot create " + (dir / "blocker/sub").string() + ": "))
      << blocked.error().text();
  // A folder at the chosen place is not replaced by the zip.
  fs::create_directories(dir / "taken.zip/inside");
  // The zip is written in full beside the target and only the final rename fails, hence "cannot
  // finish zip". The text names the chosen path, not the temporary one.
  const Status taken = export_share_pack(dir / "kit", dir / "taken.zip");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().text().starts_with("cannot finish zip " + (dir / "taken.zip").string() + ": "))
      << taken.error().text();
  EXPECT_TRUE(fs::is_directory(dir / "taken.zip/inside"));
}

// The write fails half-way through (the process may not grow a file past
// a few kilobytes): the older share-pack is still whole and no partial file
// stays beside it.
TEST(ShareExport, AWriteThatFailsKeepsTheOlderFile) {
  testing::TempDir dir;
  dir.write("kit/extension.json", kManifest);
  // The fixed seed gives the same bytes on every run. Deflate cannot usefully shrink such noise,
  // so the 96 KiB stay far above the 16 KiB limit set below.
  std::mt19937 noise(7);
  std::string incompressible(96 * 1024, '\0');
  for (char& c : incompressible) c = static_cast<char>(noise());
  // This file is larger than the coming limit, so it has to be written before the limit is
  // lowered.
  dir.write("kit/blob.bin", incompressible);
  dir.write("out/kit.zip", "older");

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // Only the soft limit drops. The hard limit stays, so the process can raise the soft one again
  // afterwards.
  small.rlim_cur = 16 * 1024;
  // By default this signal ends the process when a write passes the limit. Once it is ignored, the
  // write fails with an error that the export can report, so this must come before setrlimit.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status failed = export_share_pack(dir / "kit", dir / "out/kit.zip");
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Limit and handler are put back before the first assertion, because a failed ASSERT leaves the
  // test at once and later tests in this process would inherit them.
  std::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("cannot finish zip " + (dir / "out/kit.zip").string() + ": "))
      << failed.error().text();
  EXPECT_EQ(file_text(dir / "out/kit.zip"), "older");
  EXPECT_EQ(folder_names(dir / "out"), (std::vector<std::string>{"kit.zip"}));
}

// Carries the parent folder's path to the child process; when it is unset, the child test skips
// itself.
constexpr const char* kOtherUserDirVar = "MOSSVANE_SHARE_PACK_OTHER_USER_DIR";

// Permission bits stop only a user other than root: the failing install
// runs in this program again under the "nobody" ids.
TEST(ExtensionInstall, AFailedWriteAsAnotherUserLeavesNothingAndARetryWorks) {
  // Root ignores permission bits, and only root can hand folders to another user and switch ids.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  // The staging folder can be made beside the extensions folder, but the
  // finished extension cannot be moved into it.
  const fs::path parent = dir / "project";
  const fs::path extensions = parent / "extensions";
  fs::create_directories(extensions);
  // The parent goes to id 65534 while "extensions" stays with root at mode 0755. The child can
  // therefore create entries beside "extensions" but not inside it.
  ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
  ::chmod(extensions.c_str(), 0755);
  // The link is resolved here because, once setpriv is running, /proc/self/exe would name setpriv
  // instead of this program.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  ProcessLaunch child;
  child.program = "/usr/bin/setpriv";
  // Clearing the groups drops root's supplementary ones, which might still grant access. The
  // filter picks the single child test, and the extra flag is needed because its name starts with
  // DISABLED_.
  child.args = {"--reuid=65534",
                "--regid=65534",
                "--clear-groups",
                self,
                "--gtest_also_run_disabled_tests",
                "--gtest_filter=ExtensionInstall.DISABLED_FailedWriteAsOtherUser"};
  child.set_env = {{kOtherUserDirVar, parent.string()}};
  auto ran = run_process(child);
  ASSERT_TRUE(ran) << ran.error().text();
  // 126 and 127 are the usual codes for a program that cannot be run or found. Searching stderr
  // for the denial does not hide a real failure, since gtest prints failed checks to stdout.
  if (ran->status.exit_code == 126 || ran->status.exit_code == 127 ||
      ran->stderr_bytes.find("Permission denied") != std::string::npos) {
    GTEST_SKIP() << "the test program cannot run as nobody: " << ran->stderr_bytes;
  }
  EXPECT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;
  // The exit code is also 0 when no test matched or the test skipped itself, so the count of
  // passed tests is checked as well.
  EXPECT_NE(ran->stdout_bytes.find("[  PASSED  ] 1 test."), std::string::npos) << ran->stdout_bytes;
  // The one entry is "extensions"; a second would be a staging folder left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(extensions));

  // With the folder handed over, the same child command now takes the branch where the install
  // must succeed.
  ASSERT_EQ(::chown(extensions.c_str(), 65534, 65534), 0);
  ran = run_process(child);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes;
  EXPECT_EQ(dir.read("project/extensions/hello/views/a.md"), "view");
}

// Runs only inside the test above, as the "nobody" user: the first time the
// install must fail, the second time (extensions folder handed over) work.
TEST(ExtensionInstall, DISABLED_FailedWriteAsOtherUser) {
  const char* parent_text = std::getenv(kOtherUserDirVar);
  if (!parent_text) GTEST_SKIP() << "runs only as the child of AFailedWriteAsAnotherUser...";
  // A child still running as root would pass every permission check and prove nothing.
  ASSERT_NE(::geteuid(), 0u);
  const fs::path extensions = fs::path(parent_text) / "extensions";
  const ExtensionPack pack{{"extension.json", kManifest}, {"views/a.md", "view"}};
  auto installed = install_extension_files(extensions, "hello", pack);
  // The actual permissions decide which result is expected, so one test body serves both runs.
  if (::access(extensions.c_str(), W_OK) != 0) {
    ASSERT_FALSE(installed);
    // The message names the final folder and not the staging one, because moving the finished
    // extension into place is the step that fails.
    EXPECT_EQ(installed.error().text(),
              fmt::format("cannot create {}: Permission denied", (extensions / "hello").string()));
  } else {
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(*installed, extensions / "hello");
  }
}

}  // namespace
}  // namespace mossvane
