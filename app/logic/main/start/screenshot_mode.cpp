#include "main/start/screenshot_mode.hpp"

#include <stdlib.h>

#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "main/start/demo_brain.hpp"
#include "main/workspace/workspace_session.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::string key(std::string_view text) { return ascii_lowered(trim_unicode(text)); }

TranscriptItem turn(TurnRole role, std::string text) {
  SessionTurn t;
  t.role = role;
  t.text = std::move(text);
  return TranscriptItem(std::move(t));
}

TranscriptItem tool_turn(std::string id, std::string name, std::string summary, std::string result,
                         std::uint64_t ms) {
  TranscriptItem item = turn(TurnRole::Tool, "");
  item.tool = TurnTool{std::move(id), std::move(name), std::move(summary), std::move(result), true, ms, {}};
  return item;
}

std::vector<TranscriptItem> canned_conversation() {
  std::vector<TranscriptItem> out;
  out.push_back(
      turn(TurnRole::User, "The editor stutters on large files. Find out why and make scrolling smooth."));
  out.push_back(
      turn(TurnRole::Assistant,
           "I'll look at how the editor lays out lines, find the hot path, and fix it with a test."));
  out.push_back(
      tool_turn("call_1", "Glob", "src/editor/**/*.rs", "src/editor/view.rs\nsrc/editor/layout.rs", 12));
  out.push_back(
      tool_turn("call_2", "Grep", "layout_line", "src/editor/view.rs:88: layout_line(&rope, row)", 31));
  out.push_back(tool_turn("call_3", "Read", "src/editor/view.rs",
                          "fn draw_rows(...) { for row in 0..rows { ... } }", 8));
  out.push_back(
      tool_turn("call_4", "Read", "src/editor/layout.rs", "pub fn layout_line(...) -> Line { ... }", 6));
  out.push_back(tool_turn("call_5", "Edit", "src/editor/view.rs",
                          "Changed 1 file: +14 -3 (draw only the visible rows; cache row heights)", 19));
  out.push_back(tool_turn("call_6", "Bash", "cargo build --release",
                          "Compiling editor v0.4.0\nFinished release [optimized] target(s) in 41.2s", 41200));
  out.push_back(tool_turn("call_7", "mcp__docs__search", "docs: virtual scrolling",
                          "3 results: \"Virtual lists\", \"Row caches\", \"Frame budgets\"", 240));
  out.push_back(
      turn(TurnRole::Assistant,
           "Scrolling now lays out only the visible rows; a 200k-line file scrolls at full frame rate."));
  out.push_back(turn(TurnRole::Summary, "Run finished \xC2\xB7 7 tool calls \xC2\xB7 42.1 s"));
  out.push_back(turn(TurnRole::Summary,
                     "Mission \"Ship the editor perf pass\" \xE2\x80\x94 lessons: 1. Measure before caching. "
                     "2. Keep row heights in one cache."));
  return out;
}

}  // namespace

std::optional<SidebarTab> parse_shot_tab(std::string_view text) {
  static const std::array<std::pair<const char*, SidebarTab>, 9> kTabs{{
      {"explorer", SidebarTab::Files},
      {"search", SidebarTab::Search},
      {"source control", SidebarTab::SourceControl},
      {"memory", SidebarTab::Memory},
      {"artifacts", SidebarTab::Artifacts},
      {"skills", SidebarTab::Skills},
      {"agents", SidebarTab::Agents},
      {"missions", SidebarTab::Missions},
      {"extensions", SidebarTab::Extensions},
  }};
  const std::string k = key(text);
  for (const auto& [name, tab] : kTabs) {
    if (k == name) return tab;
  }
  return std::nullopt;
}

ShotSkillsSection parse_shot_section(std::string_view text) {
  const std::string k = key(text);
  if (k == "mcp" || k == "servers") return ShotSkillsSection::McpServers;
  if (k == "secrets") return ShotSkillsSection::Secrets;
  if (k == "hooks" || k == "envelope") return ShotSkillsSection::Hooks;
  return ShotSkillsSection::Skills;
}

