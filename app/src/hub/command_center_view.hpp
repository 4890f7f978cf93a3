// The Agent Command Center's scroll-area body: the live rows grouped under
// coloured headings, one card per row (a click focuses a background
// conversation or opens a mission on the board), the collapsible traffic
// details, and the run errors.
//
// Interface thread, inside the window's scroll area. Never fails.
#pragma once

#include <functional>
#include <vector>

#include "agent_panel/traffic.hpp"
#include "hub/command_center.hpp"

namespace mossvane {

// Draws one row's card; `colour` is its category's. The board's card
// painter takes this place when it lands.
using CommandCenterCardPainter = std::function<void(const SessionRow& row, Rgba colour)>;
// The board's traffic-details view.
using TrafficDetailsView = std::function<void(AgentPanel&, const AgentTraffic&, Rgba amber)>;

// The share of the Traffic details body shown, `dt` seconds after it was
// `shown`, while the section is `open` or closed: it goes all the way in a
// tenth of a second.
float traffic_details_shown(float shown, bool open, float dt);

void show_command_center_sessions(float width, AgentPanel& panel, const std::vector<Quest>* quests,
                                  const AgentTraffic& traffic, Rgba amber, Rgba red,
                                  const CommandCenterCardPainter& card = {},
                                  const TrafficDetailsView& details = {});

}  // namespace mossvane
