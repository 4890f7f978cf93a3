// The Vexil communicator panel at the head of the agent panel: the
// operator's and the focused agent's portraits, the frequency display with
// its signal meter, the status line with the memory gauge, the delegate
// cards, and the 24-pixel strip it folds into. A pure view: it draws one
// input record, animates, and hands back hit areas and two click flags;
// the agent panel does the rest.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <imgui.h>

#include "vexil/vexil.hpp"

namespace mossvane {

struct VexilFonts {
  ImFont* text = nullptr;     // labels, chips and the icon glyphs (null: the current font)
  ImFont* display = nullptr;  // the frequency (null: `text`)
};

VexilPanelOutput draw_vexil_panel(const VexilPanelInput& input, const VexilFonts& fonts = {});

}  // namespace mossvane
