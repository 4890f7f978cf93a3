// The Extensions tab's requests on temporary data and workspace folders,
// carried out on real jobs with a chooser script standing in for zenity:
// new extensions and their first view, the two samples byte for byte,
// installing and exporting share-packs (read back by libzip and by
// python3's zipfile), uninstalling only inside the extension folders,
// toggles and opening views.
#include "hub/extensions_tab.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/process.hpp"
#include "eventually.hpp"
#include "extensions/share_pack.hpp"
#include "hub/extensions_tab_test_support.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ExtensionsTabWorld;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, which then fails the comparison instead of throwing.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts from a default request and lets the setter switch on one thing. The setters below capture
// nothing, which is what lets them convert to a plain function pointer.
ExtensionManagerRequests tab_request(void (*set)(ExtensionManagerRequests&)) {
  ExtensionManagerRequests r;
  set(r);
  return r;
}
const auto kNewRequest = [](ExtensionManagerRequests& r) { r.new_extension = true; };
const auto kSamplesRequest = [](ExtensionManagerRequests& r) { r.samples = true; };
const auto kInstallRequest = [](ExtensionManagerRequests& r) { r.install_zip = true; };

// Shares by extension id; the folder is looked up in the loaded list when the request is carried
// out.
ExtensionManagerRequests share_request(const std::string& id) {
  ExtensionManagerRequests r;
  r.share.push_back(id);
  return r;
}
ExtensionManagerRequests uninstall_request(const std::string& id) {
  ExtensionManagerRequests r;
  r.uninstall.push_back(id);
  return r;
}

// The two samples as they must stand on disk.
const std::string kHelloText = R"({
  "id": "dev.mossvane.hello",
  "name": "Hello Mossvane",
  "version": "0.1.0",
  "author": "you",
  "description": "A starter extension. It adds a Hello tab on the activity bar and a status-bar chip. Disable it from the Extensions panel to hide both.",
  "views": [
    {
      "id": "hello",
      "title": "Hello",
      "icon": "lightning",
      "body": "This panel is contributed by the Hello Mossvane extension. Open Extensions (puzzle piece) and uncheck it to hide this tab and the status-bar chip."
    }
  ],
  "statusBar": {
    "text": "Hello",
    "icon": "lightning"
  },
  "commands": [
    {
      "title": "Open Phosphor Icons",
      "category": "Sample",
      "action": { "type": "open-url", "url": "https://phosphoricons.com" }
    }
  ]
}
)";

// Spelled out here instead of reusing kPulseSampleManifest, so a change to the shipped text fails
// the byte comparison. The line break before the closing delimiter is part of the expected file.
const std::string kPulseText = R"({
  "id": "dev.mossvane.pulse",
  "name": "Pulse",
  "version": "0.2.0",
  "author": "you",
  "description": "Live workbench pulse: git, missions, and memory Mossvane already knows.",
  "views": [
    {
      "id": "pulse",
      "title": "Pulse",
      "icon": "heartbeat",
      "body": "Live facts from {workspace.name}. Disable Pulse from Extensions to hide this tab.",
      "kv": [
        { "label": "Workspace", "source": "workspace.name", "icon": "folder" },
        { "label": "Branch", "source": "git.branch", "icon": "git-branch", "tone": "cyan" },
        { "label": "Dirty", "source": "git.dirty", "icon": "warning", "tone": "amber", "toneSource": "git.dirty", "when": "git.dirty", "action": { "type": "show-panel", "panel": "source-control" } },
        { "label": "Open missions", "source": "missions.open", "icon": "flag", "tone": "amber", "toneSource": "missions.open", "action": { "type": "show-panel", "panel": "missions" } },
        { "label": "Memories", "source": "memory.count", "icon": "brain", "tone": "violet" }
      ],
      "meters": [
        { "label": "Missions done", "source": "missions.done_ratio", "tone": "green" },
        { "label": "Working tree", "source": "git.dirty_ratio", "tone": "amber" }
      ],
      "lists": [
        { "title": "Open missions", "source": "missions.open", "empty": "No open missions" },
        { "title": "Dirty files", "source": "git.changes", "empty": "Working tree clean" }
      ],
      "actions": [
        { "title": "Open AGENTS.md", "action": { "type": "open-path", "path": "AGENTS.md" } },
        { "title": "Open missions", "action": { "type": "show-panel", "panel": "missions" } }
      ]
    }
  ],
  "statusBar": {
    "icon": "heartbeat",
    "source": "missions.summary",
    "action": { "type": "show-panel", "panel": "missions" }
  }
}
)";

