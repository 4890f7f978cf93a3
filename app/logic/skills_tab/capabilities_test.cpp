// The tab's pure rules as tables: what a pasted source is, skill levels,
// byte sizes, SKILL.md bodies, "Referenced by", the rail's rows with
// filters and the selection rule, and the MCP status texts and buttons.
#include "skills_tab/capabilities.hpp"

#include <gtest/gtest.h>

#include "skills_tab/modal_position.hpp"

namespace mossvane {
namespace {

// The cases pin which rule wins when a text could fit several. An address ending in /sse is a URL
// yet reads as an MCP server, while one ending in SKILL.md is a skill in either letter case. The
// letters mcp count as a separate word in "run the github mcp please" or as a part set off by a
// hyphen, but not inside "mymcpthing". One slash makes owner/repo a skill; a second slash makes it
// unknown.
TEST(Capabilities, SourcesAreClassifiedInRuleOrder) {
  const std::vector<std::pair<std::string, CapabilityKind>> cases = {
      {"", CapabilityKind::Unknown},
      {"   ", CapabilityKind::Unknown},
      {"https://example.com/x/SKILL.md", CapabilityKind::AgentSkill},
      {"HTTPS://EXAMPLE.COM/X/SKILL.MD", CapabilityKind::AgentSkill},
      {"npx -y @modelcontextprotocol/server-github", CapabilityKind::McpServer},
      {"run the github mcp please", CapabilityKind::McpServer},
      {"mymcpthing", CapabilityKind::Unknown},
      {"https://example.com/sse", CapabilityKind::McpServer},
      {"npx rustwright-mcp", CapabilityKind::McpServer},
      {"agent-browser", CapabilityKind::Plugin},
      {"a pre-commit check", CapabilityKind::Hook},
      {"owner/repo", CapabilityKind::AgentSkill},
      {"owner/repo/more", CapabilityKind::Unknown},
      {"my-plugin", CapabilityKind::Plugin},
      {"git@example.com:a/b.git", CapabilityKind::AgentSkill},
      {"/example/me/skills/lint", CapabilityKind::AgentSkill},
      {"file:///example/me/lint/SKILL.md", CapabilityKind::AgentSkill},
  };
  for (const auto& [source, kind] : cases) EXPECT_EQ(detect_capability_kind(source), kind) << source;
}

// A prefix is enough for "git@", but "ssh:" needs its slashes. Outer blanks are trimmed, while a
// blank inside a shorthand refuses it, and the wide space U+3000 counts as one. A file URL passes
// with no host or with localhost; another host is refused.
TEST(Capabilities, OnlyUrlsReposAndShorthandsCanBePreviewedHere) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://x/y", true},   {"git@", true},        {"ssh://a", true},         {"ssh:", false},
      {"file.git", true},      {"ftp://x/y", false},  {"owner/repo", true},      {"a/b/c", false},
      {"owner/x.md", false},   {"/repo", true},       {"owner /repo", false},    {"plain", false},
      {"  owner/repo  ", true}, {"owner\u3000x/y", false},
      // A folder, repository or SKILL.md on this computer.
      {"/example/me/skills/lint", true}, {"file:///example/me/lint/SKILL.md", true},
      {"file://localhost/srv/s", true}, {"file://otherhost/s", false},
  };
  for (const auto& [source, yes] : cases) EXPECT_EQ(looks_like_skill_source(source), yes) << source;
}

