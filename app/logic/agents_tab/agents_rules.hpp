// The Agents tab's texts and rules that need no state: the model route
// picker's labels and its match against the connected routes, the posture
// names and descriptions, the class manager's HEX field and save check,
// the roster cards' lines, the mastery tiers and the premade filter.
//
// Pure functions: any thread. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roster/agent.hpp"
#include "roster/agent_classes.hpp"
#include "skills/skill.hpp"

namespace mossvane {

// One connected route the editor offers, in the order to show.
struct RouteOption {
  std::string provider_or_account;  // "grok", "codex", "copilot", or an account id
  std::string group;                // heading the option is listed under
  std::string model;                // also the text shown
  bool subscription = false;
  bool operator==(const RouteOption&) const = default;
};

// "Use app default", "Codex · m1", "Grok · current model", "acct1 · m1",
// or "Saved route unavailable · " and the parser's message.
std::string model_route_label(std::string_view route);
// Whether the stored route is among the options (a blank route and a
// subscription without a model always are).
bool route_in_options(std::string_view route, const std::vector<RouteOption>& options);
// "codex:m1", "grok", "account:acct1:m1".
std::string route_text_of(const RouteOption& option);

// "full", "docs-only", "read-only", "read+web".
std::string_view posture_label(ToolPosture posture);
// The editor's one-line description of what the posture allows.
std::string_view posture_description(ToolPosture posture);

// The HEX field after the operator changed it (see the class manager).
std::string normalize_hex_field(std::string_view typed);
// Every class has a name and a colour that parses.
bool class_defaults_savable(const std::vector<AgentClassConfig>& classes);

// The skill's loadout key: the trimmed name lower-cased, every character
// other than an ASCII letter or digit a '-', outer '-' removed.
std::string loadout_key(const Skill& skill);
// Ticks or unticks `key`: appended at the end, or every copy removed.
void toggle_loadout(std::vector<std::string>& loadout, const std::string& key, bool ticked);

// The tier's label and colour ("#rrggbb").
struct TierLabel {
  std::string_view text;
  std::string_view colour;
};
TierLabel mastery_tier_label(std::uint32_t tier);
// "engineer · Lv 3 · reliability 62% · 9 runs".
std::string roster_stats_line(const Agent& agent, std::uint32_t level, float strength);
// "XP 3/6 runs to Lv 3".
std::string roster_xp_line(std::uint32_t runs);
// "N agents" (also for one).
std::string roster_count_text(std::size_t count);
// "N persona(s) on this roster. …" of the agents page header.
std::string agents_page_subtitle(std::size_t count);
// The premade specialists' positions whose display names are not on the
// roster (exact comparison).
std::vector<std::size_t> offered_premade(const std::vector<Agent>& roster, const std::vector<Agent>& premade);
// "{glyph} {name} ({class})" of a premade or persona row.
std::string library_row_text(const Agent& agent);

}  // namespace mossvane