// The first request takes the folder "untitled", so the second has to find "untitled-2". The ids
// follow the folder names, which is how each new extension is found in the list.
TEST(ExtensionsTab, NewTwiceMakesUntitledThenUntitled2AndOpensEachFirstView) {
  ExtensionsTabWorld world(true);
  const fs::path project = project_extensions_dir(*world.workspace);
  world.act(tab_request(kNewRequest));
  ASSERT_TRUE(fs::is_regular_file(project / "untitled/extension.json"));
  const LoadedExtension* first = world.find("dev.local.untitled");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->manifest.name, "Untitled");
  // The selection shows the whole chain at work: the job's answer carries the folder name, the
  // list is reloaded, and the first view of that folder is shown.
  EXPECT_EQ(world.selected_view, (ExtensionView{"dev.local.untitled", first->manifest.views.front().id}));

  world.act(tab_request(kNewRequest));
  ASSERT_TRUE(fs::is_regular_file(project / "untitled-2/extension.json"));
  const LoadedExtension* second = world.find("dev.local.untitled-2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(world.selected_view, (ExtensionView{"dev.local.untitled-2", second->manifest.views.front().id}));
  EXPECT_FALSE(fs::exists(*world.list.global_dir / "untitled"))
      << "with a workspace the global folder is untouched";
}

// Runs once for each kind of target, the per-user folder and the workspace's own.
TEST(ExtensionsTab, SamplesGoToTheTargetFolderAsTheirExactTextsAndASecondClickOverwrites) {
  for (const bool with_workspace : {false, true}) {
    SCOPED_TRACE(with_workspace ? "with a workspace" : "without a workspace");
    ExtensionsTabWorld world(with_workspace);
    const fs::path target =
        with_workspace ? project_extensions_dir(*world.workspace) : *world.list.global_dir;
    world.act(tab_request(kSamplesRequest));
    EXPECT_EQ(file_bytes(target / "sample/extension.json"), kHelloText);
    EXPECT_EQ(file_bytes(target / "pulse/extension.json"), kPulseText);
    ASSERT_NE(world.find("dev.mossvane.hello"), nullptr) << "the list is reloaded";
    const LoadedExtension* pulse = world.find("dev.mossvane.pulse");
    ASSERT_NE(pulse, nullptr);
    // Checks on the parsed manifest show that the text is also valid to the loader, not just equal
    // in bytes. Row 2 of the five is "Dirty", the first one that carries an action.
    ASSERT_EQ(pulse->manifest.views.size(), 1u);
    EXPECT_EQ(pulse->manifest.views[0].kv.size(), 5u);
    EXPECT_EQ(pulse->manifest.views[0].kv[2].label, "Dirty");
    EXPECT_TRUE(pulse->manifest.views[0].kv[2].action.has_value());
    EXPECT_EQ(pulse->manifest.views[0].meters.size(), 2u);
    EXPECT_EQ(pulse->manifest.views[0].lists[1].empty, "Working tree clean");
    EXPECT_EQ(pulse->manifest.views[0].actions.size(), 2u);
    ASSERT_TRUE(pulse->manifest.status_bar);
    EXPECT_EQ(pulse->manifest.status_bar->source, "missions.summary");

    // One manifest is changed and the other deleted while both folders stay, so the second click
    // has to replace a file in one and create it in the other.
    std::ofstream(target / "sample/extension.json") << "{\"id\": \"edited\"}";
    fs::remove(target / "pulse/extension.json");
    world.act(tab_request(kSamplesRequest));
    EXPECT_EQ(file_bytes(target / "sample/extension.json"), kHelloText);
    EXPECT_EQ(file_bytes(target / "pulse/extension.json"), kPulseText);
  }
}

