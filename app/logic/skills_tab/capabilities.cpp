/*
 * Turns capability sources, skill statistics and tool-server state into the labels, checklists and
 * rows of the skills tab. A source text is classified first; its kind then picks the checklist,
 * and the checklist alone decides the verdict. For the side list, rail_rows filters and builds the
 * rows of the open section, and apply_rail_selection must then be given those rows so the
 * selection stays on something visible. That last function is the one that changes the tab's
 * state; the others compute from their arguments and keep nothing.
 */
#include "skills_tab/capabilities.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "mcp/oauth_sign_in.hpp"

namespace mossvane {

namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
// The size test comes first because text.size() - suffix.size() would wrap round for a short text
// and make substr throw.
bool ends(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool has_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) return true;
  }
  return false;
}

std::string lower(std::string_view text) { return memory_text::to_lower_unicode(text); }

}  // namespace

const char* capability_kind_label(CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::AgentSkill:
      return "Agent Skill";
    case CapabilityKind::McpServer:
      return "MCP server";
    case CapabilityKind::Plugin:
      return "Plugin";
    case CapabilityKind::Hook:
      return "Hook / automation";
    case CapabilityKind::Unknown:
      break;
  }
  return "Unknown";
}

const char* capability_kind_explanation(CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::AgentSkill:
      return "portable instructions Mossvane previews and installs into this workspace";
    case CapabilityKind::McpServer:
      return "a tool connection \xE2\x80\x94 Mossvane runs the server and exposes its tools to the agent";
    case CapabilityKind::Plugin:
      return "an agent-specific extension; the AI can adapt it into a Skill or MCP server";
    case CapabilityKind::Hook:
      return "event-triggered automation; reviewed separately before enabling side effects";
    case CapabilityKind::Unknown:
      break;
  }
  return "ask the AI agent to classify it before installing or running anything";
}

// Judges by form alone; nothing is opened or fetched. The order matters: https addresses, local
// paths and git forms are accepted before other schemes are refused, so the last test sees just
// bare text.
bool looks_like_skill_source(std::string_view source) {
  const std::string_view s = trim_unicode(source);
  if (starts(s, "https://")) return true;
  // A folder, repository or SKILL.md on this computer.
  if (starts(s, "/") || starts(s, "file:///") || starts(s, "file://localhost/")) return true;
  if ((s.size() >= 4 && starts(s, "git@")) || (s.size() >= 6 && starts(s, "ssh://")) || ends(s, ".git"))
    return true;
  if (has(s, "://")) return false;
  if (has_white_space(s)) return false;
  // What remains is the owner/repository short form: "acme/tools" passes, while "acme/tools/lint"
  // has two slashes and "docs/guide.md" is a file name, so both fail.
  return std::count(s.begin(), s.end(), '/') == 1 && !ends(s, ".md");
}

CapabilityKind detect_capability_kind(std::string_view source) {
  const std::string_view s = trim_unicode(source);
  if (s.empty()) return CapabilityKind::Unknown;
  const std::string low = lower(s);
  if (has(low, "skill.md")) return CapabilityKind::AgentSkill;
  if (has(low, "mcpservers") || has(low, "modelcontextprotocol") || has(low, "/mcp") || ends(low, "/sse") ||
      has(low, "playwright-mcp") || has(low, "mcp-server-playwright") || has(low, "rustwright-mcp") ||
      has(low, "rustwright"))
    return CapabilityKind::McpServer;
  // A bare "mcp" counts just in text with spaces, such as a command line: "npx my-mcp" is a
  // server, while "acme/my-mcp" goes on and ends as a skill source.
  if (has_white_space(s) && has(low, "mcp")) return CapabilityKind::McpServer;
  if (has(low, "agent-browser")) return CapabilityKind::Plugin;
  if (has(low, "hook") || has(low, "pre-commit") || has(low, "post-commit")) return CapabilityKind::Hook;
  if (looks_like_skill_source(s)) return CapabilityKind::AgentSkill;
  if (has(low, "plugin") || has(low, "extension")) return CapabilityKind::Plugin;
  return CapabilityKind::Unknown;
}

