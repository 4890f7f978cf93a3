// A backup made in the real window on one profile, restored in the real
// window on a new user's first start where the project now lives at
// another path: the restore asks nothing about data "changed here" (there
// is none: the new profile holds only what the program seeded), the
// memories come back record by record with the strengths they had, the
// restored settings name the project where it is now, and the agent
// panel's project column shows it once. With one more project known the
// column's two tiles stand whole above its "+".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/memory_scores.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;
using mossvane::MemoryKind;
using mossvane::MemoryRecord;

std::string days_ago(int days) {
  return mossvane::format_rfc3339_millis(std::chrono::system_clock::now() - std::chrono::hours(24 * days));
}

// Four memories of clearly different strengths: recalled and proven to
// different degrees, one pinned, two linked to a third.
std::vector<MemoryRecord> planted_memories() {
  std::vector<MemoryRecord> out;
  const auto add = [&](std::string id, std::string text, std::uint32_t recalls, std::uint32_t outcomes,
                       int updated_days, std::optional<int> recalled_days, std::optional<std::uint8_t> pin) {
    MemoryRecord m = project_memory(std::move(id), MemoryKind::Fact, std::move(text));
    m.created_at = m.updated_at = m.valid_from = days_ago(updated_days);
    m.recall_count = recalls;
    m.outcome_count = outcomes;
    if (recalled_days) m.last_recalled_at = days_ago(*recalled_days);
    m.salience = pin;
    out.push_back(std::move(m));
  };
  add("mem_ninja", "The build uses ninja with four jobs", 1, 0, 80, std::nullopt, std::nullopt);
  add("mem_notes", "Release notes live in the docs folder", 3, 1, 40, 20, std::nullopt);
  add("mem_push", "Never push to the main branch directly", 2, 2, 30, std::nullopt, std::uint8_t{2});
  add("mem_calc", "The calc module subtracts where it should add", 6, 1, 20, 2, std::nullopt);
  return out;
}

std::vector<mossvane::Edge> planted_edges() {
  const std::string when = days_ago(3);
  return {{"mem_notes", "mem_calc", mossvane::EdgeRelation::RelatedTo, 1.0f, when},
          {"mem_push", "mem_calc", mossvane::EdgeRelation::RelatedTo, 1.0f, when}};
}

// Strength of every memory, with these edges, at `now`.
std::map<std::string, float> strengths(const std::vector<MemoryRecord>& memories,
                                       const std::vector<mossvane::Edge>& edges,
                                       std::chrono::system_clock::time_point now) {
  const auto links = mossvane::edge_link_counts(edges);
  std::map<std::string, float> out;
  for (const MemoryRecord& m : memories) {
    out[m.id] = mossvane::memory_strength(m, mossvane::link_count_of(links, m.id), now);
  }
  return out;
}

// The edges a person or a run made (not those the brain derives again from
// the memories on every open).
std::vector<mossvane::Edge> earned_edges(const fs::path& root) {
  std::vector<mossvane::Edge> out;
  for (const mossvane::Edge& e : mossvane::load_memory_edges(root)) {
    if (e.relation == mossvane::EdgeRelation::RelatedTo) out.push_back(e);
  }
  return out;
}

// The chooser stand-in answering `answers` in turn, one a call.
void answer_in_turn(WindowFixture& window, const std::vector<fs::path>& answers) {
  window.chooser(answers.front());
  std::string list;
  for (const fs::path& a : answers) list += a.string() + "\n";
  const fs::path bin = window.folder("bin");
  mossvane::testing::write_test_file(bin / "answers.txt", list);
  mossvane::testing::write_test_file(
      bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" + (window.out() / "chooser-args.txt").string() +
                          "'\nn=$(cat '" + (bin / "count").string() +
                          "' 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n >'" + (bin / "count").string() +
                          "'\nsed -n \"${n}p\" '" + (bin / "answers.txt").string() + "'\n");
  fs::permissions(bin / "zenity", fs::perms::owner_all);
}

// The percentages the strength rows were read as, by memory id.
std::map<std::string, int> read_percentages(const std::string& text) {
  std::map<std::string, int> out;
  std::istringstream lines(text);
  std::string line;
  const std::regex percent("([0-9]{1,3}) ?%");
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::smatch m;
    const std::string rest = line.substr(tab + 1);
    if (std::regex_search(rest, m, percent)) out[line.substr(0, tab)] = std::stoi(m[1]);
  }
  return out;
}

struct Backup {
  fs::path folder;
  fs::path project;  // where it was
  std::vector<MemoryRecord> memories;
  std::vector<mossvane::Edge> edges;   // all of them
  std::vector<mossvane::Edge> earned;  // the related-to ones
};

// Profile one: the project with its memories and a theme of the operator's,
// backed up from the Data & Backup page.
void make_backup(WindowFixture& before, const fs::path& dest, Backup& out) {
  const fs::path project = before.folder("work") / "tidewater";
  before.project().git({"clone", "-q", before.project_path().string(), project.string()});
  before.open_instead(project);
  ASSERT_TRUE(mossvane::save_project_memories(project, planted_memories()).has_value());
  ASSERT_TRUE(mossvane::save_memory_edges(project, planted_edges()).has_value());
  mossvane::testing::write_test_file(before.profile() / "themes" / "dusk.toml", "name = \"Dusk\"\n");
  before.chooser(dest);
  ASSERT_NO_FATAL_FAILURE(before.run("backup_window_script.sh", {dest.string()}));
  for (const auto& entry : fs::directory_iterator(dest)) out.folder = entry.path();
  ASSERT_FALSE(out.folder.empty()) << before.log();
  out.project = project;
  out.memories = mossvane::load_project_memories_or_empty(project);
  out.edges = mossvane::load_memory_edges(project);
  out.earned = earned_edges(project);
  ASSERT_EQ(out.memories.size(), 5u) << "the four planted and the first open's own";
}

