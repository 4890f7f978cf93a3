// The agent panel's small windows and notices: the confirmation before a
// working chat is closed, the Command Console card of the main channel,
// the jump-to-latest button's body, the In mind popup (the memories the
// run holds, opened from the agent's avatar), the consult report window,
// and the placement block the command centre shows for a conversation.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/channel_tabs.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// The dialog's body: the heading, the sentence and the two buttons.
void show_close_chat_dialog(std::string_view title, CloseChatDecision& decision);
void show_close_chat_buttons(CloseChatDecision& decision);
// While a close waits for confirmation: the modal "close-chat-confirm",
// and what the operator chose.
void draw_close_chat_confirm(AgentPanel& panel);

// The card's body; `dismissed` is set by its dismiss button.
void show_command_console_card(Rgba title_colour, bool& dismissed);
// The card at the cursor while the conversation in front is the main
// channel and the card was not dismissed.
void draw_command_console_card(AgentPanel& panel);

// The jump button's frame and glyph at the cursor.
void show_jump_latest_button(Rgba fill, Rgba stroke, bool hovered, Rgba glyph_colour);

struct InMindEntry {
  std::string kind;
  std::string text;
};
void show_in_mind_popup(const std::vector<InMindEntry>& entries);
// The popup under `anchor` while `panel.in_mind_open`; a press outside or
// Escape closes it.
void draw_in_mind_popup(AgentPanel& panel, const Rect& anchor);

// The consult report window while `panel.consult_report` is set.
void draw_consult_report(AgentPanel& panel);

}  // namespace mossvane
