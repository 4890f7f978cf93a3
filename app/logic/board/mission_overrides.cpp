/*
 * Works out the text and flags of a mission's overrides block and the rows of the route picker.
 * mission_overrides_model gathers times, campaign, effort and route from the board and the
 * mission, and takes the route from mission_effective_route. The picker functions pass the current
 * route through set_route, so a blank route counts as inherit in the closed text, in the rows and
 * in the reset flag alike. route_entry_choice then turns a picked row back into what should be
 * stored.
 */
#include "board/mission_overrides.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "board/board_labels.hpp"
#include "board/board_model.hpp"
#include "board/campaign_rows.hpp"
#include "board/mission_effort.hpp"
#include "brain/campaign_dispatch.hpp"
#include "providers/model_routes.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

constexpr std::size_t kGoalChars = 180;

// Returns a pointer into the board's campaigns, or null when the id is not there; it holds only
// while that vector is unchanged.
const Campaign* board_campaign(const BoardState& board, std::string_view id) {
  const auto found = std::find_if(board.campaigns.begin(), board.campaigns.end(),
                                  [&](const Campaign& c) { return c.id == id; });
  return found == board.campaigns.end() ? nullptr : &*found;
}

// Reduces "no route" and "only spaces" to one case and trims the rest, so that "  codex:gpt-5 "
// compares equal to the option text "codex:gpt-5".
std::optional<std::string> set_route(const std::optional<std::string>& route) {
  if (!route || is_blank_text(*route)) return std::nullopt;
  return std::string(trim_unicode(*route));
}

}  // namespace

DetailTime detail_time(std::string_view stored) {
  if (std::optional<LocalTimestamp> local = format_local_timestamp(stored))
    return {std::move(local->local), std::string(stored)};
  // Text that is present but cannot be read as a time is shown as it stands, without a hover,
  // since the hover would only repeat it.
  if (!is_blank_text(stored)) return {std::string(stored), std::nullopt};
  return {"not recorded", std::nullopt};
}

// An id that leads to no campaign or agent leaves that candidate empty, so the choice moves on to
// the next source instead of failing.
EffectiveRoute mission_effective_route(const BoardState& board, const Quest& q) {
  std::optional<std::string> campaign_route;
  if (q.campaign_id) {
    if (const Campaign* c = board_campaign(board, *q.campaign_id)) campaign_route = c->model_route;
  }
  std::optional<std::string> agent_route;
  if (q.assigned_agent) {
    if (const auto agent = board.roster.find(*q.assigned_agent); agent != board.roster.end())
      agent_route = agent->second.model;
  }
  const RouteOverride picked = pick_route_override(q.model_route, campaign_route, agent_route);
  return {picked.route, std::string(to_string(picked.source))};
}