struct RestoreCase {
  const char* name;
  int width;
  int height;
  bool another_project;  // the new profile knows one more project
};

class RestoreWindow : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreWindow, AFreshProfileRestoresWhatWasBackedUpWithoutQuestionsAndShowsTheProjectOnce) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract", "convert");
  const RestoreCase& c = GetParam();
  WindowFixture before;
  Backup backup;
  const fs::path dest = before.folder("backups");
  ASSERT_NO_FATAL_FAILURE(make_backup(before, dest, backup));

  // Profile two: a new user; the project is a clone of the first, under
  // the same name in another folder; the original folder is unknown here.
  WindowFixture after;
  const fs::path moved = after.folder("elsewhere") / backup.project.filename();
  before.project().git({"clone", "-q", before.project_path().string(), moved.string()});
  after.open_instead(moved);
  after.new_user();
  std::optional<fs::path> other;
  if (c.another_project) {
    other = after.folder("other") / "side-project";
    fs::create_directories(*other / ".mossvane");
    after.setting("recents", Json::array({other->string()}));
    after.setting("onboarding_done", false);  // still a first start
  }
  answer_in_turn(after, {backup.folder, moved});
  // Another computer: the project's old folder is not there.
  fs::remove_all(backup.project);

  std::vector<std::string> args = {std::to_string(c.width), std::to_string(c.height)};
  // The memory list shows strengths where its rows have room for them.
  if (c.width >= 1200) {
    for (const MemoryRecord& m : backup.memories) args.push_back(m.id);
  }
  ASSERT_NO_FATAL_FAILURE(after.run("restore_window_script.sh", args));

  // What the dialog said, read from the screen.
  for (const char* file : {"dialog-before.txt", "dialog-chosen.txt", "restored.txt"}) {
    const std::string text = after.out_text(file);
    EXPECT_EQ(text.find("changed here"), std::string::npos) << file << ": " << text;
  }
  EXPECT_NE(after.out_text("dialog-chosen.txt").find("elsewhere/tidewater"), std::string::npos)
      << after.out_text("dialog-chosen.txt");

  // The memories, record by record, and their strengths at one moment.
  const std::vector<MemoryRecord> restored = mossvane::load_project_memories_or_empty(moved);
  ASSERT_EQ(restored.size(), backup.memories.size()) << after.log();
  for (std::size_t i = 0; i < restored.size(); ++i) {
    EXPECT_EQ(mossvane::memory_record_to_json_value(restored[i]),
              mossvane::memory_record_to_json_value(backup.memories[i]))
        << restored[i].id;
  }
  EXPECT_EQ(earned_edges(moved), backup.earned);
  const auto now = std::chrono::system_clock::now();
  const std::map<std::string, float> want = strengths(backup.memories, backup.edges, now);
  EXPECT_EQ(strengths(restored, mossvane::load_memory_edges(moved), now), want);

  // And as the Memory tab draws them.
  const std::map<std::string, int> read = read_percentages(after.out_text("strengths.txt"));
  for (const auto& [id, strength] : c.width >= 1200 ? want : std::map<std::string, float>{}) {
    ASSERT_TRUE(read.contains(id)) << id << " in " << after.out_text("strengths.txt");
    EXPECT_NEAR(read.at(id), strength * 100.0f, 1.0f) << id;
  }

  // The restored settings know the project where it is now, and so does the
  // project column.
  const Json settings =
      mossvane::parse_json(mossvane::testing::file_contents(after.profile() / "settings.json"))
          .value_or(Json::object());
  ASSERT_TRUE(settings.contains("recents")) << settings.dump();
  std::vector<std::string> recents;
  for (const Json& r : settings["recents"]) recents.push_back(r.get<std::string>());
  EXPECT_EQ(std::count(recents.begin(), recents.end(), moved.string()), 1) << settings["recents"].dump();
  EXPECT_EQ(std::count(recents.begin(), recents.end(), backup.project.string()), 0)
      << settings["recents"].dump();
  EXPECT_EQ(settings.value("last_workspace", ""), moved.string());

  const auto boxes = read_probe_boxes(after.out() / "column.txt");
  std::vector<ProbeBox> tiles;
  for (const auto& [label, box] : boxes) {
    if (label.rfind("project:", 0) == 0) tiles.push_back(box);
  }
  if (!other) {
    // One project: the column shows no strip of projects at all.
    EXPECT_TRUE(tiles.empty()) << tiles.size() << " project tiles";
  } else {
    ASSERT_EQ(tiles.size(), 2u);
    ASSERT_TRUE(boxes.contains("New agent chat in this project"));
    const ProbeBox plus = boxes.at("New agent chat in this project");
    for (const ProbeBox& t : tiles) EXPECT_LE(t.y1, plus.y0) << "a project tile reaches under the +";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RestoreWindow,
                         ::testing::Values(RestoreCase{"Default", 1200, 800, false},
                                           RestoreCase{"Least", 720, 540, false},
                                           RestoreCase{"LeastWithAnotherProject", 720, 540, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