// Provider ids match in any letter case, so "COPILOT" finds the Copilot wording. An empty provider
// warns even in a trusted workspace, so trust alone does not make the verdict ready.
TEST(Capabilities, TheChecklistWarnsUntilTheWorkspaceIsTrusted) {
  auto skill = compatibility_checklist(CapabilityKind::AgentSkill, "codex", false);
  ASSERT_EQ(skill.size(), 3u);
  EXPECT_EQ(skill[1].detail, "Codex (ChatGPT) supports tool calling.");
  EXPECT_EQ(compatibility_verdict(skill), "Workable \xE2\x80\x94 see the items above");
  skill = compatibility_checklist(CapabilityKind::AgentSkill, "COPILOT", true);
  EXPECT_EQ(skill[1].detail, "GitHub Copilot supports tool calling.");
  EXPECT_EQ(compatibility_verdict(skill), "Ready to set up");
  // No connected model: nothing to vouch for, and the checklist says so.
  skill = compatibility_checklist(CapabilityKind::AgentSkill, "", true);
  EXPECT_EQ(skill[1].detail, "No model is connected yet \xE2\x80\x94 connect one in the Account Manager to use it.");
  EXPECT_EQ(skill[1].status, CompatStatus::Warn);
  EXPECT_FALSE(compatibility_ready(skill));
  // A hook's list has four items where a skill's has three. With a provider and trust both given
  // it still is not ready, so hooks keep a warning that those two cannot clear.
  const auto hook = compatibility_checklist(detect_capability_kind("pre-commit lint"), "grok", true);
  ASSERT_EQ(hook.size(), 4u);
  EXPECT_EQ(hook[2].title, "Local requirements");
  EXPECT_NE(hook[2].detail.find("JSON context on stdin"), std::string::npos);
  EXPECT_FALSE(compatibility_ready(hook));
  EXPECT_TRUE(mentions_browser_automation("x", "drive it with PUPPETEER"));
  EXPECT_FALSE(mentions_browser_automation("owner/repo", "review code"));
}

// Each pair of neighbours stands on either side of a threshold: 0.33 is level 1 and 0.34 level 2.
// Strengths outside 0 to 1 fall into the end levels. Sizes are cut down, not rounded: 1048575
// bytes are one short of 1024 KB and read "1023 KB".
TEST(Capabilities, LevelsAndSizesChangeAtTheirEdges) {
  const std::vector<std::pair<float, std::uint32_t>> levels = {
      {-1.0f, 1}, {0.0f, 1}, {0.33f, 1}, {0.34f, 2}, {0.49f, 2}, {0.5f, 3},
      {0.66f, 3}, {0.67f, 4}, {0.83f, 4}, {0.84f, 5}, {0.99f, 5}, {1.0f, 6}, {7.0f, 6}};
  for (const auto& [strength, level] : levels) EXPECT_EQ(skill_level(strength), level) << strength;
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1048575, "1023 KB"}, {1048576, "1 MB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(format_memory_size(bytes), text) << bytes;
}

// Byte order marks and blanks before the opening fence are skipped, even two marks in a row. Blank
// lines and indentation before the body go too, but its final newline stays. A closing line may
// carry more text after the dashes, and that text is dropped with it.
TEST(Capabilities, TheBodyLeavesOutClosedFrontMatterOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"# Title\nbody", "# Title\nbody"},
      {"---\nname: a\n---\n\n  Body here\n", "Body here\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF  ---\nname: a\n---\nBody", "Body"},
      {"---\nname: a\nno close\n", "---\nname: a\nno close\n"},
      {"---\nname: a\n---", ""},
      {"---\nname: a\n--- trailing\nrest", "rest"},
  };
  for (const auto& [text, body] : cases) EXPECT_EQ(extract_skill_body(text), body) << text;
}

// Server b names TOKEN2, which would match a search that stopped before the brace. Server c holds
// the reference in a header, which does not count. Server d shows that the reference may sit
// inside a longer value; names come out in list order.
TEST(Capabilities, ReferencesAreFoundInEnvValuesWithTheClosingBrace) {
  McpServerConfig a{.name = "a"};
  a.env = {{"X", "Bearer ${secret:TOKEN}"}, {"Y", "${secret:TOKEN}"}};
  McpServerConfig b{.name = "b"};
  b.env = {{"X", "${secret:TOKEN2}"}};
  McpServerConfig c{.name = "c"};
  c.headers = {{"Authorization", "${secret:TOKEN}"}};
  McpServerConfig d{.name = "d"};
  d.env = {{"Z", "pre${secret:TOKEN}post"}};
  EXPECT_EQ(referenced_by_line({a, b, c, d}, "TOKEN"), "Referenced by: a, d");
  EXPECT_EQ(referenced_by_line({c}, "TOKEN"), "Referenced by: (none yet)");
}