std::optional<ShotCenter> parse_shot_center(std::string_view text) {
  static const std::array<std::pair<const char*, ShotCenter>, 9> kCenters{{
      {"editor", ShotCenter::Editor},
      {"welcome", ShotCenter::Welcome},
      {"projects", ShotCenter::Projects},
      {"progress", ShotCenter::Progress},
      {"backup", ShotCenter::Backup},
      {"console_preview", ShotCenter::ConsolePreview},
      {"export", ShotCenter::Export},
      {"import", ShotCenter::Import},
      {"clone", ShotCenter::Clone},
  }};
  const std::string k = key(text);
  for (const auto& [name, center] : kCenters) {
    if (k == name) return center;
  }
  return std::nullopt;
}

ShotSelections read_shot_selections(const EnvLookup& env) {
  ShotSelections out;
  const auto shot = env("MOSSVANE_SHOT");
  if (!shot || !utf8_is_valid(*shot)) return out;
  if (auto tab = env("MOSSVANE_SHOT_TAB")) out.tab = parse_shot_tab(*tab);
  if (auto section = env("MOSSVANE_SHOT_SECTION")) out.section = parse_shot_section(*section);
  if (auto select = env("MOSSVANE_SHOT_SELECT")) out.select = *select;
  if (auto center = env("MOSSVANE_SHOT_CENTER")) out.center = parse_shot_center(*center);
  return out;
}

void add_screenshot_fixtures(App& app, const EnvLookup& env) {
  if (!app.screenshot_mode) return;
  ShotSelections& shot = app.window_services.shot;
  shot = read_shot_selections(env);

  // 1.
  for (TranscriptItem& item : canned_conversation())
    app.agent_panel.session.transcript.push_back(std::move(item));

  // 2. A private folder of its own, never a fixed name in the shared
  // temporary folder (another user could have made it first).
  if (env("MOSSVANE_BRAIN_DEMO")) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    std::string pattern = ((ec ? fs::path("/tmp") : tmp) / "mossvane-atlas-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      const fs::path folder(pattern);
      fs::create_directories(folder / ".mossvane", ec);
      fill_demo_brain(folder);
      shot.demo_folder = folder;
      switch_workspace(app, folder);
    }
  }

  // 3-4.
  if (shot.tab) {
    app.sidebar_tab = *shot.tab;
    app.frame.strip.tab = *shot.tab;
    if (*shot.tab == SidebarTab::Skills) {
      shot.skill_address = "https://skills.example.com/rust-async/SKILL.md";
      shot.operator_prompt = "Add a skill for async Rust cancellation patterns";
    }
  }

  // 5.
  if (!shot.center) return;
  switch (*shot.center) {
    case ShotCenter::Editor:
      app.main_view = MainView::Editor;
      break;
    case ShotCenter::Projects:
      app.main_view = MainView::Projects;
      app.session.projects = {
          ProjectListEntry{"mossvane-atlas", "/home/demo/src/mossvane-atlas", true, {}},
          ProjectListEntry{"tidewater-api", "/home/demo/src/tidewater-api", false, {}},
          ProjectListEntry{"lantern-docs", "/home/demo/src/lantern-docs", false, {}},
      };
      break;
    case ShotCenter::Clone: {
      CloneDialog dialog;
      for (const char* name : {"demo/mossvane-atlas", "demo/tidewater-api", "demo/lantern-docs"}) {
        GhRepo repo;
        repo.name_with_owner = name;
        repo.url = std::string("https://github.com/") + name;
        repo.ssh_url = std::string("git@github.com:") + name + ".git";
        dialog.account_repos.push_back(std::move(repo));
      }
      app.session.clone_dialog = std::move(dialog);
      break;
    }
    default:
      // The other views and dialogs read the selection themselves.
      break;
  }
}

}  // namespace mossvane
