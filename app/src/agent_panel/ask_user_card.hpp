// The ask-user card: the question a run waits on, its options as
// clickable rows (single or multiple choice, an optional recommendation),
// a field for a custom answer and the "Send answer" and "Dismiss" actions,
// drawn inside the ask-user bubble under the header while the conversation
// in front has an open question. The answer goes to the conversation's run
// through `apply_ask_user_output`.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/ask_user.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

struct ImDrawList;
struct ImVec2;

namespace mossvane {

// The accent of the card (its heading, marks and selection).
inline constexpr Rgba kAskAccent{0, 255, 65, 255};

// The marker of an option row in a 16 × 16 cell centred on `centre`: a
// square for multiple choice, a ring for single choice, filled when chosen.
void paint_option_marker(ImDrawList& dl, ImVec2 centre, Rgba marker, bool chosen, bool multi);
// What is inside an option row: the frame in `fill`, the marker and the
// wrapped option text.
void show_ask_option_content(Rgba fill, Rgba marker, bool chosen, bool multi, std::string_view text,
                             std::string_view probe = {});
// One clickable option row; true when it was clicked or activated by key.
bool question_option_row(bool selected, std::string_view label, Rgba accent, bool multi,
                         std::string_view probe = {});
// The heading, the question, the change an edit review asks about (drawn
// as the Edit card's diff, when there is one) and the option rows.
void show_question_card_body(Rgba accent, PendingAsk& ask, std::optional<std::string>& answer,
                             std::optional<std::string_view> change = std::nullopt);
// Its two halves: what is asked (heading, question, change), then the
// option rows.
void show_question_card_text(Rgba accent, const PendingAsk& ask, std::optional<std::string_view> change);
void show_question_card_options(Rgba accent, PendingAsk& ask, std::optional<std::string>& answer);
// The action row: "Send answer" and "Dismiss".
void show_ask_user_actions(PendingAsk& ask, AskUserOutput& out);
// The question area (scrolling, at most `max_question_height` high), the
// custom answer field and the actions, `width` wide; `change` as above.
// An edit review keeps its options out of the scrolling area, under it, so
// a tall change never hides the choice it asks for.
void show_ask_user_card(PendingAsk& ask, float width, float max_question_height, AskUserOutput& out,
                        std::optional<std::string_view> change = std::nullopt);

}  // namespace mossvane
