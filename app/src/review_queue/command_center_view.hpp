// The Agent Command Center's body: its title row, the summary pills of the
// admission lanes and of what needs the operator, the hint, and the scroll
// area with the live session cards (the hub's rows, painted here as
// cards), their Traffic details and the agent's working notes. Also the
// session card painter and the Traffic details body on their own.
//
// Interface thread, inside the window the title bar opens. Reads the panel
// and the board's loaded missions; writes only the title row's drag, the
// open flag, a card's click, "Clear notes", and asks a panel job for the
// working notes when the window appears. Never fails.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/traffic.hpp"
#include "brain/quest.hpp"
#include "hub/command_center.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

using CardAvatars = std::map<std::string, std::optional<TextureRef>>;

struct CommandCenterBody {
  bool* open = nullptr;
  std::array<float, 2>* drag = nullptr;
  AgentPanel* panel = nullptr;
  std::optional<std::filesystem::path> workspace;
  float window_height = 0;
  // The board's loaded missions (the campaign rows and the readiness).
  const std::vector<Quest>* missions = nullptr;
  // This frame's attention items (the same list the Review Queue shows).
  const std::vector<AttentionItem>* items = nullptr;
  // The board's agent pictures by agent id (none: the initials).
  const CardAvatars* avatars = nullptr;
};

void show_command_center(const CommandCenterBody& body, const PanelGui& gui);

// One session card: frame and header in the card's colour; the agent's
// picture from `avatars` when it has one.
void command_center_card(const SessionRow& row, Rgba colour, const CardAvatars* avatars = nullptr);

// The Traffic details section's body. `note_colour`: the traffic notes'.
void show_traffic_details(AgentPanel& panel, const AgentTraffic& traffic, float width, Rgba note_colour,
                          const std::vector<Quest>* missions, bool workspace_open);

// The collapsed "Working notes" section of the open workspace.
void show_working_notes(const AgentPanel& panel, const std::optional<std::filesystem::path>& workspace);

}  // namespace mossvane