// The slug field takes the name unchanged, so the ids expected below can only match if they are
// worked out from the name and not copied from this field.
Skill named_skill(const std::string& name, bool team = false) {
  Skill s;
  s.slug = name;
  s.name = name;
  s.from_team = team;
  return s;
}

// Covers the path from state to drawn rows to selection. The first two skills have no statistics
// and show the zero defaults, while "Review" finds the entry stored under "review".
TEST(Capabilities, RailRowsFilterAndTheSelectionFollowsWhatIsDrawn) {
  SkillsTabState s;
  s.skills = {named_skill("Deploy Guide"), named_skill("deploy guide", true), named_skill("Review")};
  SkillStat stat = new_skill_stat("review", "Review");
  stat.xp = 40;
  s.skill_stats = {stat};
  auto rows = rail_rows(s, "");
  ASSERT_EQ(rows.size(), 3u);
  // Two names with one slug share one id.
  EXPECT_EQ(rows[0].id, rows[1].id);
  EXPECT_EQ(rows[0].subtitle, "0% \xC2\xB7 0/100 XP");
  // A search from the end limited to position 0 tests only whether the text starts with the team
  // mark.
  EXPECT_EQ(rows[1].subtitle->rfind("TEAM \xC2\xB7 ", 0), 0u);
  EXPECT_EQ(rows[2].subtitle, "0% \xC2\xB7 40/100 XP");
  EXPECT_EQ(rows[2].badge, "Lv 1");

  // The selected row is filtered out next, so the selection has to move to the first row still
  // drawn. With nothing drawn it becomes empty. A click wins over both rules, even for an id that
  // is not among the drawn rows.
  s.selected_id = rows[2].id;
  rows = rail_rows(s, "deploy");
  ASSERT_EQ(rows.size(), 2u);
  apply_rail_selection(s, rows, std::nullopt);
  EXPECT_EQ(s.selected_id, rows[0].id);
  apply_rail_selection(s, rail_rows(s, "nothing"), std::nullopt);
  EXPECT_FALSE(s.selected_id);
  apply_rail_selection(s, rows, std::string("picked"));
  EXPECT_EQ(s.selected_id, "picked");

  // With one hook this section has three rows: two fixed ones and one per hook. The filter reads
  // the shown texts too, so "off" finds the disabled hook by its subtitle.
  s.section = static_cast<std::uint8_t>(CapabilitiesSection::Envelope);
  s.permission_label = "Plan";
  s.hook_rows = {{"hook-0", "lint", "PreToolUse", false, "make lint"}};
  rows = rail_rows(s, "plan");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "permission");
  rows = rail_rows(s, "off");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subtitle, "PreToolUse \xC2\xB7 off");
  EXPECT_EQ(rail_rows(s, "").size(), 3u);
  EXPECT_EQ(section_chip_labels(s)[3], "Envelope 3");
}

