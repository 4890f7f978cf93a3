// The overrides block of the mission detail window, worked out without
// drawing: when the mission was created and completed, the campaign it
// belongs to (or that its campaign record is gone), the thinking effort
// and the model route a launch will use with where each comes from, the
// inherit texts and whether "Reset to inherit" is offered. Also the rows of
// the route picker, which the campaign cards share: inherit, a saved route
// that is no longer offered, then the route choices grouped by provider.
//
// Pure functions; any thread. Nothing fails: an unreadable time or a
// missing campaign reads as the documented fallback text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// A stored time as the block shows it: local "%Y-%m-%d %H:%M" with the
// stored text as hover, else the stored text, else "not recorded".
struct DetailTime {
  std::string text;
  std::optional<std::string> hover;
};
DetailTime detail_time(std::string_view stored);

enum class DetailCampaignKind : std::uint8_t { Standalone, Found, Missing };
struct DetailCampaign {
  DetailCampaignKind kind = DetailCampaignKind::Standalone;
  std::string title;
  std::string status;
  Rgba status_colour;
  std::optional<std::string> counts;  // "{}/{}, {} blocked" or "{}/{}"; none without missions
  std::string short_id;
  std::string id;
  std::optional<std::string> goal;  // trimmed, clipped to 180 characters
};

struct MissionOverridesModel {
  DetailTime created;
  std::optional<DetailTime> completed;
  DetailCampaign campaign;
  std::string effort_effective;  // "effective: {}"
  std::uint8_t effort_value = 255;
  bool effort_reset = false;
  std::string route_effective;       // "effective: {} · {}"
  std::optional<std::string> route;  // the mission's own stored route
  std::string route_inherit;
  bool route_reset = false;
  std::string route_reset_hover;
};

MissionOverridesModel mission_overrides_model(const BoardState& board, const Quest& mission);

// The route a launch takes (mission, else campaign, else agent) and where
// it comes from; the campaign counts only when it is on the board, the
// agent only when on the roster.
struct EffectiveRoute {
  std::optional<std::string> route;
  std::string source;  // "mission", "campaign", "agent", "app"
};
EffectiveRoute mission_effective_route(const BoardState& board, const Quest& mission);

// ---- the route picker ----

enum class RouteEntryKind : std::uint8_t { Inherit, Separator, Unavailable, Heading, Option };
struct RoutePickerEntry {
  RouteEntryKind kind = RouteEntryKind::Option;
  std::string text;
  std::string route;  // what choosing an option stores
  bool selected = false;
};

// The closed picker's text: the label of the trimmed route, or the
// inherit text for none or a blank route.
std::string route_picker_closed_text(const std::optional<std::string>& current,
                                     std::string_view inherit_text);

std::vector<RoutePickerEntry> route_picker_entries(const std::optional<std::string>& current,
                                                   std::string_view inherit_text,
                                                   const std::vector<ModelOption>& options);

// What choosing an entry asks for: none for rows that cannot be chosen;
// else the route to store, none for inherit.
std::optional<std::optional<std::string>> route_entry_choice(const RoutePickerEntry& entry);

}  // namespace mossvane