// Covers the two places where a link can stand: the sample's folder and the manifest inside a real
// folder.
TEST(ExtensionsTab, SamplesNeverWriteThroughALinkedFolderOrManifest) {
  ExtensionsTabWorld world(false);
  const fs::path target = *world.list.global_dir;
  const fs::path elsewhere = world.root() / "elsewhere";
  fs::create_directories(elsewhere / "inside");
  std::ofstream(elsewhere / "kept.json") << "kept";
  // A linked folder makes write_sample give up on that sample, and the other sample must still be
  // written.
  fs::create_directory_symlink(elsewhere / "inside", target / "sample");
  fs::create_directories(target / "pulse");
  // Here the folder is real and only the manifest is a link. Renaming the temporary file over it
  // replaces the link, so kept.json keeps its content.
  fs::create_symlink(elsewhere / "kept.json", target / "pulse/extension.json");
  world.act(tab_request(kSamplesRequest));
  EXPECT_FALSE(fs::exists(elsewhere / "inside/extension.json"));
  EXPECT_EQ(file_bytes(elsewhere / "kept.json"), "kept");
  EXPECT_FALSE(fs::is_symlink(target / "pulse/extension.json")) << "the link is replaced by the manifest";
  EXPECT_EQ(file_bytes(target / "pulse/extension.json"), kPulseText);
}