TEST(Capabilities, McpStatusTextsAndButtonsFollowTheServerState) {
  McpRuntimeRow live{.name = "a", .pid = 42u, .live = true};
  McpRuntimeRow live_no_pid{.name = "b", .live = true};
  McpRuntimeRow http{.name = "c", .transport = McpTransport::Http};
  McpRuntimeRow off{.name = "d", .enabled = false};
  // Sizes are keyed by process id. 3 shifted left by 20 bits is 3145728 bytes, shown as 3 MB. A
  // live server without a process id gets neither a size nor a pid in its line.
  const std::map<std::uint32_t, std::uint64_t> memory{{42u, 3u << 20}};
  EXPECT_EQ(mcp_rail_status(live, memory), "running \xC2\xB7 3 MB");
  EXPECT_EQ(mcp_rail_status(live, {}), "running");
  EXPECT_EQ(mcp_status_line(live, memory), "running \xC2\xB7 3 MB \xC2\xB7 pid 42");
  EXPECT_EQ(mcp_status_line(live, {}), "running \xC2\xB7 pid 42");
  EXPECT_EQ(mcp_status_line(live_no_pid, memory), "running");
  EXPECT_EQ(mcp_rail_status(http, {}), "ready");
  EXPECT_EQ(mcp_status_line(http, {}), "ready \xC2\xB7 no local process \xC2\xB7 first tool call connects");
  EXPECT_EQ(mcp_rail_status(off, {}), "disabled");

  // Only the token differs between the next two calls: without one the remote server offers
  // Connect, with one it offers SignOut and Reconnect instead. The calls after them pass no
  // config, which the function has to accept.
  McpServerConfig remote{.name = "c", .transport = McpTransport::Http};
  remote.url = "http://127.0.0.1:1/mcp";
  using B = McpButton;
  EXPECT_EQ(mcp_action_buttons(http, &remote, false), (std::vector<B>{B::Remove, B::Disable, B::RefreshTools, B::Connect}));
  EXPECT_EQ(mcp_action_buttons(http, &remote, true),
            (std::vector<B>{B::Remove, B::Disable, B::RefreshTools, B::SignOut, B::Reconnect}));
  EXPECT_EQ(mcp_action_buttons(off, nullptr, false), (std::vector<B>{B::Remove, B::Enable}));
  EXPECT_EQ(mcp_action_buttons(live, nullptr, false), (std::vector<B>{B::Remove, B::Disable, B::Stop}));
}

// The start is 1200 / 2 - 210 = 390 and 800 / 2 - 180 = 220. The far limits are 1200 - 120 = 1080
// and 800 - 60 = 740. On the 100 by 50 screen both limits would be negative, so the window goes to
// 0, 0.
TEST(Capabilities, TheWindowStaysReachableWhenDraggedPastAnEdge) {
  const ModalPosition start = initial_modal_position(1200, 800);
  EXPECT_EQ(start, (ModalPosition{390, 220}));
  EXPECT_EQ(drag_modal_position(start, 5000, 5000, 1200, 800), (ModalPosition{1080, 740}));
  EXPECT_EQ(drag_modal_position(start, -5000, -5000, 1200, 800), (ModalPosition{0, 0}));
  EXPECT_EQ(drag_modal_position(start, 10, 0, 100, 50), (ModalPosition{0, 0}));
}

// The lowest allowed top is 800 - 8 - height. A height of 700 gives 92, so 220 rises to 92; a
// height of 900 gives -108, and the top margin of 8 holds instead.
TEST(Capabilities, TheWindowRisesToKeepItsBottomOnScreen) {
  struct Case {
    float y, height, expect_y;
  };
  // An 800-high screen; the window asked to stand at y 220, or dragged near the top.
  const Case cases[] = {
      {220, 500, 220},  // fits below where it stands
      {220, 572, 220},  // bottom exactly at the margin
      {220, 700, 92},   // grown by a pasted source: raised
      {220, 784, 8},    // as tall as the screen allows
      {220, 900, 8},    // taller still: top margin, and it scrolls
      {2, 100, 2},      // dragged above the margin stays where it was put
      {2, 900, 2},
  };
  for (const Case& c : cases) {
    const ModalPosition at = fit_modal_on_screen({390, c.y}, c.height, 800);
    EXPECT_EQ(at, (ModalPosition{390, c.expect_y})) << c.y << " " << c.height;
  }
}

}  // namespace
}  // namespace mossvane