// Items come in a fixed order: type, provider, local requirements for servers and hooks, then
// trust. Every kind but AgentSkill gets at least one Warn whatever the other arguments are, so
// compatibility_ready can hold just for a skill with a connected provider in a trusted workspace.
std::vector<CompatItem> compatibility_checklist(CapabilityKind kind, std::string_view provider_id,
                                                bool workspace_trusted) {
  std::vector<CompatItem> items;
  switch (kind) {
    case CapabilityKind::AgentSkill:
      items.push_back({"Mossvane supports this type", "Agent Skills (SKILL.md) install into this workspace.",
                       CompatStatus::Ok});
      break;
    case CapabilityKind::McpServer:
      items.push_back({"Mossvane supports this type",
                       "Mossvane runs MCP servers and exposes their tools to the agent.", CompatStatus::Ok});
      break;
    case CapabilityKind::Plugin:
      items.push_back({"Mossvane supports this type",
                       "Plugins are adapted into a Skill or an MCP server \xE2\x80\x94 let the agent classify it.",
                       CompatStatus::Warn});
      break;
    case CapabilityKind::Hook:
      items.push_back({"Mossvane supports this type",
                       "Hooks run from .mossvane/hooks.json at lifecycle points after review; keep commands "
                       "local and auditable.",
                       CompatStatus::Warn});
      break;
    case CapabilityKind::Unknown:
      items.push_back({"Mossvane supports this type",
                       "Unrecognized source \xE2\x80\x94 ask the agent to classify it before installing.",
                       CompatStatus::Warn});
      break;
  }
  const std::string provider = lower(provider_id);
  // The subscription keys have names of their own; an account comes named.
  const std::string name = provider == "copilot" ? "GitHub Copilot"
                           : provider == "codex" ? "Codex (ChatGPT)"
                           : provider == "grok"  ? "Grok"
                                                 : std::string(provider_id);
  // Without a connected model there is no provider to vouch for: naming one
  // would claim a check that was never made.
  if (provider.empty()) {
    items.push_back({"Provider can use it",
                     "No model is connected yet \xE2\x80\x94 connect one in the Account Manager to use it.",
                     CompatStatus::Warn});
  } else {
    items.push_back({"Provider can use it", fmt::format("{} supports tool calling.", name), CompatStatus::Ok});
  }
  if (kind == CapabilityKind::McpServer) {
    items.push_back({"Local requirements", "May need a local runtime (node/python/docker) and an API key or secret.",
                     CompatStatus::Warn});
  } else if (kind == CapabilityKind::Hook) {
    items.push_back({"Local requirements",
                     "Hook commands run in the workspace with JSON context on stdin; test them manually before "
                     "enabling.",
                     CompatStatus::Warn});
  }
  if (workspace_trusted) {
    items.push_back({"Workspace trusted", "You've trusted this workspace.", CompatStatus::Ok});
  } else {
    items.push_back({"Workspace trusted", "Confirm you trust this workspace before running installed capabilities.",
                     CompatStatus::Warn});
  }
  return items;
}

// An empty list counts as ready, since all_of holds for no items; lists from
// compatibility_checklist have at least three.
bool compatibility_ready(const std::vector<CompatItem>& items) {
  return std::all_of(items.begin(), items.end(), [](const CompatItem& i) { return i.status == CompatStatus::Ok; });
}

std::string compatibility_verdict(const std::vector<CompatItem>& items) {
  return compatibility_ready(items) ? "Ready to set up" : "Workable \xE2\x80\x94 see the items above";
}

// The line break between the two texts keeps a word from forming across the join, as "play" and
// "wright" would.
bool mentions_browser_automation(std::string_view source, std::string_view goal) {
  const std::string low = lower(std::string(source) + "\n" + std::string(goal));
  for (const char* word : {"playwright", "rustwright", "browser", "agent-browser", "puppeteer"}) {
    if (has(low, word)) return true;
  }
  return false;
}

std::string skill_row_id(const Skill& skill) { return skill_slug(skill.name); }

// Hands back a copy. With no match it is a new record made from the id, which is not added to
// stats.
SkillStat skill_stat_for(const std::vector<SkillStat>& stats, std::string_view id) {
  for (const SkillStat& s : stats) {
    if (s.slug == id) return s;
  }
  return new_skill_stat(id, id);
}

std::uint32_t skill_level(float strength) {
  const float s = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  const auto n = static_cast<std::uint32_t>(std::floor(6.0f * s));
  return 5 * n / 6 + 1;
}

std::string format_memory_size(std::uint64_t bytes) {
  if (bytes >= 1048576) return fmt::format("{} MB", bytes / 1048576);
  if (bytes >= 1024) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{} B", bytes);
}