// Goes through a good pack, the same pack again and a file that is no zip, each picked through the
// chooser script.
TEST(ExtensionsTab, AZipIsInstalledFromTheChooserAndReported) {
  ExtensionsTabWorld world(true);
  const fs::path kit = world.root() / "made/kit";
  fs::create_directories(kit);
  std::ofstream(kit / "extension.json") << R"({"id": "dev.example.kit", "name": "Kit"})";
  // The pack is made with the program's own export, from a folder outside both extension folders,
  // so that finding the extension later proves the install.
  ASSERT_TRUE(export_share_pack(kit, world.root() / "kit.zip"));

  world.chooser().answer(world.root() / "kit.zip");
  world.act(tab_request(kInstallRequest));
  const fs::path installed = project_extensions_dir(*world.workspace) / "kit";
  EXPECT_EQ(world.status, "Installed extension to " + installed.string() + ".");
  EXPECT_TRUE(fs::is_regular_file(installed / "extension.json"));
  EXPECT_NE(world.find("dev.example.kit"), nullptr);
  // The arguments the script received show that the title and the filter reach the dialog, and
  // that just one file may be picked.
  const std::vector<std::string> args = world.chooser().last_args();
  EXPECT_NE(std::find(args.begin(), args.end(), "--title=Install extension zip"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--file-filter=Mossvane extension | *.zip"), args.end());
  EXPECT_EQ(std::find(args.begin(), args.end(), "--multiple"), args.end());

  // The same pack again: the folder is taken, and the reason is shown.
  world.act(tab_request(kInstallRequest));
  ASSERT_TRUE(world.status);
  // Only the prefix is checked, since the rest of the message is the reason given by the failed
  // install.
  EXPECT_TRUE(world.status->starts_with("Couldn't install zip: ")) << *world.status;

  std::ofstream(world.root() / "broken.zip") << "not a zip";
  world.chooser().answer(world.root() / "broken.zip");
  world.act(tab_request(kInstallRequest));
  // The longer prefix tells an unreadable archive apart from the taken folder above.
  EXPECT_TRUE(world.status->starts_with("Couldn't install zip: invalid zip ")) << *world.status;
}

// The content "x" is no zip, yet the message is about the folder: the missing target is noticed
// after the chooser answers but before the pack is read.
TEST(ExtensionsTab, InstallWithoutAnyExtensionsFolderSaysSo) {
  ExtensionsTabWorld world(false);
  world.list.global_dir.reset();
  std::ofstream(world.root() / "any.zip") << "x";
  world.chooser().answer(world.root() / "any.zip");
  world.act(tab_request(kInstallRequest));
  EXPECT_EQ(world.status, "No extensions folder is available.");
}

TEST(ExtensionsTab, ReloadListsADroppedFolderAndFolderOpensTheGlobalFolder) {
  ExtensionsTabWorld world(true);
  fs::create_directories(*world.list.global_dir / "dropped");
  std::ofstream(*world.list.global_dir / "dropped/extension.json")
      << R"({"id": "dev.example.dropped", "name": "Dropped"})";
  ExtensionManagerRequests reload;
  reload.reload = true;
  // One frame is enough, because a reload request becomes an effect of the same call and starts no
  // job.
  world.frame(reload);
  EXPECT_NE(world.find("dev.example.dropped"), nullptr);

  // The opener is a script that notes what it was handed.
  const fs::path opener = world.root() / "opener";
  const fs::path opened = world.root() / "opened.txt";
  // The script writes to a ".part" file and renames it, so opened.txt appears complete. Writing it
  // directly would let the wait below end on an empty file.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".part' && mv '"
                        << opened.string() << ".part' '" << opened.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  world.state.desktop_opener = opener.string();
  // Removed so that the request has to create the folder before handing it to the opener.
  fs::remove_all(*world.list.global_dir);
  ExtensionManagerRequests folder;
  folder.open_folder = true;
  world.act(folder);
  EXPECT_TRUE(fs::is_directory(*world.list.global_dir)) << "a missing global folder is made first";
  // The opener is started, not waited for.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(opened); }));
  // The script prints its argument without a line break, so the file must equal the path exactly.
  EXPECT_EQ(file_bytes(opened), world.list.global_dir->string());
}

// The path is remembered before the setting is cleared, to show that nothing lands in the former
// folder. Unlike Install zip, these two requests also leave the status unset.
TEST(ExtensionsTab, NewAndSamplesWithoutAnyExtensionsFolderDoNothing) {
  ExtensionsTabWorld world(false);
  const fs::path global = *world.list.global_dir;
  world.list.global_dir.reset();
  world.act(tab_request(kNewRequest));
  world.act(tab_request(kSamplesRequest));
  EXPECT_TRUE(fs::is_empty(global));
  EXPECT_FALSE(world.selected_view);
  EXPECT_FALSE(world.status);
}

TEST(ExtensionsTab, UninstallRemovesOnlyEntriesOfTheTwoFoldersAndALinkLosesOnlyItself) {
  ExtensionsTabWorld world(true);
  const fs::path global = *world.list.global_dir;
  const fs::path project = project_extensions_dir(*world.workspace);
  // Writes a minimal manifest that uses the id as the name too.
  const auto manifest = [](const fs::path& dir, const std::string& id) {
    fs::create_directories(dir);
    std::ofstream(dir / "extension.json") << R"({"id": ")" << id << R"(", "name": ")" << id << R"("})";
  };
  manifest(project / "proj", "dev.example.proj");
  manifest(global / "linked", "dev.example.linked");
  manifest(world.root() / "outside/far", "dev.example.far");
  world.reload();
  // An extension loaded from anywhere else is listed but never removed.
  ExtensionLoad far = load_extension_folder(world.root() / "outside", ExtensionScope::Global);
  ASSERT_EQ(far.extensions.size(), 1u);
  // Added after the reload, which would otherwise have dropped it from the list again.
  world.list.extensions.push_back(far.extensions.front());
  // The doubled id checks that forgetting an uninstalled extension erases every copy, not just the
  // first.
  world.disabled = {"dev.example.far", "dev.example.proj", "dev.example.proj"};

  world.act(uninstall_request("dev.example.far"));
  EXPECT_TRUE(fs::is_regular_file(world.root() / "outside/far/extension.json"));
  // The refused uninstall keeps the files but still drops the id from the disabled list.
  EXPECT_EQ(world.disabled, (std::vector<std::string>{"dev.example.proj", "dev.example.proj"}));

  world.act(uninstall_request("dev.example.proj"));
  EXPECT_FALSE(fs::exists(project / "proj"));
  EXPECT_TRUE(world.disabled.empty());
  EXPECT_EQ(world.find("dev.example.proj"), nullptr);

  // The loaded folder was swapped for a link since the list was read.
  world.reload();
  ASSERT_NE(world.find("dev.example.linked"), nullptr);
  // The swap happens after the reload, so the list still names this path as an extension folder
  // and the removal has to notice the link by itself.
  fs::remove_all(global / "linked");
  manifest(world.root() / "target", "dev.example.target");
  fs::create_directory_symlink(world.root() / "target", global / "linked");
  world.act(uninstall_request("dev.example.linked"));
  // Asks about the entry itself. A plain exists would follow the link, and a dangling one would
  // look as if it had been removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(global / "linked")));
  EXPECT_TRUE(fs::is_regular_file(world.root() / "target/extension.json"));
}

// The id belongs to no loaded extension: toggles work on the disabled list alone.
TEST(ExtensionsTab, TogglesKeepOneDisabledEntryAndEnablingDropsEveryOne) {
  ExtensionsTabWorld world(false);
  ExtensionManagerRequests off;
  off.toggles = {{"dev.example.a", false}};
  world.frame(off);
  // The second switch-off finds the id already listed and adds nothing, yet the views are gathered
  // again, which makes two collections.
  world.frame(off);
  EXPECT_EQ(world.disabled, (std::vector<std::string>{"dev.example.a"}));
  EXPECT_EQ(world.view_collections, 2);
  // A duplicate is put in by hand, as toggling cannot produce one, to check that enabling erases
  // both.
  world.disabled.push_back("dev.example.a");
  ExtensionManagerRequests on;
  on.toggles = {{"dev.example.a", true}};
  world.frame(on);
  EXPECT_TRUE(world.disabled.empty());
  // One save for each of the three frames, since every one of them carried a toggle.
  EXPECT_EQ(world.settings_saves, 3);
}

// Relies on the scaffold offering both kinds of view: a dockable one somewhere and a first one
// that is not.
TEST(ExtensionsTab, ADockableViewOpensItsDockableAndLeavesTheSelectionAlone) {
  ExtensionsTabWorld world(false);
  world.act(tab_request(kNewRequest));
  const LoadedExtension* made = world.find("dev.local.untitled");
  ASSERT_NE(made, nullptr);
  const auto dock =
      std::find_if(made->manifest.views.begin(), made->manifest.views.end(),
                   [](const ViewContribution& v) { return v.placement == ViewPlacement::Dockable; });
  ASSERT_NE(dock, made->manifest.views.end());
  // Creating the extension has already selected its first view, so the selection is cleared to
  // make a wrong one visible.
  world.selected_view.reset();
  world.sidebar_visible = false;

  ExtensionManagerRequests open;
  open.open_view = ExtensionView{"dev.local.untitled", dock->id};
  world.frame(open);
  EXPECT_EQ(world.opened_dockables, (std::vector<ExtensionView>{{"dev.local.untitled", dock->id}}));
  EXPECT_FALSE(world.selected_view);

  // The first view is not dockable, so the same request now selects it and shows the sidebar.
  open.open_view = ExtensionView{"dev.local.untitled", made->manifest.views.front().id};
  world.frame(open);
  EXPECT_EQ(world.selected_view, open.open_view);
  EXPECT_TRUE(world.sidebar_visible);
  // Still the single dockable from before, so the second request opened none.
  EXPECT_EQ(world.opened_dockables.size(), 1u);
}

// The entries of a zip as libzip reads them: name, Unix mode, DOS date.
struct ZipEntry {
  std::string name;
  unsigned mode = 0;
  time_t mtime = 0;
};
// Gives an empty list when the archive cannot be opened, which the caller's size check then
// reports.
std::vector<ZipEntry> libzip_entries(const fs::path& path) {
  std::vector<ZipEntry> out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
    // The upper 16 bits of the external attributes hold the Unix mode: 0x81A40000 shifted right by
    // 16 is 0x81A4, which is 0100644 in octal.
    out.push_back({st.name, attributes >> 16, st.mtime});
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return out;
}

// Each test starts with both samples installed in a workspace, so Pulse lies in the project's
// "pulse" folder.
class ShareFromTheTab : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.act(tab_request(kSamplesRequest));
    ASSERT_NE(world_.find("dev.mossvane.pulse"), nullptr);
  }
  ExtensionsTabWorld world_{true};
};

