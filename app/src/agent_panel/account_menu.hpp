// The body of the model and account menu: the route the next run uses
// (with the caller's optional image cut to its centred square), the
// Account Manager, Activity and Progress items that raise the agent panel's
// request flags and close the enclosing popup, and the last sign-in
// message. The caller owns the button and the popup.
//
// Interface thread, inside an open popup. Never fails.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

struct MenuImage {
  ImTextureID texture = nullptr;
  float width = 0;
  float height = 0;
};

void show_model_account_menu(AgentPanel& panel, const std::optional<MenuImage>& image,
                             const std::string& grok_model);

}  // namespace mossvane
