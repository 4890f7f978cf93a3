/*
 * Turns stored values into the strings the tab shows, and typed or ticked input into the form that
 * is kept. The route functions meet at parse_model_route: label and match both branch on the kind
 * of route it returns, while route_text_of goes the other way and builds such a text from an
 * option. No state is kept between calls, and toggle_loadout alone changes one of its arguments.
 */
#include "agents_tab/agents_rules.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "brain/skill_stats.hpp"
#include "providers/model_routes.hpp"
#include "widgets/colour.hpp"

namespace mossvane {

namespace pr = parsed_route;

std::string model_route_label(std::string_view route) {
  const ParsedModelRoute parsed = parse_model_route(route);
  if (std::holds_alternative<pr::None>(parsed)) return "Use app default";
  if (const auto* sub = std::get_if<pr::Subscription>(&parsed)) {
    const std::string name(provider_label(sub->provider));
    return sub->model ? name + " \xC2\xB7 " + *sub->model : name + " \xC2\xB7 current model";
  }
  if (const auto* acc = std::get_if<pr::Account>(&parsed)) return acc->account_id + " \xC2\xB7 " + acc->model;
  // The earlier branches have taken the other kinds, so std::get expects Invalid here and throws
  // on anything else. A new kind of route needs its own branch above this line.
  return "Saved route unavailable \xC2\xB7 " + std::get<pr::Invalid>(parsed).message;
}

bool route_in_options(std::string_view route, const std::vector<RouteOption>& options) {
  const ParsedModelRoute parsed = parse_model_route(route);
  if (std::holds_alternative<pr::None>(parsed)) return true;
  if (const auto* sub = std::get_if<pr::Subscription>(&parsed)) {
    // "grok" alone names no model, so there is nothing to look up and it counts as offered even
    // with no options.
    if (!sub->model) return true;
    for (const RouteOption& o : options) {
      if (o.subscription && o.provider_or_account == to_string(sub->provider) && o.model == *sub->model)
        return true;
    }
    return false;
  }
  if (const auto* acc = std::get_if<pr::Account>(&parsed)) {
    for (const RouteOption& o : options) {
      // The subscription flag is part of the match, so an account whose id happens to be "codex"
      // is not taken for the provider.
      if (!o.subscription && o.provider_or_account == acc->account_id && o.model == acc->model) return true;
    }
    return false;
  }
  return false;
}

std::string route_text_of(const RouteOption& option) {
  if (option.subscription) {
    // A model of blanks counts as none: provider "grok" with model "  " gives "grok", without a
    // trailing colon.
    const std::string model(trim_unicode(option.model));
    return model.empty() ? option.provider_or_account : option.provider_or_account + ":" + model;
  }
  return "account:" + std::string(trim_unicode(option.provider_or_account)) + ":" +
         std::string(trim_unicode(option.model));
}

std::string_view posture_label(ToolPosture posture) { return posture_message_form(posture); }

std::string_view posture_description(ToolPosture posture) {
  switch (posture) {
    case ToolPosture::Full:
      return "Full: read, edit files, run shell.";
    case ToolPosture::DocsOnly:
      return "Docs only: read + write docs/artifacts, no shell.";
    case ToolPosture::ReadOnly:
      return "Read-only: inspect + propose; hands work off rather than editing.";
    case ToolPosture::ReadWeb:
      return "Read + web: research, no file edits.";
  }
  // Reached by a value outside the four cases, which is described like Full.
  return "Full: read, edit files, run shell.";
}

// Text that parses as a colour is rewritten in one canonical form. Half-typed text is kept so the
// operator can go on: "5a" gains its '#', "#5A" stays, and "1234567" stays because seven
// characters are too many. An empty field becomes "#".
std::string normalize_hex_field(std::string_view typed) {
  const std::string trimmed(trim_unicode(typed));
  if (const std::optional<Rgba> c = parse_hex_color(trimmed)) return format_hex_color(*c);
  if (!trimmed.empty() && trimmed.front() == '#') return std::string(typed);
  if (trimmed.size() > 6) return std::string(typed);
  return "#" + trimmed;
}

// Stops at the first class that fails. An empty list passes, as nothing in it fails.
bool class_defaults_savable(const std::vector<AgentClassConfig>& classes) {
  for (const AgentClassConfig& c : classes) {
    if (!parse_hex_color(c.color) || trim_unicode(c.display_name).empty()) return false;
  }
  return true;
}

// Built from the name; the skill's own slug field plays no part.
std::string loadout_key(const Skill& skill) { return skill_slug(skill.name); }

void toggle_loadout(std::vector<std::string>& loadout, const std::string& key, bool ticked) {
  if (ticked) {
    loadout.push_back(key);
  } else {
    std::erase(loadout, key);
  }
}

TierLabel mastery_tier_label(std::uint32_t tier) {
  switch (tier) {
    case 2:
      return {"autonomous", "#39d98a"};
    case 1:
      return {"trusted", "#ffb454"};
    // Tier 0 and tiers above 2 both land here.
    default:
      return {"supervised", "#8aa39a"};
  }
}

std::string roster_stats_line(const Agent& agent, std::uint32_t level, float strength) {
  // The strength is a fraction, so 0.62 is shown as 62%, rounded to a whole number.
  return fmt::format("{} \xC2\xB7 Lv {} \xC2\xB7 reliability {:.0f}% \xC2\xB7 {} runs", to_string(agent.agent_class),
                     level, static_cast<double>(strength) * 100.0, agent.runs);
}

// Counts runs within the current level. With 5 runs, a level that starts at 2 and a next one at 8,
// it shows 5 - 2 = 3 of 8 - 2 = 6.
std::string roster_xp_line(std::uint32_t runs) {
  const LevelProgress p = level_progress_from_count(runs);
  // The values are unsigned, so a plain subtraction would wrap to a huge number if the order were
  // reversed; both differences stop at 0.
  const std::uint32_t a = runs > p.level_start ? runs - p.level_start : 0;
  const std::uint32_t b = p.next_level_at > p.level_start ? p.next_level_at - p.level_start : 0;
  // Adding 1 to the highest level would wrap to 0.
  const std::uint32_t c = p.level == std::numeric_limits<std::uint32_t>::max() ? p.level : p.level + 1;
  return fmt::format("XP {}/{} runs to Lv {}", a, b, c);
}

std::string roster_count_text(std::size_t count) { return fmt::format("{} agents", count); }

std::string agents_page_subtitle(std::size_t count) {
  return fmt::format(
      "{} persona{} on this roster. Edit one in the sidebar to change class, model, and tools.", count,
      count == 1 ? "" : "s");
}

std::vector<std::size_t> offered_premade(const std::vector<Agent>& roster, const std::vector<Agent>& premade) {
  std::set<std::string> names;
  for (const Agent& a : roster) names.insert(a.display_name);
  std::vector<std::size_t> out;
  // The results are positions in `premade`, in ascending order, so they stay usable as indexes
  // into that same list.
  for (std::size_t i = 0; i < premade.size(); ++i) {
    if (!names.contains(premade[i].display_name)) out.push_back(i);
  }
  return out;
}

std::string library_row_text(const Agent& agent) {
  return std::string(class_sigil_glyph(agent.agent_class)) + " " + agent.display_name + " (" +
         std::string(to_string(agent.agent_class)) + ")";
}

}  // namespace mossvane