// Drops the front matter between two --- lines. Without an opening or a closing mark the text
// comes back as it was, byte order mark included; a closing line with no line break after it gives
// an empty body.
std::string extract_skill_body(std::string_view text) {
  std::string_view rest = text;
  while (starts(rest, "\xEF\xBB\xBF")) rest.remove_prefix(3);
  rest = trim_unicode_start(rest);
  if (!starts(rest, "---")) return std::string(text);
  // The search starts at 3, on the line break after the opening mark, so an empty block closes
  // too. For "---\nname: x\n---\n\nBody" close is 11, line_end is 15 and the result is "Body". The
  // second search starts at close + 1 to step over the break that close itself points to.
  const std::size_t close = rest.find("\n---", 3);
  if (close == std::string_view::npos) return std::string(text);
  const std::size_t line_end = rest.find('\n', close + 1);
  if (line_end == std::string_view::npos) return {};
  return std::string(trim_unicode_start(rest.substr(line_end + 1)));
}

std::string referenced_by_line(const std::vector<McpServerConfig>& servers, std::string_view name) {
  // Doubled braces print single ones, so API_KEY becomes ${secret:API_KEY}. The closing brace is
  // part of the search, which keeps API from matching a reference to API_KEY.
  const std::string reference = fmt::format("${{secret:{}}}", name);
  std::vector<std::string> names;
  for (const McpServerConfig& server : servers) {
    const bool uses = std::any_of(server.env.begin(), server.env.end(),
                                  [&](const auto& entry) { return has(entry.second, reference); });
    if (uses && std::find(names.begin(), names.end(), server.name) == names.end()) names.push_back(server.name);
  }
  if (names.empty()) return "Referenced by: (none yet)";
  return fmt::format("Referenced by: {}", fmt::join(names, ", "));
}

// live is asked before enabled, so a live server whose row is disabled still reads as running. The
// size is added just when the row has a process id and memory holds a sample for it: 52428800
// bytes give "running · 50 MB".
std::string mcp_rail_status(const McpRuntimeRow& row, const std::map<std::uint32_t, std::uint64_t>& memory) {
  if (row.live) {
    if (row.pid) {
      if (auto it = memory.find(*row.pid); it != memory.end())
        return fmt::format("running \xC2\xB7 {}", format_memory_size(it->second));
    }
    return "running";
  }
  if (row.enabled) return row.transport == McpTransport::Http ? "ready" : "stopped";
  return "disabled";
}

// Tests in the same order as mcp_rail_status so dot and text agree; "ready" and "stopped" share
// the idle colour.
RailRowColour mcp_status_colour(const McpRuntimeRow& row) {
  if (row.live) return {RailRowColour::Kind::Running};
  if (row.enabled) return {RailRowColour::Kind::Idle};
  return {RailRowColour::Kind::Weak};
}

// Unlike the rail text, this keeps the process id even without a memory sample: "running · pid
// 4242".
std::string mcp_status_line(const McpRuntimeRow& row, const std::map<std::uint32_t, std::uint64_t>& memory) {
  if (row.live) {
    std::string line = "running";
    if (row.pid) {
      if (auto it = memory.find(*row.pid); it != memory.end())
        line += " \xC2\xB7 " + format_memory_size(it->second);
      line += fmt::format(" \xC2\xB7 pid {}", *row.pid);
    }
    return line;
  }
  if (row.enabled) {
    return row.transport == McpTransport::Http ? "ready \xC2\xB7 no local process \xC2\xB7 first tool call connects"
                                               : "stopped \xC2\xB7 starts on first use";
  }
  return "disabled";
}

const char* mcp_button_label(McpButton button) {
  switch (button) {
    case McpButton::Remove:
      return "Remove";
    case McpButton::Disable:
      return "Disable";
    case McpButton::Enable:
      return "Enable";
    case McpButton::Stop:
      return "Stop";
    case McpButton::RefreshTools:
      return "Refresh tools";
    case McpButton::Start:
      return "Start";
    case McpButton::SignOut:
      return "Sign out";
    case McpButton::Reconnect:
      return "Reconnect";
    case McpButton::Connect:
      break;
  }
  return "Connect / Sign in";
}

// The row decides the run buttons and config the sign-in ones. An enabled HTTP server that is not
// live and has a token gets Remove, Disable, Refresh tools, Sign out, Reconnect; a null config
// drops the last two. Once disabled it loses Refresh tools but keeps its sign-in buttons.
std::vector<McpButton> mcp_action_buttons(const McpRuntimeRow& row, const McpServerConfig* config,
                                          bool token_present) {
  std::vector<McpButton> buttons{McpButton::Remove, row.enabled ? McpButton::Disable : McpButton::Enable};
  if (row.live) {
    buttons.push_back(McpButton::Stop);
  } else if (row.enabled) {
    buttons.push_back(row.transport == McpTransport::Http ? McpButton::RefreshTools : McpButton::Start);
  }
  if (config && is_http_mcp_server(*config)) {
    if (token_present) buttons.push_back(McpButton::SignOut);
    buttons.push_back(token_present ? McpButton::Reconnect : McpButton::Connect);
  }
  return buttons;
}

