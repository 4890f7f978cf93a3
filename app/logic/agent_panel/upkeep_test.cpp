/*
 * Exercises the upkeep functions against real temporary workspaces. The direct calls cover the
 * file walk, the id trimming and the log's creation; the index and roster jobs are started on a
 * test panel and then drained until a panel field shows that their result was applied. Because of
 * that, the field a test waits on has to be reset before the next refresh, or the wait would end
 * at once.
 */
#include "agent_panel/upkeep.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "brain/agent_cards.hpp"
#include "roster/roster.hpp"
#include "run/agent_log.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestGui;

TEST(FileIndex, BoundedWalkSkipsAndNeverFollowsLinks) {
  TempDir ws;
  TempDir outside;
  // Fills d0 to d29 with 100 files each, so the 3,000 files alone exceed the limit of 2,500.
  for (int i = 0; i < 3000; ++i) {
    const std::string dir = "d" + std::to_string(i / 100);
    ws.write(dir + "/f" + std::to_string(i % 100) + ".txt", "");
  }
  // Sorts after every "d" folder, so it would be lost to the limit if subfolders were walked
  // before the root's own files.
  ws.write("z_root.txt", "");
  ws.write(".github/workflows/ci.yml", "");
  ws.write(".vscode/settings.json", "");
  ws.write("node_modules/pkg/index.js", "");
  // Skipped names are planted below the root too, since the filter has to hold at every depth.
  ws.write("d0/node_modules/deep.js", "");
  ws.write("d0/target/out.o", "");
  ws.write(".git/HEAD", "");
  ws.write(".hidden", "");
  outside.write("far.txt", "");
  fs::create_symlink(outside / "far.txt", ws / "link.txt");
  fs::create_directory_symlink(outside.path(), ws / "linkdir");

  const auto paths = build_file_index(ws.path());
  // The count is exact: z_root.txt and ci.yml take two places, 24 full folders give 2,400 more,
  // and the remaining 98 come from a folder that is cut short.
  EXPECT_EQ(paths.size(), kFileIndexLimit);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  // The root's own files come first in the walk, so they are always in.
  EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), "z_root.txt"));
  EXPECT_TRUE(std::binary_search(paths.begin(), paths.end(), ".github/workflows/ci.yml"));
  for (const std::string& p : paths) {
    EXPECT_EQ(p.find(".vscode"), std::string::npos) << p;
    EXPECT_EQ(p.find("node_modules"), std::string::npos) << p;
    EXPECT_EQ(p.find("target/"), std::string::npos) << p;
    EXPECT_EQ(p.find(".git/"), std::string::npos) << p;
    // No regular path here contains "link", so this one check covers the linked file, the linked
    // folder and whatever lies behind it.
    EXPECT_EQ(p.find("link"), std::string::npos) << p;
    EXPECT_NE(p, ".hidden");
  }
}

TEST(FileIndex, StaleResultsForAnOldRootAreDropped) {
  TempDir a;
  TempDir b;
  a.write("only_a.txt", "");
  b.write("only_b.txt", "");
  AgentPanel panel;
  TestGui gui;
  testing::HeldWorker worker;
  // Holding the worker keeps the first walk from finishing before the root changes, so its result
  // is certain to be out of date when it arrives.
  ASSERT_TRUE(worker.hold(panel));
  start_file_index(panel, gui.gui(), a.path());
  start_file_index(panel, gui.gui(), a.path());  // the same root starts nothing
  EXPECT_TRUE(panel.file_index_loading);
  start_file_index(panel, gui.gui(), b.path());
  worker.release();
  // Loading must stay on when the result for the old root is dropped; otherwise this wait could
  // end with an empty list.
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] { return !panel.file_index_loading; }));
  EXPECT_EQ(panel.file_index_paths, std::vector<std::string>{"only_b.txt"});
  // The one worker walked a first: its late result was dropped by the
  // same drains.

  start_file_index(panel, gui.gui(), std::nullopt);
  EXPECT_FALSE(panel.file_index_root);
  EXPECT_TRUE(panel.file_index_paths.empty());
}

TEST(ItemCaches, KeepTheNewest108) {
  std::map<std::uint64_t, int> cache;
  // Exactly at the bound, so the first trim must remove nothing.
  for (std::uint64_t i = 1; i <= 108; ++i) cache[i] = 0;
  trim_id_set(cache);
  EXPECT_EQ(cache.size(), 108u);
  // The 109th entry pushes out the smallest id, 1, since the map is ordered by key.
  cache[500] = 1;
  trim_id_set(cache);
  EXPECT_EQ(cache.size(), 108u);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(500));
}