// Reads the saved pack with two independent readers, so a pack that suits just one of them fails.
TEST_F(ShareFromTheTab, PulseIsSavedWhereTheChooserSaysAndReadsBackEverywhere) {
  const fs::path chosen = world_.root() / "shared/new/pulse-pack.zip";
  world_.chooser().answer(chosen);
  world_.act(share_request("dev.mossvane.pulse"));
  EXPECT_EQ(world_.status, "Saved share-pack to " + chosen.string() + ".");
  const std::vector<std::string> args = world_.chooser().last_args();
  // The proposed name comes from the folder "pulse", not from the extension's id.
  for (const char* expected : {"--save", "--confirm-overwrite", "--title=Save extension zip",
                               "--filename=pulse.zip", "--file-filter=Mossvane extension | *.zip"}) {
    EXPECT_NE(std::find(args.begin(), args.end(), expected), args.end()) << expected;
  }

  const std::vector<ZipEntry> entries = libzip_entries(chosen);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "extension.json");
  // A regular file, readable by all and writable by its owner, whatever mode the file on disk has.
  EXPECT_EQ(entries[0].mode, 0100644u);
  struct tm when {};
  const time_t mtime = entries[0].mtime;
  // A zip's DOS date has no time zone and libzip converts it as local time, so turning it back
  // with localtime_r gives the stored fields. Years count from 1900 and months from 0, so 1
  // January 1980 reads as 80, 0 and 1.
  localtime_r(&mtime, &when);
  EXPECT_EQ(when.tm_year + 1900, 1980);
  EXPECT_EQ(when.tm_mon, 0);
  EXPECT_EQ(when.tm_mday, 1);

  // The script prints name, mode and date on one line and then the manifest as it is, without an
  // added line break, so the output can be compared whole.
  ProcessLaunch python;
  python.program = "python3";
  python.args = {"-c",
                 "import sys, zipfile\n"
                 "z = zipfile.ZipFile(sys.argv[1])\n"
                 "for i in z.infolist():\n"
                 "    print(i.filename, oct(i.external_attr >> 16), i.date_time)\n"
                 "sys.stdout.write(z.read('extension.json').decode())",
                 chosen.string()};
  auto ran = run_process(python);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->stdout_bytes, "extension.json 0o100644 (1980, 1, 1, 0, 0, 0)\n" + kPulseText)
      << ran->stderr_bytes;
}