MissionOverridesModel mission_overrides_model(const BoardState& board, const Quest& q) {
  MissionOverridesModel m;
  m.created = detail_time(q.created_at);
  if (q.completed_at && !is_blank_text(*q.completed_at)) m.completed = detail_time(*q.completed_at);

  if (q.campaign_id) {
    DetailCampaign& c = m.campaign;
    // Filled in before the lookup, so a campaign that is gone can still be named by its id.
    c.id = *q.campaign_id;
    c.short_id = compact_id_label(*q.campaign_id);
    if (const Campaign* found = board_campaign(board, *q.campaign_id)) {
      c.kind = DetailCampaignKind::Found;
      c.title = found->title;
      // The chip depends on more than the stored status: the same campaign can read differently
      // once one of its missions is live.
      const auto [label, colour] =
          campaign_status_chip(found->status, campaign_has_live_mission(board, found->id));
      c.status = std::string(label);
      c.status_colour = colour;
      const CampaignDisplayCounts counts = campaign_mission_counts(board.missions, found->id);
      // Without missions the counts stay unset instead of reading "0/0". With three missions, one
      // done and one blocked, the text is "1/3, 1 blocked".
      if (counts.total > 0) {
        c.counts = counts.blocked > 0
                       ? fmt::format("{}/{}, {} blocked", counts.done, counts.total, counts.blocked)
                       : fmt::format("{}/{}", counts.done, counts.total);
      }
      const std::string_view goal = trim_unicode(found->goal);
      if (!goal.empty()) c.goal = clip_with_ellipsis(goal, kGoalChars);
    } else {
      c.kind = DetailCampaignKind::Missing;
    }
  }

  m.effort_effective = "effective: " + effort_override_label(q.reasoning_effort);
  m.effort_value = mission_effort_value(q.reasoning_effort);
  m.effort_reset = q.reasoning_effort.has_value();

  const EffectiveRoute effective = mission_effective_route(board, q);
  std::string label = "app selection";
  if (effective.route && !is_blank_text(*effective.route))
    label = mission_route_label(trim_unicode(*effective.route));
  m.route_effective = fmt::format("effective: {} \xC2\xB7 {}", label, effective.source);
  // Passed on untrimmed; the picker functions do the trimming when they read it.
  m.route = q.model_route;
  const bool in_campaign = q.campaign_id.has_value();
  m.route_inherit = in_campaign ? "Inherit campaign / agent / app" : "Inherit assigned agent / app";
  // A stored route of only spaces offers no reset, because it already inherits.
  m.route_reset = set_route(q.model_route).has_value();
  m.route_reset_hover = in_campaign
                            ? "Clear this mission overlay so it inherits campaign, then agent, then app."
                            : "Clear this mission overlay so it inherits the assigned agent, then the app.";
  return m;
}

std::string route_picker_closed_text(const std::optional<std::string>& current,
                                     std::string_view inherit_text) {
  if (const std::optional<std::string> route = set_route(current)) return mission_route_label(*route);
  return std::string(inherit_text);
}

std::vector<RoutePickerEntry> route_picker_entries(const std::optional<std::string>& current,
                                                   std::string_view inherit_text,
                                                   const std::vector<ModelOption>& options) {
  const std::optional<std::string> route = set_route(current);
  std::vector<RoutePickerEntry> out;
  out.push_back({RouteEntryKind::Inherit, std::string(inherit_text), {}, !route});
  std::vector<std::string> texts;
  texts.reserve(options.size());
  // Keeps one route text per option at the same index, for both the search below and the option
  // rows.
  for (const ModelOption& option : options) texts.push_back(model_option_route(option));
  // A saved route that is not offered gets a row of its own, so the picker shows what is stored
  // although no option can be marked as selected.
  if (route && std::find(texts.begin(), texts.end(), *route) == texts.end()) {
    out.push_back({RouteEntryKind::Separator, {}, {}, false});
    out.push_back({RouteEntryKind::Unavailable, "Saved route unavailable: " + mission_route_label(*route),
                   *route, false});
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    // Looks only at the option just before, so a provider's options have to stand together. Grok,
    // Grok, Codex gives two headings; Grok, Codex, Grok would give three.
    if (i == 0 || options[i].provider_label != options[i - 1].provider_label) {
      out.push_back({RouteEntryKind::Separator, {}, {}, false});
      out.push_back({RouteEntryKind::Heading, options[i].provider_label, {}, false});
    }
    // An empty route equals no text, so while inheriting, only the first row is selected.
    out.push_back({RouteEntryKind::Option, options[i].model, texts[i], route == texts[i]});
  }
  return out;
}

std::optional<std::optional<std::string>> route_entry_choice(const RoutePickerEntry& entry) {
  switch (entry.kind) {
    case RouteEntryKind::Inherit:
      // An engaged result around an empty route: "store nothing". The default case returns an
      // empty outer optional, which means "no change".
      return std::optional<std::string>();
    case RouteEntryKind::Option:
      return std::optional<std::string>(entry.route);
    default:
      return std::nullopt;
  }
}

}  // namespace mossvane