TEST(AgentLog, PlaceholderIsCreatedPrivatelyOnce) {
  TempDir ws;
  auto path = ensure_agent_log(ws.path());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, agent_log_path(ws.path()));
  EXPECT_EQ(
      ws.read(".mossvane/logs/agent.log"),
      "No agent runs logged yet. Send a message in the agent panel and this file will fill with the run "
      "timeline.\n");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Stands in for a log that already has content; the second call must leave it as it is.
  ws.write(".mossvane/logs/agent.log", "real runs");
  ASSERT_TRUE(ensure_agent_log(ws.path()));
  EXPECT_EQ(ws.read(".mossvane/logs/agent.log"), "real runs");
  // A link in the log's place is never written through.
  TempDir other;
  fs::remove(*path);
  // The link's target does not exist, so an ordinary creating open would follow the link and make
  // target.log in the other folder.
  fs::create_symlink(other / "target.log", *path);
  (void)ensure_agent_log(ws.path());
  EXPECT_FALSE(fs::exists(other / "target.log"));
  EXPECT_TRUE(fs::is_symlink(*path));
}

TEST(RosterCache, RefreshWithAndWithoutAvatars) {
  TempDir ws;
  ASSERT_TRUE(ensure_default_roster(ws.path()));
  AgentPanel panel;
  TestGui gui;
  refresh_roster_cache(panel, gui.gui(), ws.path(), true);
  ASSERT_TRUE(
      testing::drain_until(panel, gui, std::nullopt, [&] { return panel.roster_cache_root.has_value(); }));
  ASSERT_FALSE(panel.roster_cache.empty());
  const std::string first = panel.roster_cache.front().id;
  EXPECT_EQ(panel.agent_stats.size(), panel.roster_cache.size());
  ASSERT_TRUE(panel.avatar_images.contains(first));
  // Four channels show that the picture was converted to RGBA, whatever its source held.
  EXPECT_EQ(panel.avatar_images[first]->channels, 4);

  // One agent leaves the roster: a refresh without avatars drops only its
  // avatar and expression portraits.
  std::vector<Agent> agents = load_agent_roster(ws.path());
  // Takes the last agent while "first" is the front one, so the default roster needs at least two
  // agents for the checks below to tell them apart.
  const std::string gone = agents.back().id;
  agents.pop_back();
  ASSERT_TRUE(save_agent_roster(ws.path(), agents));
  // The texture values are arbitrary but distinct, so the comparisons below also notice an entry
  // that was swapped or rebuilt.
  panel.avatar_textures[gone] = TextureRef{1, 1, 1};
  panel.avatar_textures[first] = TextureRef{2, 1, 1};
  panel.portrait_textures[gone + ":idle"] = TextureRef{3, 1, 1};
  panel.portrait_textures[first + ":idle"] = TextureRef{4, 1, 1};
  // An entry without a texture must survive as well: pruning looks at the key and not at the
  // value.
  panel.portrait_textures[first + ":error"] = std::nullopt;
  panel.portrait_textures["nocolon"] = TextureRef{5, 1, 1};
  const std::uint64_t generation = panel.avatar_generation;
  // The root is the last field that applying a read sets, so clearing it lets the wait below
  // notice the second read.
  panel.roster_cache_root.reset();
  refresh_roster_cache(panel, gui.gui(), ws.path(), false);
  ASSERT_TRUE(
      testing::drain_until(panel, gui, std::nullopt, [&] { return panel.roster_cache_root.has_value(); }));
  EXPECT_FALSE(panel.avatar_images.contains(gone));
  EXPECT_TRUE(panel.avatar_images.contains(first));
  EXPECT_EQ(panel.avatar_textures, (std::map<std::string, TextureRef>{{first, TextureRef{2, 1, 1}}}));
  EXPECT_EQ(panel.portrait_textures,
            (ExpressionCache{{first + ":error", std::nullopt}, {first + ":idle", TextureRef{4, 1, 1}}}));
  // Pruning leaves the generation alone; the full read further down raises it by exactly one.
  EXPECT_EQ(panel.avatar_generation, generation);

  panel.roster_cache_root.reset();
  refresh_roster_cache(panel, gui.gui(), ws.path(), true);
  ASSERT_TRUE(
      testing::drain_until(panel, gui, std::nullopt, [&] { return panel.roster_cache_root.has_value(); }));
  // A read with avatars clears the textures even of agents that are still in the roster.
  EXPECT_TRUE(panel.portrait_textures.empty());
  EXPECT_TRUE(panel.avatar_textures.empty());
  EXPECT_EQ(panel.avatar_generation, generation + 1);
}

}  // namespace
}  // namespace mossvane