TEST_F(ShareFromTheTab, TheProposedNameIsTheFolderOnlyWhenItIsASlug) {
  const fs::path target = project_extensions_dir(*world_.workspace);
  // Spaces and capitals are enough to lose the folder's name, while digits and a dash are fine.
  // Most of these folders do not exist, as the function looks at the name alone.
  for (const auto& [folder, proposed] :
       std::vector<std::pair<std::string, std::string>>{{"pulse", "pulse.zip"},
                                                        {"My Ext", "extension.zip"},
                                                        {"Caps", "extension.zip"},
                                                        {"ok-2", "ok-2.zip"}}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(share_pack_file_name(target / folder), proposed);
  }
  // The reload is needed so that the loaded entry carries the new folder. The id comes from the
  // manifest and stays the same, so the share request still finds it.
  fs::rename(target / "pulse", target / "My Pulse");
  world_.reload();
  world_.chooser().answer(world_.root() / "spaced.zip");
  world_.act(share_request("dev.mossvane.pulse"));
  const std::vector<std::string> args = world_.chooser().last_args();
  EXPECT_NE(std::find(args.begin(), args.end(), "--filename=extension.zip"), args.end());
  // The proposed name is just a suggestion: the pack is saved under the name the chooser returned.
  EXPECT_TRUE(fs::is_regular_file(world_.root() / "spaced.zip"));
}

TEST_F(ShareFromTheTab, AFolderWithoutItsManifestReportsTheCollectorsText) {
  const fs::path folder = project_extensions_dir(*world_.workspace) / "pulse";
  // Without a reload Pulse stays in the list, so the request gets past the lookup and the chooser
  // and fails when the files are collected.
  fs::remove(folder / "extension.json");
  world_.chooser().answer(world_.root() / "none.zip");
  world_.act(share_request("dev.mossvane.pulse"));
  // The expected reason is taken from the collector itself, so the test holds when its wording
  // changes.
  EXPECT_EQ(world_.status, "Couldn't share: " + collect_extension_files(folder).error().text());
  EXPECT_FALSE(fs::exists(world_.root() / "none.zip"));
}

// A cancelled save posts no answer, so the earlier text has to survive.
TEST_F(ShareFromTheTab, ACancelledChooserLeavesTheStatusAsItWas) {
  world_.status = "before";
  world_.chooser().cancel();
  world_.act(share_request("dev.mossvane.pulse"));
  EXPECT_EQ(world_.status, "before");
  // Without this check the test would also pass if the request had been dropped before any chooser
  // opened.
  EXPECT_FALSE(world_.chooser().last_args().empty()) << "the chooser was asked";
}

}  // namespace
}  // namespace mossvane