std::vector<std::string> section_chip_labels(const SkillsTabState& state) {
  // The 2 stands for the permission and sandbox rows that rail_rows puts before the hooks; change
  // both together. Counts ignore the filter.
  return {fmt::format("Skills {}", state.skills.size()), fmt::format("MCP {}", state.mcp_servers.size()),
          fmt::format("Secrets {}", state.secret_names.size()),
          fmt::format("Envelope {}", state.hook_rows.size() + 2)};
}

std::vector<RailRowData> rail_rows(const SkillsTabState& state, std::string_view filter,
                                   std::chrono::system_clock::time_point now) {
  std::vector<RailRowData> rows;
  // Row text is lowered but filter is used as given, so callers must pass it in lower case
  // already; "GitHub" would match nothing.
  auto passes = [&](std::string_view text) { return filter.empty() || has(lower(text), filter); };
  switch (static_cast<CapabilitiesSection>(state.section)) {
    case CapabilitiesSection::Skills:
      for (const Skill& skill : state.skills) {
        if (!passes(skill.name)) continue;
        RailRowData row;
        row.id = skill_row_id(skill);
        const SkillStat stat = skill_stat_for(state.skill_stats, row.id);
        // One strength value feeds the bar, the level and the percentage, so they cannot disagree:
        // 0.5 shows as "Lv 3" and "50%".
        const float strength = skill_strength(stat, 0, now);
        row.progress = strength;
        row.title = skill.name;
        row.badge = fmt::format("Lv {}", skill_level(strength));
        row.subtitle = fmt::format("{}{:.0f}% \xC2\xB7 {}/{} XP", skill.from_team ? "TEAM \xC2\xB7 " : "",
                                   strength * 100.0f, stat.xp, stat.xp_to_next);
        rows.push_back(std::move(row));
      }
      break;
    case CapabilitiesSection::Mcp:
      for (const McpRuntimeRow& mcp : state.mcp_rows) {
        if (!passes(mcp.name)) continue;
        RailRowData row;
        row.id = mcp.name;
        row.dot = mcp_status_colour(mcp);
        row.title = mcp.name;
        row.subtitle = mcp_rail_status(mcp, state.mcp_memory);
        rows.push_back(std::move(row));
      }
      break;
    case CapabilitiesSection::Secrets:
      for (const std::string& name : state.secret_names) {
        if (!passes(name)) continue;
        RailRowData row;
        row.id = name;
        row.title = name;
        row.monospace = true;
        rows.push_back(std::move(row));
      }
      break;
    case CapabilitiesSection::Envelope: {
      const std::string permission = state.permission_label.empty() ? "Accept edits" : state.permission_label;
      const std::string sandbox = state.sandbox_label.empty() ? "Advisory" : state.sandbox_label;
      const std::pair<const char*, std::pair<const char*, std::string>> fixed[] = {
          {"permission", {"Permission mode", permission}}, {"sandbox", {"Sandbox", sandbox}}};
      for (const auto& [id, entry] : fixed) {
        // Name and value both count, so "advis" finds the Sandbox row while its value is Advisory.
        if (!passes(entry.first) && !passes(entry.second)) continue;
        rows.push_back(RailRowData{id, std::nullopt, std::nullopt, entry.first, std::nullopt, entry.second, false});
      }
      for (const HookReviewRow& hook : state.hook_rows) {
        const std::string subtitle = fmt::format("{} \xC2\xB7 {}", hook.event, hook.enabled ? "on" : "off");
        if (!passes(hook.label) && !passes(subtitle)) continue;
        rows.push_back(RailRowData{hook.id, std::nullopt, std::nullopt, hook.label, std::nullopt, subtitle, false});
      }
      break;
    }
  }
  return rows;
}

// A click is taken without looking it up in drawn. Otherwise a selection that is still drawn
// stays, and one that is no longer drawn gives way to the first row, or to none when the list is
// empty.
void apply_rail_selection(SkillsTabState& state, const std::vector<RailRowData>& drawn,
                          const std::optional<std::string>& clicked) {
  if (clicked) {
    state.selected_id = clicked;
    return;
  }
  const bool visible = state.selected_id && std::any_of(drawn.begin(), drawn.end(), [&](const RailRowData& r) {
                         return r.id == *state.selected_id;
                       });
  if (visible) return;
  state.selected_id = drawn.empty() ? std::nullopt : std::optional<std::string>(drawn.front().id);
}

}  // namespace mossvane
